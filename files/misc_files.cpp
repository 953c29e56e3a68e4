// Parameter-set files, the window's part: the file dialogs with their overwrite
// question, the busy cursor, the paused poll, the progress window and the
// failure message around the device halves (misc_device.h), and the loaded
// values shown on the main panel. Also the pieces the log export shares.
#include "files/misc_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/misc_window_p.h"
#include "files/misc_settings.h"
#include "link/serial.h"
#include "ui/ui_services.h"

char savfile[MISC_FILE_PATH_SIZE];
MiscOutcome Misc_LastOutcome;

void misc_outcome(int kind, int result, const char *path, int values)
{
    Misc_LastOutcome.kind = kind;
    Misc_LastOutcome.result = result;
    Misc_LastOutcome.values = values;
    snprintf(Misc_LastOutcome.path, sizeof Misc_LastOutcome.path, "%s", path ? path : "");
}

// Text numbers of the dialogs.
#define TEXT_FAILED 2
#define TEXT_OVERWRITE 3
#define TEXT_LOAD_FAILED_TITLE 7
#define TEXT_SAVE_FAILED_TITLE 8
#define TEXT_NO 9
#define TEXT_YES 10
#define TEXT_LOAD_TITLE 11
#define TEXT_SAVE_TITLE 12
#define TEXT_OVERWRITE_TITLE 25
#define TEXT_CANCEL 26
#define TEXT_NOT_TAKEN 170
#define TEXT_ALL_SETS 171
#define TEXT_VALUES_TAKEN 122
#define TEXT_ANSWERED_REFUSED 350
#define TEXT_NOT_SENT_AFTER 351
#define TEXT_FILE_CHANGED 353

// ---- names, dialogs, progress ------------------------------------------------------------

static int safe_name_char(char c, int first)
{
    if (c == '.')
        return !first;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

void Misc_ProposedName(char *out, int size, const char *serialNumber, int year, int month, int day,
                       const char *extension, int pattern)
{
    char safe[TRANS_SERIAL_SIZE];
    int n = 0;
    for (const char *p = serialNumber ? serialNumber : ""; *p && n < (int)sizeof safe - 1; p++, n++)
        safe[n] = safe_name_char(*p, n == 0) ? *p : '_';
    safe[n] = '\0';
    if (pattern)
        snprintf(out, (size_t)size, "%s_*.%s", safe, extension);
    else
        snprintf(out, (size_t)size, "%s_%04d%02d%02d.%s", safe, year, month, day, extension);
}

void misc_propose(char *out, int size, const char *extension, int pattern)
{
    int month = 0, day = 0, year = 0;
    GetSystemDate(&month, &day, &year);
    Misc_ProposedName(out, size, Trans_GetSerial(), year, month, day, extension, pattern);
}

// Translated texts share one buffer: each is copied before the next is fetched.
static void text_copy(char *slot, int n)
{
    snprintf(slot, TEXT_SLOT_SIZE, "%s", Translate_Text(n));
}

int misc_choose_save_file(int folderKind, const char *proposal, const char *filter)
{
    return Misc_ChooseSaveFile(folderKind, proposal, filter, TEXT_SAVE_TITLE);
}

int misc_choose_file(int folderKind, const char *pattern, const char *filter, const char *title, char *path)
{
    int chosen = FileSelectPopup(Misc_StartFolder(folderKind), pattern, filter, title, VAL_LOAD_BUTTON, 0, 1, 1,
                                 0, path);
    if (chosen != VAL_EXISTING_FILE_SELECTED)
        return 0;
    Misc_RememberFolder(folderKind, path);
    return 1;
}

int Misc_ChooseSaveFile(int folderKind, const char *proposal, const char *filter, int titleText)
{
    char title[TEXT_SLOT_SIZE];
    text_copy(title, titleText);
    for (;;) {
        int chosen = FileSelectPopup(Misc_StartFolder(folderKind), proposal, filter, title, VAL_OK_BUTTON, 0, 1,
                                     1, 1, savfile);
        if (chosen == VAL_NEW_FILE_SELECTED || chosen == VAL_EXISTING_FILE_SELECTED)
            Misc_RememberFolder(folderKind, savfile);
        if (chosen == VAL_NEW_FILE_SELECTED)
            return 1;
        if (chosen != VAL_EXISTING_FILE_SELECTED)
            return 0;
        char qtitle[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE], yes[TEXT_SLOT_SIZE], no[TEXT_SLOT_SIZE];
        text_copy(qtitle, TEXT_OVERWRITE_TITLE);
        text_copy(message, TEXT_OVERWRITE);
        text_copy(yes, TEXT_YES);
        text_copy(no, TEXT_NO);
        if (GenericMessagePopup(qtitle, message, yes, no) == VAL_GENERIC_POPUP_BTN1)
            return 1;
    }
}

int misc_pause_poll(void)
{
    int enabled = 0;
    GetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, &enabled);
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    return enabled;
}

void misc_resume_poll(int wasEnabled)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, wasEnabled ? 1 : 0);
}

// The progress window of the running operation, with its translated Cancel button.
static int progress_window = 0;
static char progress_title[TEXT_SLOT_SIZE];
static char progress_text[MISC_FILE_PATH_SIZE];

static void progress_open(int total)
{
    char cancel[TEXT_SLOT_SIZE];
    text_copy(cancel, TEXT_CANCEL);
    progress_window = ProgressOpen(progress_title, progress_text, total, cancel);
}

static int progress_step(int done)
{
    return progress_window > 0 && ProgressUpdate(progress_window, nullptr, done) == 1;
}

static void progress_close(void)
{
    if (progress_window > 0)
        ProgressClose(progress_window);
    progress_window = 0;
}

static void show_text(int control, const char *text) { SetCtrlVal(MainPanel, control, text); }
static void show_int(int control, int value) { SetCtrlVal(MainPanel, control, value); }
static void show_double(int control, double value) { SetCtrlVal(MainPanel, control, value); }
static void show_unknown(int control) { SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1); }

const MiscHooks *misc_window_hooks(const char *title, const char *text)
{
    static const MiscHooks hooks = {progress_open, progress_step, progress_close, show_text,
                                    show_int,      show_double,   show_unknown};
    snprintf(progress_title, sizeof progress_title, "%s", title);
    snprintf(progress_text, sizeof progress_text, "%s", text);
    return &hooks;
}

void misc_fail(int titleText, int messageText)
{
    // A port lost on the way is reported once, when the connection ends for it.
    if (serial_lost())
        return;
    char title[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE];
    text_copy(title, titleText);
    text_copy(message, messageText);
    ErrorPopup(title, message);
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
        misc_fail(TEXT_SAVE_FAILED_TITLE, TEXT_FAILED);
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
    text_copy(title, TEXT_LOAD_FAILED_TITLE);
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
