#include "app/ports.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "link/rs232/rs232.h"
#include "ui/userint.h"

#define PORTS_MAX 256

void Ports_Fill(void)
{
    int count = 0, chosen = 0;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    if (count > 0)
        GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &chosen);

    static Rs232PortInfo ports[PORTS_MAX];
    int n = Rs232ListPorts(ports, PORTS_MAX);
    ClearListCtrl(MainPanel, MAINPANEL_COMPORT);
    int index = 0;
    for (int i = 0; i < n; i++) {
        char label[RS232_LABEL_SIZE];
        Rs232PortLabel(&ports[i], label, sizeof label);
        InsertListItem(MainPanel, MAINPANEL_COMPORT, -1, label, ports[i].number);
        if (ports[i].number == chosen)
            index = i;
    }
    if (n > 0)
        SetCtrlIndex(MainPanel, MAINPANEL_COMPORT, index);
}
