// The service session's parameter set as found: the whole set, read as a save
// reads it, just before the session's first write to the device (an edit, a
// load, a terminal command that is no plain query, an address or serial
// number write). The connect reads no more than before, and a session that
// writes nothing needs no copy: as found is then as left.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_device.h"
#include "link/serial.h"
#include "ui/ui_services.h"

static std::vector<MiscValue> found;
static int found_state = SESSION_NOT_READ;
static int reading = 0;                    // the copy is being read: its own queries pass
static char session_serial[TEXT_SIZE] = "";
static time_t started = 0;
static int status_seen = 0, error_seen = 0;   // every bit set at some poll

void Session_Connected(void)
{
    char serial[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, sizeof serial);
    // The same device again (found after a lost port, or connected anew)
    // goes on with the session it had; another one begins a new session.
    if (serial[0] != '\0' && strcmp(serial, session_serial) == 0)
        return;
    snprintf(session_serial, sizeof session_serial, "%s", serial);
    found.clear();
    found_state = SESSION_NOT_READ;
    started = time(nullptr);
    status_seen = error_seen = 0;
}

void Session_NoteWords(int status, int error)
{
    if (status > 0)
        status_seen |= status;
    if (error > 0)
        error_seen |= error;
}

void Session_WordsSeen(int *status, int *error)
{
    *status = status_seen;
    *error = error_seen;
}

long long Session_Start(void)
{
    return (long long)started;
}

void Session_BeforeSend(const char *command)
{
    if (!reading && !Trans_IsQuery(command))
        Session_TakeAsFound();
}

void Session_TakeAsFound(void)
{
    if (!connected || reading || found_state != SESSION_NOT_READ)
        return;
    reading = 1;
    // The operation that writes goes on afterwards as if nothing had come
    // between: its error registers and the file operations' flag stay.
    const int savedSererr = sererr, savedDeverr = deverr, savedGloberr = globerr;
    found_state = Misc_ReadSettings(&found, nullptr) == MISC_DONE ? SESSION_READ : SESSION_READ_IN_PART;
    sererr = savedSererr;
    deverr = savedDeverr;
    globerr = savedGloberr;
    reading = 0;
}

int Session_AsFound(std::vector<MiscValue> *values)
{
    if (values)
        *values = found;
    return found_state;
}

void Session_End(void)
{
    found.clear();
    found_state = SESSION_NOT_READ;
    session_serial[0] = '\0';
    status_seen = error_seen = 0;
}
