#include "app/hooks.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "device/trans.h"
#include "link/serial.h"
#include "ui/userint.h"

// Traffic lamp on the main panel, repainted at once; nothing happens before
// the panel exists.
static void window_lamp(int lamp, int on)
{
    if (MainPanel <= 0)
        return;
    SetCtrlVal(MainPanel, lamp == SERIAL_LAMP_TX ? MAINPANEL_TXLED : MAINPANEL_RXLED, on);
    ProcessDrawEvents();
}

static void window_error_box(const char *title, const char *message)
{
    MessagePopup(title, message);
}

// The handle is -1 until the panel is loaded.
static int window_text(int n, char *buf, int size)
{
    return TransPanel > 0 && GetCtrlVal(TransPanel, n, buf, size) >= 0;
}

static int window_shown_max(double *value)
{
    return GetCtrlVal(MainPanel, MAINPANEL_IMAX, value) >= 0;
}

void Window_InstallHooks(void)
{
    serial_set_lamp_hook(window_lamp);
    serial_set_wait_hook(Delay);
    Trans_SetErrorHook(window_error_box);
    Trans_SetShownMaxHook(window_shown_max);
    Texts_SetSource(window_text);
}
