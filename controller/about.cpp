// The about box: one at a time, closed by its button or by the first tick of
// its timer.
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/handlers.h"
#include "ui/ui_services.h"

#define ABOUT_RESOURCE_FILE "ZK40 Service.uir"
#define ABOUT_TEXT_SIZE 256

void About_Show(void)
{
    if (aph != -1)
        return;   // already up
    aph = LoadPanel(MainPanel, ABOUT_RESOURCE_FILE, ABOUTPANEL);
    if (aph <= 0) {
        aph = -1;   // a failed load must not keep the box from opening later
        return;
    }
    LocalizePanel(aph, lwlfile);
    char version[ABOUT_TEXT_SIZE] = "";
    GetCtrlVal(aph, ABOUTPANEL_VERSION, version, sizeof version);
    size_t used = strnlen(version, sizeof version);
    snprintf(version + used, sizeof version - used, " %s", ZK40_VERSION);
    SetCtrlVal(aph, ABOUTPANEL_VERSION, version);
    SetCtrlAttribute(aph, ABOUTPANEL_TIMER, ATTR_ENABLED, 1);
    DisplayPanel(aph);
}

int accb(int /*panel*/, int control, int event, int /*callbackData*/, int /*eventData1*/,
         int /*eventData2*/)
{
    if (event != EVENT_COMMIT && event != EVENT_TIMER_TICK)
        return 0;
    if (control != ABOUTPANEL_CLOSE && control != ABOUTPANEL_TIMER)
        return 0;
    if (aph > 0) {
        DiscardPanel(aph);
        aph = -1;
    }
    return 0;
}
