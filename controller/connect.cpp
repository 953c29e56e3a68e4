// Connect and disconnect (the commit of MAINPANEL_CONNECT): address search,
// identification, the device's texts and parameters into the main panel, the
// remembered login, the connected layout and the first poll.
#include <cstdio>
#include <cstring>

#include "base/catalogue.h"
#include "access/config.h"
#include "base/globals.h"
#include "controller/layout.h"
#include "controller/ports.h"
#include "files/settings.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define SEARCH_LAST_ADDRESS TRANS_SEARCH_LAST
#define LOGIN_LEVEL_CAP 2            // a remembered login never grants more than level 2
#define CONNECT_COLOUR_ON 0x008000   // dark green
#define CONNECT_COLOUR_OFF 0x800000  // dark red
#define DEVICE_MARK "ZK40"

// The same literals as at start-up; never translated.
static const char STATUS_LEGEND[] = "| - | - | ENAB | ERR2 | ERR1 | ONOFF | LAS | LBO |";
static const char ERROR_LEGEND[] = "| - | - | - | - | - | POW | TLAS | TLBO |";

static const int IDENTITY_TEXTS[] = {
    MAINPANEL_DEVICEID, MAINPANEL_VERSION, MAINPANEL_SERIAL, MAINPANEL_NEWSERIAL, MAINPANEL_DESC,
};

static const int GRAPH_MARKS[] = {
    GRAPHPANEL_TEC23MARK1, GRAPHPANEL_TEC23MARK2, GRAPHPANEL_TEC23MARK3, GRAPHPANEL_TEC23MARK4,
};

// A device that stops answering in the middle of the connect is not connected:
// the remaining reads would only add their time-outs (about 0.75 s each) while
// the window waits. Set when a query drew no byte at all.
static int device_gone(void)
{
    if (!serial_silent())
        return 0;
    sererr = TRANS_ERR_NO_ANSWER;
    return 1;
}

// A read succeeded when neither the link nor the device reported an error.
static int read_ok(void)
{
    return sererr == 0 && deverr == 0;
}

// The progress window of the address search: the address being tried and the
// time the search may still take. Its Cancel is taken before each address.
static int search_window = 0;
static char search_label[TEXT_SIZE], search_left[TEXT_SIZE];

static int search_progress(int address, double secondsLeft)
{
    char text[3 * TEXT_SIZE];
    snprintf(text, sizeof text, "%s %d / %d \u2013 %s %d s", search_label, address, SEARCH_LAST_ADDRESS,
             search_left, (int)(secondsLeft + 0.5));
    return ProgressUpdate(search_window, text, address);
}

// Searches the port's bus addresses. Returns the address that answered, or -1
// when none did or the search was cancelled. The port stays open at a found
// address, so the connect goes on without opening it again.
static int search_address(int *cancelled)
{
    char title[TEXT_SIZE], cancel[TEXT_SIZE];
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_LABEL_CONNECT));
    snprintf(cancel, sizeof cancel, "%s", Translate_Text(TEXT_CANCEL));
    snprintf(search_left, sizeof search_left, "%s", Translate_Text(TEXT_TIME_LEFT));
    search_label[0] = '\0';
    GetCtrlAttribute(MainPanel, MAINPANEL_ADDRESS, ATTR_LABEL_TEXT, search_label, sizeof search_label);

    search_window = ProgressOpen(title, "", SEARCH_LAST_ADDRESS, cancel);
    int found = -1;
    int outcome = Trans_SearchAddress(port, SEARCH_LAST_ADDRESS, search_progress, &found);
    ProgressClose(search_window);
    search_window = 0;
    *cancelled = outcome == TRANS_SEARCH_CANCELLED;
    return found;
}

// The remembered login of the settings file's first line: replaces adr when
// the address field is there; sets pwdr only when the line was read. Returns
// 1 with *level when a login is to be presented.
static int read_remembered_login(int *level)
{
    int rport = 0, radr = adr, rlevel = 0;
    unsigned int rpwd = pwd;
    int fields = Settings_ReadLine1(&rport, &radr, &rlevel, &rpwd);
    if (fields < 0)
        return 0;   // no file: the remembered login stays as it was, unused
    if (fields >= 2)
        adr = radr;
    pwdr = fields == 4;
    if (!pwdr)
        return 0;
    pwd = rpwd;
    // A hand-edited level outside 0..4 is presented as 0.
    *level = rlevel < 0 || rlevel > 4 ? 0 : rlevel;
    return 1;
}

static void present_login(int login, int level)
{
    if (!login) {
        spwd = 0;
        return;
    }
    int presented = level < LOGIN_LEVEL_CAP ? level : LOGIN_LEVEL_CAP;
    if (Trans_SetPWD(presented, pwd))
        spwd = pwd == MasterAccessCode() ? 4 : presented;
    else
        spwd = 0;
}

// Shows what a read gave; a read that gave no number marks the field unknown.
static void show_read(int control, double value)
{
    if (read_ok())
        SetCtrlVal(MainPanel, control, value);
    else
        SetCtrlAttribute(MainPanel, control, ATTR_VALUE_UNKNOWN, 1);
}

// Returns 0 when the device stopped answering.
static int read_parameter_values(void)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_IMAX, ATTR_MAX_VALUE, (double)((int)(ihmax / 5) * 5));
    double stored = Trans_GetIBias(1);
    if (device_gone())
        return 0;
    show_read(MAINPANEL_IBIASSET, stored);
    double working = Trans_GetIBias(0);
    if (device_gone())
        return 0;
    show_read(MAINPANEL_IBIAS, working);

    // A maximum that could not be read bounds the biases at the least there is.
    double imax = Trans_GetPoti(1) * ihmax / 255 + 0.05;
    if (device_gone())
        return 0;
    SetCtrlVal(MainPanel, MAINPANEL_IMAX, imax);
    show_read(MAINPANEL_IMAX, imax);

    for (int c = 0; c < 3; c++) {
        SetCtrlVal(MainPanel, SNSS[c], Trans_GetSens((char)c));
        for (int k = 0; k < 2; k++) {
            double t = Trans_GetGTemp(c, k);
            show_read(TMPS[2 * c + k], t);
        }
        if (device_gone())
            return 0;
    }
    return 1;
}

// The ranges follow whatever was read, even when the device stopped answering on the way.
static int read_parameters(void)
{
    const int done = read_parameter_values();
    Edit_SetRanges();
    return done;
}

// Version, display settings, serial number and description. Returns 0 when
// the device stopped answering.
static int read_texts(void)
{
    char *version = Trans_GetVersion();
    if (version[0] == '\0') {
        sererr = TRANS_ERR_NO_ANSWER;
        return 0;
    }
    SetCtrlVal(MainPanel, MAINPANEL_VERSION, version);
    haslcd = 1;
    SetCtrlVal(MainPanel, MAINPANEL_LCD, (int)Trans_GetLCD());
    if (device_gone())
        return 0;
    SetCtrlVal(MainPanel, MAINPANEL_SCL, (int)Trans_GetSCL());
    if (device_gone())
        return 0;

    // Serial number and description share one buffer that a failed read leaves
    // as it was: only a successful read is shown.
    char *text = Trans_GetSerial();
    if (read_ok() && text[0] != '\0') {
        SetCtrlVal(MainPanel, MAINPANEL_SERIAL, text);
        SetCtrlVal(MainPanel, MAINPANEL_NEWSERIAL, text);
    }
    if (device_gone())
        return 0;
    text = Trans_GetDesc();
    if (read_ok() && text[0] != '\0')
        SetCtrlVal(MainPanel, MAINPANEL_DESC, text);
    return !device_gone();
}

// The serial number of the device whose history the charts hold; "" when
// they hold none.
static char chart_serial[TEXT_SIZE] = "";

// The charts belong to the device: connected again to the same serial number
// (or found again after a lost port) they go on after a gap; another device
// starts a new history.
static void prepare_charts(int resumed)
{
    char serial[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, sizeof serial);
    int points = 0;
    GetStripChartPointCount(MainPanel, MAINPANEL_CHART, &points);
    if ((resumed || (serial[0] != '\0' && strcmp(serial, chart_serial) == 0)) && points > 0) {
        BreakStripChart(GraphPanel, GRAPHPANEL_CHART);
        BreakStripChart(MainPanel, MAINPANEL_CHART);
        return;
    }
    snprintf(chart_serial, sizeof chart_serial, "%s", serial);
    SetCtrlAttribute(GraphPanel, GRAPHPANEL_CHART, ATTR_NUM_TRACES, 6);
    SetCtrlAttribute(MainPanel, MAINPANEL_CHART, ATTR_NUM_TRACES, 6);
    for (int mark : GRAPH_MARKS)
        SetCtrlAttribute(GraphPanel, mark, ATTR_VISIBLE, 1);
    ClearStripChart(GraphPanel, GRAPHPANEL_CHART);
    ClearStripChart(MainPanel, MAINPANEL_CHART);
}

// From an accepted identity on: the device's texts, the remembered login,
// the parameters, the connected layout and the first poll. resumed: the
// device was found again after a lost port, and its charts go on.
static void connect_identified(const char *id, int resumed)
{
    SetCtrlVal(MainPanel, MAINPANEL_DEVICEID, id);
    SetCtrlVal(MainPanel, MAINPANEL_NEWADDRESS, adr);   // a new address starts from this one
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_STATUS, STATUS_LEGEND);
    SetCtrlToolTipAttribute(MainPanel, MAINPANEL_ERROR, ERROR_LEGEND);

    int level = 0;
    int login = read_remembered_login(&level);
    if (!read_texts())
        return;
    present_login(login, level);
    if (device_gone() || !read_parameters())
        return;

    ApplyConnectedLayout(MainPanel, haslcd);
    SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR, CONNECT_COLOUR_ON);
    SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, Translate_Text(TEXT_LABEL_DISCONNECT));
    portopen = 1;
    connected = 1;
    Session_Connected();
    prepare_charts(resumed);
    Poll_ShowSilent(0);
    Controller_FirstPoll();
}

int Connect_Resume(const char *id)
{
    connect_identified(id, 1);
    return connected;
}

// Steps up to the first poll; a failure returns early with its error pending.
static void connect_device(void)
{
    int opened = 0;   // the search left the port open at the address it found
    if (adr == -1) {
        int cancelled = 0;
        int found = search_address(&cancelled);
        if (cancelled) {
            // The user's choice, not a fault: nothing to report.
            sererr = 0;
            deverr = 0;
        }
        if (found >= 0) {
            adr = found;
            opened = 1;
            SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, found);
        }
    }
    if (adr < 0 || (!opened && !Trans_Init(port, (unsigned char)adr)))
        return;

    char *id = Trans_GetID();
    if (id[0] == '\0') {
        sererr = TRANS_ERR_NO_ANSWER;
        return;
    }
    if (!strstr(id, DEVICE_MARK)) {
        sererr = TRANS_ERR_WRONG_DEVICE;
        return;
    }
    connect_identified(id, 0);
}

static void clear_identity(void)
{
    for (int control : IDENTITY_TEXTS)
        SetCtrlVal(MainPanel, control, "");
}

void Connect_End(void)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    Record_Stop();
    // A device that stopped answering is not asked to log out: that would only
    // cost a second of time-outs and report its silence once more. Nor is one
    // whose port is gone.
    if (Poll_IsSilent() || serial_lost())
        portopen = 0;
    Trans_Close();
    portopen = 0;
    spwd = 0;
    clear_identity();
    SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR, CONNECT_COLOUR_OFF);
    SetCtrlAttribute(MainPanel, MAINPANEL_CONNECT, ATTR_LABEL_TEXT, Translate_Text(TEXT_LABEL_CONNECT));
    connected = 0;
    Poll_ShowSilent(0);
    Trans_ShowErrorText();
    notfirst = 0;
}

// Everything the connect reads, read again, and the whole grid with the next
// poll; the login stays as it is.
void Connect_ReadAgain(void)
{
    if (!connected)
        return;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    if (read_texts() && read_parameters()) {
        notfirst = 0;
        Controller_FirstPoll();
        if (!Poll_IsSilent())
            Status_OutcomeWith(TEXT_READ_AGAIN, "");
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    Trans_ShowErrorText();
    Set_Controls();
}

int Connect_ReadParameters(void)
{
    if (!connected)
        return 0;
    const int done = read_texts() && read_parameters();
    notfirst = 0;
    return done;
}

// A port that is gone (adapter pulled out, a device that vanished since the
// list was read) leaves the list, and ports plugged in meanwhile join it.
static void refresh_ports_if_missing(void)
{
    if (sererr == TRANS_ERR_PORT && serial_open_failure(NULL) == RS232_ERR_NO_DEVICE)
        Ports_Fill();
}

void Connect_Toggle(void)
{
    // While the tool waits for a lost device, the button (still labelled
    // Disconnect) ends the wait.
    if (Reconnect_Waiting()) {
        Reconnect_Cancel();
        return;
    }
    // A list that lost its last port (the adapter was pulled out) is read
    // again, so that a click connects once the adapter is back.
    if (!connected && Ports_Empty())
        Ports_Fill();
    GetCtrlVal(MainPanel, MAINPANEL_COMPORT, &port);
    if (!connected)
        Ports_Remember(port);
    GetCtrlVal(MainPanel, MAINPANEL_ADDRESS, &adr);
    if (connected) {
        Connect_End();
    } else {
        SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
        connect_device();
        refresh_ports_if_missing();
    }
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    Trans_ShowErrorText();
    Set_Controls();
}

// Port n as the port list names it, with its device: "ttyUSB0 (/dev/ttyUSB0)",
// "COM1".
void Connect_PortName(int n, char *out, size_t size)
{
    char named[RS232_LABEL_SIZE] = "";
    Rs232PortWithDevice(n, named, sizeof named);
    snprintf(out, size, "%s", named);
}

void Connect_PortLost(void)
{
    // Ending the connection or beginning the wait lets timers in (the wait's
    // watch, whose end comes here again): the loss is handled once, by the
    // first call, and not told a second time.
    static int handling = 0;
    int lost = serial_lost();
    if (!lost || handling)
        return;
    handling = 1;
    // Whatever failed on the way failed for this one reason: it is told once.
    sererr = 0;
    deverr = 0;
    // A session with a known device waits for it to come back (unless the
    // settings say not to): a note in place of the message.
    if (connected && waitfordevice && Reconnect_Begin(lost)) {
        serial_forget_lost();
        handling = 0;
        return;
    }
    if (connected)
        Connect_End();
    else
        clear_identity();   // a connect that lost its port half-way shows no device
    serial_forget_lost();
    handling = 0;
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    Set_Controls();
    Status_Update();   // true while the message is up
    char name[RS232_NAME_SIZE + RS232_PATH_SIZE + 4], title[TEXT_SLOT_SIZE], message[3 * TEXT_SIZE];
    Connect_PortName(lost, name, sizeof name);
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_PORT_LOST_TITLE));
    snprintf(message, sizeof message, "%s: %s", name, Translate_Text(TEXT_PORT_LOST));
    ErrorPopup(title, message);
}
