// Recording of live data into a CSV file and the CSV form of the chart
// export. A row goes to the system with one write before the next poll, so a
// crash of the tool or a pulled adapter loses at most the row being written.
#include "files/misc_record.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "files/misc_files.h"

#define RECORD_ROW_SIZE 1024   // a row holds at most 17 fields of 40 characters

static const char RECORD_HEADER[] =
    "time,elapsed_s,status_hex,error_hex,i_laser_mA,u_laser_V,i_monitor_uA,log_entries,"
    "tec1_w_degC,tec1_t_degC,tec1_y_pct,tec2_w_degC,tec2_t_degC,tec2_y_pct,"
    "tec3_w_degC,tec3_t_degC,tec3_y_pct\r\n";

// Column names of the chart's traces, in trace order (T and Y of each channel).
static const char *const CHART_COLUMNS[] = {
    "tec1_t_degC", "tec1_y_pct", "tec2_t_degC", "tec2_y_pct", "tec3_t_degC", "tec3_y_pct",
};

static FILE *record_file = nullptr;
static char record_path[MISC_FILE_PATH_SIZE];
static long record_rows = 0;
static std::chrono::steady_clock::time_point record_start;
#ifndef _WIN32
static dev_t record_dev;
static ino_t record_ino;
#endif

// ---- the CSV form ------------------------------------------------------------------

void Misc_CsvNumber(char *out, int size, double value)
{
    if (size <= 0)
        return;
    out[0] = '\0';
    if (!std::isfinite(value) || size < 2)
        return;
    std::to_chars_result r = std::to_chars(out, out + size - 1, value, std::chars_format::general, 10);
    *(r.ec == std::errc() ? r.ptr : out) = '\0';
}

// Seconds that local time is ahead of UTC at one instant, from the two broken-down
// times themselves: the C library of Windows gives a zone's name for "%z", or
// nothing, where the offset is wanted. The dates differ by one day at most.
static long utc_offset(const struct tm &local, const struct tm &utc)
{
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    return days * 86400L + (local.tm_hour - utc.tm_hour) * 3600L + (local.tm_min - utc.tm_min) * 60L +
           (local.tm_sec - utc.tm_sec);
}

void Misc_CsvTime(char *out, int size, double epochMs)
{
    if (size <= 0)
        return;
    out[0] = '\0';
    if (!std::isfinite(epochMs))
        return;
    // Rounded to whole milliseconds first, so that 999.7 ms past a second
    // carries into the next second (and minute, hour, date) as a whole.
    const double whole = std::round(epochMs);
    const double seconds = std::floor(whole / 1000.0);
    if (!(std::fabs(seconds) < 1e15))
        return;
    const time_t t = (time_t)seconds;
    const int ms = std::clamp((int)(whole - seconds * 1000.0), 0, 999);
    struct tm local, utc;
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0)
        return;
#else
    if (!localtime_r(&t, &local) || !gmtime_r(&t, &utc))
        return;
#endif
    char stamp[40], zone[16];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // The ISO 8601 extended form, "+01:00", in whole minutes.
    const long minutes = std::lround(utc_offset(local, utc) / 60.0);
    const long magnitude = minutes < 0 ? -minutes : minutes;
    snprintf(zone, sizeof zone, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    snprintf(out, (size_t)size, "%s.%03d%s", stamp, ms, zone);
}

// Appends ",<text>" to the row at *used.
static void field(char *row, int *used, const char *text)
{
    int n = snprintf(row + *used, (size_t)(RECORD_ROW_SIZE - *used), ",%s", text);
    if (n > 0)
        *used = std::min(*used + n, RECORD_ROW_SIZE - 1);
}

static void number_field(char *row, int *used, double value)
{
    char text[40];
    Misc_CsvNumber(text, sizeof text, value);
    field(row, used, text);
}

static void word_field(char *row, int *used, int value)
{
    char text[16] = "";
    if (value >= 0)
        snprintf(text, sizeof text, "0x%02X", (unsigned)value);
    field(row, used, text);
}

// Time and elapsed seconds: the first two fields of every row.
static int row_start(char *row, double epochMs, double elapsed)
{
    char time[48], seconds[40] = "";
    Misc_CsvTime(time, sizeof time, epochMs);
    if (std::isfinite(elapsed)) {
        std::to_chars_result r =
            std::to_chars(seconds, seconds + sizeof seconds - 1, elapsed, std::chars_format::fixed, 3);
        *r.ptr = '\0';
    }
    int n = snprintf(row, RECORD_ROW_SIZE, "%s,%s", time, seconds);
    return n > 0 ? std::min(n, RECORD_ROW_SIZE - 1) : 0;
}

// ---- proposed name -------------------------------------------------------------------

void Misc_RecordName(char *out, int size, const char *serialNumber, int year, int month, int day, int hour,
                     int minute, int second, const char *extension)
{
    // The serial part is made safe as for the parameter-set names; the date part
    // of that form is replaced by the date and time of the recording.
    char safe[MISC_FILE_PATH_SIZE];
    Misc_ProposedName(safe, sizeof safe, serialNumber && *serialNumber ? serialNumber : "ZK40", 0, 0, 0, "x", 1);
    char *cut = strrchr(safe, '_');
    if (cut)
        *cut = '\0';
    snprintf(out, (size_t)size, "%s_%04d%02d%02d-%02d%02d%02d.%s", safe, year, month, day, hour, minute,
             second, extension);
}

void Misc_RecordNameNow(char *out, int size, const char *serialNumber, const char *extension)
{
    const time_t now = time(nullptr);
    struct tm t;
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    Misc_RecordName(out, size, serialNumber, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                    t.tm_sec, extension);
}

// ---- recording -------------------------------------------------------------------------

int Misc_Recording(void)
{
    return record_file != nullptr;
}

long Misc_RecordRows(void)
{
    return record_rows;
}

const char *Misc_RecordPath(void)
{
    return record_file ? record_path : "";
}

void Misc_RecordClose(void)
{
    if (record_file)
        fclose(record_file);
    record_file = nullptr;
}

// The file is still the one that was opened: a file removed (or its folder)
// takes writes without complaint on POSIX systems, and the rows would be lost.
static int still_there(void)
{
#ifndef _WIN32
    struct stat st;
    return stat(record_path, &st) == 0 && st.st_dev == record_dev && st.st_ino == record_ino;
#else
    return 1;
#endif
}

static int write_text(const char *text, size_t length)
{
    return fwrite(text, 1, length, record_file) == length && fflush(record_file) == 0;
}

int Misc_RecordOpen(const char *path)
{
    Misc_RecordClose();
    if (!path || !*path || strlen(path) >= sizeof record_path)
        return 0;
    snprintf(record_path, sizeof record_path, "%s", path);
    record_file = fopen(path, "wb");
    if (!record_file)
        return 0;
    record_rows = 0;
    record_start = std::chrono::steady_clock::now();
#ifndef _WIN32
    struct stat st;
    if (fstat(fileno(record_file), &st) != 0) {
        Misc_RecordClose();
        return 0;
    }
    record_dev = st.st_dev;
    record_ino = st.st_ino;
#endif
    if (!write_text(RECORD_HEADER, sizeof RECORD_HEADER - 1)) {
        Misc_RecordClose();
        return 0;
    }
    return 1;
}

int Misc_RecordWrite(const RecordSample *s)
{
    if (!record_file || !s)
        return 0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - record_start).count();
    const double now =
        (double)std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    char row[RECORD_ROW_SIZE];
    int used = row_start(row, now, elapsed);
    word_field(row, &used, s->status);
    word_field(row, &used, s->error);
    number_field(row, &used, s->val0);
    number_field(row, &used, s->val3);
    number_field(row, &used, s->val5);
    char count[16] = "";
    if (s->logCount >= 0)
        snprintf(count, sizeof count, "%d", s->logCount);
    field(row, &used, count);
    for (int c = 0; c < 3; c++) {
        number_field(row, &used, s->setpoint[c]);
        number_field(row, &used, s->actual[c]);
        number_field(row, &used, s->output[c]);
    }
    used += snprintf(row + used, (size_t)(RECORD_ROW_SIZE - used), "\r\n");
    if (!still_there() || !write_text(row, (size_t)used)) {
        Misc_RecordClose();
        return 0;
    }
    record_rows++;
    return 1;
}

// ---- the chart export --------------------------------------------------------------------

int Misc_WriteChartCsv(const char *path, const ChartPoints *points)
{
    if (!points || points->count < 0 || points->traces < 0 || points->traces > 16)
        return 0;
    std::string text = "time,elapsed_s";
    for (int t = 0; t < points->traces; t++) {
        char name[32];
        if (t < 6)
            snprintf(name, sizeof name, "%s", CHART_COLUMNS[t]);
        else
            snprintf(name, sizeof name, "trace%d", t + 1);
        text += ',';
        text += name;
    }
    text += "\r\n";
    text.reserve(text.size() + (size_t)points->count * 160);
    double values[16];
    char row[RECORD_ROW_SIZE];
    for (int k = 0; k < points->count; k++) {
        double epochMs = NAN, elapsed = NAN;
        points->get(k, &epochMs, &elapsed, values, points->context);
        int used = row_start(row, epochMs, elapsed);
        for (int t = 0; t < points->traces; t++)
            number_field(row, &used, values[t]);
        text.append(row, (size_t)used);
        text += "\r\n";
    }
    return Misc_WriteWholeFile(path, text.data(), text.size());
}
