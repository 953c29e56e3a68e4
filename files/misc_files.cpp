// Parameter-set files, the window's part: the save and load buttons around the
// device halves (misc_device.h), with the dialogs, the paused poll and the
// progress window of misc_dialogs.cpp, and the failure messages.
#include "files/misc_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/misc_window_p.h"
#include "files/misc_settings.h"
#include "link/serial.h"
#include "ui/ui_services.h"

MiscOutcome Misc_LastOutcome;

void misc_outcome(int kind, int result, const char *path, int values)
{
    Misc_LastOutcome.kind = kind;
    Misc_LastOutcome.result = result;
    Misc_LastOutcome.values = values;
    snprintf(Misc_LastOutcome.path, sizeof Misc_LastOutcome.path, "%s", path ? path : "");
}

// Translated texts share one buffer: each is copied before the next is fetched.
static void text_copy(char *slot, int n)
{
    snprintf(slot, TEXT_SLOT_SIZE, "%s", Translate_Text(n));
}

// ---- the buttons ---------------------------------------------------------------------------

int Misc_SaveSettings(void)
{
    char proposal[MISC_FILE_PATH_SIZE];
    misc_propose(proposal, sizeof proposal, "dat", 0);
    misc_outcome('S', MISC_NOTHING, "", 0);
    if (!misc_choose_save_file(MISC_FOLDER_SETS, proposal, "*.dat"))
        return 0;

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int poll = misc_pause_poll();
    char title[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_SAVE_TITLE);
    int result = Misc_SaveSettingsTo(savfile, misc_window_hooks(title, savfile));
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (result != MISC_DONE && result != MISC_CANCELLED)
        misc_fail(TEXT_SAVE_FAILED, TEXT_FAILED);
    misc_outcome('S', result, savfile, 0);
    misc_resume_poll(poll);
    return 1;
}

static std::string names_of(const std::vector<std::string> &names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); i++)
        text += (i ? ", " : "") + names[i];
    return text;
}

std::string Misc_LoadFailureText(int result, const MiscLoadReport &report)
{
    std::string text = Translate_Text(result == MISC_FILE_CHANGED               ? TEXT_FILE_CHANGED
                                      : report.answered && !report.refused.empty() ? TEXT_ANSWERED_REFUSED
                                                                                   : TEXT_FAILED);
    if (!report.refused.empty() || !report.unsent.empty() || report.taken > 0)
        text += "\n";
    if (!report.refused.empty())
        text += "\n" + std::string(Translate_Text(TEXT_NOT_TAKEN)) + " " + names_of(report.refused);
    if (!report.unsent.empty())
        text += "\n" + std::string(Translate_Text(TEXT_NOT_SENT_AFTER)) + " (" +
                std::to_string(report.unsent.size()) + "): " + names_of(report.unsent);
    if (!report.refused.empty() || !report.unsent.empty() || report.taken > 0)
        text += "\n" + std::string(Translate_Text(TEXT_VALUES_TAKEN)) + " " + std::to_string(report.taken);
    return text;
}

// The load-failure message: what the device did not take, what was not sent
// after it and how many values it took.
static void load_failed(int result, const MiscLoadReport &report)
{
    if (serial_lost())
        return;
    char title[TEXT_SLOT_SIZE];
    text_copy(title, TEXT_LOAD_FAILED);
    ErrorPopup(title, Misc_LoadFailureText(result, report).c_str());
}

int Misc_LoadSettings(void)
{
    char pattern[MISC_FILE_PATH_SIZE], path[MISC_FILE_PATH_SIZE], title[TEXT_SLOT_SIZE];
    char filter[TEXT_SLOT_SIZE + 8];
    misc_propose(pattern, sizeof pattern, "dat", 1);
    text_copy(title, TEXT_LOAD_TITLE);
    // This unit's sets first, every set in the folder as the second choice.
    snprintf(filter, sizeof filter, "%s (*.dat)", Translate_Text(TEXT_ALL_SETS));
    misc_outcome('L', MISC_NOTHING, "", 0);
    if (!misc_choose_file(MISC_FOLDER_SETS, pattern, filter, title, path))
        return 0;
    // What the file would change, shown before anything is written; no poll
    // runs while the table is open.
    int pollBefore = misc_pause_poll();
    std::vector<MiscPlanned> shown;
    const int preview = misc_preview_load(path, &shown);
    misc_resume_poll(pollBefore);
    if (preview != MISC_DONE) {
        misc_outcome('L', preview, path, 0);
        return 1;
    }

    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    int poll = misc_pause_poll();
    MiscLoadReport report;
    // A device that asked for a login was not read: nothing was shown.
    int result = Misc_LoadSettingsFrom(path, misc_window_hooks(title, path), &report,
                                       shown.empty() ? nullptr : &shown);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (result != MISC_DONE && result != MISC_CANCELLED)
        load_failed(result, report);
    misc_outcome('L', result, path, report.taken);
    // The next poll reads every grid item again, so the grid shows what was loaded.
    notfirst = 0;
    misc_resume_poll(poll);
    return 1;
}
