// The status line along the bottom of the main window: the port with its
// device path and the bus address, the access level, whether the device
// answers, and the outcome of the last file operation, address write or
// limited entry. Texts come from the language files; the line is refreshed
// whenever the controller is idle again, so no change of port, address,
// level or silence goes unshown.
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "link/rs232/rs232.h"
#include "ui/ui_services.h"

enum { FIELD_PORT, FIELD_LEVEL, FIELD_SILENT, FIELD_OUTCOME };

#define SILENT_COLOUR 0xC00000
#define LINE_SIZE 600

static char shown[4][LINE_SIZE];   // what each field shows, to set only changes
static char outcome[LINE_SIZE];

static void text_copy(char *dst, size_t size, int n)
{
    snprintf(dst, size, "%s", Translate_Text(n));
}

static void set_field(int field, const char *text, int colour, int force)
{
    if (!force && strcmp(shown[field], text) == 0)
        return;
    snprintf(shown[field], LINE_SIZE, "%s", text);
    SetStatusLineField(MainPanel, field, text, colour);
}

// "ttyUSB0 (/dev/ttyUSB0), Adresse 3" or "COM1, Adresse 17" while connected;
// "Nicht verbunden – ttyS0 (/dev/ttyS0)" for the port chosen otherwise. The
// device is the one the RS-232 layer opens for the port.
static void port_text(char *out, size_t size)
{
    // A connection whose port has just gone counts as none: the line names
    // the port chosen, never an empty one.
    const int linked = connected && port >= 1;
    int chosen = port;
    if (!linked && GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &chosen) < 0)
        chosen = 0;
    char named[RS232_LABEL_SIZE] = "";
    if (chosen < 1 || Rs232PortWithDevice(chosen, named, sizeof named) < 0)
        named[0] = '\0';
    char words[TEXT_SIZE];
    if (!linked) {
        text_copy(words, sizeof words, TEXT_NOT_CONNECTED);
        if (named[0])
            snprintf(out, size, "%s – %s", words, named);   // an adapter pulled out: its name stays
        else
            snprintf(out, size, "%s", words);
        return;
    }
    text_copy(words, sizeof words, TEXT_ADDRESS);
    snprintf(out, size, "%s, %s %d", named, words, ladr);
}

// "Ebene 2: Service"
static void level_text(char *out, size_t size)
{
    char word[TEXT_SIZE], name[TEXT_SIZE];
    text_copy(word, sizeof word, TEXT_LEVEL);
    const int level = spwd < 0 ? 0 : spwd > 4 ? 4 : spwd;
    text_copy(name, sizeof name, TEXT_LEVEL_NAME_0 + level);
    snprintf(out, size, "%s %d: %s", word, level, name);
}

static void update(int force)
{
    if (MainPanel <= 0)
        return;
    char text[LINE_SIZE];
    port_text(text, sizeof text);
    set_field(FIELD_PORT, text, -1, force);
    level_text(text, sizeof text);
    set_field(FIELD_LEVEL, text, -1, force);
    text[0] = '\0';
    if (connected && Poll_IsSilent())
        text_copy(text, sizeof text, TEXT_NO_ANSWER);
    set_field(FIELD_SILENT, text, SILENT_COLOUR, force);
    set_field(FIELD_OUTCOME, outcome, -1, force);
}

void Status_Update(void)
{
    update(0);
}

void Status_Localize(void)
{
    char outOfRange[TEXT_SIZE], unknown[TEXT_SIZE];
    text_copy(outOfRange, sizeof outOfRange, TEXT_MARK_OUT_OF_RANGE);
    text_copy(unknown, sizeof unknown, TEXT_MARK_UNKNOWN);
    SetValueMarkTexts(outOfRange, unknown);
    SetRingForeignText(Translate_Text(TEXT_RING_FOREIGN));
    update(1);
}

void Status_NewAction(void)
{
    Status_Outcome("");
}

void Status_Outcome(const char *text)
{
    snprintf(outcome, sizeof outcome, "%s", text ? text : "");
    update(0);
}

void Status_OutcomeWith(int textNumber, const char *detail)
{
    char words[TEXT_SIZE], text[LINE_SIZE];
    text_copy(words, sizeof words, textNumber);
    snprintf(text, sizeof text, detail && *detail ? "%s %s" : "%s", words, detail);
    Status_Outcome(text);
}

void Status_NoteLimited(int panel, int control)
{
    char value[128] = "";
    GetCtrlAttribute(panel, control, ATTR_VALUE_TEXT, value, sizeof value);
    Status_OutcomeWith(TEXT_LIMITED, value);
}

// "Nicht geschrieben, außerhalb von 0.0 … 40.0 mA", "Keine Zahl eingegeben,
// nichts geschrieben", "Nicht geschrieben, mehr Nachkommastellen als das Feld
// zeigt (1)"
void Status_NoteRefused(int panel, int control, int reason, int detail)
{
    if (reason == VAL_REFUSED_NO_NUMBER) {
        Status_OutcomeWith(TEXT_REFUSED_NO_NUMBER, "");
        return;
    }
    if (reason == VAL_REFUSED_DIGITS) {
        char shown[16];
        snprintf(shown, sizeof shown, "(%d)", detail);
        Status_OutcomeWith(TEXT_REFUSED_DIGITS, shown);
        return;
    }
    char range[128] = "";
    GetCtrlAttribute(panel, control, ATTR_RANGE_TEXT, range, sizeof range);
    Status_OutcomeWith(TEXT_REFUSED_OUTSIDE, range);
}

// "Gespeichert in /x/a.dat", "Geladen aus /x/a.dat: 41 Werte", ...
void Status_FileOutcome(int chosen)
{
    const MiscOutcome &o = Misc_LastOutcome;
    if (!chosen || o.result == MISC_NOTHING)
        return;
    struct Words {
        int kind, done, failed;
    };
    static const Words WORDS[] = {
        {'S', TEXT_SAVED, TEXT_STATUS_SAVE_FAILED},
        {'L', TEXT_LOADED, TEXT_STATUS_LOAD_FAILED},
        {'E', TEXT_EXPORTED, TEXT_STATUS_EXPORT_FAILED},
    };
    const Words *w = &WORDS[0];
    for (const Words &candidate : WORDS)
        if (candidate.kind == o.kind)
            w = &candidate;
    if (o.result == MISC_EMPTY) {
        Status_OutcomeWith(TEXT_LOG_EMPTY, "");
        return;
    }
    const int text = o.result == MISC_DONE ? w->done : o.result == MISC_CANCELLED ? TEXT_CANCELLED : w->failed;
    char detail[LINE_SIZE];
    snprintf(detail, sizeof detail, "%s", o.path);
    if (o.kind == 'L' && o.result == MISC_DONE) {
        char values[TEXT_SIZE];
        text_copy(values, sizeof values, TEXT_VALUES);
        snprintf(detail, sizeof detail, "%s: %d %s", o.path, o.values, values);
    } else if (o.kind == 'L' && (o.result == MISC_DEVICE_FAILED || o.result == MISC_FILE_CHANGED)) {
        // A load that stopped says how far it got.
        char values[TEXT_SIZE];
        text_copy(values, sizeof values, TEXT_STATUS_VALUES_TAKEN);
        snprintf(detail, sizeof detail, "%s: %d %s", o.path, o.values, values);
    }
    Status_OutcomeWith(text, detail);
}

const char *Status_Field(int field)
{
    return field >= 0 && field < 4 ? shown[field] : "";
}
