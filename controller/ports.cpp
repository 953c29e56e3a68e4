/*
 * Fills the main panel's port list with the system's serial ports and sets the list's tooltip.
 * Ports_Fill reads the current choice, rebuilds the list, picks an item and ends by calling
 * Ports_ShowLatency, so the tooltip is redone after each fill. The only state kept between calls
 * is the port number Ports_Remember stores.
 */
#include "controller/ports.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"

#include <cstdio>
#include "ui/ui_services.h"

#define PORTS_MAX 256

// The port the user last connected to: chosen again when it comes back after
// it had left the list (an adapter pulled out and plugged in again).
static int remembered = 0;

void Ports_Remember(int number)
{
    // Only a positive number replaces the remembered port; zero or less keeps the one before.
    if (number > 0)
        remembered = number;
}

void Ports_Fill(void)
{
    int count = 0, chosen = 0;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    if (count > 0)
        GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &chosen);

    static Rs232PortInfo ports[PORTS_MAX];
    int n = Rs232ListPorts(ports, PORTS_MAX);
    ClearListCtrl(MainPanel, MAINPANEL_COMPORT);
    // index stays -1 when the chosen port is gone; fallback stays 0, the first item, when the
    // remembered one is gone too. Ports 3, 5, 7 with chosen 9 and remembered 7 give index -1,
    // fallback 2.
    int index = -1, fallback = 0;
    for (int i = 0; i < n; i++) {
        char label[RS232_LABEL_SIZE];
        Rs232PortLabel(&ports[i], label, sizeof label);
        InsertListItem(MainPanel, MAINPANEL_COMPORT, -1, label, ports[i].number);
        if (ports[i].number == chosen)
            index = i;
        if (ports[i].number == remembered)
            fallback = i;
    }
    if (n > 0)
        SetCtrlIndex(MainPanel, MAINPANEL_COMPORT, index >= 0 ? index : fallback);
    Ports_ShowLatency();
}

void Ports_ShowLatency(void)
{
    int count = 0, chosen = 0, index = -1;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    if (count > 0) {
        GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &chosen);
        GetCtrlIndex(MainPanel, MAINPANEL_COMPORT, &index);
    }
    char label[RS232_LABEL_SIZE] = "", name[RS232_NAME_SIZE] = "", words[TEXT_SIZE], tip[RS232_LABEL_SIZE + 2 * TEXT_SIZE];
    if (index >= 0)
        GetLabelFromIndex(MainPanel, MAINPANEL_COMPORT, index, label, sizeof label);
    snprintf(tip, sizeof tip, "%s", label);
    // Only the connected port, when it is chosen, reports its low-latency state; any other chosen
    // port shows its latency timer, and a negative timer leaves the bare label.
    if (connected && port >= 1 && port == chosen) {
        const int state = ComLowLatency(port);
        if (state != RS232_LOW_LATENCY_NOT_ASKED) {
            snprintf(words, sizeof words, "%s", Translate_Text(TEXT_LOW_LATENCY));
            snprintf(tip, sizeof tip, "%s\n%s: %s", label, words, serial_low_latency_text(state));
        }
    } else if (chosen > 0 && Rs232PortShortName(chosen, name, sizeof name) >= 0) {
        const int ms = Rs232LatencyTimer(name);
        if (ms >= 0)
            snprintf(tip, sizeof tip, "%s\n%s: %d ms", label, Translate_Text(TEXT_LATENCY_TIMER), ms);
    }
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_COMPORT, tip);
}

int Ports_Empty(void)
{
    int count = 0;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    return count == 0;
}
