// Waiting for a lost device: a USB adapter that drops out (a loose cable, a
// hub that resets) often comes back a moment later, sometimes under another
// port name. While the tool waits, the main panel shows a note with a Cancel
// button and a timer watches the port list; each port that appears is asked
// at the same bus address who it is. Only the same device (identity and
// serial number) is connected again, and nothing but the remembered login is
// written to it on the way; the charts and a running recording go on.
#include <cstdio>
#include <cstring>

#include "controller/ports.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "link/rs232/rs232.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define DEVICE_MARK "ZK40"
#define WATCH_PORTS_MAX 256
#define SERIAL_TRIES 3   // a port whose serial number cannot be read is asked this often

static int waiting = 0;
static char wanted[TEXT_SIZE];        // the lost device's serial number
static unsigned char wanted_address;  // the bus address it was connected at

// The ports of the last look, and what asking them gave: a port is asked once
// when it appears (again), unless it could not be opened or did not say its
// serial number; it is asked anew once it has left the list and come back.
struct SeenPort {
    int number;
    char path[RS232_PATH_SIZE];
    int settled;   // asked, nothing more to learn from it while it stays
    int tries;     // serial number reads that failed
};
static SeenPort seen[WATCH_PORTS_MAX];
static int seen_count = 0;

int Reconnect_Waiting(void)
{
    return waiting;
}

void Reconnect_Forget(void)
{
    waiting = 0;
    seen_count = 0;
}

void Reconnect_Localize(void)
{
    if (!waiting || MainPanel <= 0)
        return;
    char note[2 * TEXT_SIZE];
    snprintf(note, sizeof note, "%s %s", Translate_Text(TEXT_WAITING), wanted);
    SetCtrlVal(MainPanel, MAINPANEL_LOSTNOTE, note);
}

static void show_note(int on)
{
    SetCtrlAttribute(MainPanel, MAINPANEL_LOSTNOTE, ATTR_VISIBLE, on);
    SetCtrlAttribute(MainPanel, MAINPANEL_LOSTCANCEL, ATTR_VISIBLE, on);
    SetCtrlAttribute(MainPanel, MAINPANEL_WATCH, ATTR_ENABLED, on);
    Reconnect_Localize();
}

static SeenPort *find_seen(const Rs232PortInfo &p)
{
    for (int i = 0; i < seen_count; i++)
        if (seen[i].number == p.number && strcmp(seen[i].path, p.path) == 0)
            return &seen[i];
    return nullptr;
}

int Reconnect_Begin(int lostPort)
{
    char serial[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, MAINPANEL_SERIAL, serial, sizeof serial);
    if (serial[0] == '\0')
        return 0;   // nothing to know the device by
    snprintf(wanted, sizeof wanted, "%s", serial);
    wanted_address = ladr;
    waiting = 1;

    // The ports there are now, other than the lost one, are not the device:
    // only a port that appears is asked.
    static Rs232PortInfo ports[WATCH_PORTS_MAX];
    const int n = Rs232ListPorts(ports, WATCH_PORTS_MAX);
    seen_count = 0;
    for (int i = 0; i < n; i++) {
        if (ports[i].number == lostPort)
            continue;
        SeenPort &s = seen[seen_count++];
        s.number = ports[i].number;
        snprintf(s.path, sizeof s.path, "%s", ports[i].path);
        s.settled = 1;
        s.tries = 0;
    }

    // The poll stops and the device's controls are dimmed, as without a
    // device; the identity stays in view (dimmed), the recording stays open.
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    serial_close();
    connected = 0;
    portopen = 0;
    spwd = 0;
    notfirst = 0;
    Poll_ShowSilent(0);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    show_note(1);
    Set_Controls();
    Status_Update();
    return 1;
}

// Ends the wait as a lost port ends a connection.
static void end_wait(void)
{
    waiting = 0;
    seen_count = 0;
    show_note(0);
    Connect_End();
    Set_Controls();
    Status_Update();
}

void Reconnect_Cancel(void)
{
    if (!waiting)
        return;
    end_wait();
    Status_OutcomeWith(TEXT_WAIT_ENDED, "");
}

enum Probe {
    PROBE_NOT_OPEN,    // the port does not open (yet): asked again at the next look
    PROBE_NOT_DEVICE,  // no identity, garbage, or no ZK40
    PROBE_NO_SERIAL,   // a ZK40 that did not say its serial number
    PROBE_OTHER,       // another device: its serial number in *other
    PROBE_SAME,        // the device: its port stays open, its identity in *id
};

static void close_probe(void)
{
    serial_close();
    serial_forget_lost();
    sererr = 0;
    deverr = 0;
}

// Asks port n for the identity and the serial number; reads only.
static int probe(int n, char *id, size_t idSize, char *other, size_t otherSize)
{
    if (!Trans_Init(n, wanted_address)) {
        close_probe();
        return PROBE_NOT_OPEN;
    }
    const char *text = Trans_GetID();
    if (serial_lost()) {
        close_probe();
        return PROBE_NOT_OPEN;
    }
    if (text[0] == '\0' || sererr != 0 || !strstr(text, DEVICE_MARK)) {
        close_probe();
        return PROBE_NOT_DEVICE;
    }
    snprintf(id, idSize, "%s", text);
    text = Trans_GetSerial();
    if (serial_lost() || sererr != 0 || deverr != 0 || text[0] == '\0') {
        close_probe();
        return PROBE_NO_SERIAL;
    }
    if (strcmp(text, wanted) != 0) {
        snprintf(other, otherSize, "%s", text);
        close_probe();
        return PROBE_OTHER;
    }
    return PROBE_SAME;
}

// Another device answered where the lost one was looked for.
static void other_device(int n, const char *other)
{
    char expected[TEXT_SIZE];
    snprintf(expected, sizeof expected, "%s", wanted);
    end_wait();
    char name[RS232_NAME_SIZE + RS232_PATH_SIZE + 4], title[TEXT_SLOT_SIZE], message[4 * TEXT_SIZE];
    Connect_PortName(n, name, sizeof name);
    snprintf(title, sizeof title, "%s", Translate_Text(TEXT_PORT_LOST_TITLE));
    char what[TEXT_SIZE];
    snprintf(what, sizeof what, "%s", Translate_Text(TEXT_OTHER_DEVICE));
    snprintf(message, sizeof message, "%s: %s: SN %s (%s SN %s)", name, what, other,
             Translate_Text(TEXT_EXPECTED), expected);
    MessagePopup(title, message);
}

// The same device on port n, its port open: connected again as a connect
// does, on the port it is on now.
static int resume(int n, const char *id)
{
    port = n;
    Ports_Remember(n);
    Ports_Fill();
    SetCtrlVal(MainPanel, MAINPANEL_COMPORT, n);
    SetCtrlVal(MainPanel, MAINPANEL_ADDRESS, (int)wanted_address);
    adr = wanted_address;   // as a connect at that address has it
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    const int done = Connect_Resume(id);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (!done) {
        // It fell silent or went again on the way: still waited for.
        connected = 0;
        portopen = 0;
        close_probe();
        return 0;
    }
    waiting = 0;
    seen_count = 0;
    show_note(0);
    Set_Controls();
    Status_OutcomeWith(spwd > 0 ? TEXT_FOUND_AGAIN : TEXT_FOUND_AGAIN_LEVEL0, "");
    Status_Update();
    return 1;
}

void Reconnect_Watch(void)
{
    if (!waiting)
        return;
    static Rs232PortInfo ports[WATCH_PORTS_MAX];
    const int n = Rs232ListPorts(ports, WATCH_PORTS_MAX);
    static SeenPort next[WATCH_PORTS_MAX];
    int next_count = 0;
    for (int i = 0; i < n; i++) {
        SeenPort s{};
        s.number = ports[i].number;
        snprintf(s.path, sizeof s.path, "%s", ports[i].path);
        if (const SeenPort *before = find_seen(ports[i]))
            s = *before;
        if (!s.settled) {
            char id[TEXT_SIZE] = "", other[TEXT_SIZE] = "";
            switch (probe(s.number, id, sizeof id, other, sizeof other)) {
            case PROBE_NOT_OPEN:
                break;
            case PROBE_NOT_DEVICE:
                s.settled = 1;
                break;
            case PROBE_NO_SERIAL:
                s.settled = ++s.tries >= SERIAL_TRIES;
                break;
            case PROBE_OTHER:
                other_device(s.number, other);
                return;
            case PROBE_SAME:
                if (resume(s.number, id))
                    return;
                s.settled = ++s.tries >= SERIAL_TRIES;
                break;
            }
        }
        next[next_count++] = s;
    }
    memcpy(seen, next, sizeof(SeenPort) * (size_t)next_count);
    seen_count = next_count;
}
