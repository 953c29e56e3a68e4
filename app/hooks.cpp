#include "app/hooks.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/serial.h"
#include "ui/ui_services.h"

// Traffic lamp on the main panel; nothing happens before the panel exists.
// A lamp that lights is drawn at once, together with every change since the
// last drawing, so that it shows before the link waits for the line. One that
// goes out is drawn with the next lamp that lights (before the next wait),
// or by the event loop once the work is done: every change is on screen
// before the next byte is awaited, at one drawing per wait.
static void window_lamp(int lamp, int on)
{
    if (MainPanel <= 0)
        return;
    SetCtrlVal(MainPanel, lamp == SERIAL_LAMP_TX ? MAINPANEL_TXLED : MAINPANEL_RXLED, on);
    if (on)
        ProcessDrawEvents();
}

static void window_error_box(const char *title, const char *message)
{
    ErrorPopup(title, message);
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
    SetModalHook(Controller_Modal);
}
