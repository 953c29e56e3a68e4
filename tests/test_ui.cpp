// User-interface services on real widgets offscreen: loading panels, values,
// attributes, event semantics, timers, the dialog loop, charts.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/testing.h"
#include "ui/ui_p.h"
#include "ui/ui_services.h"

namespace {

// One control callback as rec saw it: panel handle, control id, event code and the callback's
// datum.
struct Event {
    int panel, control, event, data;
};
// Filled by rec in call order; SetUp clears it after the panel is shown, and tests clear it
// between phases.
std::vector<Event> g_events;

// Control callback that resource controls name as "rec"; it records the call and returns 0,
// ignoring its last two arguments.
int rec(int panel, int control, int event, int data, int, int)
{
    g_events.push_back({panel, control, event, data});
    return 0;
}

int g_panelEvents = 0;
// Panel callback named "pcb" in the resource; it counts close events only and returns 0.
int pcb(int, int event, int, int, int)
{
    if (event == EVENT_CLOSE)
        ++g_panelEvents;
    return 0;
}

// Matches by control id alone across every panel, so id 2 on the second panel counts together with
// id 2 on the first.
int countOf(int control, int event)
{
    int n = 0;
    for (const Event &e : g_events)
        n += e.control == control && e.event == event;
    return n;
}

// Resource 1 has one control of each kind the tests use, with ids as the control numbers they
// pass, plus entry 16 without a kind; resource 2 has a button with the rec callback and one
// without any callback.
const char *kResource = R"({
  "format": "ZK40 resource file", "version": 1,
  "panels": [
    {"resourceId": 1, "name": "TP", "title": "Test panel", "width": 500, "height": 400, "callback": "pcb",
     "controls": [
       {"id": 2, "name": "NUM", "kind": "numeric", "type": "double", "left": 10, "top": 20, "width": 80,
        "height": 22, "label": "Number", "min": 0, "max": 10, "value": 5, "precision": 2, "callback": "rec",
        "callbackData": 42},
       {"id": 3, "name": "INT", "kind": "numeric", "type": "int", "left": 100, "top": 20, "width": 80,
        "height": 22, "label": "Int", "labelPosition": "left", "value": -3},
       {"id": 4, "name": "STR", "kind": "string", "type": "string", "left": 10, "top": 70, "width": 120,
        "height": 22, "label": "Text", "value": "abc", "callback": "rec"},
       {"id": 5, "name": "BTN", "kind": "command", "left": 10, "top": 110, "width": 80, "height": 26,
        "label": "Go", "callback": "rec"},
       {"id": 6, "name": "TGL", "kind": "toggle", "type": "int", "left": 100, "top": 110, "width": 80,
        "height": 26, "label": "Chart", "callback": "rec"},
       {"id": 7, "name": "LED", "kind": "led", "type": "int", "left": 200, "top": 110, "width": 16,
        "height": 16, "label": "LBO", "onColor": "#00FF00", "offColor": "#004000"},
       {"id": 8, "name": "RING", "kind": "ring", "type": "int", "left": 10, "top": 160, "width": 90,
        "height": 22, "label": "Port", "value": 2, "callback": "rec",
        "items": [{"label": "A", "value": 1}, {"label": "B", "value": 2}, {"label": "C", "value": 3}]},
       {"id": 9, "name": "CHART", "kind": "stripchart", "left": 200, "top": 160, "width": 280,
        "height": 200, "chart": {"traces": 2, "points": 5, "yMin": 0, "yMax": 10,
        "traceNames": ["T1", "T2"]}},
       {"id": 10, "name": "TMR", "kind": "timer", "interval": 0.005, "enabled": false, "callback": "rec"},
       {"id": 11, "name": "MSG", "kind": "textmsg", "type": "string", "left": 10, "top": 200, "width": 100,
        "height": 20, "value": "hello"},
       {"id": 12, "name": "BOX", "kind": "textbox", "type": "string", "left": 10, "top": 230, "width": 150,
        "height": 80},
       {"id": 13, "name": "PWD", "kind": "numeric", "type": "uint", "left": 10, "top": 330, "width": 90,
        "height": 22, "hex": true, "password": true, "callback": "rec"},
       {"id": 14, "name": "PLAIN", "kind": "command", "left": 110, "top": 330, "width": 60, "height": 22,
        "label": "Plain"},
       {"id": 15, "name": "IND", "kind": "numeric", "type": "double", "mode": "indicator", "left": 110,
        "top": 360, "width": 60, "height": 22, "value": 1, "callback": "rec"},
       {"id": 16, "name": "BAD", "type": "int"},
       {"id": 17, "name": "DESC", "kind": "string", "type": "string", "left": 200, "top": 70, "width": 120,
        "height": 22, "callback": "rec"}
     ]},
    {"resourceId": 2, "name": "OTHER", "title": "Other", "width": 200, "height": 100,
     "controls": [
       {"id": 2, "name": "BTN", "kind": "command", "left": 10, "top": 10, "width": 80, "height": 26,
        "label": "Other", "callback": "rec"},
       {"id": 3, "name": "OK", "kind": "command", "left": 100, "top": 10, "width": 80, "height": 26,
        "label": "OK"}
     ]}
  ]
})";

class UiTest : public ::testing::Test {
protected:
    // Runs once for the suite: selects the offscreen platform unless one is set already, starts
    // the library with a static argv that stays valid for the whole run, and registers the names
    // rec and pcb before any panel that names them is loaded.
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char arg0[] = "test_ui";
        static char *argv[] = {arg0, nullptr};
        ASSERT_EQ(InitUserInterface(1, argv), 0);
        RegisterCtrlCallback("rec", rec);
        RegisterPanelCallback("pcb", pcb);
    }

    // Loads panel 1 from a freshly written file whose name has a blank, shows it and waits until
    // it is the active window, so key and focus events reach it; the records are cleared only
    // after that, so events raised while showing are dropped.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Test Panels.uir");
        write(path, kResource);
        panel = LoadPanel(0, path.toUtf8().constData(), 1);
        ASSERT_GT(panel, 0);
        ASSERT_EQ(DisplayPanel(panel), 0);
        QWidget *w = ui_test_panel_widget(panel);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        g_events.clear();
        g_panelEvents = 0;
        ui_test_reset();
    }

    // Discards the main panel and, when loaded, the second; a test that discards its own second
    // panel sets other to 0 first.
    void TearDown() override
    {
        for (int p : {panel, other})
            if (p > 0)
                DiscardPanel(p);
    }

    // An ASSERT here returns from this helper only; the calling test goes on.
    static void write(const QString &file, const char *text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QWidget *widget(int control) { return ui_test_widget(panel, control); }
    // Gives -1 when the read fails, a failure the EXPECT has already recorded.
    double num(int control)
    {
        double v = -1;
        EXPECT_EQ(GetCtrlVal(panel, control, &v), 0);
        return v;
    }

    // Lives as long as the fixture, so the resource file exists for the whole test; other stays 0
    // unless a test loads panel 2.
    QTemporaryDir dir;
    QString path;
    int panel = 0, other = 0;
};

// ---- loading -------------------------------------------------------------------

TEST_F(UiTest, BadResourceFilesFailCleanly)
{
    // Truncated JSON and a panels value that is not an array, each written beside the good
    // resource file.
    write(dir.filePath("broken.uir"), "{ \"panels\": [ {\"resourceId\": 1, ");
    write(dir.filePath("noarray.uir"), "{\"panels\": 3}");
    // Every case fails: a missing file, broken JSON, a non-array panels value and an empty path as
    // resource-file errors, an unknown resource id as UIE_NO_SUCH_PANEL.
    const struct {
        std::string file;
        int id;
        int expected;
    } cases[] = {
        {dir.filePath("missing.uir").toStdString(), 1, UIE_RESOURCE_FILE},
        {dir.filePath("broken.uir").toStdString(), 1, UIE_RESOURCE_FILE},
        {dir.filePath("noarray.uir").toStdString(), 1, UIE_RESOURCE_FILE},
        {path.toStdString(), 77, UIE_NO_SUCH_PANEL},
        {"", 1, UIE_RESOURCE_FILE},
    };
    const int before = ui_test_panel_count();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LoadPanel(0, c.file.c_str(), c.id), c.expected);
    }
    // A parent handle naming no panel is refused even with a good file and id.
    EXPECT_EQ(LoadPanel(9999, path.toUtf8().constData(), 1), UIE_INVALID_PANEL);
    EXPECT_EQ(ui_test_panel_count(), before);
}

TEST_F(UiTest, NameMatchedWithoutCaseInResourceDirectory)
{
    const QByteArray saved = qgetenv("ZK40_RESOURCE_DIR");
    // ZK40_RESOURCE_DIR points at the fixture folder, where the request in capitals finds Test
    // Panels.uir; the variable is put back right after the load so a failing assertion below
    // cannot leave it changed.
    qputenv("ZK40_RESOURCE_DIR", dir.path().toUtf8());
    other = LoadPanel(0, "TEST PANELS.UIR", 2);
    qputenv("ZK40_RESOURCE_DIR", saved);
    ASSERT_GT(other, 0);
    char title[64];
    ASSERT_EQ(GetPanelAttribute(other, ATTR_TITLE, title, sizeof title), 0);
    EXPECT_STREQ(title, "Other");
}

// The program's own files come from the first folder of the order that holds
// them: ZK40_RESOURCE_DIR, the program's folder, ../share/zk40-service beside
// it. The working directory is never one of them.
TEST(ResourceLookup, FirstFolderOfTheOrderThatHoldsTheFile)
{
    QTemporaryDir root;
    const QString env = root.filePath("env"), bin = root.filePath("prefix/bin"),
                  share = root.filePath("prefix/share/zk40-service"), cwd = root.filePath("cwd");
    for (const QString &d : {env, bin, share, cwd})
        QDir().mkpath(d);
    auto put = [](const QString &dir, const char *name) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    put(cwd, "Only.uir");            // in the working directory alone: never found
    put(cwd, "Everywhere.lwl");
    put(env, "Everywhere.lwl");
    put(bin, "Everywhere.lwl");
    put(share, "Everywhere.lwl");
    // In bin and share only: bin comes before share even with ZK40_RESOURCE_DIR set.
    put(bin, "BinAndShare.lwl");
    put(share, "BinAndShare.lwl");
    put(share, "Shared Name.UIR");   // letter case ignored, blanks kept
    // In env only: found only while ZK40_RESOURCE_DIR is set, and the case with it unset expects a
    // miss.
    put(env, "EnvOnly.lwl");

    const QByteArray savedEnv = qgetenv("ZK40_RESOURCE_DIR");
    const QString savedCwd = QDir::currentPath();
    // The working directory is cwd, so Only.uir would be found if that directory were searched;
    // the program folder is set to bin for the lookups.
    QDir::setCurrent(cwd);
    ui_test_set_program_dir(bin.toUtf8().constData());
    auto find = [](const char *name) {
        char path[1024] = "";
        // A miss becomes "-", so expected misses compare as strings just like the hits.
        return FindResourceFile(name, path, sizeof path) == 0 ? QString::fromUtf8(path) : QString("-");
    };
    struct {
        bool envSet;
        const char *name;
        QString expected;
    } cases[] = {
        {true, "Everywhere.lwl", env + "/Everywhere.lwl"},
        {false, "Everywhere.lwl", bin + "/Everywhere.lwl"},
        {true, "BinAndShare.lwl", bin + "/BinAndShare.lwl"},
        {true, "shared name.uir", share + "/Shared Name.UIR"},
        {false, "EnvOnly.lwl", "-"},
        {true, "Only.uir", "-"},
        {false, "Only.uir", "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.envSet ? " with ZK40_RESOURCE_DIR" : ""));
        if (c.envSet)
            qputenv("ZK40_RESOURCE_DIR", env.toUtf8());
        else
            qunsetenv("ZK40_RESOURCE_DIR");
        // Found paths come back with native separators, so the expectation is converted the same
        // way.
        EXPECT_EQ(find(c.name), QDir::toNativeSeparators(c.expected));
    }
    char folders[2048] = "";
    GetResourceSearchPath(folders, sizeof folders);
    // Folders are listed in search order, comma separated; share appears as a resolved path, not
    // as bin/../share/zk40-service.
    EXPECT_EQ(QString::fromUtf8(folders), bin + ", " + share) << "without ZK40_RESOURCE_DIR";
    qputenv("ZK40_RESOURCE_DIR", env.toUtf8());
    GetResourceSearchPath(folders, sizeof folders);
    EXPECT_EQ(QString::fromUtf8(folders), env + ", " + bin + ", " + share);

    // The program folder, the working directory and the variable are process-wide, so all three
    // are put back for the tests that follow.
    ui_test_set_program_dir(nullptr);
    QDir::setCurrent(savedCwd);
    qputenv("ZK40_RESOURCE_DIR", savedEnv);
}

TEST_F(UiTest, MalformedControlSkippedAndMissingControlsRefused)
{
    int v = 0;
    EXPECT_EQ(GetCtrlVal(panel, 16, &v), UIE_INVALID_CONTROL); // entry without kind
    EXPECT_EQ(SetCtrlVal(panel, 99, 1), UIE_INVALID_CONTROL);
    EXPECT_EQ(SetCtrlAttribute(panel, 99, ATTR_DIMMED, 1), UIE_INVALID_CONTROL);
    EXPECT_EQ(SetCtrlVal(12345, 2, 1), UIE_INVALID_PANEL);
    EXPECT_EQ(InsertListItem(panel, 99, -1, "x", 1), UIE_INVALID_CONTROL);
    // Control 2 is numeric, so a chart call on it is refused as an invalid control rather than a
    // type mismatch.
    EXPECT_EQ(PlotStripChart(panel, 2, nullptr, 0), UIE_INVALID_CONTROL);
    EXPECT_EQ(CallCtrlCallback(panel, 99, EVENT_COMMIT, 0, 0), UIE_INVALID_CONTROL);
    EXPECT_EQ(CallCtrlCallback(panel, 14, EVENT_COMMIT, 0, 0), UIE_INVALID_CONTROL); // no callback
    char buf[8];
    // Text reads and writes on the numeric control 2 are refused, and its value stays the
    // resource's 5.
    EXPECT_EQ(GetCtrlVal(panel, 2, buf, sizeof buf), UIE_TYPE_MISMATCH);
    EXPECT_EQ(SetCtrlVal(panel, 2, "1"), UIE_TYPE_MISMATCH);
    EXPECT_EQ(num(2), 5.0);
}

TEST_F(UiTest, LabelsFollowTheirBody)
{
    QWidget *body = widget(2);
    // The body keeps the resource's left, top, width and height until moved.
    EXPECT_EQ(body->geometry(), QRect(10, 20, 80, 22));
    ASSERT_EQ(SetCtrlAttribute(panel, 2, ATTR_LEFT, 150), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, 2, ATTR_TOP, 250), 0);
    int left = 0, top = 0;
    GetCtrlAttribute(panel, 2, ATTR_LEFT, &left);
    GetCtrlAttribute(panel, 2, ATTR_TOP, &top);
    EXPECT_EQ(left, 150);
    EXPECT_EQ(top, 250);
    QLabel *label = nullptr;
    for (QLabel *l : ui_test_panel_widget(panel)->findChildren<QLabel *>())
        if (l->text() == "Number")
            label = l;
    ASSERT_NE(label, nullptr);
    // A label placed above keeps its body's left and ends at or above its top, 150 and 250 after
    // the move.
    EXPECT_EQ(label->x(), 150);
    EXPECT_LE(label->geometry().bottom(), 250);
    SetCtrlAttribute(panel, 2, ATTR_LABEL_TEXT, "Strom");
    EXPECT_EQ(label->text(), "Strom");
    SetCtrlAttribute(panel, 2, ATTR_VISIBLE, 0);
    EXPECT_FALSE(label->isVisible());
    // A label on the left ends left of its body.
    for (QLabel *l : ui_test_panel_widget(panel)->findChildren<QLabel *>()) {
        if (l->text() == "Int") {
            EXPECT_LT(l->geometry().right(), widget(3)->x());
        }
    }
}

// ---- values ------------------------------------------------------------------------

TEST_F(UiTest, ValuesConvertWithoutCallbacks)
{
    EXPECT_EQ(SetCtrlVal(panel, 2, 7), 0); // int into a double control
    EXPECT_EQ(num(2), 7.0);
    SetCtrlVal(panel, 2, 42.5); // shown as it is (and marked), not bounded
    EXPECT_EQ(num(2), 42.5);
    SetCtrlAttribute(panel, 2, ATTR_MAX_VALUE, 4.0);
    double max = 0, min = -1;
    GetCtrlAttribute(panel, 2, ATTR_MAX_VALUE, &max);
    EXPECT_EQ(max, 4.0);
    SetCtrlAttribute(panel, 2, ATTR_MIN_VALUE, 6.0); // past the maximum: range becomes 6..6
    GetCtrlAttribute(panel, 2, ATTR_MIN_VALUE, &min);
    GetCtrlAttribute(panel, 2, ATTR_MAX_VALUE, &max);
    EXPECT_EQ(min, 6.0);
    EXPECT_EQ(max, 6.0);

    int i = 0;
    // An int control rounds 2.6 to 3 rather than cutting it to 2.
    SetCtrlVal(panel, 3, 2.6);
    GetCtrlVal(panel, 3, &i);
    EXPECT_EQ(i, 3);

    unsigned u = 0;
    // The uint control keeps all 32 bits, including values above INT_MAX.
    SetCtrlVal(panel, 13, 0xDEADBEEFu);
    GetCtrlVal(panel, 13, &u);
    EXPECT_EQ(u, 0xDEADBEEFu);

    // A ring is set by item value: 3 is the third item, index 2, of A=1, B=2, C=3, and 9 matches
    // none.
    SetCtrlVal(panel, 8, 3);
    int index = -1;
    GetCtrlIndex(panel, 8, &index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(SetCtrlVal(panel, 8, 9), UIE_INDEX_OUT_OF_RANGE);

    SetCtrlVal(panel, 7, 1);
    GetCtrlVal(panel, 7, &i);
    EXPECT_EQ(i, 1);
    SetCtrlVal(panel, 6, 1);
    EXPECT_TRUE(static_cast<QPushButton *>(widget(6))->isChecked());

    char buf[4];
    SetCtrlVal(panel, 4, "abcdef");
    GetCtrlVal(panel, 4, buf, sizeof buf);
    EXPECT_STREQ(buf, "abc"); // cut, terminated
    // None of these value and attribute changes raised a callback.
    EXPECT_TRUE(g_events.empty());
}

// ---- events -------------------------------------------------------------------------

TEST_F(UiTest, NumericCommitsOnEnterClampedAndOnSpinStep)
{
    auto *box = widget(2);
    auto *edit = box->findChild<QLineEdit *>();
    // The selection makes 12 replace the shown text; each keystroke gives a value-changed event,
    // but only Return commits.
    edit->selectAll();
    QTest::keyClicks(box, "12");
    EXPECT_GE(countOf(2, EVENT_VAL_CHANGED), 1);
    EXPECT_EQ(countOf(2, EVENT_COMMIT), 0);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(countOf(2, EVENT_COMMIT), 1);
    // Return clamps 12 to the maximum 10 and shows it with the resource's precision of 2.
    EXPECT_EQ(num(2), 10.0);
    EXPECT_EQ(edit->text(), "10.00");
    EXPECT_EQ(g_events.back().data, 42); // the datum of the resource

    g_events.clear();
    // Spinning down from 5 commits at once, one step of 1 down to 4.
    SetCtrlVal(panel, 2, 5.0);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(countOf(2, EVENT_COMMIT), 1);
    EXPECT_EQ(num(2), 4.0);
}

TEST_F(UiTest, LeavingAnEditedFieldCommitsAndFocusIsReported)
{
    // SetActiveCtrl reports focus gained and lost through the callback as a user's move would.
    ASSERT_EQ(SetActiveCtrl(panel, 4), 0);
    EXPECT_EQ(GetActiveCtrl(panel), 4);
    EXPECT_EQ(countOf(4, EVENT_GOT_FOCUS), 1);
    SetActiveCtrl(panel, 17);
    EXPECT_EQ(countOf(4, EVENT_LOST_FOCUS), 1);
    EXPECT_EQ(countOf(4, EVENT_COMMIT), 0); // nothing edited, nothing committed

    SetActiveCtrl(panel, 4);
    // The result abcxyz shows the typing went after the existing text; leaving the field then
    // commits it without Return.
    QTest::keyClicks(widget(4), "xyz");
    SetActiveCtrl(panel, 17);
    EXPECT_EQ(countOf(4, EVENT_COMMIT), 1);
    char buf[32];
    GetCtrlVal(panel, 4, buf, sizeof buf);
    EXPECT_STREQ(buf, "abcxyz");

    SetActiveCtrl(panel, 2);
    widget(2)->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(widget(2), "3");
    // A numeric field left after typing commits its new value once, again without Return.
    SetActiveCtrl(panel, 17);
    EXPECT_EQ(countOf(2, EVENT_COMMIT), 1);
    EXPECT_EQ(num(2), 3.0);
}

TEST_F(UiTest, ButtonsTogglesAndRingsCommit)
{
    QTest::mouseClick(widget(5), Qt::LeftButton);
    EXPECT_EQ(countOf(5, EVENT_COMMIT), 1);
    QTest::mouseClick(widget(6), Qt::LeftButton);
    EXPECT_EQ(countOf(6, EVENT_COMMIT), 1);
    int v = 0;
    GetCtrlVal(panel, 6, &v);
    EXPECT_EQ(v, 1);
    // Key Down moves the ring from B to C and commits its value 3.
    QTest::keyClick(widget(8), Qt::Key_Down);
    EXPECT_EQ(countOf(8, EVENT_COMMIT), 1);
    GetCtrlVal(panel, 8, &v);
    EXPECT_EQ(v, 3);
    // A string field commits on Return after its value-changed events.
    QTest::keyClicks(widget(4), "q");
    QTest::keyClick(widget(4), Qt::Key_Return);
    EXPECT_EQ(countOf(4, EVENT_COMMIT), 1);
    EXPECT_GE(countOf(4, EVENT_VAL_CHANGED), 1);
}

TEST_F(UiTest, DimmedAndIndicatorControlsTakeNoInput)
{
    SetCtrlAttribute(panel, 5, ATTR_DIMMED, 1);
    QTest::mouseClick(widget(5), Qt::LeftButton);
    SetCtrlAttribute(panel, 4, ATTR_DIMMED, 1);
    QTest::keyClicks(widget(4), "zz");
    QTest::keyClick(widget(4), Qt::Key_Return);
    // Neither the click nor the typing on dimmed controls raised any event or changed the text.
    EXPECT_TRUE(g_events.empty());
    char buf[16];
    GetCtrlVal(panel, 4, buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");

    // Indicator: no focus, no spin, no typing.
    QWidget *ind = widget(15);
    EXPECT_EQ(ind->focusPolicy(), Qt::NoFocus);
    QTest::keyClicks(ind, "9");
    QTest::keyClick(ind, Qt::Key_Up);
    QTest::keyClick(ind, Qt::Key_Return);
    EXPECT_EQ(num(15), 1.0);
    EXPECT_TRUE(g_events.empty());

    // Back to operable.
    SetCtrlAttribute(panel, 15, ATTR_CTRL_MODE, VAL_NORMAL);
    // After VAL_NORMAL the same Up key steps 1 to 2 and commits once.
    QTest::keyClick(ind, Qt::Key_Up);
    EXPECT_EQ(num(15), 2.0);
    EXPECT_EQ(countOf(15, EVENT_COMMIT), 1);
    SetCtrlAttribute(panel, 5, ATTR_DIMMED, 0);
    QTest::mouseClick(widget(5), Qt::LeftButton);
    EXPECT_EQ(countOf(5, EVENT_COMMIT), 1);
}

TEST_F(UiTest, PasswordFieldTakesHexAndHidesIt)
{
    auto *edit = widget(13)->findChild<QLineEdit *>();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    edit->selectAll();
    // The hex field takes either letter case; eight digits fill its 32 bits.
    QTest::keyClicks(widget(13), "deadBEEF");
    QTest::keyClicks(widget(13), "1"); // a ninth digit is refused
    QTest::keyClick(widget(13), Qt::Key_Return);
    unsigned u = 0;
    GetCtrlVal(panel, 13, &u);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(countOf(13, EVENT_COMMIT), 1);
}

TEST_F(UiTest, InstallCtrlCallbackReplacesAndCallCtrlCallbackRunsAtOnce)
{
    // Control 14 had no callback; it now gets rec with datum 7. CallCtrlCallback runs it before
    // returning, with the given event, and a click afterwards commits through it too.
    ASSERT_EQ(InstallCtrlCallback(panel, 14, rec, 7), 0);
    EXPECT_EQ(CallCtrlCallback(panel, 14, EVENT_TIMER_TICK, 0, 0), 0);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, EVENT_TIMER_TICK);
    EXPECT_EQ(g_events[0].data, 7);
    QTest::mouseClick(widget(14), Qt::LeftButton);
    EXPECT_EQ(countOf(14, EVENT_COMMIT), 1);
}

TEST_F(UiTest, CloseBoxAsksThePanelCallback)
{
    QWidget *w = ui_test_panel_widget(panel);
    // Closing the window asks pcb once instead of hiding the panel.
    w->close();
    EXPECT_EQ(g_panelEvents, 1);
    EXPECT_TRUE(w->isVisible()); // the callback decides; this one keeps it
}

// ---- timers and draw-only processing -------------------------------------------------

TEST_F(UiTest, TimerTicksOnlyWhileEnabled)
{
    // The timer has a 5 ms interval but is disabled in the resource, so 30 ms pass without a tick.
    QTest::qWait(30);
    EXPECT_EQ(countOf(10, EVENT_TIMER_TICK), 0);
    SetCtrlAttribute(panel, 10, ATTR_ENABLED, 1);
    // Once enabled, two ticks are awaited for up to 20 s instead of a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([] { return countOf(10, EVENT_TIMER_TICK) >= 2; }, 20000));
    SetCtrlAttribute(panel, 10, ATTR_ENABLED, 0);
    g_events.clear();
    // After disabling and clearing, 30 ms show no further tick.
    QTest::qWait(30);
    EXPECT_EQ(countOf(10, EVENT_TIMER_TICK), 0);
}

// The lamp keeps its drawn faces: what it shows must still follow its value and
// its dimming, however often they change.
TEST_F(UiTest, LampShowsItsStateAfterEveryChange)
{
    auto look = [&] { return widget(7)->grab().toImage(); };
    SetCtrlVal(panel, 7, 0);
    const QImage dark = look();
    SetCtrlVal(panel, 7, 1);
    const QImage lit = look();
    EXPECT_NE(lit, dark);
    // The lit face has more green at its centre, from the resource's onColor against its offColor.
    EXPECT_GT(lit.pixelColor(lit.rect().center()).green(), dark.pixelColor(dark.rect().center()).green());
    SetCtrlVal(panel, 7, 0);
    // Switching back must give exactly the dark face again, not a stale lit one.
    EXPECT_EQ(look(), dark);
    SetCtrlAttribute(panel, 7, ATTR_DIMMED, 1);
    SetCtrlVal(panel, 7, 1);
    const QImage dimmedLit = look();
    EXPECT_NE(dimmedLit, lit);
    SetCtrlAttribute(panel, 7, ATTR_DIMMED, 0);
    // Undimming restores exactly the lit face.
    EXPECT_EQ(look(), lit);
    // A resized lamp is drawn at its new size: its disc reaches beyond where
    // the old one ended.
    widget(7)->resize(24, 24);
    const QImage big = look();
    const qreal dpr = widget(7)->devicePixelRatio();
    // At 24 by 24 the point (20, 12) lies inside the new disc but past where the 16-pixel one
    // ended; coordinates are scaled by the device pixel ratio of the grabbed image and compared
    // with the corner, which the disc does not cover.
    EXPECT_NE(big.pixelColor(int(20 * dpr), int(12 * dpr)), big.pixelColor(0, 0));
}

TEST_F(UiTest, DelayAndDrawEventsStartNoCallback)
{
    SetCtrlAttribute(panel, 10, ATTR_ENABLED, 1);
    // Delay and twenty draw-only passes take about 90 ms with the 5 ms timer enabled, yet no tick
    // callback runs.
    Delay(0.05);
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(2);
        ProcessDrawEvents();
    }
    EXPECT_EQ(countOf(10, EVENT_TIMER_TICK), 0);
    // The tick that came due meanwhile comes afterwards, once, not one per
    // missed interval.
    ProcessSystemEvents();
    EXPECT_EQ(countOf(10, EVENT_TIMER_TICK), 1);
    SetCtrlAttribute(panel, 10, ATTR_ENABLED, 0);
}

// ---- dialog loop and popups ------------------------------------------------------------

TEST_F(UiTest, GetUserEventReturnsNextCommitWhileOtherCallbacksRun)
{
    other = LoadPanel(0, path.toUtf8().constData(), 2);
    ASSERT_GT(other, 0);
    DisplayPanel(other);
    int p = 0, c = 0;
    // With a first argument of 0 GetUserEvent does not wait: nothing is pending, so it gives
    // EVENT_NONE.
    EXPECT_EQ(GetUserEvent(0, &p, &c), EVENT_NONE);
    // Another panel's callback runs during the wait; then a control without callback ends it.
    QTimer::singleShot(0, [this] { QTest::mouseClick(ui_test_widget(other, 2), Qt::LeftButton); });
    QTimer::singleShot(5, [this] { QTest::mouseClick(ui_test_widget(other, 3), Qt::LeftButton); });
    EXPECT_EQ(GetUserEvent(1, &p, &c), EVENT_COMMIT);
    EXPECT_EQ(p, other);
    EXPECT_EQ(c, 3);
    // countOf matches id 2 on both panels; nothing touched the main panel's control 2, so this
    // count is the other panel's button.
    EXPECT_EQ(countOf(2, EVENT_COMMIT), 1);
}

TEST_F(UiTest, PopupTakesInputAlone)
{
    // Panel 2 is loaded as a child of the main panel and installed as the only window taking
    // input; RemovePopup(0) takes it off and hides it, and a second call finds no popup.
    other = LoadPanel(panel, path.toUtf8().constData(), 2);
    ASSERT_GT(other, 0);
    ASSERT_EQ(InstallPopup(other), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), ui_test_panel_widget(other));
    EXPECT_EQ(RemovePopup(0), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(ui_test_panel_widget(other)->isVisible());
    EXPECT_EQ(RemovePopup(0), UIE_INVALID_PANEL);
}

int g_discardPanel = 0;
// Discards its own panel from within the commit callback; records the handle on success and -1 on
// failure.
int discardOnCommit(int panel, int, int event, int, int, int)
{
    if (event == EVENT_COMMIT)
        g_discardPanel = DiscardPanel(panel) == 0 ? panel : -1;
    return 0;
}

TEST_F(UiTest, CallbackMayDiscardItsOwnPanel)
{
    other = LoadPanel(0, path.toUtf8().constData(), 2);
    DisplayPanel(other);
    InstallCtrlCallback(other, 2, discardOnCommit, 0);
    const int before = ui_test_panel_count();
    QTest::mouseClick(ui_test_widget(other, 2), Qt::LeftButton);
    EXPECT_EQ(g_discardPanel, other);
    // The panel is gone as soon as the callback's DiscardPanel returns, and its handle is refused
    // afterwards.
    EXPECT_EQ(ui_test_panel_count(), before - 1);
    EXPECT_EQ(SetCtrlVal(other, 2, 1), UIE_INVALID_PANEL);
    // Runs the deferred deletions queued by the discard, so the widget's deletion happens within
    // this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // TearDown must not discard a handle that is already gone.
    other = 0;
}

// ---- lists, text boxes, charts ------------------------------------------------------------

TEST_F(UiTest, ListsAndTextBoxes)
{
    ClearListCtrl(panel, 8);
    InsertListItem(panel, 8, -1, "COM1", 1);
    InsertListItem(panel, 8, -1, "COM3", 3);
    // -1 appends; index 1 goes between COM1 and COM3; 9 is past the end of a three-item list.
    InsertListItem(panel, 8, 1, "COM2", 2);
    EXPECT_EQ(InsertListItem(panel, 8, 9, "x", 9), UIE_INDEX_OUT_OF_RANGE);
    int n = 0, v = 0;
    GetNumListItems(panel, 8, &n);
    EXPECT_EQ(n, 3);
    char buf[16];
    GetLabelFromIndex(panel, 8, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "COM2");
    GetValueFromIndex(panel, 8, 2, &v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(SetCtrlIndex(panel, 8, 3), UIE_INDEX_OUT_OF_RANGE);
    SetCtrlIndex(panel, 8, 2);
    GetCtrlVal(panel, 8, &v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(GetLabelFromIndex(panel, 8, -1, buf, sizeof buf), UIE_INDEX_OUT_OF_RANGE);

    GetNumTextBoxLines(panel, 12, &n);
    EXPECT_EQ(n, 0);
    InsertTextBoxLine(panel, 12, -1, "one");
    InsertTextBoxLine(panel, 12, -1, "three");
    // A line holding a newline is kept as one line, the newline shown as a blank.
    InsertTextBoxLine(panel, 12, 1, "two\nlines");
    GetNumTextBoxLines(panel, 12, &n);
    EXPECT_EQ(n, 3);
    GetTextBoxLine(panel, 12, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "two lines");
    GetTextBoxLine(panel, 12, 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "three");
    EXPECT_EQ(GetTextBoxLine(panel, 12, 3, buf, sizeof buf), UIE_INDEX_OUT_OF_RANGE);
    // Resetting with empty text leaves no lines, not one empty line.
    ResetTextBox(panel, 12, "");
    GetNumTextBoxLines(panel, 12, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(UiTest, StripChartKeepsItsHistoryWithTheTimeOfEachPoint)
{
    // Eight points one test-clock second apart into a history of 5 keep points 3 to 7; the clock
    // is advanced rather than waited on.
    for (int i = 0; i < 8; ++i) {
        const double v[2] = {double(i), 10.0 - i};
        PlotStripChart(panel, 9, v, 2);
        ui_test_advance_clock(1.0);
    }
    int points = 0;
    GetStripChartPointCount(panel, 9, &points);
    ASSERT_EQ(points, 5); // history length of the resource
    double elapsed = -1, epochMs = 0, v[3] = {0, 0, 0};
    // Index 0 is the oldest point kept, values 3 and 7; its elapsed time counts from the very
    // first point, which is no longer held.
    ASSERT_EQ(GetStripChartPoint(panel, 9, 0, &elapsed, &epochMs, v, 3), 0);
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[1], 7.0);
    EXPECT_TRUE(std::isnan(v[2])); // no third trace
    EXPECT_NEAR(elapsed, 3.0, 0.9); // seconds since the first point (steps of 1 s)
    double epochLast = 0;
    GetStripChartPoint(panel, 9, 4, &elapsed, &epochLast, v, 2);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_NEAR(elapsed, 7.0, 0.9);
    EXPECT_NEAR(epochLast - epochMs, 4000, 900);   // local time moves with the points
    // Index 5 is one past the last point kept.
    EXPECT_EQ(GetStripChartPoint(panel, 9, 5, &elapsed, nullptr, v, 2), UIE_INDEX_OUT_OF_RANGE);
    const double bad[2] = {NAN, INFINITY}; // no number: the trace stays where it was
    PlotStripChart(panel, 9, bad, 2);
    // The last values stay those of the eighth point, 7 and 10 - 7 = 3.
    EXPECT_EQ(ui_test_chart_last(panel, 9, 0), 7.0);
    EXPECT_EQ(ui_test_chart_last(panel, 9, 1), 3.0);

    ClearStripChart(panel, 9);
    GetStripChartPointCount(panel, 9, &points);
    EXPECT_EQ(points, 0);
    // The trace count can be raised past the resource's 2.
    SetCtrlAttribute(panel, 9, ATTR_NUM_TRACES, 6);
    int traces = 0;
    GetCtrlAttribute(panel, 9, ATTR_NUM_TRACES, &traces);
    EXPECT_EQ(traces, 6);
}

TEST(ChartScale, AutoscaleFitsTheValuesAndHoldsStill)
{
    using zk40ui::ChartRange;
    const struct Case {
        const char *what;
        ChartRange before;
        std::vector<double> values;
        bool changes;
        ChartRange after;
    } cases[] = {
        {"first values", {0, 0, 0}, {20.4, 24.7}, true, {20, 25, 1}},
        {"values in range", {20, 25, 1}, {21, 24.9}, false, {20, 25, 1}},
        {"a value leaves", {20, 25, 1}, {21, 26}, true, {20, 28, 2}},
        {"negative output", {0, 0, 0}, {-40, 35}, true, {-60, 40, 20}},
        {"far too wide", {0, 100, 20}, {24.9, 25.1}, true, {24, 26, 0.5}},
        {"wider but not far too wide", {0, 100, 20}, {10, 60}, false, {0, 100, 20}},
        {"constant value keeps a height", {0, 0, 0}, {25, 25, 25}, true, {24, 26, 0.5}},
        {"constant zero", {0, 0, 0}, {0}, true, {-1, 1, 0.5}},
        {"nan and inf skipped", {0, 0, 0}, {NAN, 1, INFINITY, 3, -INFINITY}, true, {0.5, 3.5, 0.5}},
        {"nothing finite keeps the range", {20, 25, 1}, {NAN, INFINITY}, false, {20, 25, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChartRange r = c.before;
        EXPECT_EQ(zk40ui::chartAutoscale(c.values.data(), int(c.values.size()), 1.0, &r), c.changes);
        EXPECT_NEAR(r.lo, c.after.lo, 1e-9);
        EXPECT_NEAR(r.hi, c.after.hi, 1e-9);
        EXPECT_NEAR(r.step, c.after.step, 1e-9);
        // hi stays above lo in every case, constant input included: 25 gives 24..26 and 0 gives
        // -1..1, each with step 0.5.
        EXPECT_GT(r.hi, r.lo);
        // Applied again to the same values, a range it chose stays.
        ChartRange again = r;
        if (r.hi > r.lo && c.changes) {
            EXPECT_FALSE(zk40ui::chartAutoscale(c.values.data(), int(c.values.size()), 1.0, &again));
        }
    }
}

TEST_F(UiTest, ChartScalesToItsValuesOrKeepsTheFixedRange)
{
    const double v[2] = {-5, 2};
    PlotStripChart(panel, 9, v, 2);
    double lo = 0, hi = 0;
    ASSERT_TRUE(ui_test_chart_range(panel, 9, &lo, &hi));
    // Autoscale is on by default, so the range covers -5 and 2.
    EXPECT_LE(lo, -5.0);
    EXPECT_GE(hi, 2.0);
    SetCtrlAttribute(panel, 9, ATTR_YAXIS_AUTOSCALE, 0); // the resource's 0 to 10
    ui_test_chart_range(panel, 9, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 10.0);
    int on = 1;
    GetCtrlAttribute(panel, 9, ATTR_YAXIS_AUTOSCALE, &on);
    EXPECT_EQ(on, 0);
    SetCtrlAttribute(panel, 9, ATTR_YAXIS_AUTOSCALE, 1);
    ui_test_chart_range(panel, 9, &lo, &hi);
    EXPECT_LE(lo, -5.0);
}

// Pixels of the first trace (dark red by default) in a column of the chart,
// above the axis labels and the legend.
static int redPixels(const QImage &image, int x)
{
    int n = 0;
    // Only the top three quarters are scanned; a pixel counts when its red exceeds both green and
    // blue by more than 60.
    for (int y = 0; y < image.height() * 3 / 4; ++y) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
    }
    return n;
}

// The y axis labels each tick with its own value, the highest at the top:
// read from the SVG export, where the texts keep their places.
TEST_F(UiTest, YAxisLabelsNameTheirTicksFromTopToBottom)
{
    // A fixed range of -1000 to 1000, so the ticks are known without autoscaling.
    const QJsonObject cfg{{"traces", 1}, {"points", 4}, {"autoscale", false}, {"yMin", -1000}, {"yMax", 1000}};
    std::unique_ptr<QWidget> chart(zk40ui::newStripChart(cfg, nullptr));
    chart->resize(300, 200);
    const double v = 0;
    zk40ui::chartPlot(chart.get(), &v, 1);
    const QString svg = dir.filePath("labels.svg");
    ASSERT_EQ(zk40ui::chartSaveImage(chart.get(), svg, VAL_SVG_FORMAT, QString()), 0);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Every text with its place: x, y and what it says.
    struct Label { double x, y; QString text; };
    std::vector<Label> labels;
    // Takes x, y and the text of each text element, expecting x before y among its attributes.
    const QRegularExpression element(QStringLiteral("<text[^>]*\\bx=\"([-0-9.]+)\"[^>]*\\by=\"([-0-9.]+)\"[^>]*>([^<]*)</text>"));
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        labels.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).trimmed()});
    }
    // The tick values for the range, at the step the chart chose.
    const std::vector<double> ticks = zk40ui::chartTicks(-1000, 1000, zk40ui::chartYRange(chart.get()).step);
    ASSERT_GE(ticks.size(), 3u);
    // Negative ticks are the y axis's alone (the time axis starts at 0).
    std::vector<const Label *> shown;
    for (double t : ticks) {
        if (t >= 0)
            continue;
        const QString want = zk40ui::shownNumber(t, 0);   // in the interface language's style
        const Label *found = nullptr;
        // When several labels have the same text, the last one is taken.
        for (const Label &l : labels)
            if (l.text == want)
                found = &l;
        ASSERT_NE(found, nullptr) << "tick " << t << " unlabelled in\n" << text.left(3000).toStdString();
        shown.push_back(found);
    }
    ASSERT_GE(shown.size(), 2u);
    // The ticks are compared in the order chartTicks gives them; a higher tick must have a smaller
    // y, since SVG y grows downward.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i]->y, shown[i - 1]->y) << "a higher tick is labelled higher up";
}

TEST_F(UiTest, PauseInThePlottingLeavesAGapAndTheImageSavesWhole)
{
    // Fixed range, so the drawing depends on the plotted values only.
    SetCtrlAttribute(panel, 9, ATTR_YAXIS_AUTOSCALE, 0);
    const double v[2] = {5, 8};
    const QString png = dir.filePath("chart.png");
    for (int t = 0; t < 2; ++t) {
        PlotStripChart(panel, 9, v, 2);
        ui_test_advance_clock(1.0);
    }
    // Ten extra seconds make a gap far longer than the 1 s spacing on either side.
    ui_test_advance_clock(10.0);
    PlotStripChart(panel, 9, v, 2);
    ui_test_advance_clock(1.0);
    PlotStripChart(panel, 9, v, 2);
    ASSERT_EQ(SaveStripChartImage(panel, 9, png.toLocal8Bit().constData(), VAL_PNG_FORMAT), 0);
    QImage image(png);
    QWidget *chart = widget(9);
    ASSERT_EQ(image.size(), chart->size() * chart->devicePixelRatioF());
    // Points at 0, 1, 12, 13 s: a line between 1 and 12 s would cross the middle.
    std::vector<int> reds;
    for (int x = 0; x < image.width(); ++x)
        reds.push_back(redPixels(image, x));
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (reds[size_t(x)]) {
            if (first < 0)
                first = x;
            last = x;
        }
    // The trace spans more than 100 columns, so its middle falls inside the gap.
    ASSERT_GT(last - first, 100);
    const int middle = (first + last) / 2;
    EXPECT_EQ(reds[size_t(middle)], 0) << "the pause is drawn as a line";
    // Two columns past the first red one is still on the segment drawn from 0 to 1 s.
    EXPECT_GT(reds[size_t(first + 2)], 0);

    const QString svg = dir.filePath("chart.svg");
    ASSERT_EQ(SaveStripChartImage(panel, 9, svg.toLocal8Bit().constData(), VAL_SVG_FORMAT), 0);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("T2"));   // the legend is text, not pixels

    // PDF, offered on every system: one page of the chart's size (at 96 dpi,
    // in points), with the window's title.
    const QString pdf = dir.filePath("chart.pdf");
    ASSERT_EQ(ImageFormatAvailable(VAL_PDF_FORMAT), 1);
    ASSERT_EQ(SaveStripChartImage(panel, 9, pdf.toLocal8Bit().constData(), VAL_PDF_FORMAT), 0);
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdfText = pdfFile.readAll();
    EXPECT_TRUE(pdfText.startsWith("%PDF-")) << pdfText.left(20).constData();
    // Page objects are counted with either line ending after the type name.
    EXPECT_EQ(pdfText.count("/Type /Page\n") + pdfText.count("/Type /Page\r"), 1);
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(pdfText));
    ASSERT_TRUE(box.hasMatch()) << pdfText.left(600).constData();
    // Pixels at 96 dpi become points at 72 per inch by 0.75: the resource's 280 by 200 chart gives
    // 210 by 150.
    EXPECT_NEAR(box.captured(1).toDouble(), chart->width() * 0.75, 1.0);
    EXPECT_NEAR(box.captured(2).toDouble(), chart->height() * 0.75, 1.0);
    EXPECT_EQ(ImageFormatAvailable(VAL_SVG_FORMAT), 1);   // this build has Qt SVG
    // Format 7 is unknown: it is reported unavailable, and saving with it fails as a write error,
    // as does a file in a missing folder.
    EXPECT_EQ(ImageFormatAvailable(7), 0);
    EXPECT_EQ(SaveStripChartImage(panel, 9, dir.filePath("chart.x").toLocal8Bit().constData(), 7), UIE_FILE_WRITE);
    EXPECT_EQ(SaveStripChartImage(panel, 9, dir.filePath("gone/chart.png").toLocal8Bit().constData(),
                                  VAL_PNG_FORMAT),
              UIE_FILE_WRITE);
}

TEST_F(UiTest, WaitCursorIsBalanced)
{
    // Two hour-glass requests and a single default request leave no override cursor on the
    // application.
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    SetMouseCursor(VAL_HOUR_GLASS_CURSOR);
    EXPECT_EQ(ui_test_cursor(), VAL_HOUR_GLASS_CURSOR);
    SetMouseCursor(VAL_DEFAULT_CURSOR);
    EXPECT_EQ(ui_test_cursor(), VAL_DEFAULT_CURSOR);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Run only as the child process of the test below: a second start.
TEST(UiInstance, DISABLED_SecondStart)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "test_ui";
    static char *argv[] = {arg0, nullptr};
    ASSERT_EQ(InitUserInterface(1, argv), 0);
    // Exits 0 only when the check reports a duplicate, 1, and 3 otherwise; the parent test reads
    // this code.
    std::exit(CheckForDuplicateAppInstance() == 1 ? 0 : 3);
}

TEST_F(UiTest, SecondInstanceRaisesTheFirst)
{
    // The name carries this process id so runs in parallel do not find each other.
    const QString name = QString("zk40-test-%1").arg(QCoreApplication::applicationPid());
    qputenv("ZK40_INSTANCE_NAME", name.toUtf8());
    // This process is the first with the name, so no duplicate is reported.
    EXPECT_EQ(CheckForDuplicateAppInstance(), 0);
    other = LoadPanel(0, path.toUtf8().constData(), 2);
    DisplayPanel(other);
    QWidget *otherWindow = ui_test_panel_widget(other);
    // Panel 2 is active when the second start runs, and the check afterwards expects the main
    // panel to become the active window.
    otherWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(otherWindow));

    QProcess second;
    // QProcess passes this process's environment, ZK40_INSTANCE_NAME included, to the child, which
    // runs only the disabled test above.
    second.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=UiInstance.DISABLED_SecondStart"});
    // The first instance must answer while the second waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return ui_test_panel_widget(panel)->isActiveWindow(); }, 20000));
    qunsetenv("ZK40_INSTANCE_NAME");
}

TEST_F(UiTest, UtilitiesAnswer)
{
    int m = 0, d = 0, y = 0;
    GetSystemDate(&m, &d, &y);
    // Only the year's lower bound and the calendar ranges are checked, since the date is today's.
    EXPECT_GE(y, 2024);
    EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31);
    char dirBuf[260];
    GetProjectDir(dirBuf, sizeof dirBuf);
    // The project folder is the executable's folder, in native separators.
    EXPECT_EQ(QString::fromLocal8Bit(dirBuf), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

} // namespace
