// The device halves of the data files: the parameter set read from the device
// into a file, a file's values written into the device and read back, and the
// export of the device's log. They know no window: the window's buttons and the
// command-line program both call them and do their own part around them (the
// window its dialogs, controls and poll timer). What a caller shows while an
// operation runs comes through MiscHooks.
#pragma once

#include <string>
#include <vector>

// Error flag of the file operations: non-zero when the current (or last)
// attempt failed. Kept between operations.
extern int globerr;

// What the caller sees while an operation runs; any member may be null.
struct MiscHooks {
    void (*begin)(int total);   // a pass (attempt) of total steps starts
    int (*step)(int done);      // done steps of the pass are over; 1 cancels
    void (*end)(void);          // the pass is over
    // A loaded value for a control of the main panel.
    void (*show_text)(int control, const char *text);
    void (*show_int)(int control, int value);
    void (*show_double)(int control, double value);
    // A loaded value that the device did not take and that cannot be read back.
    void (*show_unknown)(int control);
};

// Results of the operations.
enum {
    MISC_DONE = 0,
    MISC_DEVICE_FAILED = 1,   // the device did not answer or reported an error
    MISC_FILE_FAILED = 2,     // the file could not be read or written
    MISC_CANCELLED = 3,       // a hook's step asked to stop
    MISC_EMPTY = 4,           // log export: the device's log is empty, no file written
    MISC_NOT_A_SET = 5,       // the file holds no value that a load writes
    MISC_FILE_CHANGED = 6,    // load: the file no longer holds what was shown, nothing written
    MISC_FILE_WIDE = 7,       // the file holds UTF-16 or UTF-32 text, not 8-bit lines
};

enum { MISC_TEXT, MISC_INT, MISC_DOUBLE };

// One value of a parameter set: its section and key in the file, and its value.
// unit is the precision a number carries: of the device's reply when read, of
// the command's text when written (0.1 for "%.1lf"); 0 when it is exact.
struct MiscValue {
    std::string section;
    std::string key;
    int kind = MISC_TEXT;
    std::string text;
    double number = 0.0;
    double unit = 0.0;
};

// ---- parameter sets (paramset.cpp) -----------------------------------------------------

// Reads the connected device's parameter set in the device's order: up to three
// passes until one is answered in full. The values of that pass, in query order.
int Misc_ReadSettings(std::vector<MiscValue> *values, const MiscHooks *hooks);
// A parameter-set file's text (sorted sections and keys, CR LF); empty when
// no memory is left.
std::string Misc_SettingsText(const std::vector<MiscValue> &values);
// Reads the parameter set and writes it into the file at path as a whole: an
// existing file is replaced only by a complete set.
int Misc_SaveSettingsTo(const char *path, const MiscHooks *hooks);

// A value that a load of a file would write, as the load would send it, and
// the number the file gives for it (before the command's rounding). A text
// with characters the device cannot store keeps the file's UTF-8 in sent.text
// and names those characters in unstorable: the load does not send it.
struct MiscPlanned {
    MiscValue sent;
    double fileNumber = 0.0;
    std::string unstorable;
};

// What a load did.
struct MiscLoadReport {
    int attempts = 0;
    int written = 0;                 // values sent and answered in the attempt that got furthest
    std::string stoppedAt;           // "SECTION/KEY" of a write the device did not answer
    std::vector<MiscValue> applied;  // the values of the last attempt, as sent
    int taken = 0;                   // values the device took, in whichever attempt
    // "SECTION/KEY" of every value the device did not take in any attempt
    // (not acknowledged, an error reply, or refused by the command set without
    // sending), in load order.
    std::vector<std::string> refused;
    // "SECTION/KEY" of the file's values that no attempt sent, because the
    // attempts stopped before them, in load order.
    std::vector<std::string> unsent;
    // 1 when the device still answered at the end: a refusal was its answer,
    // not a lost connection.
    int answered = 0;
};
// Writes the values of the parameter-set file at path into the device, in the
// device's order, the controller items last; up to three attempts while a
// controller item is not acknowledged. No attempt starts while the device
// asks for a login (device error 2), the first one included. report may be null.
// A value the device did not take makes the load fail (MISC_DEVICE_FAILED,
// globerr) and is named in report->refused; with hooks, its control then shows
// what the device holds, read back, or is marked unknown.
// With shown (the values a preview showed, from Misc_PlanSettings or
// Misc_DiffSettings), an attempt whose file no longer plans the same values
// writes nothing and the load ends with MISC_FILE_CHANGED.
int Misc_LoadSettingsFrom(const char *path, const MiscHooks *hooks, MiscLoadReport *report,
                          const std::vector<MiscPlanned> *shown = nullptr);

// How many values of the parameter-set file at path a load would write (with
// the display settings when haslcd is set); -1 when it cannot be read,
// INI_ERR_WIDE (-2) when it holds UTF-16 or UTF-32 text.
int Misc_CountSettings(const char *path);

// A loaded value that the device does not hold: "SECTION/KEY" and both values
// as text.
struct MiscDifference {
    std::string name;
    std::string expected;
    std::string actual;
};
// Compares the values a load sent with those read back, each within the
// precision that both the command and the reply carry.
std::vector<MiscDifference> Misc_CompareSettings(const std::vector<MiscValue> &applied,
                                                 const std::vector<MiscValue> &read);

// A value as text: a number with up to 16 significant digits and a decimal
// point, a text between double quotes.
std::string Misc_ValueText(const MiscValue &v);

// The values a load of the file at path would write, in the load's order,
// without sending anything. Their count, or -1 when the file cannot be read,
// -2 when it holds UTF-16 or UTF-32 text.
int Misc_PlanSettings(const char *path, std::vector<MiscPlanned> *planned);

// A value that a load would change: what the file gives (as sent) and what
// the device holds (onDevice false: the device did not give it).
struct MiscChange {
    MiscValue file;
    double fileNumber = 0.0;
    std::string unstorable;   // as in MiscPlanned
    MiscValue device;
    bool onDevice = false;
};
// Reads the device's parameter set as a save does (Misc_ReadSettings) and
// lists the values of the file at path that differ from it, with the
// tolerances of Misc_CompareSettings, in the load's order. Sends no write.
// MISC_DONE, MISC_FILE_FAILED (unreadable), MISC_FILE_WIDE (UTF-16 or UTF-32),
// MISC_NOT_A_SET (no value a load writes), or the read's failure (MISC_DEVICE_FAILED, MISC_CANCELLED).
// planned (may be null) receives every value the load would write, as
// Misc_PlanSettings gives them.
int Misc_DiffSettings(const char *path, const MiscHooks *hooks, std::vector<MiscChange> *changes,
                      std::vector<MiscPlanned> *planned = nullptr);

// ---- log export (logexport.cpp) -------------------------------------------------------

// Reads the whole event log and writes it into the file at path as a whole.
// *entries (may be null) receives the count the device gave. MISC_EMPTY: the
// log holds no entry and no file was written.
int Misc_SaveLogTo(const char *path, const MiscHooks *hooks, int *entries);

// ---- texts the device stores (devtext.cpp) ----------------------------------------------

// 1 when text is valid UTF-8 and holds a character beyond ASCII: text that a
// UTF-8 editor wrote, not the 8-bit text of the tool's own files.
int Misc_IsUtf8Text(const std::string &text);
// A file's text as the device stores it (Latin-1): UTF-8 text (Misc_IsUtf8Text)
// converted, anything else byte for byte. 1 when every character fits, into
// *bytes; else 0 with *unstorable holding each character that does not fit
// once, as UTF-8, in the order they appear.
int Misc_DeviceText(const std::string &file, std::string *bytes, std::string *unstorable);

// ---- files (wholefile.cpp) --------------------------------------------------------------

// Replaces the file at path by size bytes of data, with the permissions of an
// ordinary user file: a temporary file in the same folder is written first and
// renamed over the target only when complete. 1 on success; otherwise 0 and an
// existing file is left as it was.
int Misc_WriteWholeFile(const char *path, const char *data, unsigned long size);

// ---- what a load would do with a value (diffrows.cpp) ---------------------------------

// How a load treats a value of a file: as it is, held to the range its field
// accepts (bounded), or not sent at all by the command layer (refused).
// UNSTORABLE: a text with characters the device cannot store, not sent;
// TOO_LONG: a text longer than the device keeps.
enum { MISC_MARK_NONE, MISC_MARK_BOUNDED, MISC_MARK_REFUSED, MISC_MARK_UNSTORABLE, MISC_MARK_TOO_LONG };

// The limits the marks come from. The window takes them from its fields; a
// program without one gives the same figures (the resource file's ranges and
// what the device holds).
struct MiscLimits {
    double shownMax = 0.0;   // the maximum current shown: a stored bias above it is refused
    // The range of the field that shows v; 0 when it has none.
    int (*range)(const MiscValue &v, double *lo, double *hi) = nullptr;
};

// The mark of a value a load would change, and for a bounded one its range.
int Misc_ChangeMark(const MiscChange &c, const MiscLimits &limits, double *lo, double *hi);

// One row of a comparison of the device with a file: the key, what the device
// holds, the file's value as written (before any rounding, bounding or
// refusal of the load) and its mark.
struct MiscDiffRow {
    std::string name;          // "SECTION/KEY"
    bool onDevice = false;     // false: the device did not give the value
    MiscValue device;
    MiscValue file;            // number: as the file gives it
    int mark = MISC_MARK_NONE;
    double lo = 0.0, hi = 0.0; // the range, when bounded
    std::string unstorable;    // as in MiscChange; file.text is then UTF-8
};
std::vector<MiscDiffRow> Misc_DiffRows(const std::vector<MiscChange> &changes, const MiscLimits &limits);
// The note of a row's mark in the current language ("outside the range 0 … 50",
// "the device will refuse it"); empty without a mark.
std::string Misc_MarkNote(const MiscDiffRow &row);
