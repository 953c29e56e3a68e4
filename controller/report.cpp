// The service report: a PDF in the interface language that documents the
// visit (the device, who worked on it and when, every value that changed
// from as found to as left, the device's event log, both charts, the status
// and error bits seen), and beside it the parameter sets as found and as
// left in the tool's own file format. As left is read from the device when
// the report is made; the report writes nothing to the device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "device/trans.h"
#include "files/misc_files.h"
#include "files/misc_record.h"
#include "files/misc_settings.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define LOG_ENTRIES_MAX 1000   // a device that claims more is not read past this
#define DEVICE_ERR_LOGIN 2

static const char *const STATUS_BITS[8] = {"LBO", "LAS", "ONOFF", "ERR1", "ERR2", "ENAB", "6", "7"};
static const char *const ERROR_BITS[8] = {"TLBO", "TLAS", "POW", "3", "4", "5", "6", "7"};

static std::string text(int n)
{
    return Translate_Text(n);
}

// Device texts are 8-bit bytes (Latin-1); the document takes UTF-8.
static std::string utf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

static std::string shown(int control)
{
    char buf[TEXT_SIZE] = "";
    GetCtrlVal(MainPanel, control, buf, sizeof buf);
    return buf;
}

// A number as the interface language writes it: the report is read, not loaded.
static std::string number(double value, int decimals)
{
    char buf[64] = "";
    NumberText(value, decimals, buf, sizeof buf);
    return buf;
}

static std::string value_text(const MiscValue &v)
{
    if (v.kind == MISC_TEXT)
        return utf8(v.text);
    return number(v.number, v.kind == MISC_INT ? 0 : -1);
}

static const MiscValue *find_value(const std::vector<MiscValue> &set, const MiscValue &like)
{
    for (const MiscValue &v : set)
        if (v.section == like.section && v.key == like.key)
            return &v;
    return nullptr;
}

// The names of the bits set in word, "LBO, ONOFF"; "" when none.
static std::string bit_names(int word, const char *const names[8])
{
    std::string out;
    for (int b = 0; b < 8; b++)
        if (word >= 0 && (word & (1 << b))) {
            if (!out.empty())
                out += ", ";
            out += names[b];
        }
    return out;
}

static std::string local_time(time_t t)
{
    char buf[32] = "";
    struct tm parts;
#ifdef _WIN32
    localtime_s(&parts, &t);
#else
    localtime_r(&t, &parts);
#endif
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
    return buf;
}

// The system user who runs the tool.
static std::string operator_name(void)
{
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const char *v = getenv(name);
        if (v && v[0])
            return v;
    }
#ifndef _WIN32
    if (const struct passwd *pw = getpwuid(getuid()))
        if (pw->pw_name && pw->pw_name[0])
            return pw->pw_name;
#endif
    return "?";
}

// The event log as the device gives it, one line per entry (";" shown as a
// blank); reads only. 0 when the device did not give its count.
static int read_log(std::vector<std::string> *entries)
{
    if (serial_cmdout(ladr, "LOG") != SERIAL_ACK)
        return 0;
    int count = 0;
    if (sscanf(serial_getcmd(), "%d", &count) != 1)
        return 0;
    for (int k = 1; k <= count && k <= LOG_ENTRIES_MAX && !serial_silent(); k++) {
        char command[32];
        snprintf(command, sizeof command, "LOG %d", k);
        if (serial_cmdout(ladr, command) != SERIAL_ACK)
            continue;
        std::string line = serial_getcmd();
        for (char &c : line)
            if (c == ';')
                c = ' ';
        entries->push_back(utf8(line));
    }
    return 1;
}

static void line(int doc, int label, const std::string &value)
{
    DocLine(doc, (text(label) + ": " + value).c_str());
}

// The link's figures since the port was opened: what became of each frame,
// how late the answers came, and the latest poll against its time on the line.
static void link_figures(int doc, const SerialStats &s)
{
    line(doc, TEXT_FRAMES_SENT, std::to_string(s.sent));
    for (auto [label, count] : {std::pair{TEXT_ACKNOWLEDGED, s.acknowledged},
                                std::pair{TEXT_FRAMES_REFUSED, s.refused},
                                std::pair{TEXT_UNANSWERED, s.unanswered}})
        DocLine(doc, ("    " + text(label) + ": " + std::to_string(count)).c_str());
    line(doc, TEXT_CHECKSUM_ERRORS, std::to_string(s.checksumErrors));
    line(doc, TEXT_RESENDS, std::to_string(s.resends));
    line(doc, TEXT_LATE_DROPPED, std::to_string(s.lateDropped));
    line(doc, TEXT_DELAY_MEDIAN, number(s.delayMedian * 1000.0, 1) + " ms");
    line(doc, TEXT_DELAY_P95, number(s.delayP95 * 1000.0, 1) + " ms");
    if (s.polls > 0)
        line(doc, TEXT_LATEST_POLL,
             number(s.pollSeconds, 3) + " s, " + text(TEXT_ON_THE_LINE) + " " + number(s.pollWire, 3) + " s (" +
                 number(s.pollWire > 0 ? s.pollSeconds / s.pollWire : 0.0, 2) + " \u00d7)");
}

static void changed_table(int doc, const std::vector<MiscValue> &found, const std::vector<MiscValue> &left)
{
    std::vector<std::string> cells;
    for (const MiscValue &l : left) {
        const MiscValue *f = find_value(found, l);
        const std::string before = f ? value_text(*f) : "";
        const std::string after = value_text(l);
        if (f && before == after)
            continue;
        std::string meaning, unit;
        Misc_Describe(l, &meaning, &unit);
        for (const std::string &cell : {l.section + "/" + l.key, meaning, unit, before, after})
            cells.push_back(cell);
    }
    if (cells.empty()) {
        DocLine(doc, text(TEXT_REPORT_NONE_CHANGED).c_str());
        return;
    }
    const std::string heads[5] = {text(TEXT_COLUMN_KEY), text(TEXT_COLUMN_MEANING), text(TEXT_REPORT_UNIT),
                                  text(TEXT_REPORT_AS_FOUND), text(TEXT_REPORT_AS_LEFT)};
    const char *h[5];
    for (int i = 0; i < 5; i++)
        h[i] = heads[i].c_str();
    std::vector<const char *> c;
    for (const std::string &s : cells)
        c.push_back(s.c_str());
    DocTable(doc, 5, h, (int)cells.size() / 5, c.data());
}

// "<stem>_found.dat" beside "<stem>.pdf".
static std::string beside(const std::string &pdf, const char *suffix)
{
    std::string stem = pdf;
    const size_t dot = stem.rfind('.');
    const size_t slash = stem.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.erase(dot);
    return stem + suffix;
}

static int write_set(const std::string &path, const std::vector<MiscValue> &set)
{
    const std::string body = Misc_SettingsText(set);
    return !body.empty() && Misc_WriteWholeFile(path.c_str(), body.data(), body.size());
}

static void tell(int titleText, const std::string &message)
{
    MessagePopup(text(titleText).c_str(), message.c_str());
}

void Report_Make(void)
{
    if (!connected || Check_User(1))
        return;
    char proposal[MISC_FILE_PATH_SIZE];
    Misc_RecordNameNow(proposal, sizeof proposal, shown(MAINPANEL_SERIAL).c_str(), "pdf");
    // Reports go where the parameter sets go: they belong with them.
    if (!Misc_ChooseSaveFile(MISC_FOLDER_SETS, proposal, "*.pdf", TEXT_REPORT) || !connected)
        return;
    const std::string pdf = savfile;
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    // The session's figures, before the report's own reads add to them.
    SerialStats stats;
    serial_stats(&stats);

    // As left, from the device now; as found, from before the session's first
    // write (a session that wrote nothing left what it found).
    std::vector<MiscValue> left, found;
    const int savedGloberr = globerr;
    const int leftRead = Misc_ReadSettings(&left, nullptr) == MISC_DONE && !serial_silent() && !serial_lost();
    globerr = savedGloberr;
    const int state = Session_AsFound(&found);
    if (state == SESSION_NOT_READ && leftRead)
        found = left;
    std::vector<std::string> log;
    const int logRead = leftRead && read_log(&log);
    sererr = 0;
    deverr = 0;

    const int doc = DocNew(text(TEXT_REPORT).c_str());
    DocTitle(doc, (text(TEXT_REPORT) + " – " + utf8(shown(MAINPANEL_SERIAL))).c_str());
    DocHeading(doc, text(TEXT_REPORT_DEVICE).c_str());
    line(doc, TEXT_REPORT_IDENTITY, utf8(shown(MAINPANEL_DEVICEID)));
    line(doc, TEXT_REPORT_FIRMWARE, utf8(shown(MAINPANEL_VERSION)));
    line(doc, TEXT_REPORT_SERIAL, utf8(shown(MAINPANEL_SERIAL)));
    line(doc, TEXT_REPORT_DESCRIPTION, utf8(shown(MAINPANEL_DESC)));
    line(doc, TEXT_REPORT_ADDRESS, std::to_string(ladr));
    line(doc, TEXT_REPORT_TOOL, std::string("ZK40 Service ") + ZK40_VERSION);
    line(doc, TEXT_REPORT_OPERATOR, operator_name());
    line(doc, TEXT_REPORT_LEVEL, std::to_string(spwd));
    line(doc, TEXT_REPORT_START, local_time((time_t)Session_Start()));
    line(doc, TEXT_REPORT_END, local_time(time(nullptr)));

    DocHeading(doc, text(TEXT_REPORT_CHANGED).c_str());
    if (leftRead)
        changed_table(doc, found, left);
    else
        DocLine(doc, text(TEXT_REPORT_SILENT).c_str());

    DocHeading(doc, text(TEXT_REPORT_BITS).c_str());
    int status = 0, error = 0;
    Session_WordsSeen(&status, &error);
    const std::string s = bit_names(status, STATUS_BITS), e = bit_names(error, ERROR_BITS);
    line(doc, TEXT_REPORT_STATUS, s.empty() ? text(TEXT_REPORT_NO_BITS) : s);
    line(doc, TEXT_REPORT_ERROR, e.empty() ? text(TEXT_REPORT_NO_BITS) : e);

    DocHeading(doc, text(TEXT_REPORT_EVENT_LOG).c_str());
    if (!logRead)
        DocLine(doc, text(TEXT_REPORT_SILENT).c_str());
    else if (log.empty())
        DocLine(doc, text(TEXT_REPORT_NO_ENTRIES).c_str());
    for (const std::string &entry : log)
        DocLine(doc, entry.c_str());

    DocHeading(doc, text(TEXT_LINK).c_str());
    link_figures(doc, stats);

    DocHeading(doc, text(TEXT_REPORT_CHARTS).c_str());
    DocChart(doc, MainPanel, MAINPANEL_CHART);
    DocChart(doc, GraphPanel, GRAPHPANEL_CHART);

    // The first file that could not be written is named (a full disk may
    // take the PDF and leave no room for a set beside it).
    std::string failed;
    if (DocWrite(doc, pdf.c_str()) != UIE_NO_ERROR)
        failed = pdf;
    const std::string foundPath = beside(pdf, "_found.dat"), leftPath = beside(pdf, "_left.dat");
    if (failed.empty() && !found.empty() && !write_set(foundPath, found))
        failed = foundPath;
    if (failed.empty() && leftRead && !write_set(leftPath, left))
        failed = leftPath;
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    if (!failed.empty()) {
        tell(TEXT_REPORT, text(TEXT_REPORT_NOT_WRITTEN) + " " + failed);
        return;
    }
    if (!leftRead)
        tell(TEXT_REPORT, text(TEXT_REPORT_SILENT));
    Status_OutcomeWith(TEXT_REPORT_WRITTEN, pdf.c_str());
}
