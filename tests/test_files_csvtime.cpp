// The time stamp of the CSV rows: rounded to whole milliseconds with the carry
// into the seconds, minutes, hours and date, so the stamps of a recording
// never step back; the zone offset in the extended form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "files/misc_record.h"

namespace {

#ifdef _WIN32
// The Windows C library's names for the same calls.
int setenv(const char *name, const char *value, int) { return _putenv_s(name, value); }
int unsetenv(const char *name) { return _putenv_s(name, ""); }
void tzset() { _tzset(); }
time_t timegm(struct tm *t) { return _mkgmtime(t); }
#endif

// Runs the test in a fixed zone and puts the user's zone back afterwards.
// The zones are written in the form that both C libraries read (a name of
// three letters, the offset, a summer-time name without rules).
class CsvTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = getenv("TZ");
        hadZone = tz != nullptr;
        if (tz)
            savedZone = tz;
    }
    void TearDown() override
    {
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Milliseconds since 1970 of a UTC time and a fraction of its second.
    static double epochMs(int y, int mo, int d, int h, int mi, int s, double fraction)
    {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return double(timegm(&t)) * 1000.0 + fraction * 1000.0;
    }
    static std::string text(double ms)
    {
        char out[64];
        Misc_CsvTime(out, sizeof out, ms);
        return out;
    }
    bool hadZone = false;
    std::string savedZone;
};

TEST_F(CsvTime, MillisecondsRoundWithTheCarryIntoTheSecond)
{
    zone("UTC0");
    const struct Case {
        const char *what;
        double ms;
        const char *text;
    } cases[] = {
        {"a whole millisecond", epochMs(2024, 3, 1, 14, 25, 1, 0.123), "2024-03-01T14:25:01.123+00:00"},
        {"0.4 ms rounds down", epochMs(2024, 3, 1, 14, 25, 1, 0.0004), "2024-03-01T14:25:01.000+00:00"},
        {"999.4 ms stays in its second", epochMs(2024, 3, 1, 14, 25, 1, 0.9994), "2024-03-01T14:25:01.999+00:00"},
        {"999.5 ms is the next second", epochMs(2024, 3, 1, 14, 25, 1, 0.9995), "2024-03-01T14:25:02.000+00:00"},
        {"999.9 ms is the next second", epochMs(2024, 3, 1, 14, 25, 1, 0.9999), "2024-03-01T14:25:02.000+00:00"},
        {"the end of a minute", epochMs(2024, 3, 1, 14, 25, 59, 0.9997), "2024-03-01T14:26:00.000+00:00"},
        {"the end of an hour", epochMs(2024, 3, 1, 14, 59, 59, 0.9996), "2024-03-01T15:00:00.000+00:00"},
        {"the end of a leap day", epochMs(2024, 2, 29, 23, 59, 59, 0.9995), "2024-03-01T00:00:00.000+00:00"},
        {"the end of a year", epochMs(2024, 12, 31, 23, 59, 59, 0.9999), "2025-01-01T00:00:00.000+00:00"},
        {"before 1970", epochMs(1969, 12, 31, 23, 59, 59, 0.9997), "1970-01-01T00:00:00.000+00:00"},
        {"no number", NAN, ""},
        {"infinite", INFINITY, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(c.ms), c.text);
    }
}

TEST_F(CsvTime, LocalTimeCarriesItsOffset)
{
    const struct Case {
        const char *what;
        const char *zone;
        double ms;
        const char *text;
    } cases[] = {
        {"winter, into the next day", "CET-1CEST", epochMs(2024, 1, 15, 22, 59, 59, 0.9996), "2024-01-16T00:00:00.000+01:00"},
#ifndef _WIN32
        // Wine's C library takes a TZ summer-time name but applies no rule to it.
        {"summer time", "CET-1CEST", epochMs(2024, 7, 15, 8, 0, 0, 0.25), "2024-07-15T10:00:00.250+02:00"},
#endif
        {"half an hour west", "NST3:30", epochMs(2024, 7, 15, 8, 0, 0, 0.0), "2024-07-15T04:30:00.000-03:30"},
        {"west, back into the old year", "NST3:30", epochMs(2024, 1, 1, 2, 0, 0, 0.0), "2023-12-31T22:30:00.000-03:30"},
        {"east, into the new year", "JST-9", epochMs(2024, 12, 31, 20, 0, 0, 0.5), "2025-01-01T05:00:00.500+09:00"},
        {"east, into a leap day", "JST-9", epochMs(2024, 2, 28, 15, 0, 0, 0.0), "2024-02-29T00:00:00.000+09:00"},
        {"far west, the day before", "HST10", epochMs(2024, 3, 1, 5, 0, 0, 0.0), "2024-02-29T19:00:00.000-10:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zone(c.zone);
        EXPECT_EQ(text(c.ms), c.text);
    }
}

// A row's stamp is never earlier than the one before it, across any fraction.
TEST_F(CsvTime, StampsOfRisingTimesNeverStepBack)
{
    zone("UTC0");
    const double start = epochMs(2024, 3, 1, 14, 25, 58, 0.0);
    std::string last;
    for (double ms = start; ms < start + 2500; ms += 0.37) {
        const std::string now = text(ms);
        ASSERT_GE(now, last) << "at " << ms - start << " ms";
        last = now;
    }
}

} // namespace
