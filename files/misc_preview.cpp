// What a load would change, shown before it writes, and the comparison of the
// device with a file without writing: the device's values read as a save reads
// them, and those of the file that differ in a table (key, meaning and unit,
// device, file, note). Values outside the range a field accepts and values
// that the command layer refuses to send are marked.
#include "files/misc_preview.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/misc_dialogs.h"
#include "files/misc_window_p.h"
#include "files/misc_settings.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define TABLE_COLUMNS 5
#define DEVICE_ERR_LOGIN 2

static std::string text_of(int n)
{
    return Translate_Text(n);
}

static std::string control_text(int control, int attribute)
{
    char buf[TEXT_SIZE] = "";
    if (attribute < 0)
        GetCtrlVal(MainPanel, control, buf, sizeof buf);
    else
        GetCtrlAttribute(MainPanel, control, attribute, buf, sizeof buf);
    return buf;
}

// Device and file texts are 8-bit bytes (Latin-1); the table shows UTF-8.
static std::string latin1_to_utf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The field of the main panel that shows a value of the set, or 0.
static int field_of(const MiscValue &v, int *channel, int *item)
{
    *channel = *item = -1;
    const std::string &k = v.key;
    if (v.section == "COMMON")
        return MAINPANEL_DESC;
    if (k == "PERM")
        return MAINPANEL_IBIASSET;
    if (k == "IMAX")
        return MAINPANEL_IMAX;
    if (k == "SSCL")
        return MAINPANEL_SCL;
    if (k == "BACK")
        return MAINPANEL_LCD;
    if (v.section.rfind("PID", 0) == 0) {
        *channel = v.section[3] - '1';
        for (int i = 0; i < 8; i++)
            if (k == PIDVAL[i])
                *item = i;
        return *channel >= 0 && *channel < 3 && *item >= 0 ? PIDS[*channel][*item] : 0;
    }
    if (k.size() == 7 && k.rfind("TEC", 0) == 0) {
        *channel = k[3] - '1';
        if (*channel < 0 || *channel > 2)
            return 0;
        if (k.compare(4, 3, "MIN") == 0)
            return TMPS[2 * *channel];
        if (k.compare(4, 3, "MAX") == 0)
            return TMPS[2 * *channel + 1];
        return SNSS[*channel];
    }
    return 0;
}

// What a value means, in the window's words: the label of its field, the
// channel and the unit.
static std::string meaning_of(const MiscValue &v);

void Misc_Describe(const MiscValue &v, std::string *meaning, std::string *unit)
{
    std::string full = meaning_of(v);
    int channel = -1, item = -1;
    const int field = field_of(v, &channel, &item);
    std::string u = field && v.kind == MISC_DOUBLE ? control_text(field, ATTR_UNIT) : std::string();
    const std::string tail = " (" + u + ")";
    if (!u.empty() && full.size() > tail.size() && full.compare(full.size() - tail.size(), tail.size(), tail) == 0)
        full.erase(full.size() - tail.size());
    if (u.empty() && channel >= 0 && item < 0 && v.key.compare(4, 3, "SNS") != 0)
        u = "°C";   // the limits: their headings carry the unit
    *meaning = full;
    *unit = u;
}

static std::string meaning_of(const MiscValue &v)
{
    int channel = -1, item = -1;
    int field = field_of(v, &channel, &item);
    std::string meaning;
    if (v.key.rfind("SGN", 0) == 0)
        return text_of(TEXT_SGN_VALUE) + " " + v.key.substr(3);
    if (item >= 0) {
        static const int ROWS[8] = {MAINPANEL_ROWNAME_0, MAINPANEL_ROWNAME_1, MAINPANEL_ROWNAME_2,
                                    MAINPANEL_ROWNAME_3, MAINPANEL_ROWNAME_4, MAINPANEL_ROWNAME_5,
                                    MAINPANEL_ROWNAME_6, MAINPANEL_ROWNAME_7};
        meaning = "TEC" + std::to_string(channel + 1) + " " + control_text(ROWS[item], ATTR_TOOLTIP_TEXT);
    } else if (channel >= 0) {
        // The limits' headings carry their unit.
        const std::string what = v.key.compare(4, 3, "MIN") == 0   ? control_text(MAINPANEL_LIMITMIN, -1)
                                 : v.key.compare(4, 3, "MAX") == 0 ? control_text(MAINPANEL_LIMITMAX, -1)
                                                                   : text_of(TEXT_SENSOR_TYPE);
        return "TEC" + std::to_string(channel + 1) + " " + what;
    } else if (field) {
        meaning = control_text(field, ATTR_LABEL_TEXT);
    }
    if (field && v.kind == MISC_DOUBLE) {
        const std::string unit = control_text(field, ATTR_UNIT);
        if (!unit.empty())
            meaning += " (" + unit + ")";
    }
    return meaning;
}

// A number of the set in a cell as its field shows it: a list's item by its
// name ("NTC 10k"), a number with the digits its field shows; without a
// field, as exact as it is.
static void number_cell(const MiscValue &v, double number, TableCell *cell, std::string *text)
{
    int channel = -1, item = -1;
    const int field = field_of(v, &channel, &item);
    int kind = 0;
    if (field)
        GetCtrlAttribute(MainPanel, field, ATTR_CTRL_KIND, &kind);
    if (kind == CTRL_RING) {
        int count = 0;
        GetNumListItems(MainPanel, field, &count);
        for (int i = 0; i < count; i++) {
            int value = -1;
            char label[TEXT_SIZE] = "";
            if (GetValueFromIndex(MainPanel, field, i, &value) >= 0 && value == (int)number &&
                GetLabelFromIndex(MainPanel, field, i, label, sizeof label) >= 0 && label[0]) {
                *text = label;
                return;
            }
        }
    }
    cell->number = number;
    cell->decimals = v.kind == MISC_INT ? 0 : -1;
    int digits = -1;
    if (kind == CTRL_NUMERIC && GetCtrlAttribute(MainPanel, field, ATTR_PRECISION, &digits) >= 0 && digits >= 0)
        cell->decimals = digits;
}

// The range of the main panel's field that shows a value of the set.
static int field_range(const MiscValue &v, double *lo, double *hi)
{
    int channel = -1, item = -1;
    int field = field_of(v, &channel, &item);
    if (!field)
        return 0;
    GetCtrlAttribute(MainPanel, field, ATTR_MIN_VALUE, lo);
    GetCtrlAttribute(MainPanel, field, ATTR_MAX_VALUE, hi);
    return 1;
}

// What the marks come from: the fields as they are now.
static MiscLimits panel_limits(void)
{
    MiscLimits limits;
    GetCtrlVal(MainPanel, MAINPANEL_IMAX, &limits.shownMax);
    limits.range = field_range;
    return limits;
}

// A row's note; the range of a bounded value in the window's number style.
static std::string shown_note(const MiscDiffRow &row)
{
    const std::string note = Misc_MarkNote(row);
    if (row.mark != MISC_MARK_BOUNDED)
        return note;
    std::vector<char> shown(note.size() * 2 + 1);
    LocalizeNumberText(note.c_str(), shown.data(), int(shown.size()));
    return shown.data();
}

// The table of the changes; returns what TablePopup returns.
static int show_changes(const std::vector<MiscChange> &changes, int titleText, int messageText,
                        const char *path, int withLoad)
{
    const int rows = (int)changes.size();
    std::vector<std::string> texts;   // every text a cell points at
    texts.reserve(size_t(rows) * 4 + 1);
    std::vector<TableCell> cells(size_t(rows) * TABLE_COLUMNS);
    std::vector<int> textCell;        // cells whose text is texts[k]
    auto add_text = [&](size_t cell, const std::string &t) {
        texts.push_back(t);
        textCell.push_back(int(cell));
    };
    const std::vector<MiscDiffRow> marks = Misc_DiffRows(changes, panel_limits());
    for (int r = 0; r < rows; r++) {
        const MiscChange &c = changes[size_t(r)];
        const size_t at = size_t(r) * TABLE_COLUMNS;
        add_text(at, c.file.section + "/" + c.file.key);
        add_text(at + 1, meaning_of(c.file));
        if (!c.onDevice) {
            add_text(at + 2, text_of(TEXT_MISSING));
        } else if (c.device.kind == MISC_TEXT) {
            add_text(at + 2, latin1_to_utf8(c.device.text));
        } else {
            std::string label;
            number_cell(c.device, c.device.number, &cells[at + 2], &label);
            if (!label.empty())
                add_text(at + 2, label);
        }
        if (c.file.kind == MISC_TEXT) {
            // A text that cannot be stored is still the file's UTF-8.
            add_text(at + 3, c.unstorable.empty() ? latin1_to_utf8(c.file.text) : c.file.text);
        } else {
            std::string label;
            number_cell(c.file, c.fileNumber, &cells[at + 3], &label);
            if (!label.empty())
                add_text(at + 3, label);
        }
        // Values that would look alike with their field's digits show all of
        // theirs: a change is never shown as no change.
        const TableCell &d = cells[at + 2], &f = cells[at + 3];
        if (c.onDevice && d.decimals >= 0 && d.decimals == f.decimals) {
            char a[64], b[64];
            snprintf(a, sizeof a, "%.*f", d.decimals, d.number);
            snprintf(b, sizeof b, "%.*f", f.decimals, f.number);
            if (strcmp(a, b) == 0)
                cells[at + 2].decimals = cells[at + 3].decimals = -1;
        }
        add_text(at + 4, shown_note(marks[size_t(r)]));
        cells[at + 3].mark = marks[size_t(r)].mark == MISC_MARK_REFUSED || marks[size_t(r)].mark == MISC_MARK_UNSTORABLE
                                 ? 2
                             : marks[size_t(r)].mark == MISC_MARK_BOUNDED || marks[size_t(r)].mark == MISC_MARK_TOO_LONG
                                 ? 1
                                 : 0;
    }
    for (size_t k = 0; k < texts.size(); k++)
        cells[size_t(textCell[k])].text = texts[k].c_str();

    std::string headers[TABLE_COLUMNS] = {text_of(TEXT_COLUMN_KEY), text_of(TEXT_COLUMN_MEANING),
                                          text_of(TEXT_COLUMN_DEVICE), text_of(TEXT_COLUMN_FILE),
                                          text_of(TEXT_COLUMN_NOTE)};
    const char *heads[TABLE_COLUMNS];
    for (int k = 0; k < TABLE_COLUMNS; k++)
        heads[k] = headers[k].c_str();
    const std::string title = text_of(titleText);
    const std::string message = text_of(messageText) + "\n" + path;
    const std::string load = text_of(TEXT_LOAD), cancel = text_of(withLoad ? TEXT_CANCEL : TEXT_CLOSE),
                      copy = text_of(TEXT_COPY);
    return TablePopup(title.c_str(), message.c_str(), TABLE_COLUMNS, heads, rows, cells.data(),
                      withLoad ? load.c_str() : nullptr, cancel.c_str(), copy.c_str());
}

// A message; a failure's carries the error icon.
static void tell(int titleText, const std::string &message, int error = 1)
{
    const std::string title = text_of(titleText);
    if (error)
        ErrorPopup(title.c_str(), message.c_str());
    else
        MessagePopup(title.c_str(), message.c_str());
}

// Reads the device and lists what the file at path would change; the caller
// has paused the poll, which stays paused while the table is open. MISC_DONE
// with the changes, else what stopped it (already told to the user, except a
// cancel and a lost port, which the connection's end reports).
static int read_changes(const char *path, int titleText, std::vector<MiscChange> *changes,
                        std::vector<MiscPlanned> *planned = nullptr)
{
    const std::string title = text_of(titleText);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int result = Misc_DiffSettings(path, misc_window_hooks(title.c_str(), path), changes, planned);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (result == MISC_FILE_FAILED || result == MISC_NOT_A_SET)
        tell(TEXT_LOAD_FAILED, text_of(TEXT_NOT_A_SET) + "\n" + path);
    else if (result == MISC_FILE_WIDE)
        tell(TEXT_LOAD_FAILED, text_of(TEXT_WIDE_FILE) + "\n" + path);
    else if (result == MISC_DEVICE_FAILED && !serial_lost())
        tell(TEXT_LOAD_FAILED, text_of(TEXT_NOT_READ));
    // The reads' own errors are told here, not again by the next poll.
    if (result != MISC_DONE) {
        sererr = 0;
        deverr = 0;
    }
    return result;
}

int misc_preview_load(const char *path, std::vector<MiscPlanned> *shown)
{
    shown->clear();
    // A device that has just asked for a login (device error 2) gets no
    // reads: the load that follows starts no attempt and says why.
    if (deverr == DEVICE_ERR_LOGIN)
        return MISC_DONE;
    std::vector<MiscChange> changes;
    // A file or a device that could not be read has been told about; the
    // load ends with that failure, not as if the user had cancelled it.
    const int read = read_changes(path, TEXT_LOAD_TITLE, &changes, shown);
    if (read != MISC_DONE) {
        shown->clear();
        return read;
    }
    bool go;
    if (changes.empty()) {
        const std::string title = text_of(TEXT_PREVIEW_TITLE), message = text_of(TEXT_NOTHING_DIFFERS),
                          load = text_of(TEXT_LOAD), cancel = text_of(TEXT_CANCEL);
        go = GenericMessagePopup(title.c_str(), (message + "\n" + path).c_str(), load.c_str(),
                                 cancel.c_str()) == VAL_GENERIC_POPUP_BTN1;
    } else {
        go = show_changes(changes, TEXT_PREVIEW_TITLE, TEXT_PREVIEW_MESSAGE, path, 1) == 1;
    }
    return go ? MISC_DONE : MISC_CANCELLED;
}

int Misc_CompareFile(void)
{
    char pattern[MISC_FILE_PATH_SIZE], path[MISC_FILE_PATH_SIZE];
    misc_propose(pattern, sizeof pattern, "dat", 1);
    const std::string title = text_of(TEXT_COMPARE_TITLE);
    if (!misc_choose_file(MISC_FOLDER_SETS, pattern, "*.dat", title.c_str(), path))
        return 0;
    std::vector<MiscChange> changes;
    int poll = misc_pause_poll();
    if (read_changes(path, TEXT_COMPARE_TITLE, &changes) == MISC_DONE) {
        if (changes.empty())
            tell(TEXT_COMPARE_TITLE, text_of(TEXT_ALL_EQUAL) + "\n" + path, 0);
        else
            show_changes(changes, TEXT_COMPARE_TITLE, TEXT_COMPARE_MESSAGE, path, 0);
    }
    misc_resume_poll(poll);
    return 1;
}
