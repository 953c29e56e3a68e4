/*
 * Starts and ends the program's window. StartSystem starts the platform and returns 1 when another
 * instance runs. Otherwise StartPanels installs the hooks and callbacks, loads the main, graph and
 * text panels, fills the ports, settings and languages, and shows the main window. RunSystem runs
 * the event loop and then CloseSystem, which stops recording, saves settings, closes the command
 * set and discards the panels. A static flag makes later calls return at once, so the atexit
 * registration and RunSystem do not close twice.
 */
#include "app/startup.h"

#include <cstdio>

#include "app/hooks.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/languages.h"
#include "controller/ports.h"
#include "files/settings.h"
#include "controller/controller.h"
#include "controller/handlers.h"
#include "device/trans.h"
#include "ui/ui_services.h"

#define WIDTH_WHILE_STARTING 451
#define WIDTH_RUNNING 663

static const char STATUS_LEGEND[] = "| - | - | ENAB | ERR2 | ERR1 | ONOFF | LAS | LBO |";
static const char ERROR_LEGEND[] = "| - | - | - | - | - | POW | TLAS | TLBO |";

void DiscardPermanentPanels(void)
{
    // The session and the reconnection end before the panels go. Each handle is set back to -1,
    // which the hooks test before they touch a panel.
    Session_End();
    Reconnect_Forget();
    int *panels[] = {&MainPanel, &GraphPanel, &TransPanel};
    for (int *p : panels) {
        if (*p > 0)
            DiscardPanel(*p);
        *p = -1;
    }
}

// Texts that come from the device and go back to it are 8-bit bytes: shown
// one character per byte, so that writing them back sends the same bytes.
static void mark_device_texts(void)
{
    static const int texts[] = {
        MAINPANEL_DEVICEID, MAINPANEL_VERSION, MAINPANEL_SERIAL, MAINPANEL_NEWSERIAL,
        MAINPANEL_DESC, MAINPANEL_TERMCMD, MAINPANEL_TERMREPLY,
    };
    for (int control : texts)
        SetCtrlAttribute(MainPanel, control, ATTR_BYTE_TEXT, 1);
}

// Without its resource file the program cannot show anything: one line that
// says where it looked, instead of an empty window.
static int resource_file_found(void)
{
    char path[1024];
    if (FindResourceFile(STARTUP_RESOURCE_FILE, path, sizeof path) == 0)
        return 1;
    char folders[2048] = "";
    GetResourceSearchPath(folders, sizeof folders);
    fprintf(stderr, "zk40-service: the resource file \"%s\" is in none of these folders: %s\n",
            STARTUP_RESOURCE_FILE, folders);
    return 0;
}

static void report_unloadable_panels(void)
{
    char path[1024] = "";
    FindResourceFile(STARTUP_RESOURCE_FILE, path, sizeof path);
    fprintf(stderr, "zk40-service: the panels cannot be loaded from %s (not a resource file of this program)\n",
            path);
}

static void install_grid_callbacks(void)
{
    // Each of the three rows has 15 controls, and the callback data k*100+i+1 tells them apart:
    // row 1, control 4 gives 105.
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 15; i++)
            InstallCtrlCallback(MainPanel, PIDS[k][i], iccb, k * 100 + i + 1);
}

// A build without an SVG writer (Windows) offers PNG, PDF and CSV: the row
// closes up towards CSV at the right edge, leaving no gap where SVG was.
static void hide_svg_export(void)
{
    static const int ROW[] = {GRAPHPANEL_SAVEPNG, GRAPHPANEL_SAVEPDF, GRAPHPANEL_SAVESVG};
    int left[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        GetCtrlAttribute(GraphPanel, ROW[i], ATTR_LEFT, &left[i]);
    SetCtrlAttribute(GraphPanel, GRAPHPANEL_SAVESVG, ATTR_VISIBLE, 0);
    // Working from right to left, PDF takes the place SVG had and PNG the place PDF had, using
    // positions read before anything moved.
    for (int i = 1; i >= 0; i--)
        SetCtrlAttribute(GraphPanel, ROW[i], ATTR_LEFT, left[i + 1]);
}

int StartPanels(void)
{
    Window_InstallHooks();
    RegisterCtrlCallback("ccb", ccb);
    RegisterCtrlCallback("iccb", iccb);
    RegisterCtrlCallback("accb", accb);
    RegisterPanelCallback("pcb", pcb);
    RegisterPanelCallback("gpcb", gpcb);
    RegisterCtrlCallback("gccb", gccb);

    if (!resource_file_found())
        return -1;
    MainPanel = LoadPanel(0, STARTUP_RESOURCE_FILE, MAINPANEL);
    if (MainPanel <= 0) {
        MainPanel = -1;
        report_unloadable_panels();
        return -1;
    }
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_ERROR, ERROR_LEGEND);
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_STATUS, STATUS_LEGEND);
    mark_device_texts();
    GraphPanel = LoadPanel(0, STARTUP_RESOURCE_FILE, GRAPHPANEL);
    // The text panel is loaded only when the graph panel loaded; otherwise TransPanel is -1, so
    // the discard below skips it.
    TransPanel = GraphPanel > 0 ? LoadPanel(0, STARTUP_RESOURCE_FILE, TRANSPANEL) : -1;
    if (GraphPanel <= 0 || TransPanel <= 0) {
        DiscardPermanentPanels();
        report_unloadable_panels();
        return -1;
    }
    if (!ImageFormatAvailable(VAL_SVG_FORMAT))
        hide_svg_export();
    SetPanelAttribute(MainPanel, ATTR_WIDTH, WIDTH_WHILE_STARTING);
    Ports_Fill();
    Settings_Load();
    Lang_FillList();
    SetPanelAttribute(MainPanel, ATTR_WIDTH, WIDTH_RUNNING);
    Lang_AppendVersion();
    if (port == 0) {   // none stored
        port = 1;
        adr = 0;
    }
    // The port list holds each port under its number, as Ports_Fill inserts them, so setting the
    // value chooses that port's entry.
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, port);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, adr);
    Grid_Describe();
    Status_Localize();
    Link_Localize();
    DisplayPanel(MainPanel);
    install_grid_callbacks();
    return 0;
}

int StartSystem(int argc, char **argv)
{
    if (InitUserInterface(argc, argv) < 0)
        return -1;
    // Returns 1 without loading panels, and main takes that as a normal end.
    if (CheckForDuplicateAppInstance() == 1)
        return 1;
    return StartPanels();
}

int RunSystem(void)
{
    RunUserInterface();
    CloseSystem();
    return 0;
}

void CloseSystem(void)
{
    static int done = 0;
    if (done)
        return;
    done = 1;
    Record_Stop();
    Settings_Save();
    Trans_Close();
    DiscardPermanentPanels();
}
