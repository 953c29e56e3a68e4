// The window's pieces that the file operations share (saves, loads, the
// comparison, the log export): the proposed names, the file dialogs with their
// overwrite question, the paused poll, the progress window with the loaded
// values shown on the main panel, and the failure message.
#include "files/misc_dialogs.h"

#include <cstdio>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"
#include "files/misc_window_p.h"
#include "files/misc_settings.h"
#include "link/serial.h"
#include "ui/ui_services.h"

// Written by Misc_ChooseSaveFile through FileSelectPopup; the save buttons read it only after that
// function returned 1.
char savfile[MISC_FILE_PATH_SIZE];

// ---- names, dialogs, progress ------------------------------------------------------------

static int safe_name_char(char c, int first)
{
    // Only a dot in first place is refused: "v1.2" stays as it is, ".x" becomes "_x", so no
    // proposed name starts with a dot.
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
    // A null serial number counts as empty, and a longer one is cut at TRANS_SERIAL_SIZE - 1
    // characters. Because n counts positions, only a dot at position 0 is the leading one.
    // Example: "A/B" gives "A_B", then "A_B_*.dat" with pattern, or without it "A_B_" plus a
    // four-digit year, two-digit month and day and ".dat".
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
    // GetSystemDate fills month, day, year; they are passed on in year, month, day order, the
    // order of the name's digits.
    GetSystemDate(&month, &day, &year);
    Misc_ProposedName(out, size, Trans_GetSerial(), year, month, day, extension, pattern);
}

// Translated texts share one buffer: each is copied before the next is fetched.
static void text_copy(char *slot, int n)
{
    // A translation longer than TEXT_SLOT_SIZE - 1 bytes is cut there, and the slot is always
    // terminated.
    snprintf(slot, TEXT_SLOT_SIZE, "%s", Translate_Text(n));
}

int misc_choose_save_file(int folderKind, const char *proposal, const char *filter)
{
    return Misc_ChooseSaveFile(folderKind, proposal, filter, TEXT_SAVE_TITLE);
}

int misc_choose_file(int folderKind, const char *pattern, const char *filter, const char *title, char *path)
{
    // Only an existing file counts as chosen. The folder is remembered just then, so a cancelled
    // dialog leaves the start folder as it was.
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
    // Repeats until a new name or an agreed overwrite is chosen. A declined overwrite reopens the
    // dialog, which then starts in the folder just chosen, since that folder is remembered before
    // the question.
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
        // Only the first button (yes) accepts; any other answer loops back to the file dialog.
        if (GenericMessagePopup(qtitle, message, yes, no) == VAL_GENERIC_POPUP_BTN1)
            return 1;
    }
}

int misc_pause_poll(void)
{
    int enabled = 0;
    // The previous state is returned so that resume restores it: a pause while already paused
    // returns 0, and its resume leaves the timer off.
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
    // Opened by each pass's begin hook; the title and text are those of the latest
    // misc_window_hooks call.
    progress_window = ProgressOpen(progress_title, progress_text, total, cancel);
}

static int progress_step(int done)
{
    // Without an open window (handle 0 or less) a step never cancels; a result of 1 is the hooks'
    // cancel.
    return progress_window > 0 && ProgressUpdate(progress_window, nullptr, done) == 1;
}

static void progress_close(void)
{
    if (progress_window > 0)
        ProgressClose(progress_window);
    // Cleared so that a step or close after the pass does nothing.
    progress_window = 0;
}

static void show_text(int control, const char *text) { SetCtrlVal(MainPanel, control, text); }
static void show_int(int control, int value) { SetCtrlVal(MainPanel, control, value); }
static void show_double(int control, double value) { SetCtrlVal(MainPanel, control, value); }
// Marks the control's value unknown instead of setting one.
static void show_unknown(int control) { SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1); }

const MiscHooks *misc_window_hooks(const char *title, const char *text)
{
    // One static set of hooks serves every operation. title and text are copied and cut to their
    // buffers, so the caller's strings need not outlive the call. A later call replaces them for
    // any window not yet opened.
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
