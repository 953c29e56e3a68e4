// zk40-panelshot: renders every panel of the real resource file to PNG, so the
// look of the windows can be checked and documented without a device.
//
//   QT_QPA_PLATFORM=offscreen zk40-panelshot OUTDIR
//
// Writes mainpanel.png (start layout), mainpanel-connected.png and
// mainpanel-connected-en.png (connected layout, German and English),
// graphpanel.png, logpanel.png, aboutpanel.png and pwdpanel.png, and the last four
// in English as well (suffix "-en"). The resource and
// language files are taken from ZK40_RESOURCE_DIR, else from the program's directory.
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/catalogue.h"
#include "controller/layout.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

// The file name handed to LoadPanel for every panel load, while the language files get a full path
// built by resourceDir.
const char *kResourceFile = "ZK40 Service.uir";
const int kWhite = 0xFFFFFF;

std::string resourceDir()
{
    // A set environment variable takes precedence over the program's directory.
    if (const char *dir = std::getenv("ZK40_RESOURCE_DIR"))
        return dir;
    char buf[260];
    // GetProjectDir fills buf, bounded by its size, and that directory is returned as the
    // fallback.
    GetProjectDir(buf, sizeof buf);
    return buf;
}

// Full path of a language file: with the directory /res and "English" this gives /res/English.lwl.
std::string languageFile(const char *language)
{
    return resourceDir() + "/" + language + ".lwl";
}

// Shows the panel and saves a grab of its widget to dir/name. A missing widget or a failed save
// reports the path on stderr and returns false; success prints the path on stdout.
bool save(int panel, const QString &dir, const char *name)
{
    DisplayPanel(panel);
    // Lets queued events run so that the grab sees the panel as displayed.
    ProcessSystemEvents();
    QWidget *widget = ui_test_panel_widget(panel);
    const QString path = dir + "/" + name;
    if (!widget || !widget->grab().save(path)) {
        std::fprintf(stderr, "zk40-panelshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Callers treat any handle at or below zero as failure; that case is reported here with the
// resource id and the returned code.
int load(int resourceId)
{
    const int panel = LoadPanel(0, kResourceFile, resourceId);
    if (panel <= 0)
        std::fprintf(stderr, "zk40-panelshot: panel %d not loaded (%d)\n", resourceId, panel);
    return panel;
}


// Switches a control to VAL_HOT mode with a white text background, the look of a field the user
// can type into.
void makeEditable(int panel, int ctrl)
{
    SetCtrlAttribute(panel, ctrl, ATTR_CTRL_MODE, VAL_HOT);
    SetCtrlAttribute(panel, ctrl, ATTR_TEXT_BGCOLOR, kWhite);
}

// What a technician sees at access level 2 with a device that runs: the
// device controls enabled, the level-2 fields editable, plausible readings.
void fillConnectedState(int panel)
{
    // Every catalogue control of the main panel is undimmed first, and the four lines after dim
    // the port, address and serial controls again, so this order matters.
    for (int i = 0; i < CATALOGUE_SIZE; ++i)
        if (CATALOGUE[i].panel == MAINPANEL)
            SetCtrlAttribute(panel, CATALOGUE[i].control, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, MAINPANEL_COMPORT, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, MAINPANEL_ADDRESS, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, MAINPANEL_NEWSERIAL, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, MAINPANEL_SETSERIAL, ATTR_DIMMED, 1);
    // Gives the port ring a COM1 entry with value 1, so a port name shows.
    InsertListItem(panel, MAINPANEL_COMPORT, -1, "COM1", 1);
    SetCtrlAttribute(panel, MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR, VAL_DK_GREEN);

    for (int ctrl : {MAINPANEL_DESC, MAINPANEL_NEWADDRESS, MAINPANEL_IBIAS,
                     MAINPANEL_IBIASSET, MAINPANEL_IMAX})
        makeEditable(panel, ctrl);
    // TMPS and SNSS are iterated as lists of control ids, and each of them becomes editable.
    for (int ctrl : TMPS)
        makeEditable(panel, ctrl);
    for (int ctrl : SNSS)
        makeEditable(panel, ctrl);

    SetCtrlVal(panel, MAINPANEL_DEVICEID, "ZK40 LD-3TEC");
    SetCtrlVal(panel, MAINPANEL_VERSION, "2.07 / 2023-11-14");
    SetCtrlVal(panel, MAINPANEL_SERIAL, "ZK40-0815");
    SetCtrlVal(panel, MAINPANEL_NEWSERIAL, "ZK40-0815");
    SetCtrlVal(panel, MAINPANEL_DESC, "Prüfplatz 3");
    SetCtrlVal(panel, MAINPANEL_ADDRESS, 2);
    SetCtrlVal(panel, MAINPANEL_NEWADDRESS, 2);
    SetCtrlVal(panel, MAINPANEL_IBIASSET, 25.0);
    SetCtrlVal(panel, MAINPANEL_IBIAS, 24.5);
    SetCtrlVal(panel, MAINPANEL_IMAX, 40.0);
    SetCtrlVal(panel, MAINPANEL_STATUS, 0x25);
    SetCtrlVal(panel, MAINPANEL_VAL0, 24.52);
    SetCtrlVal(panel, MAINPANEL_VAL3, 1.874);
    SetCtrlVal(panel, MAINPANEL_VAL5, 312.0);
    SetCtrlVal(panel, MAINPANEL_PERF, 1843);
    SetCtrlVal(panel, MAINPANEL_TERMCMD, "VAL 0");
    SetCtrlVal(panel, MAINPANEL_TERMREPLY, "24.520");
    SetCtrlVal(panel, MAINPANEL_SENSOR2, 2);
    SetCtrlVal(panel, MAINPANEL_LCD, 1);
    SetCtrlVal(panel, MAINPANEL_LED_LBO, 1);
    SetCtrlVal(panel, MAINPANEL_LED_ONOFF, 1);
    SetCtrlVal(panel, MAINPANEL_SHOWGRAPH, 1);

    // setpoint fills item 0 of each channel's PIDS row; params[0] is never read, because item 0
    // takes the setpoint instead.
    const double setpoint[3] = {25.0, 30.0, 20.0};
    const double params[8] = {0, 12.5, 4.2, 0.8, 35.0, -100.0, 100.0, 0.5};
    for (int ch = 0; ch < 3; ++ch) {
        // TMPS holds two controls per channel, at 2*ch and 2*ch+1, so channel 1 uses entries 2 and
        // 3.
        SetCtrlVal(panel, TMPS[2 * ch], 10.0);
        SetCtrlVal(panel, TMPS[2 * ch + 1], 45.0);
        // Items 0 to 7 of each PIDS row are editable fields; items 8 to 14 take the seven measured
        // values, indexed by item - 8.
        for (int item = 0; item < 8; ++item) {
            makeEditable(panel, PIDS[ch][item]);
            SetCtrlVal(panel, PIDS[ch][item], item == 0 ? setpoint[ch] : params[item]);
        }
        // The sixth reading trails the setpoint by 0.012, and the last rises by 8 per channel:
        // 31.4, 39.4, 47.4.
        const double measured[7] = {1, 0.012, 1.25, 0.84, 2048, setpoint[ch] - 0.012,
                                    31.4 + 8 * ch};
        for (int item = 8; item < 15; ++item)
            SetCtrlVal(panel, PIDS[ch][item], measured[item - 8]);
    }
}

// A settling curve per channel, a point a second with a pause of 15 s (a
// dialog held open), so the charts show what they look like in use.
void plotDemo(int panel, int chart)
{
    // Each demo starts from an empty chart, so its 200 points are the whole history shown.
    ClearStripChart(panel, chart);
    for (int t = 0; t < 200; ++t) {
        // At point 120 the clock moves 16 s instead of 1 s, a step far longer than the usual one,
        // so it is drawn as a pause.
        ui_test_advance_clock(t == 120 ? 16.0 : 1.0);
        double values[6];
        for (int ch = 0; ch < 3; ++ch) {
            // The boolean terms add or subtract 5, giving targets of 25, 30 and 20 for channels 0,
            // 1 and 2.
            const double target = 25.0 + 5.0 * (ch == 1) - 5.0 * (ch == 2);
            // The time constant grows by 10 per channel (25, 35, 45), so the later channels settle
            // more slowly.
            const double decay = std::exp(-t / (25.0 + 10 * ch));
            // At t = 0 both decay and cos are 1, so each even trace starts at 22 and swings in
            // towards its target.
            values[2 * ch] = target + (22.0 - target) * decay * std::cos(t / 9.0);
            values[2 * ch + 1] = 12.0 + 8 * ch + 40.0 * decay * std::sin(t / 9.0 + 1);
        }
        PlotStripChart(panel, chart, values, 6);
    }
}

bool shootMainPanel(const QString &dir)
{
    bool ok = true;
    // Every shot loads a fresh panel and discards it afterwards, so no setting carries over from
    // one picture to the next.
    int panel = load(MAINPANEL);
    if (panel <= 0)
        return false;
    InsertListItem(panel, MAINPANEL_COMPORT, -1, "COM1", 1);
    ok &= save(panel, dir, "mainpanel.png");
    DiscardPanel(panel);

    for (const char *language : {"Deutsch", "English"}) {
        panel = load(MAINPANEL);
        if (panel <= 0)
            return false;
        // Localising comes before the connected layout and the demo state, so those texts are not
        // overwritten by the language file.
        LocalizePanel(panel, languageFile(language).c_str());
        ApplyConnectedLayout(panel, 1);
        fillConnectedState(panel);
        char title[256];
        GetPanelAttribute(panel, ATTR_TITLE, title, sizeof title);
        // The version is appended after localising, so the localised title keeps it.
        SetPanelAttribute(panel, ATTR_TITLE, (std::string(title) + " " ZK40_VERSION).c_str());
        plotDemo(panel, MAINPANEL_CHART);
        const bool english = std::string(language) == "English";
        // The connect button label is set by hand in the language of the shot, after localising.
        SetCtrlAttribute(panel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT,
                         english ? "Disconnect" : "Trennen");
        ok &= save(panel, dir,
                   english ? "mainpanel-connected-en.png" : "mainpanel-connected.png");
        DiscardPanel(panel);
    }
    return ok;
}

// The other panels, in the resource file's German and localised to English
// (files with the suffix "-en").
bool shootOthers(const QString &dir, const char *language)
{
    // A null language keeps the resource file's own texts and the plain .png names; any other
    // language localises each panel and saves it with the -en.png suffix.
    const std::string lwl = language ? languageFile(language) : std::string();
    const QString suffix = language ? "-en.png" : ".png";
    // Loads the panel and, when a language is given, localises it; the handle is returned so that
    // callers test it for > 0.
    auto prepare = [&](int resourceId) {
        const int panel = load(resourceId);
        if (panel > 0 && language)
            LocalizePanel(panel, lwl.c_str());
        return panel;
    };
    bool ok = true;
    int panel = prepare(GRAPHPANEL);
    // ok &= records a failed load and also guards the block, while the later panels are still
    // tried.
    if ((ok &= panel > 0)) {
        for (int mark : {GRAPHPANEL_TEC23MARK1, GRAPHPANEL_TEC23MARK2, GRAPHPANEL_TEC23MARK3,
                         GRAPHPANEL_TEC23MARK4})
            SetCtrlAttribute(panel, mark, ATTR_VISIBLE, 1);
        plotDemo(panel, GRAPHPANEL_CHART);
        ok &= save(panel, dir, qPrintable("graphpanel" + suffix));
        DiscardPanel(panel);
    }
    panel = prepare(LOGPANEL);
    if ((ok &= panel > 0)) {
        const char *lines[] = {"1 0000012 Einschalten", "2 0000140 TEC2 Grenze 45.0 C",
                               "3 0001843 Laser aus LBO"};
        for (const char *line : lines)
            InsertTextBoxLine(panel, LOGPANEL_TEXT, -1, line);
        ok &= save(panel, dir, qPrintable("logpanel" + suffix));
        DiscardPanel(panel);
    }
    panel = prepare(ABOUTPANEL);
    if ((ok &= panel > 0)) {
        char version[256];
        // The version text from the resource gets the build's version appended, as the main panel
        // title does.
        GetCtrlVal(panel, ABOUTPANEL_VERSION, version, sizeof version);
        SetCtrlVal(panel, ABOUTPANEL_VERSION, (std::string(version) + " " ZK40_VERSION).c_str());
        ok &= save(panel, dir, qPrintable("aboutpanel" + suffix));
        DiscardPanel(panel);
    }
    panel = prepare(PWDPANEL);
    if ((ok &= panel > 0)) {
        ok &= save(panel, dir, qPrintable("pwdpanel" + suffix));
        DiscardPanel(panel);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zk40-panelshot OUTDIR\n");
        return 2;
    }
    // The last argument 0 keeps an existing QT_QPA_PLATFORM, so offscreen is used only when it is
    // unset, before the user interface starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (InitUserInterface(argc, argv) < 0) {
        std::fprintf(stderr, "zk40-panelshot: user interface not started\n");
        return 1;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders; its result is not checked, and a folder that
    // cannot be made shows up as failed saves.
    QDir().mkpath(dir);
    // The non-short-circuit & runs every group of shots even after an earlier failure; any failure
    // gives exit code 1.
    const bool ok = shootMainPanel(dir) & shootOthers(dir, nullptr) & shootOthers(dir, "English");
    return ok ? 0 : 1;
}
