/*
 * Checks the installation without showing a window. It finds the resource file, loads each panel
 * of CHECK_PANELS hidden and, when the main, graph and text panels loaded, fills the language
 * list, tries each language and prints the serial ports. Results go to out and causes of failure
 * to err, and the failure count decides the exit code. The global panel handles are set only while
 * the check runs, because Lang_FillList and Ports_Fill work on them; they go back to -1 at the
 * end.
 */
#include "app/check.h"

#include "base/catalogue.h"
#include "base/globals.h"
#include "controller/languages.h"
#include "controller/ports.h"
#include "app/startup.h"
#include "link/rs232/rs232.h"
#include "ui/ui_services.h"

static const struct {
    int id;
    const char *name;
} CHECK_PANELS[] = {
    {MAINPANEL, "MAINPANEL"}, {GRAPHPANEL, "GRAPHPANEL"}, {TRANSPANEL, "TRANSPANEL"},
    {ABOUTPANEL, "ABOUTPANEL"}, {LOGPANEL, "LOGPANEL"},   {PWDPANEL, "PWDPANEL"},
};
enum { CHECK_PANEL_COUNT = sizeof CHECK_PANELS / sizeof CHECK_PANELS[0] };

// Applies each language of the list to every panel; returns the failures.
static int check_languages(const int *handles, FILE *out, FILE *err)
{
    int count = 0, failed = 0;
    GetNumListItems(MainPanel, MAINPANEL_LANGUAGE, &count);
    // An empty lwlfile counts as a single failure, and no language is tried.
    if (lwlfile[0] == '\0') {
        fprintf(err, "zk40-service: no language file was found\n");
        return 1;
    }
    fprintf(out, "languages:");
    for (int i = 0; i < count; i++) {
        char label[64] = "", file[80];
        GetLabelFromIndex(MainPanel, MAINPANEL_LANGUAGE, i, label, sizeof label);
        snprintf(file, sizeof file, "%s.lwl", label);
        int ok = 1;
        for (int p = 0; p < CHECK_PANEL_COUNT; p++)
            if (handles[p] > 0)
                ok &= LocalizePanel(handles[p], file) == 0;
        fprintf(out, " %s%s", label, ok ? "" : " (cannot be applied)");
        failed += !ok;
    }
    fprintf(out, "\n");
    return failed;
}

// The port list as the window would show it: information, not a failure.
static void check_ports(FILE *out)
{
    Ports_Fill();
    int count = 0;
    GetNumListItems(MainPanel, MAINPANEL_COMPORT, &count);
    fprintf(out, "serial ports:%s\n", count ? "" : " none");
    for (int i = 0; i < count; i++) {
        char label[300] = "", path[RS232_PATH_SIZE] = "";
        int number = 0;
        GetLabelFromIndex(MainPanel, MAINPANEL_COMPORT, i, label, sizeof label);
        GetValueFromIndex(MainPanel, MAINPANEL_COMPORT, i, &number);
        Rs232PortName(number, path, sizeof path);
        // A USB adapter's latency timer, as its driver reports it: low latency is 1 ms.
        char name[RS232_NAME_SIZE] = "", latency[64] = "";
        // Without a short name for the port, ms stays -1 and the line carries no latency part.
        const int ms = Rs232PortShortName(number, name, sizeof name) >= 0 ? Rs232LatencyTimer(name) : -1;
        if (ms >= 0)
            snprintf(latency, sizeof latency, ", low latency %s (latency timer %d ms)", ms <= 1 ? "on" : "off", ms);
        fprintf(out, "  %d: %s (%s%s)\n", number, label, path, latency);
    }
}

int Check_Installation(FILE *out, FILE *err)
{
    char path[1024] = "";
    if (FindResourceFile(STARTUP_RESOURCE_FILE, path, sizeof path) < 0) {
        char folders[2048] = "";
        GetResourceSearchPath(folders, sizeof folders);
        fprintf(err, "zk40-service: the resource file \"%s\" is in none of these folders: %s\n",
                STARTUP_RESOURCE_FILE, folders);
        return 1;
    }
    fprintf(out, "zk40-service %s\nresource file: %s\npanels:", ZK40_VERSION, path);
    int handles[CHECK_PANEL_COUNT];
    int failed = 0;
    for (int p = 0; p < CHECK_PANEL_COUNT; p++) {
        handles[p] = LoadPanel(0, STARTUP_RESOURCE_FILE, CHECK_PANELS[p].id);
        fprintf(out, " %s%s", CHECK_PANELS[p].name, handles[p] > 0 ? "" : " (missing)");
        // A panel with a handle <= 0 adds one failure, so two missing panels count 2.
        failed += handles[p] <= 0;
    }
    fprintf(out, "\n");
    // The first three entries of CHECK_PANELS are taken as the main, graph and text panels, so
    // their order there matters.
    MainPanel = handles[0];
    GraphPanel = handles[1];
    TransPanel = handles[2];
    if (MainPanel > 0 && GraphPanel > 0 && TransPanel > 0) {
        Lang_FillList();
        failed += check_languages(handles, out, err);
        check_ports(out);
    }
    for (int p = 0; p < CHECK_PANEL_COUNT; p++)
        if (handles[p] > 0)
            DiscardPanel(handles[p]);
    MainPanel = GraphPanel = TransPanel = -1;
    // Missing panels and rejected languages add up, and any nonzero total gives exit code 1.
    return failed ? 1 : 0;
}
