// zk40-ctl: the service tool's device operations from the command line, for the
// production line and scripts. No window: it links the shared modules below the
// window (link, command set, parameter-set files) and Qt Core and Qt Serial Port.
#pragma once

#include <cstdio>
#include <string>

#include "base/text_numbers.h"

// Exit codes (documented in --help and the manual page zk40-ctl(1)).
enum {
    CTL_EXIT_DONE = 0,
    CTL_EXIT_DEVICE = 1,   // a device or transport error
    CTL_EXIT_USAGE = 2,    // wrong arguments
    CTL_EXIT_VERIFY = 3,   // load --verify found values the device does not hold
    CTL_EXIT_FILE = 4,     // a file cannot be read or written, or is no parameter set
};

// The command line, parsed.
struct CtlArgs {
    std::string port = "COM1";   // a device path or COMn
    int address = 0;             // bus address; -1 searches 0 to 255
    int login = 0;               // 1 when a login is to be presented
    int level = 0;
    unsigned int password = 0;
    std::string command;         // info, save, load, log, send
    std::string operand;         // the file or the text to send
    int verify = 0;              // load --verify
    int json = 0;                // info --json, diff --json
    int stats = 0;               // --stats: the link's health on standard error at the end
    int help = 0;
    int version = 0;
};

// A usage error: the text that explains it and the argument it is about.
struct CtlUsageError {
    int text = 0;
    std::string argument;
};

// Parses argv[1..]. loginVariable is the value of the environment variable
// that may carry the login (null when unset); --login wins over it. Returns 1,
// or 0 with *error filled.
int Ctl_ParseArgs(int argc, const char *const *argv, const char *loginVariable, CtlArgs *args,
                  CtlUsageError *error);

// The usage text (English, as the option names are).
const char *Ctl_HelpText(void);

// Texts from the language file of the user's language (LC_ALL, LC_MESSAGES,
// LANG: German for "de...", English otherwise), looked up in ZK40_RESOURCE_DIR,
// beside the program and in ../share/zk40-service beside it (never in the
// working directory). Installs them as the source of Translate_Text. 1 on
// success; 0 when no language file can be read.
int Ctl_LoadTexts(const char *programDir);
// The range of a main-panel field (by its name in the resource file, which
// Ctl_LoadTexts reads from the folder of the language file): 1, or 0 when the
// file or the field has none.
int Ctl_FieldRange(const char *name, double *lo, double *hi);

// Runs the parsed command; returns the exit code. Messages go to err (standard
// error), data to out (standard output).
int Ctl_Run(const CtlArgs &args, FILE *out, FILE *err);
