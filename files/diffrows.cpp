// The rows of a comparison of the device with a parameter-set file, with the
// marks of what a load would do with each value: one function for the
// window's preview and Compare and for the command-line tool.
#include "files/misc_device.h"

#include <cstdio>

#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"

int Misc_ChangeMark(const MiscChange &c, const MiscLimits &limits, double *lo, double *hi)
{
    if (!c.unstorable.empty())
        return MISC_MARK_UNSTORABLE;
    if (c.file.kind == MISC_TEXT && c.file.text.size() > TRANS_SERIAL_SIZE - 1)
        return MISC_MARK_TOO_LONG;
    // The command layer never sends a stored bias outside 0 and the maximum
    // shown, nor a maximum current above what the source gives.
    if (c.file.key == "PERM" && (c.fileNumber < 0.0 || c.fileNumber > limits.shownMax))
        return MISC_MARK_REFUSED;
    if (c.file.key == "IMAX" && c.fileNumber > ihmax)
        return MISC_MARK_REFUSED;
    if (c.file.kind != MISC_DOUBLE || !limits.range)
        return MISC_MARK_NONE;
    double from = 0.0, to = 0.0;
    if (!limits.range(c.file, &from, &to) || (c.fileNumber >= from && c.fileNumber <= to))
        return MISC_MARK_NONE;
    *lo = from;
    *hi = to;
    return MISC_MARK_BOUNDED;
}

std::vector<MiscDiffRow> Misc_DiffRows(const std::vector<MiscChange> &changes, const MiscLimits &limits)
{
    std::vector<MiscDiffRow> rows;
    rows.reserve(changes.size());
    for (const MiscChange &c : changes) {
        MiscDiffRow row;
        row.name = c.file.section + "/" + c.file.key;
        row.onDevice = c.onDevice;
        row.device = c.device;
        row.file = c.file;
        if (c.file.kind != MISC_TEXT) {
            row.file.number = c.fileNumber;
            row.file.unit = 0.0;
        }
        row.mark = Misc_ChangeMark(c, limits, &row.lo, &row.hi);
        row.unstorable = c.unstorable;
        rows.push_back(row);
    }
    return rows;
}

std::string Misc_MarkNote(const MiscDiffRow &row)
{
    if (row.mark == MISC_MARK_REFUSED)
        return Translate_Text(TEXT_WILL_REFUSE);
    if (row.mark == MISC_MARK_UNSTORABLE)
        return Translate_Text(TEXT_UNSTORABLE) + (" " + row.unstorable);
    if (row.mark == MISC_MARK_TOO_LONG)
        return Translate_Text(TEXT_TOO_LONG) + (" " + std::to_string(TRANS_SERIAL_SIZE - 1));
    if (row.mark != MISC_MARK_BOUNDED)
        return "";
    char range[96];
    snprintf(range, sizeof range, " %g \xE2\x80\xA6 %g", row.lo, row.hi);
    return Translate_Text(TEXT_OUT_OF_RANGE) + std::string(range);
}
