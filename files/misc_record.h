// Recording of live data into a CSV file, one row per completed poll, and the
// CSV form it shares with the export of the chart window's points: RFC 4180,
// commas, CR LF, a header line with names and units, numbers with a decimal
// point whatever the locale, local time in ISO 8601 with milliseconds.
#pragma once

#include <string>

// What one poll read. A value the poll could not read is NAN (numbers) or -1
// (words and counts) and leaves its field empty.
struct RecordSample {
    int status;                // status word, or -1
    int error;                 // error word, or -1
    double val0, val3, val5;   // live values as shown (val3 scaled)
    int logCount;              // entries in the device log, or -1
    double setpoint[3];        // grid item 0 of each channel
    double actual[3];          // item 13: actual temperature
    double output[3];          // item 14: controller output
};

// The proposed file name "<serial>_<yyyymmdd-hhmmss>.<extension>"; the serial
// number is made safe as for the parameter-set names, and an empty one becomes
// "ZK40". The second form takes the local time now.
void Misc_RecordName(char *out, int size, const char *serialNumber, int year, int month, int day,
                     int hour, int minute, int second, const char *extension);
void Misc_RecordNameNow(char *out, int size, const char *serialNumber, const char *extension);

// Creates (or replaces) the file and writes the header. 1 on success; 0 when
// the file cannot be created (nothing is recording then).
int Misc_RecordOpen(const char *path);
// Appends one row and hands it to the system before returning. 1 on success;
// 0 when the row could not be written or the file is no longer where it was
// opened (removed, its folder gone): the recording is then closed, with the
// rows written so far left in the file.
int Misc_RecordWrite(const RecordSample *sample);
void Misc_RecordClose(void);
int Misc_Recording(void);
long Misc_RecordRows(void);
// The path being recorded to ("" when none).
const char *Misc_RecordPath(void);

// ---- the CSV form ----------------------------------------------------------------
// Local time of epochMs (milliseconds since 1970) as "2024-03-01T14:25:01.123+01:00".
void Misc_CsvTime(char *out, int size, double epochMs);
// A number as the shortest text with up to 10 significant digits and a decimal
// point; empty for NAN and infinities.
void Misc_CsvNumber(char *out, int size, double value);

// The chart window's points as CSV: time, elapsed seconds, then one column per
// trace (T and Y of each channel). Written whole (temporary file, then
// renamed). 1 on success.
struct ChartPoints {
    int count;
    int traces;
    // Point k: local time in ms since 1970, seconds since the chart was
    // cleared, and the trace values.
    void (*get)(int k, double *epochMs, double *elapsed, double *values, void *context);
    void *context;
};
int Misc_WriteChartCsv(const char *path, const ChartPoints *points);
