#include "app/ports.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "link/rs232/rs232.h"
#include "ui/ui_services.h"

#define PORTS_MAX 256

// The port the user last connected to: chosen again when it comes back after
// it had left the list (an adapter pulled out and plugged in again).
static int remembered = 0;

void Ports_Remember(int number)
{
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
}

int Ports_Empty(void)
{
    int count = 0;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    return count == 0;
}
