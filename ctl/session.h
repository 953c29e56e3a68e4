// zk40-ctl session: one connection, requests on standard input, one JSON
// object a line, each answered by one JSON line on standard output, in order.
// The protocol is in zk40-ctl(1) and docs/session.md.
#pragma once

#include <cstdio>
#include <string>

#include "ctl/ctl.h"

// Lines longer than this are refused (and the session goes on).
#define SESSION_LINE_MAX (64 * 1024)

// Opens the port, identifies the device and presents the command line's
// login. *line receives the first line of the session: the greeting, or the
// error that ended it. Returns CTL_EXIT_DONE when the session is open, else
// the exit code.
int Session_Open(const CtlArgs &args, std::string *line);

// Answers one request line (without its line end). *end becomes 1 when the
// session is over (close, or the port lost); *code is then the exit code.
std::string Session_Request(const std::string &line, int *end, int *code);

// A request that could not be read: the line was longer than SESSION_LINE_MAX.
std::string Session_TooLong(void);

// Logs out as the window does and closes the port.
void Session_Close(void);

// The whole session over the given streams; returns the exit code.
int Ctl_RunSession(const CtlArgs &args, FILE *in, FILE *out, FILE *err);

// ---- parameters by the parameter-set file's keys (session_params.cpp) -----------------

struct SessionValue {
    bool text = false;   // a text (DESC, ID, VERS), else a number
    std::string bytes;   // the text as the device holds it (Latin-1)
    double number = 0.0;
    bool integer = false;   // a number that the file writes with "%d"
};

// Outcomes of the parameter operations.
enum {
    SESSION_PARAM_DONE = 0,
    SESSION_PARAM_UNKNOWN_KEY,
    SESSION_PARAM_READ_ONLY,
    SESSION_PARAM_WRONG_TYPE,
    SESSION_PARAM_OUT_OF_RANGE,   // *message names the range
    SESSION_PARAM_DEVICE,         // the device did not give or take it; the registers say why
};

// "SECTION/KEY" as the file spells it, for a key in any letter case; empty
// when there is none.
std::string Session_KeyName(const std::string &key);

// Reads one value from the device.
int Session_Get(const std::string &key, SessionValue *value);

// What a write left: whether the device took the value, and what it holds
// afterwards (read back; held false when that read failed).
struct SessionWrite {
    bool taken = false;
    bool held = false;
    SessionValue value;
    std::string error;   // why the write failed (the tool's error text), when it did
    int deviceError = 0;
};

// Checks the value against the key's type and range (reading the limits the
// range depends on), writes it, reads it back and compares. SESSION_PARAM_DONE
// when the write was sent and answered (taken says whether it holds);
// SESSION_PARAM_DEVICE when the device did not take it; the other outcomes
// send no write.
int Session_Set(const std::string &key, const SessionValue &value, SessionWrite *result, std::string *message);
