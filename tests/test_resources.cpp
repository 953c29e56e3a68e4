// The resource file against the catalogue, the start and connected layouts, the
// language files against the resource file, localisation there and back, and the
// translated texts. Real panels from the real files, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QWidget>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "controller/layout.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "tests/support/fixture.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

using namespace zk40test;

namespace {

// The one name serves two readers: LoadPanel receives it bare, while resourcePath prefixes
// resourceDir so the tests can parse the same file as JSON and compare the panels with their
// description.
const char *kResourceFile = "ZK40 Service.uir";

std::string resourceDir()
{
    // An unset variable and an empty one both fall back to ".", so the files are then looked for
    // relative to the working directory.
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");
    return dir && *dir ? dir : ".";
}

// A plain join with '/' and no check that the file exists; a directory given with a trailing slash
// simply yields a doubled separator.
std::string resourcePath(const std::string &name) { return resourceDir() + "/" + name; }

const QJsonObject &resourceDocument()
{
    // A function-local static: the file is opened and parsed once per process, on the first call,
    // and every later call and test reuses the same object.
    static const QJsonObject doc = [] {
        QFile file(QString::fromStdString(resourcePath(kResourceFile)));
        // A missing file is recorded as a failure only in the test that happens to make the first
        // call. Later tests then get an empty object with no "panels", so loops over it check
        // nothing.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "resource file not found";
        // Text that is not a JSON object leaves object() empty as well. The resource file is never
        // half-read here; it is read whole or not at all.
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return doc;
}

QJsonObject resourcePanel(int resourceId)
{
    // A linear search by resourceId. A panel without that field reads as 0 through toInt and
    // therefore matches only a request for 0.
    for (const QJsonValue &p : resourceDocument().value("panels").toArray())
        if (p.toObject().value("resourceId").toInt() == resourceId)
            return p.toObject();
    // A non-fatal failure. The empty object returned has no "controls", so callers such as
    // expectNoOverlap carry on and check nothing for that panel.
    ADD_FAILURE() << "panel " << resourceId << " not in the resource file";
    return {};
}

// ---- language files: sections of key = value, values unquoted and unescaped ----

using LwlSection = std::map<std::string, std::string>;
using LwlFile = std::map<std::string, LwlSection>;

std::string unquote(const std::string &raw)
{
    // Values without surrounding quotes, and a lone quote character, come back unchanged,
    // backslashes included.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return raw;
    std::string out;
    // The loop walks only the characters between the two quotes. For the raw value "a\tb" with its
    // quotes, it yields 'a', a tab and 'b'.
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        char ch = raw[i];
        // An escape is read only when a character other than the closing quote follows it. A
        // backslash just before the closing quote is kept as is: the quoted "x\" gives x followed
        // by a backslash.
        if (ch == '\\' && i + 2 < raw.size()) {
            const char next = raw[++i];
            // n, t and r map to control characters. Any other escaped character stands for itself,
            // so a doubled backslash gives one backslash and an escaped quote gives a quote.
            ch = next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        }
        out += ch;
    }
    return out;
}

LwlFile readLwl(const std::string &name)
{
    LwlFile file;
    QFile in(QString::fromStdString(resourcePath(name)));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly | QIODevice::Text)) << name;
    std::string section;
    while (!in.atEnd()) {
        // Trimming first makes indented keys, section headers and comment marks count the same as
        // unindented ones.
        const std::string line = in.readLine().trimmed().toStdString();
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Indexing creates the section even when no key follows, so find() on a header without
            // keys still succeeds. Keys met before any header go into the section named "".
            file[section];
            continue;
        }
        // Only the first " = " splits the line, so "Label = a = b" gives the key "Label" and the
        // value "a = b". A line with a bare '=' has no match and is dropped. A key repeated within
        // a section keeps its last value.
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            file[section][line.substr(0, eq)] = unquote(line.substr(eq + 3));
    }
    return file;
}

// One text of the resource file as a language file addresses it.
struct TextKey {
    // Ties the text to a panel, so the localisation test can pick the texts of the panel it has
    // loaded.
    int resourceId;
    int control;          // 0 for the panel title
    // Either the panel's name, for its title, or the panel name, an underscore and the control
    // name: the same section names the language files use.
    std::string section;
    // One of Title, Label, Tooltip, Default, ItemLabel_<i>, Xname, LYname or TraceName_<i>, as
    // translatableTexts assigns them.
    std::string key;
    std::string text;     // the resource file's own (German) wording
    // Labels and the title use 0, tooltips 1, defaults 2. Ring items and chart names carry -1, so
    // their Flags are not checked.
    int flagIndex;        // position of its flag in Flags, -1 when it has none
    int kindNumber;       // expected Type, 0 for the panel section
    int item;             // ring item index, -1 otherwise
};

int kindNumber(const QString &kind)
{
    // The order of this list fixes the Type number that each language-file section must carry,
    // counting from 1: numeric is 1, ring 8, decoration 11.
    static const QStringList kinds = {"numeric", "string",     "textmsg", "textbox",
                                      "command", "toggle",     "led",     "ring",
                                      "stripchart", "timer", "decoration"};
    // indexOf gives -1 for a kind not in the list, so an unknown kind yields 0. That is the value
    // that tells the language-file test to skip the Type check, exactly as for a panel title.
    return int(kinds.indexOf(kind)) + 1;
}

// Every text a language file must translate. Left out on purpose: the items of
// the port and language rings and the label of the LBO lamp, which the program
// sets itself, and empty text values.
std::vector<TextKey> translatableTexts()
{
    std::vector<TextKey> texts;
    for (const QJsonValue &pv : resourceDocument().value("panels").toArray()) {
        const QJsonObject p = pv.toObject();
        const int rid = p.value("resourceId").toInt();
        const std::string pname = p.value("name").toString().toStdString();
        // The title entry is added even when it is empty, unlike the control texts, and its flag
        // index 0 makes the test demand a 'v' at the start of the panel section's Flags.
        texts.push_back({rid, 0, pname, "Title", p.value("title").toString().toStdString(), 0,
                         0, -1});
        for (const QJsonValue &cv : p.value("controls").toArray()) {
            const QJsonObject c = cv.toObject();
            // For example, panel MAINPANEL and control LED_LBO give the section
            // "MAINPANEL_LED_LBO", which the exclusion checks below compare against.
            const std::string section = pname + "_" + c.value("name").toString().toStdString();
            const QString kind = c.value("kind").toString();
            // Every text of a control, chart names included, carries the control's Type number, so
            // the test checks Type once for each key it finds.
            const int id = c.value("id").toInt(), type = kindNumber(kind);
            auto add = [&](const std::string &key, const QString &text, int flag, int item) {
                // Empty texts produce no key, so a control without a tooltip puts no demand on the
                // language files.
                if (!text.isEmpty())
                    texts.push_back({rid, id, section, key, text.toStdString(), flag, type, item});
            };
            if (section != "MAINPANEL_LED_LBO")
                add("Label", c.value("label").toString(), 0, -1);
            add("Tooltip", c.value("tooltip").toString(), 1, -1);
            // Only the text-bearing kinds have a translatable default. The value of a numeric
            // control is data, not wording.
            if (kind == "string" || kind == "textmsg" || kind == "textbox")
                add("Default", c.value("value").toString(), 2, -1);
            const QJsonArray items = c.value("items").toArray();
            if (section != "MAINPANEL_COMPORT" && section != "MAINPANEL_LANGUAGE")
                for (int i = 0; i < items.size(); ++i)
                    add("ItemLabel_" + std::to_string(i),
                        items[i].toObject().value("label").toString(), -1, i);
            // A control without a "chart" object yields an empty one. Its names then read as empty
            // strings and the lambda skips them, so every control can safely go through these
            // lines.
            const QJsonObject chart = c.value("chart").toObject();
            add("Xname", chart.value("xName").toString(), -1, -1);
            add("LYname", chart.value("yName").toString(), -1, -1);
            const QJsonArray traces = chart.value("traceNames").toArray();
            for (int i = 0; i < traces.size(); ++i)
                add("TraceName_" + std::to_string(i), traces[i].toString(), -1, -1);
        }
    }
    return texts;
}


} // namespace

namespace {

int loadPanel(int resourceId)
{
    // The parent 0 loads the panel as a top-level panel. A failed load is only an EXPECT, so
    // callers go on with the bad handle and collect further failures rather than stopping.
    const int panel = LoadPanel(0, kResourceFile, resourceId);
    EXPECT_GT(panel, 0) << "panel " << resourceId;
    return panel;
}

int attr(int panel, int ctrl, int attribute)
{
    // The call's status is checked separately; should it fail, this sentinel comes back, so an
    // equality check on the value is unlikely to pass by accident. The helper reads int attributes
    // only.
    int value = -12345;
    EXPECT_EQ(GetCtrlAttribute(panel, ctrl, attribute, &value), 0)
        << "control " << ctrl << " attribute " << attribute;
    return value;
}

std::string textAttr(int panel, int ctrl, int attribute)
{
    // Starting with an empty buffer makes a failed read return "". The status of the call is not
    // checked here, and 512 bytes bound the text that can be read.
    char buf[512] = "";
    GetCtrlAttribute(panel, ctrl, attribute, buf, sizeof buf);
    return buf;
}

struct Body {
    int id;
    QRect rect;
};

// Bodies of the visible controls that occupy space (frames and timers do not).
std::vector<Body> visibleBodies(int panel, const QJsonObject &resourcePanel)
{
    std::vector<Body> bodies;
    for (const QJsonValue &v : resourcePanel.value("controls").toArray()) {
        const QJsonObject c = v.toObject();
        const QString kind = c.value("kind").toString();
        const int id = c.value("id").toInt();
        // Decorations and timers are skipped because they take no space. Note that the visibility
        // check reads ATTR_VISIBLE through attr, so an unreadable attribute also counts as a
        // failure.
        if (kind == "decoration" || kind == "timer" || !attr(panel, id, ATTR_VISIBLE))
            continue;
        // QRect takes left, top, width and height, the order in which the four attributes are read
        // here.
        bodies.push_back({id, QRect(attr(panel, id, ATTR_LEFT), attr(panel, id, ATTR_TOP),
                                    attr(panel, id, ATTR_WIDTH), attr(panel, id, ATTR_HEIGHT))});
    }
    return bodies;
}

void expectNoOverlap(int panel, const QJsonObject &resourcePanel, int panelWidth)
{
    const std::vector<Body> bodies = visibleBodies(panel, resourcePanel);
    for (size_t i = 0; i < bodies.size(); ++i) {
        // QRect::right() is left + width - 1. With a width of 663, a control at left 600 passes
        // with a width of up to 64.
        EXPECT_LE(bodies[i].rect.right(), panelWidth) << "control " << bodies[i].id;
        // Each pair is compared once, with j > i. QRect::intersects is false for rectangles that
        // only touch: one at left 0 and width 10 does not meet one at left 10.
        for (size_t j = i + 1; j < bodies.size(); ++j)
            EXPECT_FALSE(bodies[i].rect.intersects(bodies[j].rect))
                << "controls " << bodies[i].id << " and " << bodies[j].id << " overlap";
    }
}

} // namespace

TEST(ResourceFile, CarriesEveryCatalogueEntryUnderItsNumberKindAndType)
{
    ensureUi();
    // Each catalogue panel is loaded fresh, checked and discarded, so no state is carried over
    // from one panel to the next.
    for (const CataloguePanel &cp : CATALOGUE_PANELS) {
        SCOPED_TRACE(cp.name);
        const int panel = loadPanel(cp.resourceId);
        char name[64] = "";
        GetPanelAttribute(panel, ATTR_CONSTANT_NAME, name, sizeof name);
        EXPECT_STREQ(name, cp.name);
        int checked = 0;
        // The whole catalogue is scanned for every panel. Entries that belong to other panels are
        // skipped, and each entry's name, kind and value type must match the control that sits
        // under its number.
        for (int i = 0; i < CATALOGUE_SIZE; ++i) {
            const CatalogueEntry &e = CATALOGUE[i];
            if (e.panel != cp.resourceId)
                continue;
            SCOPED_TRACE(e.name);
            EXPECT_EQ(textAttr(panel, e.control, ATTR_CONSTANT_NAME), e.name);
            EXPECT_EQ(attr(panel, e.control, ATTR_CTRL_KIND), e.kind);
            EXPECT_EQ(attr(panel, e.control, ATTR_DATA_TYPE), e.valueType);
            ++checked;
        }
        // Guards against a panel whose entries all went missing, which would otherwise pass
        // without checking anything.
        EXPECT_GT(checked, 0);
        DiscardPanel(panel);
    }
}

namespace {
// Global, because the callback gets no user pointer the test can use. It is cleared before each
// call, so its size counts the calls made by that one event.
std::vector<std::pair<int, int>> g_calls; // panel-independent record: control, event
int recordCtrl(int, int control, int event, int, int, int)
{
    g_calls.push_back({control, event});
    return 0;
}
} // namespace

TEST(ResourceFile, AttachesTheControlCallbacksByName)
{
    ensureUi();
    RegisterCtrlCallback("ccb", recordCtrl);
    // Both names lead to the same recorder, so the test proves that some callback is attached by
    // name, not which of the two.
    RegisterCtrlCallback("accb", recordCtrl);
    const int main = loadPanel(MAINPANEL);
    const std::vector<int> withCcb = {
        MAINPANEL_CONNECT, MAINPANEL_LOG, MAINPANEL_SETADDRESS, MAINPANEL_CHANGEPWD,
        MAINPANEL_LOGIN, MAINPANEL_SETSERIAL, MAINPANEL_TERMSEND, MAINPANEL_LOADFILE,
        MAINPANEL_SAVEFILE, MAINPANEL_COMPARE, MAINPANEL_SETDESC, MAINPANEL_QUIT, MAINPANEL_ABOUT,
        MAINPANEL_TEC1MIN, MAINPANEL_TEC1MAX, MAINPANEL_TEC2MIN, MAINPANEL_TEC2MAX,
        MAINPANEL_TEC3MIN, MAINPANEL_TEC3MAX, MAINPANEL_IBIASSET, MAINPANEL_IBIAS,
        MAINPANEL_IMAX, MAINPANEL_TERMCMD, MAINPANEL_SHOWGRAPH, MAINPANEL_SCL, MAINPANEL_LCD,
        MAINPANEL_LANGUAGE, MAINPANEL_SENSOR1, MAINPANEL_SENSOR2, MAINPANEL_SENSOR3,
        MAINPANEL_TIMER};
    for (int ctrl : withCcb) {
        g_calls.clear();
        // The recorder returns 0, and exactly one recorded call shows that the event reached it
        // once and only through this control.
        EXPECT_EQ(CallCtrlCallback(main, ctrl, EVENT_COMMIT, 0, 0), 0) << "control " << ctrl;
        EXPECT_EQ(g_calls.size(), 1u) << "control " << ctrl;
    }
    // The grid gets its callback from the program, not from the file.
    for (int ch = 0; ch < 3; ++ch)
        for (int item = 0; item < 15; ++item)
            EXPECT_LT(CallCtrlCallback(main, PIDS[ch][item], EVENT_COMMIT, 0, 0), 0);
    // The grid checks above rely on a negative result meaning that no callback is attached, the
    // same reading the password panel's checks use below.
    DiscardPanel(main);

    const int about = loadPanel(ABOUTPANEL);
    for (int ctrl : {ABOUTPANEL_CLOSE, ABOUTPANEL_TIMER}) {
        g_calls.clear();
        EXPECT_EQ(CallCtrlCallback(about, ctrl, EVENT_COMMIT, 0, 0), 0);
        EXPECT_EQ(g_calls.size(), 1u);
    }
    DiscardPanel(about);
    // The password dialog is run by its loop: no control of it has a callback.
    const int pwd = loadPanel(PWDPANEL);
    for (int ctrl : {PWDPANEL_LEVEL, PWDPANEL_PASSWORD, PWDPANEL_OK, PWDPANEL_CANCEL})
        EXPECT_LT(CallCtrlCallback(pwd, ctrl, EVENT_COMMIT, 0, 0), 0);
    DiscardPanel(pwd);
    // Registering nullptr detaches the recorder, so later loads in the same process do not call
    // into it or into g_calls.
    RegisterCtrlCallback("ccb", nullptr);
    RegisterCtrlCallback("accb", nullptr);
}

TEST(ResourceFile, StartLayoutShowsOneChannelAndIdleControls)
{
    ensureUi();
    const int main = loadPanel(MAINPANEL);
    // Only channel 1 of the 15-row grid shows at start. Items 8 to 14 of that channel must also be
    // indicators, not inputs.
    for (int item = 0; item < 15; ++item) {
        EXPECT_EQ(attr(main, PIDS[0][item], ATTR_VISIBLE), 1);
        EXPECT_EQ(attr(main, PIDS[1][item], ATTR_VISIBLE), 0);
        EXPECT_EQ(attr(main, PIDS[2][item], ATTR_VISIBLE), 0);
        // measured values are indicators for good
        if (item >= 8) {
            EXPECT_EQ(attr(main, PIDS[0][item], ATTR_CTRL_MODE), VAL_INDICATOR);
        }
    }
    for (int ctrl : {MAINPANEL_TEC2MIN, MAINPANEL_TEC2MAX, MAINPANEL_TEC3MIN, MAINPANEL_TEC3MAX,
                     MAINPANEL_TEC2MARK, MAINPANEL_TEC3MARK, MAINPANEL_TEC2RANGEMARK,
                     MAINPANEL_TEC3RANGEMARK, MAINPANEL_VAL5, MAINPANEL_VAL5MARK,
                     MAINPANEL_LCD, MAINPANEL_SCL, MAINPANEL_LANGUAGE})
        EXPECT_EQ(attr(main, ctrl, ATTR_VISIBLE), 0) << "control " << ctrl;
    for (int ctrl : {MAINPANEL_TEC1MIN, MAINPANEL_TEC1MAX, MAINPANEL_TEC1MARK,
                     MAINPANEL_NOMASTER, MAINPANEL_SENSOR1, MAINPANEL_SENSOR2, MAINPANEL_SENSOR3})
        EXPECT_EQ(attr(main, ctrl, ATTR_VISIBLE), 1) << "control " << ctrl;

    // The poll must not run before the program enables it.
    EXPECT_EQ(attr(main, MAINPANEL_TIMER, ATTR_ENABLED), 0);
    // The interval is a double, so it is read directly: attr handles int attributes only.
    double interval = 0;
    GetCtrlAttribute(main, MAINPANEL_TIMER, ATTR_INTERVAL, &interval);
    EXPECT_DOUBLE_EQ(interval, 1.0);
    // Not connected at level 0: the level-gated fields are indicators in the
    // indicator colour that the control states read from the device identity.
    const int indicator = attr(main, MAINPANEL_DEVICEID, ATTR_TEXT_BGCOLOR);
    EXPECT_NE(indicator, 0xFFFFFF);
    for (int ctrl : {MAINPANEL_DESC, MAINPANEL_NEWSERIAL, MAINPANEL_NEWADDRESS, MAINPANEL_IBIAS,
                     MAINPANEL_IBIASSET, MAINPANEL_IMAX, PIDS[0][0], PIDS[2][7], TMPS[0]}) {
        // Each level-gated field, including sample cells of the grid (PIDS) and TMPS, must be an
        // indicator, in the reference colour and dimmed.
        EXPECT_EQ(attr(main, ctrl, ATTR_CTRL_MODE), VAL_INDICATOR) << "control " << ctrl;
        EXPECT_EQ(attr(main, ctrl, ATTR_TEXT_BGCOLOR), indicator) << "control " << ctrl;
        EXPECT_EQ(attr(main, ctrl, ATTR_DIMMED), 1) << "control " << ctrl;
    }
    EXPECT_EQ(attr(main, MAINPANEL_CONNECT, ATTR_CMD_BUTTON_COLOR), VAL_DK_RED);
    EXPECT_EQ(attr(main, MAINPANEL_COMPORT, ATTR_DIMMED), 0);
    EXPECT_EQ(attr(main, MAINPANEL_ADDRESS, ATTR_DIMMED), 0);
    // 663 is the main panel's width limit, used in both the start layout and the connected layout.
    expectNoOverlap(main, resourcePanel(MAINPANEL), 663);
    DiscardPanel(main);

    const int about = loadPanel(ABOUTPANEL);
    EXPECT_EQ(attr(about, ABOUTPANEL_TIMER, ATTR_ENABLED), 0);
    DiscardPanel(about);
}

TEST(ResourceFile, ConnectedLayoutGivesThreeColumnsWithoutOverlap)
{
    ensureUi();
    const int main = loadPanel(MAINPANEL);
    // The second argument 1 is the one the tests pass for a connection. Every later check reads
    // the positions that this call left behind.
    ApplyConnectedLayout(main, 1);
    // Channel 3 keeps its own position: it must sit between channel 2 and the units.
    for (int item = 0; item < 15; ++item) {
        // That is, each item of channel 3 starts at 218 or further right, is 78 wide and sits in
        // the same row as channel 1.
        EXPECT_GE(attr(main, PIDS[2][item], ATTR_LEFT), 140 + 78);
        EXPECT_EQ(attr(main, PIDS[2][item], ATTR_WIDTH), 78);
        EXPECT_EQ(attr(main, PIDS[2][item], ATTR_TOP), attr(main, PIDS[0][item], ATTR_TOP));
    }
    expectNoOverlap(main, resourcePanel(MAINPANEL), 663);
    // A second connection gives the same picture.
    const std::vector<Body> first = visibleBodies(main, resourcePanel(MAINPANEL));
    // Applied a second time on the same panel. Because visibleBodies follows the resource file's
    // order of controls, index i names the same control in both vectors, so the rectangles can be
    // compared pairwise.
    ApplyConnectedLayout(main, 1);
    const std::vector<Body> second = visibleBodies(main, resourcePanel(MAINPANEL));
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].rect, second[i].rect) << "control " << first[i].id;
    DiscardPanel(main);
}

// Everything visible on a panel, labels included, except the group frames:
// no two of them may cover each other.
static void expectNothingCovered(int panel, const QJsonObject &resourcePanel)
{
    // The group frames are excluded by identity, by looking up each decoration control's widget,
    // because frames by design enclose other controls.
    std::vector<const QWidget *> frames;
    for (const QJsonValue &v : resourcePanel.value("controls").toArray())
        if (v.toObject().value("kind").toString() == "decoration")
            frames.push_back(ui_test_widget(panel, v.toObject().value("id").toInt()));
    QWidget *window = ui_test_panel_canvas(panel);
    ASSERT_NE(window, nullptr);
    std::vector<const QWidget *> shown;
    // Only direct children of the canvas are checked, so separate label widgets count as well.
    // isVisibleTo judges visibility relative to the canvas, which works offscreen, where nothing
    // is actually shown on a screen.
    for (const QObject *child : window->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (w && !w->isWindow() && w->isVisibleTo(window)
            && std::find(frames.begin(), frames.end(), w) == frames.end())
            shown.push_back(w);
    }
    // More than three widgets must be found, so that a canvas that is empty or was never filled
    // cannot pass without comparing anything.
    ASSERT_GT(shown.size(), 3u);
    // Every pair is compared once, in parent coordinates. Widgets without a "text" property print
    // an empty text in the message.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->metaObject()->className() << " \""
                << shown[i]->property("text").toString().toStdString() << "\" "
                << shown[i]->geometry().x() << "," << shown[i]->geometry().y() << " covers "
                << shown[j]->metaObject()->className() << " \""
                << shown[j]->property("text").toString().toStdString() << "\" "
                << shown[j]->geometry().x() << "," << shown[j]->geometry().y();
}

TEST(ResourceFile, NothingCoversAnythingElseInEitherLanguageAndLayout)
{
    ensureUi();
    for (const char *language : {"Deutsch.lwl", "English.lwl"}) {
        SCOPED_TRACE(language);
        for (const CataloguePanel &cp : CATALOGUE_PANELS) {
            // TRANSPANEL is skipped: as its comment says, it is never shown, so its layout is not
            // checked.
            if (cp.resourceId == TRANSPANEL)
                continue; // never shown
            SCOPED_TRACE(cp.name);
            const int panel = loadPanel(cp.resourceId);
            // Each language is applied to a freshly loaded panel, so the German pass checks the
            // file's own wording rather than a text restored from English.
            LocalizePanel(panel, resourcePath(language).c_str());
            expectNothingCovered(panel, resourcePanel(cp.resourceId));
            if (cp.resourceId == MAINPANEL) {
                // The main panel is checked a second time in its connected state, with the
                // language ring made visible just as after a connection.
                ApplyConnectedLayout(panel, 1);
                SetCtrlAttribute(panel, MAINPANEL_LANGUAGE, ATTR_VISIBLE, 1);
                expectNothingCovered(panel, resourcePanel(cp.resourceId));
            }
            DiscardPanel(panel);
        }
    }
}

// Every text that the main panel shows on a button or a label is whole in
// both languages and both layouts: a button's text with room for its frame,
// a label's lines within its height.
static void expectNoTextCut(int panel)
{
    QWidget *canvas = ui_test_panel_canvas(panel);
    ASSERT_NE(canvas, nullptr);
    int checked = 0;
    for (QObject *child : canvas->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || !w->isVisibleTo(canvas))
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            const QString text = button->text();
            // The 8 pixels leave room for the button frame: a text 70 pixels wide needs a button
            // at least 78 wide.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + 8, button->width())
                << "button \"" << text.toStdString() << "\" is cut";
            ++checked;
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            if (text.isEmpty())
                continue;
            const QFontMetrics fm = label->fontMetrics();
            // The bounding rectangle is measured at the label's width with a practically unlimited
            // height, under the label's own alignment and, if it has one, its word wrap, so the
            // height shows how many lines the text really needs.
            const QRect need = fm.boundingRect(QRect(0, 0, label->width(), 10000),
                                               int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), text);
            // Lines, not pixels: a single line may be a little taller than its
            // label in some fonts (Windows) and still shows whole.
            const int lines = std::max(1, qRound(double(need.height()) / fm.lineSpacing()));
            // For example, a needed height of 30 at a line spacing of 15 means 2 lines, while a
            // label 20 high gives round(1.33) = 1, and the check fails.
            const int room = std::max(1, qRound(double(label->height()) / fm.lineSpacing()));
            EXPECT_LE(lines, room) << "label \"" << text.toStdString() << "\" loses a line";
            // Each word must fit on its own, because wrapping cannot break inside a word and the
            // line count alone would miss a word that is too long.
            for (const QString &word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                EXPECT_LE(fm.horizontalAdvance(word), label->width()) << "label \"" << text.toStdString() << "\" is cut";
            ++checked;
        }
    }
    // More than 40 checked buttons and labels guard against a pass on a canvas that has few
    // widgets. Empty labels are not counted.
    EXPECT_GT(checked, 40);
}

TEST(ResourceFile, MainPanelShowsEveryTextWholeInEitherLanguageAndLayout)
{
    ensureUi();
    for (const char *language : {"Deutsch.lwl", "English.lwl"}) {
        SCOPED_TRACE(language);
        const int panel = loadPanel(MAINPANEL);
        LocalizePanel(panel, resourcePath(language).c_str());
        expectNoTextCut(panel);
        ApplyConnectedLayout(panel, 1);
        SetCtrlAttribute(panel, MAINPANEL_LANGUAGE, ATTR_VISIBLE, 1);
        expectNoTextCut(panel);
        DiscardPanel(panel);
    }
}

TEST(ResourceFile, OtherPanelsAreLaidOutWithoutOverlap)
{
    ensureUi();
    for (int id : {ABOUTPANEL, GRAPHPANEL, LOGPANEL, PWDPANEL}) {
        SCOPED_TRACE(id);
        const int panel = loadPanel(id);
        int width = 0;
        // The other panels use their own width as the limit, where the main panel uses the fixed
        // 663.
        GetPanelAttribute(panel, ATTR_WIDTH, &width);
        expectNoOverlap(panel, resourcePanel(id), width);
        DiscardPanel(panel);
    }
}

// ---- language files -------------------------------------------------------------

TEST(LanguageFiles, CarryTheRightMagicAndEveryTextOfTheResourceFile)
{
    const LwlFile german = readLwl("Deutsch.lwl");
    const LwlFile english = readLwl("English.lwl");
    for (const LwlFile *file : {&german, &english}) {
        const auto head = file->find("LWCVI Language Resource File");
        ASSERT_NE(head, file->end());
        // Magic and Version are compared as exact strings. at() throws if a key is missing, and
        // the exception ends the test as a failure.
        EXPECT_EQ(head->second.at("Magic"), "-1395807027");
        EXPECT_EQ(head->second.at("Version"), "300");
    }
    const std::vector<TextKey> texts = translatableTexts();
    // The lower bound stops an empty or unread resource file from turning the loop below into a
    // pass.
    ASSERT_GT(texts.size(), 150u);
    for (const TextKey &t : texts) {
        SCOPED_TRACE(t.section + " " + t.key);
        for (const LwlFile *file : {&german, &english}) {
            const auto section = file->find(t.section);
            ASSERT_NE(section, file->end());
            // ASSERT inside the nested loops ends the whole test at the first missing section or
            // key. Later gaps then show only after this one is closed.
            ASSERT_TRUE(section->second.count(t.key));
            EXPECT_FALSE(section->second.at(t.key).empty());
            // For example, Flags "vv" satisfies a label (0) and a tooltip (1). A default (2) would
            // stop at the size check, because 2 is not greater than 2.
            if (t.flagIndex >= 0) {
                const std::string flags = section->second.at("Flags");
                ASSERT_GT(flags.size(), size_t(t.flagIndex));
                EXPECT_EQ(flags[t.flagIndex], 'v');
            }
            if (t.kindNumber > 0) {
                // Type is compared as a decimal string: a ring control must carry "8".
                EXPECT_EQ(section->second.at("Type"), std::to_string(t.kindNumber));
            }
        }
        // The German file restores exactly the resource file's own texts.
        EXPECT_EQ(german.at(t.section).at(t.key), t.text);
    }
}

// Every text number the code uses (base/text_numbers.h) is a text of the
// hidden text panel, and both language files translate it, as the catalogue's
// controls are checked against the resource file.
TEST(LanguageFiles, TranslateEveryTextNumberOfTheCodeOnce)
{
    ensureUi();
    const LwlFile german = readLwl("Deutsch.lwl");
    const LwlFile english = readLwl("English.lwl");
    const int panel = loadPanel(TRANSPANEL);
    // Maps each text number to the name that claimed it first, so that overlapping ranges are
    // caught. The set catches names that occur twice.
    std::map<int, std::string> numbers;
    std::set<std::string> names;
    for (int i = 0; i < TEXT_NUMBERS_SIZE; ++i) {
        const TextNumber &t = TEXT_NUMBERS[i];
        SCOPED_TRACE(t.name);
        EXPECT_TRUE(names.insert(t.name).second) << "named once";
        ASSERT_GE(t.count, 1);
        // An entry covers count numbers from number on: number 40 with count 3 covers 40, 41 and
        // 42.
        for (int n = t.number; n < t.number + t.count; ++n) {
            const auto [other, fresh] = numbers.emplace(n, t.name);
            // When emplace finds the number already taken, other points to the earlier entry, so
            // the message names both claimants.
            EXPECT_TRUE(fresh) << n << " is " << other->second << " as well";
            const std::string section = "TRANSPANEL_TEXT_" + std::to_string(n);
            // Each text number is itself a control id on the text panel, whose constant name must
            // be "TRANSPANEL_TEXT_" followed by that number.
            EXPECT_EQ(textAttr(panel, n, ATTR_CONSTANT_NAME), section);
            for (const LwlFile *file : {&german, &english}) {
                const auto s = file->find(section);
                ASSERT_NE(s, file->end()) << section;
                ASSERT_TRUE(s->second.count("Default")) << section;
                EXPECT_FALSE(s->second.at("Default").empty()) << section;
            }
        }
    }
    // Counts distinct numbers, not table entries, so a few wide ranges can also reach the bound.
    EXPECT_GT(numbers.size(), 100u) << "the table lists what the header defines";
    // Spot checks of the table against what the texts say.
    EXPECT_EQ(english.at("TRANSPANEL_TEXT_" + std::to_string(TEXT_CANCEL)).at("Default"), "Cancel");
    EXPECT_EQ(english.at("TRANSPANEL_TEXT_" + std::to_string(TEXT_NOT_TAKEN)).at("Default"),
              "Values the device did not take:");
    DiscardPanel(panel);
}

TEST(LanguageFiles, LeaveAloneWhatTheProgramSetsItself)
{
    // Port and language items come from the ports and files found; relabelling
    // them would break the next language choice. The LBO lamp is relabelled by
    // the connected layout, which a language change must not undo.
    for (const char *name : {"Deutsch.lwl", "English.lwl"}) {
        SCOPED_TRACE(name);
        const LwlFile file = readLwl(name);
        for (const char *ring : {"MAINPANEL_COMPORT", "MAINPANEL_LANGUAGE"}) {
            const auto section = file.find(ring);
            if (section != file.end()) {
                // count() is used instead of at(), so rings that the file leaves out entirely are
                // also accepted.
                EXPECT_FALSE(section->second.count("NumItemLabels")) << ring;
                EXPECT_FALSE(section->second.count("ItemLabel_0")) << ring;
            }
        }
        const auto lbo = file.find("MAINPANEL_LED_LBO");
        if (lbo != file.end()) {
            EXPECT_FALSE(lbo->second.count("Label"));
        }
        // Program-set tooltips of the status and error words stay untranslated.
        for (const char *word : {"MAINPANEL_STATUS", "MAINPANEL_ERROR"}) {
            const auto section = file.find(word);
            if (section != file.end()) {
                EXPECT_FALSE(section->second.count("Tooltip")) << word;
            }
        }
        // Fields that show device data carry no default text that would blank them.
        for (const char *field : {"MAINPANEL_DEVICEID", "MAINPANEL_VERSION", "MAINPANEL_SERIAL",
                                  "MAINPANEL_DESC", "MAINPANEL_NEWSERIAL", "MAINPANEL_TERMCMD",
                                  "MAINPANEL_TERMREPLY"}) {
            const auto section = file.find(field);
            if (section != file.end()) {
                // Checks only for the presence of a Default key; an empty value would count as
                // present as well.
                EXPECT_FALSE(section->second.count("Default")) << field;
            }
        }
    }
}

// ---- localisation there and back ----------------------------------------------------

namespace {

// The text a language-file key stands for, as the panel shows it now. Chart axis
// and trace names have no reader in the user-interface services: "" = not read.
std::string shownText(int panel, const TextKey &t)
{
    char buf[512] = "";
    // The key picks the reader. ItemLabel keys are the only ones with item ≥ 0, so chart names
    // fall through to "" and are skipped by the caller.
    if (t.key == "Title")
        GetPanelAttribute(panel, ATTR_TITLE, buf, sizeof buf);
    else if (t.key == "Label")
        GetCtrlAttribute(panel, t.control, ATTR_LABEL_TEXT, buf, sizeof buf);
    else if (t.key == "Tooltip")
        GetCtrlAttribute(panel, t.control, ATTR_TOOLTIP_TEXT, buf, sizeof buf);
    else if (t.key == "Default")
        GetCtrlVal(panel, t.control, buf, sizeof buf);
    else if (t.item >= 0)
        GetLabelFromIndex(panel, t.control, t.item, buf, sizeof buf);
    else
        return "";
    // A read that fails leaves the buffer at "", so it too counts as "not read".
    return buf;
}

} // namespace

TEST(Localisation, GermanEnglishGermanChangesEveryTextAndRestoresItExactly)
{
    ensureUi();
    const LwlFile english = readLwl("English.lwl");
    const std::string toEnglish = resourcePath("English.lwl");
    const std::string toGerman = resourcePath("Deutsch.lwl");
    const std::vector<TextKey> texts = translatableTexts();
    for (const CataloguePanel &cp : CATALOGUE_PANELS) {
        SCOPED_TRACE(cp.name);
        const int panel = loadPanel(cp.resourceId);
        std::vector<const TextKey *> translated;
        std::map<std::string, int> changedKinds; // key kind -> count
        for (const TextKey &t : texts) {
            // Skips texts that cannot be read, and texts that other panels own. shownText is
            // called again in the check below, so the pass re-reads the panel.
            if (t.resourceId != cp.resourceId || shownText(panel, t).empty())
                continue;
            EXPECT_EQ(shownText(panel, t), t.text) << t.section << " " << t.key;
            // Only words whose English differs join the check. A word that is the same in both
            // languages cannot show whether the localisation took effect.
            if (english.at(t.section).at(t.key) != t.text)
                translated.push_back(&t);
        }
        ASSERT_EQ(LocalizePanel(panel, toEnglish.c_str()), 0);
        for (const TextKey *t : translated) {
            EXPECT_EQ(shownText(panel, *t), english.at(t->section).at(t->key))
                << t->section << " " << t->key;
            // The kind is the key up to the first '_': "ItemLabel_3" counts as ItemLabel, and
            // "Label", which has no '_', counts whole.
            ++changedKinds[t->key.substr(0, t->key.find('_'))];
        }
        // Back to German: every changed text must return to the resource file's wording exactly,
        // not just to something different from English.
        ASSERT_EQ(LocalizePanel(panel, toGerman.c_str()), 0);
        for (const TextKey *t : translated)
            EXPECT_EQ(shownText(panel, *t), t->text) << t->section << " " << t->key;

        // What must be translated on each panel, not just whatever happens to differ.
        if (cp.resourceId == TRANSPANEL) { // every catalogued text, all of them
            int catalogued = 0;
            for (int i = 0; i < CATALOGUE_SIZE; i++)
                catalogued += CATALOGUE[i].panel == TRANSPANEL;
            EXPECT_GE(catalogued, 30);
            // operator[] yields 0 for a kind never counted. This requires every catalogued text of
            // the text panel to differ in English, one change per entry.
            EXPECT_EQ(changedKinds["Default"], catalogued);
        }
        if (cp.resourceId == MAINPANEL) {
            EXPECT_GE(changedKinds["Label"], 20);
            EXPECT_GE(changedKinds["ItemLabel"], 4); // display rings Aus/Ein
            EXPECT_GE(changedKinds["Tooltip"], 10);
        }
        if (cp.resourceId != MAINPANEL && cp.resourceId != TRANSPANEL) {
            // Each of the other panels must have its title, and only its title, among the changed
            // titles.
            EXPECT_EQ(changedKinds["Title"], 1);
        }
        if (cp.resourceId == PWDPANEL) {
            EXPECT_EQ(changedKinds["ItemLabel"], 3);
        }
        DiscardPanel(panel);
    }
}

TEST(Localisation, ARefusedFileChangesNothing)
{
    ensureUi();
    const int panel = loadPanel(PWDPANEL);
    char before[256] = "", after[256] = "";
    GetCtrlAttribute(panel, PWDPANEL_CANCEL, ATTR_LABEL_TEXT, before, sizeof before);
    // A missing file and a file without the expected structure must both return a negative value.
    // The label compared afterwards shows that neither one changed anything first.
    EXPECT_LT(LocalizePanel(panel, resourcePath("Missing.lwl").c_str()), 0);
    // The resource file is no language file: wrong structure, no magic.
    EXPECT_LT(LocalizePanel(panel, resourcePath(kResourceFile).c_str()), 0);
    GetCtrlAttribute(panel, PWDPANEL_CANCEL, ATTR_LABEL_TEXT, after, sizeof after);
    EXPECT_STREQ(before, after);
    DiscardPanel(panel);
}

// ---- translated texts ---------------------------------------------------------------

class TranslateTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUi();
        // TransPanel is the handle that Translate_Text reads. Setting it here gives each test a
        // freshly loaded text panel in the resource file's German.
        TransPanel = LoadPanel(0, kResourceFile, TRANSPANEL);
        ASSERT_GT(TransPanel, 0);
    }
    void TearDown() override
    {
        DiscardPanel(TransPanel);
        // Resetting it to -1 leaves no stale handle behind for tests run later in the same
        // process.
        TransPanel = -1;
    }
};

TEST_F(TranslateTextTest, GivesTheTextOfTheCurrentLanguage)
{
    EXPECT_STREQ(Translate_Text(23), "Verbinden");
    EXPECT_STREQ(Translate_Text(24), "Trennen");
    EXPECT_STREQ(Translate_Text(13), "Fehler");
    // Localising only the text panel is enough to change what Translate_Text returns: the same
    // numbers now give the English texts.
    ASSERT_EQ(LocalizePanel(TransPanel, resourcePath("English.lwl").c_str()), 0);
    EXPECT_STREQ(Translate_Text(23), "Connect");
    EXPECT_STREQ(Translate_Text(24), "Disconnect");
    EXPECT_STREQ(Translate_Text(13), "Error");
}

TEST_F(TranslateTextTest, GivesQuestionMarksWithoutPanelOrControl)
{
    for (int missing : {0, 1, 999, -5})
        EXPECT_STREQ(Translate_Text(missing), "???") << missing;
    const int loaded = TransPanel;
    TransPanel = -1;
    EXPECT_STREQ(Translate_Text(23), "???");
    // A handle that outlived its panel reads nothing either.
    DiscardPanel(loaded);
    TransPanel = loaded;
    // A handle whose panel has been discarded reads nothing either, even though it has the same
    // value as the live one had.
    EXPECT_STREQ(Translate_Text(23), "???");
    // Reloading it gives TearDown a live panel to discard.
    TransPanel = LoadPanel(0, kResourceFile, TRANSPANEL);
}

TEST_F(TranslateTextTest, SharesOneBufferAndTakesTextsLiterally)
{
    char *first = Translate_Text(9);
    char *second = Translate_Text(10);
    // Both calls return the same buffer, so the first pointer now holds the text of number 10. A
    // caller must copy a result before making the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Ja"); // the first result is gone

    SetCtrlVal(TransPanel, TRANSPANEL_TEXT_26, "50%d");
    // "%d" comes back unchanged, so the stored text is copied as it is and not used as a format.
    EXPECT_STREQ(Translate_Text(26), "50%d");

    // A text field holds at most 255 characters, so every text fits a message slot.
    const std::string longText(400, 'x');
    SetCtrlVal(TransPanel, TRANSPANEL_TEXT_28, longText.c_str());
    // Whatever limit cuts the 400 characters, the result plus its terminator fills exactly one
    // TEXT_SLOT_SIZE slot.
    EXPECT_EQ(std::strlen(Translate_Text(28)), size_t(TEXT_SLOT_SIZE - 1));
}
