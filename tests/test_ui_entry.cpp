// What a user's keys and the program's values do to fields: a typed value is
// bounded before any callback sees it, Escape gives back what was shown, a
// program value outside the range is shown as it is and marked; Enter and
// Escape on buttons and dialogs; the status line; a text box in columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "ui/testing.h"
#include "ui/ui_services.h"

namespace {

struct Seen {
    int control, event, data1;
    double value;
};
std::vector<Seen> g_seen;

int rec(int panel, int control, int event, int, int data1, int)
{
    double v = 0;
    GetCtrlVal(panel, control, &v);
    g_seen.push_back({control, event, data1, v});
    return 0;
}

std::vector<Seen> eventsOf(int control)
{
    std::vector<Seen> out;
    for (const Seen &s : g_seen)
        if (s.control == control && s.event != EVENT_GOT_FOCUS && s.event != EVENT_VAL_CHANGED)
            out.push_back(s);
    return out;
}

const char *kResource = R"({
  "format": "ZK40 resource file", "version": 1,
  "panels": [
    {"resourceId": 1, "name": "TP", "title": "Fields", "width": 400, "height": 300,
     "controls": [
       {"id": 2, "name": "CUR", "kind": "numeric", "type": "double", "left": 10, "top": 20, "width": 80,
        "height": 22, "min": 0, "max": 40, "value": 20, "precision": 1, "unit": "mA", "callback": "rec",
        "tooltip": "Bias"},
       {"id": 3, "name": "NEXT", "kind": "numeric", "type": "double", "left": 100, "top": 20, "width": 80,
        "height": 22, "callback": "rec"},
       {"id": 4, "name": "STR", "kind": "string", "type": "string", "left": 10, "top": 60, "width": 120,
        "height": 22, "value": "abc", "callback": "rec"},
       {"id": 5, "name": "BTN", "kind": "command", "left": 10, "top": 100, "width": 80, "height": 26,
        "label": "Go", "callback": "rec"},
       {"id": 6, "name": "WORD", "kind": "numeric", "type": "int", "mode": "indicator", "hex": true,
        "hexMarker": true, "left": 100, "top": 100, "width": 80, "height": 22},
       {"id": 7, "name": "LIST", "kind": "textbox", "type": "string", "columns": true, "left": 10,
        "top": 140, "width": 380, "height": 120}
     ]},
    {"resourceId": 2, "name": "DLG", "title": "Dialog", "width": 300, "height": 100,
     "controls": [
       {"id": 2, "name": "NUM", "kind": "numeric", "type": "double", "left": 10, "top": 10, "width": 80,
        "height": 22, "value": 1},
       {"id": 3, "name": "OK", "kind": "command", "left": 100, "top": 60, "width": 80, "height": 26,
        "label": "OK", "default": true},
       {"id": 4, "name": "CANCEL", "kind": "command", "left": 190, "top": 60, "width": 80, "height": 26,
        "label": "Cancel", "cancel": true}
     ]}
  ]
})";

class UiEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char arg0[] = "test_ui";
        static char *argv[] = {arg0, nullptr};
        ASSERT_EQ(InitUserInterface(1, argv), 0);
        RegisterCtrlCallback("rec", rec);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Entry.uir").toStdString();
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kResource);
        f.close();
        panel = open(1);
        g_seen.clear();
    }
    void TearDown() override
    {
        for (int p : {panel, dialog})
            if (p > 0)
                DiscardPanel(p);
    }
    int open(int id)
    {
        int p = LoadPanel(0, path.c_str(), id);
        EXPECT_GT(p, 0);
        DisplayPanel(p);
        QWidget *w = ui_test_panel_widget(p);
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return p;
    }
    QWidget *widget(int control, int p = 0) { return ui_test_widget(p ? p : panel, control); }
    QLineEdit *edit(int control, int p = 0)
    {
        QWidget *w = widget(control, p);
        auto *e = qobject_cast<QLineEdit *>(w);
        return e ? e : w->findChild<QLineEdit *>();
    }
    void typeInto(int control, const char *text)
    {
        widget(control)->setFocus();
        edit(control)->selectAll();
        QTest::keyClicks(edit(control), text);
    }
    double num(int control, int p = 0)
    {
        double v = -1;
        GetCtrlVal(p ? p : panel, control, &v);
        return v;
    }
    int attr(int control, int attribute)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, attribute, &v);
        return v;
    }
    std::string textAttr(int control, int attribute)
    {
        char buf[200] = "";
        GetCtrlAttribute(panel, control, attribute, buf, sizeof buf);
        return buf;
    }

    QTemporaryDir dir;
    std::string path;
    int panel = 0, dialog = 0;
};

// A value typed past the range reaches the callbacks bounded, whichever way
// the user leaves the field, and the commit says that it was limited.
TEST_F(UiEntry, TypedValueIsBoundedBeforeLostFocusAndCommit)
{
    struct {
        const char *typed;
        bool byClick;
        double bounded;
        int limited;
    } cases[] = {
        {"-5", false, 0.0, VAL_COMMIT_LIMITED},
        {"45", true, 40.0, VAL_COMMIT_LIMITED},
        {"12.5", false, 12.5, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SetCtrlVal(panel, 2, 20.0);
        typeInto(2, c.typed);
        g_seen.clear();
        if (c.byClick)
            QTest::mouseClick(edit(3), Qt::LeftButton);
        else
            QTest::keyClick(widget(2), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), widget(2)) << "the focus moved on";
        const std::vector<Seen> seen = eventsOf(2);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].event, EVENT_LOST_FOCUS);
        EXPECT_EQ(seen[0].value, c.bounded);
        EXPECT_EQ(seen[1].event, EVENT_COMMIT);
        EXPECT_EQ(seen[1].value, c.bounded);
        EXPECT_EQ(seen[1].data1, c.limited);
    }
    // Enter likewise; the value as shown, with its unit, says what it became.
    typeInto(2, "99");
    g_seen.clear();
    QTest::keyClick(widget(2), Qt::Key_Return);
    ASSERT_EQ(eventsOf(2).size(), 1u);
    EXPECT_EQ(eventsOf(2)[0].value, 40.0);
    EXPECT_EQ(eventsOf(2)[0].data1, VAL_COMMIT_LIMITED);
    EXPECT_EQ(textAttr(2, ATTR_VALUE_TEXT), "40.0 mA");
    // Keystrokes never hand out a value outside the range either.
    typeInto(2, "-7");
    for (const Seen &s : g_seen)
        EXPECT_GE(s.value, 0.0);
}

TEST_F(UiEntry, EscapeGivesBackTheShownValueAndNothingIsCommittedLater)
{
    for (int control : {2, 4}) {
        SCOPED_TRACE(control);
        typeInto(control, "7");
        QTest::keyClick(edit(control), Qt::Key_Escape);
        EXPECT_EQ(edit(control)->text().toStdString(), control == 2 ? "20.0" : "abc");
        QTest::keyClick(widget(control), Qt::Key_Tab);
        QTest::mouseClick(edit(3), Qt::LeftButton);
        for (const Seen &s : g_seen)
            EXPECT_NE(s.event == EVENT_COMMIT ? s.control : 0, control) << "no commit";
    }
    EXPECT_EQ(num(2), 20.0);
    char text[16];
    GetCtrlVal(panel, 4, text, sizeof text);
    EXPECT_STREQ(text, "abc");
    // A text that is no number is not taken either: it is reported, never committed.
    g_seen.clear();
    typeInto(2, "-");
    QTest::keyClick(widget(2), Qt::Key_Return);
    ASSERT_EQ(eventsOf(2).size(), 1u) << "no commit";
    EXPECT_EQ(eventsOf(2)[0].event, EVENT_VAL_REFUSED);
    EXPECT_EQ(eventsOf(2)[0].data1, VAL_REFUSED_NO_NUMBER);
    EXPECT_EQ(edit(2)->text().toStdString(), "20.0");
    // So is a number with more decimals than the field shows.
    g_seen.clear();
    typeInto(2, "7.25");
    QTest::keyClick(widget(2), Qt::Key_Return);
    ASSERT_EQ(eventsOf(2).size(), 1u) << "no commit";
    EXPECT_EQ(eventsOf(2)[0].event, EVENT_VAL_REFUSED);
    EXPECT_EQ(eventsOf(2)[0].data1, VAL_REFUSED_DIGITS);
    EXPECT_EQ(edit(2)->text().toStdString(), "20.0");
}

// A value from the program is shown as it is and marked, never bounded: the
// field must not claim a value the device does not hold.
TEST_F(UiEntry, ProgramValuesOutsideTheRangeAreShownAndMarked)
{
    SetValueMarkTexts("Outside", "Unknown");
    SetCtrlVal(panel, 2, 45.0);
    EXPECT_EQ(num(2), 45.0);
    EXPECT_EQ(edit(2)->text().toStdString(), "45.0");
    EXPECT_EQ(attr(2, ATTR_OUT_OF_RANGE), 1);
    EXPECT_EQ(ui_test_tooltip(panel, 2).toStdString(), "Bias\nOutside 0.0 … 40.0 mA");
    SetCtrlAttribute(panel, 2, ATTR_MAX_VALUE, 50.0);   // a range that takes it in
    EXPECT_EQ(attr(2, ATTR_OUT_OF_RANGE), 0);
    EXPECT_EQ(ui_test_tooltip(panel, 2).toStdString(), "Bias");
    SetCtrlAttribute(panel, 2, ATTR_MIN_VALUE, 46.0);   // and one that leaves it out
    EXPECT_EQ(num(2), 45.0);
    EXPECT_EQ(attr(2, ATTR_OUT_OF_RANGE), 1);

    // Unknown: no number at all, until a value is set.
    SetCtrlAttribute(panel, 2, ATTR_VALUE_UNKNOWN, 1);
    EXPECT_EQ(edit(2)->text().toStdString(), "?");
    EXPECT_EQ(attr(2, ATTR_OUT_OF_RANGE), 0);
    EXPECT_EQ(ui_test_tooltip(panel, 2).toStdString(), "Bias\nUnknown");
    EXPECT_EQ(textAttr(2, ATTR_VALUE_TEXT), "?");
    g_seen.clear();
    widget(2)->setFocus();
    QTest::keyClick(widget(2), Qt::Key_Return);
    EXPECT_TRUE(eventsOf(2).empty()) << "Enter on an unknown value commits nothing";
    SetCtrlVal(panel, 2, 47.0);
    EXPECT_EQ(attr(2, ATTR_VALUE_UNKNOWN), 0);
    EXPECT_EQ(edit(2)->text().toStdString(), "47.0");

    // Status words show their hexadecimal marker.
    SetCtrlVal(panel, 6, 0x25);
    EXPECT_EQ(edit(6)->text().toStdString(), "0x25");
    SetCtrlVal(panel, 6, 5);
    EXPECT_EQ(edit(6)->text().toStdString(), "0x05");
}

TEST_F(UiEntry, EnterPressesTheFocusedButtonAndEscapeTheCancelButton)
{
    // A panel without a default button: Enter on the focused button presses it.
    widget(5)->setFocus();
    QTest::keyClick(widget(5), Qt::Key_Return);
    ASSERT_EQ(eventsOf(5).size(), 1u);
    EXPECT_EQ(eventsOf(5)[0].event, EVENT_COMMIT);

    // A dialog: Enter in a field presses the default button, on a button that
    // button; Escape, in a field or anywhere, the cancel button; so does the
    // close box of a dialog without a panel callback.
    dialog = open(2);
    struct {
        int focus;
        Qt::Key key;
        int pressed;
    } cases[] = {
        {2, Qt::Key_Return, 3}, {4, Qt::Key_Return, 4}, {2, Qt::Key_Escape, 4}, {3, Qt::Key_Escape, 4},
    };
    for (auto &c : cases) {
        widget(c.focus, dialog)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.key);
        // The buttons pressed (a field's own commit comes first, and is no button).
        std::vector<int> buttons;
        int p = 0, control = 0;
        while (GetUserEvent(0, &p, &control) == EVENT_COMMIT)
            if (control != 2)
                buttons.push_back(control);
        EXPECT_EQ(buttons, std::vector<int>{c.pressed}) << c.focus << " " << c.key;
    }
    ui_test_panel_widget(dialog)->close();
    int p = 0, control = 0;
    ASSERT_EQ(GetUserEvent(0, &p, &control), EVENT_COMMIT);
    EXPECT_EQ(control, 4);
}

TEST_F(UiEntry, StatusLineSitsBelowThePanelArea)
{
    QWidget *w = ui_test_panel_widget(panel);
    const int before = w->height();
    ASSERT_EQ(SetStatusLineField(panel, 0, "COM1: /dev/ttyS0", -1), 0);
    ASSERT_EQ(SetStatusLineField(panel, 2, "Saved to /a/very/long/path/set.dat", 0xC00000), 0);
    EXPECT_GT(w->height(), before) << "the window grows by the line";
    int height = 0;
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    EXPECT_EQ(height, 300) << "the panel's own area keeps its size";
    char buf[64] = "";
    ASSERT_EQ(GetStatusLineField(panel, 2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Saved to /a/very/long/path/set.dat");
    EXPECT_EQ(GetStatusLineField(panel, 3, buf, sizeof buf), UIE_INDEX_OUT_OF_RANGE);
    // The line lies below the panel's area, over none of its controls.
    QWidget *at = w->childAt(20, before + 10);
    ASSERT_NE(at, nullptr);
    for (int control = 2; control <= 7; control++)
        EXPECT_FALSE(at == widget(control) || widget(control)->isAncestorOf(at)) << control;
}

TEST_F(UiEntry, ColumnTextBoxKeepsItsLinesAndShowsThemUnderHeadings)
{
    InsertTextBoxLine(panel, 7, -1, "1 00:00:01.200 24 00");
    ASSERT_EQ(SetCtrlAttribute(panel, 7, ATTR_COLUMN_HEADINGS, "No.;Time;Status"), 0);
    InsertTextBoxLine(panel, 7, -1, "2 00:00:02.000 20 00 extra");
    char buf[64];
    GetTextBoxLine(panel, 7, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "2 00:00:02.000 20 00 extra");
    auto *table = qobject_cast<QTreeWidget *>(widget(7));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->headerItem()->text(2).toStdString(), "Status");
    ASSERT_EQ(table->topLevelItemCount(), 2);
    EXPECT_EQ(table->topLevelItem(0)->text(1).toStdString(), "00:00:01.200");
    EXPECT_EQ(table->topLevelItem(1)->text(2).toStdString(), "20 00 extra") << "the last column takes the rest";
    GetCtrlVal(panel, 7, buf, sizeof buf);
    EXPECT_STREQ(buf, "1 00:00:01.200 24 00\n2 00:00:02.000 20 00 extra");
}

} // namespace
