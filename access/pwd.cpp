#include "access/pwd.h"

#include <cstring>

#include "base/catalogue.h"
#include "access/config.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "device/trans.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define PWD_RESOURCE_FILE "ZK40 Service.uir"
#define NOTE_PROMPT_COLOUR 0x000000
#define NOTE_REFUSED_COLOUR 0xC00000

// Texts are copied out of the shared buffer before the next one is fetched.
static void text_copy(char *dst, int n)
{
    strncpy(dst, Translate_Text(n), TEXT_SLOT_SIZE - 1);
    dst[TEXT_SLOT_SIZE - 1] = '\0';
}

// The line inside the dialog: what to enter, or why the last entry failed.
static void set_note(int panel, int text, int colour)
{
    char note[TEXT_SLOT_SIZE];
    text_copy(note, text);
    SetCtrlAttribute(panel, PWDPANEL_NOTE, ATTR_TEXT_COLOR, colour);
    SetCtrlVal(panel, PWDPANEL_NOTE, note);
}

// The step of the password change, in the title and inside the dialog (a
// window without a title bar still says which entry it wants).
static void set_title(int panel, int text)
{
    char title[TEXT_SLOT_SIZE];
    text_copy(title, text);
    SetPanelAttribute(panel, ATTR_TITLE, title);
    set_note(panel, text, NOTE_PROMPT_COLOUR);
}

// Loads, localises and shows the dialog as the only panel taking input; the
// handle, or a value <= 0 when it cannot be loaded. The poll goes on while the
// dialog waits for the user (the controller's guard keeps it apart from the
// dialog's own device traffic).
static int open_dialog(void)
{
    int panel = LoadPanel(MainPanel, PWD_RESOURCE_FILE, PWDPANEL);
    if (panel <= 0)
        return panel;
    LocalizePanel(panel, lwlfile);
    DisplayPanel(panel);
    InstallPopup(panel);
    return panel;
}

static void close_dialog(int panel)
{
    if (panel > 0) {
        RemovePopup(panel);
        DiscardPanel(panel);
    }
    SetActivePanel(MainPanel);
}

// Next commit of the dialog's OK or cancel button.
static int next_button(int panel)
{
    for (;;) {
        int p = 0, c = 0;
        int event = GetUserEvent(1, &p, &c);
        if (event < 0)   // the platform gave up waiting: leave like cancel
            return PWDPANEL_CANCEL;
        if (event != EVENT_COMMIT || p != panel)
            continue;
        if (c == PWDPANEL_OK || c == PWDPANEL_CANCEL)
            return c;
    }
}

// The level chosen at the latest OK; the next login starts there (before
// the first, at the level the device was logged in at, if any).
static int last_level = 0;

// Reads the entry; 0 (and a note in the dialog) when the password field is
// empty. "0" typed is an entry: the password 0, which logs out.
static int read_entry(int panel, unsigned int *password, int *level)
{
    GetCtrlVal(panel, PWDPANEL_PASSWORD, password);
    GetCtrlVal(panel, PWDPANEL_LEVEL, level);
    char shown[32] = "";
    GetCtrlAttribute(panel, PWDPANEL_PASSWORD, ATTR_VALUE_TEXT, shown, sizeof shown);
    if (*password == 0 && shown[0] == '\0') {
        set_note(panel, TEXT_EMPTY_PASSWORD, NOTE_REFUSED_COLOUR);
        SetActiveCtrl(panel, PWDPANEL_PASSWORD);
        return 0;
    }
    return 1;
}

int HandlePWD(int level)
{
    if (spwd >= level)
        return 1;
    int panel = open_dialog();
    if (panel > 0) {
        // Ready for typing: the level last used, the cursor in the password.
        const int start = last_level > 0 ? last_level : spwd >= 1 && spwd <= 3 ? spwd : 0;
        if (start > 0)
            SetCtrlVal(panel, PWDPANEL_LEVEL, start);
        SetActiveCtrl(panel, PWDPANEL_PASSWORD);
    }
    while (panel > 0 && next_button(panel) == PWDPANEL_OK) {
        unsigned int password = 0;
        int asked = 0;
        if (!read_entry(panel, &password, &asked))
            continue;
        last_level = asked;
        int accepted = Trans_SetPWD(asked, password);
        if (accepted)
            spwd = password == 0 ? 0 : password == MasterAccessCode() ? 4 : asked;
        else
            set_note(panel, TEXT_PASSWORD_REFUSED, NOTE_REFUSED_COLOUR);   // and the dialog stays
        Trans_ShowErrorText();
        if (accepted || serial_lost())
            break;
    }
    close_dialog(panel);
    return 0;
}

int ChangePWD(void)
{
    int panel = open_dialog();
    unsigned int first = 0;
    int firstLevel = 0, second = 0, changed = 0;
    if (panel > 0) {
        set_title(panel, TEXT_NEW_PASSWORD);
        if (spwd >= 1 && spwd <= 3)
            SetCtrlVal(panel, PWDPANEL_LEVEL, spwd);
        SetActiveCtrl(panel, PWDPANEL_PASSWORD);
    }
    while (panel > 0 && next_button(panel) == PWDPANEL_OK) {
        if (!second) {
            if (!read_entry(panel, &first, &firstLevel))
                continue;
            SetCtrlVal(panel, PWDPANEL_PASSWORD, 0u);
            SetCtrlVal(panel, PWDPANEL_LEVEL, firstLevel);
            set_title(panel, TEXT_CONFIRM_PASSWORD);
            second = 1;
            continue;
        }
        unsigned int password = 0;
        int level = 0;
        if (!read_entry(panel, &password, &level))
            continue;
        second = 0;
        if (password == first && level == firstLevel) {
            int done = Trans_ChangePWD(level, password);
            Trans_ShowErrorText();
            if (done)
                changed = level;
            if (done || serial_lost())
                break;
        } else {
            char title[TEXT_SLOT_SIZE], message[TEXT_SLOT_SIZE];
            SetCtrlVal(panel, PWDPANEL_PASSWORD, 0u);
            text_copy(title, TEXT_ERROR_TITLE);
            text_copy(message, TEXT_PASSWORDS_DIFFER);
            ErrorPopup(title, message);
        }
        set_title(panel, TEXT_NEW_PASSWORD);
    }
    close_dialog(panel);
    return changed;
}
