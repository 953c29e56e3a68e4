// The link's health as text in the current language, one "label: value" line
// each: the Link window shows it and zk40-ctl --stats prints it. Numbers keep
// the decimal point whatever the locale, so that a copied report reads the
// same everywhere.
#include "link/serial.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "link/rs232/rs232.h"

// Appends one line; the buffer always ends in a zero.
static void line(char *buf, int size, int *used, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static void line(char *buf, int size, int *used, const char *format, ...)
{
    if (*used >= size - 1)
        return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf + *used, size_t(size - *used), format, args);
    va_end(args);
    if (n > 0)
        *used = *used + n < size ? *used + n : size - 1;
}

// "12.3": one decimal with a point.
static void decimal(char *out, size_t size, double value, int decimals)
{
    snprintf(out, size, "%.*f", decimals, value);
    for (char *p = out; *p; p++)
        if (*p == ',')
            *p = '.';
}

const char *serial_low_latency_text(int state)
{
    return Translate_Text(state == RS232_LOW_LATENCY_ON         ? TEXT_ON
                          : state == RS232_LOW_LATENCY_REFUSED ? TEXT_REFUSED_BY_DRIVER
                                                               : TEXT_NOT_ASKED);
}

int serial_stats_report(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    buf[0] = '\0';
    SerialStats s;
    serial_stats(&s);
    int used = 0;
    char median[32], p95[32];
    decimal(median, sizeof median, s.delayMedian * 1000.0, 1);
    decimal(p95, sizeof p95, s.delayP95 * 1000.0, 1);
    line(buf, size, &used, "%s: %ld\n", Translate_Text(TEXT_FRAMES_SENT), s.sent);
    line(buf, size, &used, "  %s: %ld\n", Translate_Text(TEXT_ACKNOWLEDGED), s.acknowledged);
    line(buf, size, &used, "  %s: %ld\n", Translate_Text(TEXT_FRAMES_REFUSED), s.refused);
    line(buf, size, &used, "  %s: %ld\n", Translate_Text(TEXT_UNANSWERED), s.unanswered);
    line(buf, size, &used, "%s: %ld\n", Translate_Text(TEXT_CHECKSUM_ERRORS), s.checksumErrors);
    line(buf, size, &used, "%s: %ld\n", Translate_Text(TEXT_RESENDS), s.resends);
    line(buf, size, &used, "%s: %ld\n", Translate_Text(TEXT_LATE_DROPPED), s.lateDropped);
    line(buf, size, &used, "%s: %s ms\n", Translate_Text(TEXT_DELAY_MEDIAN), median);
    line(buf, size, &used, "%s: %s ms\n", Translate_Text(TEXT_DELAY_P95), p95);
    if (s.polls > 0) {
        char took[32], wire[32], ratio[32];
        decimal(took, sizeof took, s.pollSeconds, 3);
        decimal(wire, sizeof wire, s.pollWire, 3);
        decimal(ratio, sizeof ratio, s.pollWire > 0 ? s.pollSeconds / s.pollWire : 0.0, 2);
        char label[TEXT_SIZE];   // each text is read into the same buffer
        snprintf(label, sizeof label, "%s", Translate_Text(TEXT_LATEST_POLL));
        line(buf, size, &used, "%s: %s s, %s %s s (%s \u00d7)\n", label, took, Translate_Text(TEXT_ON_THE_LINE), wire,
             ratio);
    }
    if (port >= 0) {
        char label[TEXT_SIZE];
        snprintf(label, sizeof label, "%s", Translate_Text(TEXT_LOW_LATENCY));
        line(buf, size, &used, "%s: %s\n", label, serial_low_latency_text(ComLowLatency(port)));
    }
    return used;
}
