// Values a technician can read without a manual: the grid fields say what
// their row holds and in which unit, and the status and error words name
// their set bits on the line under them.
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "ui/ui_services.h"

#define DESCRIPTION_SIZE 300

// Bit names from bit 0 up, as the tooltips' legends give them; null for a
// bit the legend leaves without a name.
static const char *const STATUS_BITS[8] = {"LBO", "LAS", "ONOFF", "ERR1", "ERR2", "ENAB", nullptr, nullptr};
static const char *const ERROR_BITS[8] = {"TLBO", "TLAS", "POW", nullptr, nullptr, nullptr, nullptr, nullptr};

void Grid_Describe(void)
{
    for (int item = 0; item < 15; item++) {
        char name[64] = "", meaning[200] = "", unit[32] = "";
        GetCtrlVal(MainPanel, ROWNAMES[item], name, sizeof name);
        GetCtrlAttribute(MainPanel, ROWNAMES[item], ATTR_TOOLTIP_TEXT, meaning, sizeof meaning);
        GetCtrlAttribute(MainPanel, PIDS[0][item], ATTR_UNIT, unit, sizeof unit);
        for (int channel = 0; channel < 3; channel++) {
            char text[DESCRIPTION_SIZE];
            int n = snprintf(text, sizeof text, "TEC%d %s: %s", channel + 1, name, meaning);
            if (unit[0] && n > 0 && size_t(n) < sizeof text)
                snprintf(text + n, sizeof text - size_t(n), " (%s)", unit);
            SetCtrlToolTipAttribute(MainPanel, PIDS[channel][item], text);
        }
    }
}

// Set bits by name, from bit 7 down as in the legend: "ENAB ONOFF LBO"; bits
// without a name by their numbers after the word for a bit, which a run of
// them shares: "Bit 7 6 POW TLAS".
static void bit_names(const char *const names[8], int word, char *out, size_t size)
{
    char bit[TEXT_SIZE];
    snprintf(bit, sizeof bit, "%s", Translate_Text(TEXT_BIT));
    out[0] = '\0';
    size_t used = 0;
    int unnamedBefore = 0;   // the bit shown last had no name
    for (int b = 7; b >= 0; b--) {
        if (!(word & (1 << b)))
            continue;
        const char *space = used ? " " : "";
        int n;
        if (names[b])
            n = snprintf(out + used, size - used, "%s%s", space, names[b]);
        else if (unnamedBefore)
            n = snprintf(out + used, size - used, " %d", b);
        else
            n = snprintf(out + used, size - used, "%s%s %d", space, bit, b);
        if (n < 0 || size_t(n) >= size - used)
            return;
        used += size_t(n);
        unnamedBefore = !names[b];
    }
}

void Describe_DeviceWord(int control, int word)
{
    const int status = control == MAINPANEL_STATUS;
    const int line = status ? MAINPANEL_STATUSBITS : MAINPANEL_ERRORBITS;
    char names[128] = "";
    if (word >= 0)
        bit_names(status ? STATUS_BITS : ERROR_BITS, word, names, sizeof names);
    SetCtrlVal(MainPanel, control, word >= 0 ? word : 0);
    SetCtrlVal(MainPanel, line, names);
}
