// Writes confirmed by the device: each write, then the read of what it holds.
#include "device/trans_write.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "device/trans.h"
#include "device/trans_step.h"
#include "link/serial.h"

// Within this of each other two numbers are one value on the wire: the read
// of a limit gives fewer decimals than its write sends, a bias goes out with one.
#define PID_SAME 5e-7
#define LIMIT_SAME 5e-4
#define BIAS_SAME 0.05

static void begin(TransWrite *w, double written)
{
    memset(w, 0, sizeof *w);
    w->written = written;
}

// After the write: what it did, and whether a read-back is worth its time.
static int after_write(TransWrite *w, int sent, int accepted)
{
    w->sent = sent;
    w->accepted = sent && accepted;
    w->writeSererr = sererr;
    w->writeDeverr = deverr;
    // A device that sent no byte at all is not asked again: the read would only
    // add its time-outs, and what it holds is unknown either way.
    return !(sent && serial_silent());
}

// After the read-back: the outcome, and the write's own failure kept pending.
static int finish(TransWrite *w, int same)
{
    if (!w->heldKnown)
        w->outcome = TRANS_WRITE_UNKNOWN;
    else if (w->accepted && same)
        w->outcome = TRANS_WRITE_TAKEN;
    else
        w->outcome = TRANS_WRITE_REFUSED;
    if (!w->accepted && (w->writeSererr || w->writeDeverr)) {
        sererr = w->writeSererr;
        deverr = w->writeDeverr;
    }
    return w->outcome == TRANS_WRITE_TAKEN;
}

static int finish_number(TransWrite *w, int read, double held, double same)
{
    w->hasRead = 1;
    w->heldKnown = read;
    w->held = read ? held : 0.0;
    return finish(w, read && std::fabs(held - w->written) <= same * (1.0 + 1e-9));
}

// ---- the grid -----------------------------------------------------------------------

// "PID %d %d %.6lf" with a decimal point whatever the C library's locale says.
static void pid_command(char *out, size_t size, int channel, int item, double value)
{
    int n = snprintf(out, size, "%s %d %d ", CMDS[CMD_PID], channel, item);
    if (n < 0 || size_t(n) >= size)
        return;
    std::to_chars_result r = std::to_chars(out + n, out + size - 1, value, std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : out + n) = '\0';
}

int Trans_GetPID(int channel, int item, double *value)
{
    double v = 0.0;
    if (!trans_command("%s %d %d", CMDS[CMD_PID], channel, item) || !trans_scan_double(&v) || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

int Trans_WritePID(int channel, int item, double value, TransWrite *w)
{
    begin(w, value);
    char command[96];
    pid_command(command, sizeof command, channel, item, value);
    // The reply is read whatever the acknowledgement said.
    const int acked = trans_post("%s", command);
    trans_reply();
    if (!after_write(w, 1, acked && trans_ok()))
        return finish_number(w, 0, 0.0, PID_SAME);
    double held = 0.0;
    const int read = Trans_GetPID(channel, item, &held);
    return finish_number(w, read, held, PID_SAME);
}

// ---- limits, sensors, display settings ---------------------------------------------------

int Trans_WriteLimit(int channel, int limit, double value, TransWrite *w)
{
    begin(w, value);
    const int accepted = Trans_SetGTemp(channel, limit, value);
    if (!after_write(w, 1, accepted))
        return finish_number(w, 0, 0.0, LIMIT_SAME);
    const double held = Trans_GetGTemp(channel, limit);
    return finish_number(w, trans_ok(), held, LIMIT_SAME);
}

int Trans_WriteSensor(int channel, int type, TransWrite *w)
{
    begin(w, type);
    const int accepted = Trans_SetSens((char)channel, (unsigned char)(type & 0xFF));
    if (!after_write(w, 1, accepted))
        return finish_number(w, 0, 0.0, 0.0);
    const int held = Trans_GetSens((char)channel);
    return finish_number(w, trans_ok(), held, 0.0);
}

static int write_display(int lcd, int setting, TransWrite *w)
{
    begin(w, setting);
    const unsigned char byte = (unsigned char)(setting & 0xFF);
    const int accepted = lcd ? Trans_SetLCD(byte) : Trans_SetSCL(byte);
    if (!after_write(w, 1, accepted))
        return finish_number(w, 0, 0.0, 0.0);
    const unsigned char held = lcd ? Trans_GetLCD() : Trans_GetSCL();
    return finish_number(w, trans_ok(), held, 0.0);
}

int Trans_WriteLCD(int setting, TransWrite *w) { return write_display(1, setting, w); }
int Trans_WriteSCL(int setting, TransWrite *w) { return write_display(0, setting, w); }

// ---- currents -------------------------------------------------------------------------

int Trans_WriteBias(int which, double value, TransWrite *w)
{
    begin(w, value);
    sererr = deverr = 0;
    const int accepted = Trans_SetIBias((char)which, value);
    // A bias the command set will not send (outside 0 to the maximum) leaves
    // both registers clear: nothing went out.
    const int sent = accepted || sererr != 0 || deverr != 0;
    if (!after_write(w, sent, accepted))
        return finish_number(w, 0, 0.0, BIAS_SAME);
    const double held = Trans_GetIBias((char)which);
    return finish_number(w, trans_ok(), held, BIAS_SAME);
}

int Trans_WriteIMax(double value, TransWrite *w)
{
    begin(w, value);
    sererr = deverr = 0;
    const int accepted = Trans_SetIMax(value);
    const int sent = accepted || sererr != 0 || deverr != 0;
    if (!after_write(w, sent, accepted))
        return finish_number(w, 0, 0.0, 0.0);
    const unsigned char setting = Trans_GetPoti(1);
    w->hasRead = 1;
    w->heldKnown = trans_ok();
    w->held = w->heldKnown ? setting / 255.0 * ihmax + 0.05 : 0.0;
    return finish(w, w->heldKnown && setting == Trans_IMaxSetting(value));
}

// ---- identity -------------------------------------------------------------------------

int Trans_WriteAddress(int address, TransWrite *w)
{
    begin(w, address);
    const int accepted = Trans_ChangeAdr(1, (unsigned char)(address & 0xFF));
    const int answered = after_write(w, 1, accepted);
    // No read exists: the write's own answer tells where the device listens
    // (the link follows an acknowledged change, Trans_ChangeAdr).
    w->heldKnown = accepted || answered;
    w->held = (double)ladr;
    return finish(w, accepted);
}

static int write_text(int isSerial, const char *text, TransWrite *w)
{
    begin(w, 0.0);
    snprintf(w->writtenText, sizeof w->writtenText, "%s", text ? text : "");
    const int accepted = isSerial ? Trans_SetSerial(w->writtenText) : Trans_SetDesc(w->writtenText);
    w->hasRead = 1;
    if (!after_write(w, 1, accepted))
        return finish(w, 0);
    const char *held = isSerial ? Trans_GetSerial() : Trans_GetDesc();
    w->heldKnown = trans_ok();
    if (w->heldKnown)
        snprintf(w->heldText, sizeof w->heldText, "%s", held);
    // The command set keeps at most TRANS_SERIAL_SIZE - 1 characters of what it reads.
    const int same = w->heldKnown && strncmp(w->heldText, w->writtenText, TRANS_SERIAL_SIZE - 1) == 0 &&
                     (strlen(w->writtenText) >= TRANS_SERIAL_SIZE - 1 || strlen(w->heldText) == strlen(w->writtenText));
    return finish(w, same);
}

int Trans_WriteSerial(const char *text, TransWrite *w) { return write_text(1, text, w); }
int Trans_WriteDesc(const char *text, TransWrite *w) { return write_text(0, text, w); }
