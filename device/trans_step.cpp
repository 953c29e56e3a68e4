// The transaction steps shared by every command operation.
#include "device/trans_step.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/trans.h"
#include "link/serial.h"

// A command text may fill a frame of the link: the frame adds at most seven
// bytes (prefix, checksum, CR, terminating zero) to it.
#define TRANS_TSTR_SIZE (SERIAL_FRAME_SIZE - 6)

char tstr[TRANS_TSTR_SIZE];
char recbuf[TRANS_RECBUF_SIZE];

static int trans_vpost(const char *format, va_list args)
{
    vsnprintf(tstr, sizeof tstr, format, args);
    recbuf[0] = '\0';
    return serial_cmdout(ladr, tstr) == SERIAL_ACK;
}

static int trans_vsend(const char *format, va_list args)
{
    if (!trans_vpost(format, args))
        return 0;
    trans_reply();
    return 1;
}

int trans_post(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int acked = trans_vpost(format, args);
    va_end(args);
    return acked;
}

int trans_send(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int acked = trans_vsend(format, args);
    va_end(args);
    return acked;
}

void trans_reply(void)
{
    snprintf(recbuf, sizeof recbuf, "%s", serial_getcmd());
}

int trans_ok(void)
{
    return sererr == 0 && deverr == 0;
}

int trans_command(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int acked = trans_vsend(format, args);
    va_end(args);
    return acked && trans_ok();
}

// A reply that carries "ERR" is never a value, even where its first letter
// would pass for a hexadecimal digit.
static int trans_scanned(int matched)
{
    if (matched == 1 && strstr(recbuf, "ERR") == nullptr)
        return 1;
    sererr = TRANS_ERR_UNREADABLE;
    return 0;
}

int trans_scan_int(int *value)
{
    *value = 0;
    if (trans_scanned(sscanf(recbuf, "%d", value)))
        return 1;
    *value = 0;
    return 0;
}

int trans_scan_hex(const char *format, unsigned *value)
{
    *value = 0;
    if (trans_scanned(sscanf(recbuf, format, value)))
        return 1;
    *value = 0;
    return 0;
}

int trans_scan_double(double *value)
{
    *value = 0.0;
    if (trans_scanned(sscanf(recbuf, "%lf", value)))
        return 1;
    *value = 0.0;
    return 0;
}

unsigned char trans_pot_setting(double steps)
{
    double setting = std::floor(steps + 0.5);
    if (!(setting > 0.0))   // negative margins and NaN
        return 0;
    if (setting > 255.0)
        return 255;
    return (unsigned char)setting;
}
