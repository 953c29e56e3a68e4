// The device log viewer against the simulator: the listing, the delete button
// by level with its confirmation, and long or broken logs that must end soon.
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>

#include "tests/support/controller_device.h"

using namespace devtest;

namespace {

class LogView : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        sim->setTimeScale(0);   // the model stands still and adds no entries of its own
    }
    static int viewer() { return panelWith(LOGPANEL_DELETE); }

    // Opens the viewer from its button; the user's steps run once it waits for input.
    void open(std::vector<User::Step> steps)
    {
        User user(viewer, std::move(steps));
        SetCtrlAttribute(MainPanel, MAINPANEL_LOG, ATTR_DIMMED, 0);   // as the poll leaves it
        click(MainPanel, MAINPANEL_LOG);
        stepsDone = user.done();
    }
    static User::Step look(std::function<void(int panel)> f)
    {
        return [f](int panel) { f(panel); };
    }
    static User::Step press(int control)
    {
        return [control](int panel) { click(panel, control); };
    }
    std::vector<std::string> lines(int panel)
    {
        std::vector<std::string> out;
        int n = 0;
        GetNumTextBoxLines(panel, LOGPANEL_TEXT, &n);
        for (int i = 0; i < n; i++) {
            char buf[300] = "";
            GetTextBoxLine(panel, LOGPANEL_TEXT, i, buf, sizeof buf);
            out.push_back(buf);
        }
        return out;
    }
    void fillLog(std::initializer_list<const char *> entries)
    {
        sim->clearLog();
        for (const char *e : entries)
            sim->addLogEntry(e);
    }
    size_t stepsDone = 0;
};

TEST_F(LogView, ListsEntriesWithBlanksForSemicolons)
{
    connectAt(1);
    const std::string longest(97, 'x');   // with its checksum, the 99 bytes a reply may have
    fillLog({"20;01;25.00;24.50", "no separators", ";;;", "a;b", longest.c_str()});
    std::vector<std::string> shown;
    std::string heading;
    int deleteDimmed = -1;
    open({look([&](int panel) {
              shown = lines(panel);
              heading = text(LOGPANEL_INFO, panel);
              GetCtrlAttribute(panel, LOGPANEL_DELETE, ATTR_DIMMED, &deleteDimmed);
          }),
          press(LOGPANEL_CLOSE)});
    EXPECT_EQ(stepsDone, 2u);
    EXPECT_EQ(shown, (std::vector<std::string>{"20 01 25.00 24.50", "no separators", "   ", "a b", longest}));
    EXPECT_EQ(heading, translated(27));
    EXPECT_EQ(deleteDimmed, 1) << "below level 2";
    EXPECT_EQ(viewer(), 0) << "the viewer is gone";
    EXPECT_EQ(sent("LOG"), (std::vector<std::string>{"LOG", "LOG 1", "LOG 2", "LOG 3", "LOG 4", "LOG 5"}));
    EXPECT_EQ(sim->logCount(), 5);
}

TEST_F(LogView, EmptyLogOpensEmpty)
{
    connectAt(2);
    sim->clearLog();
    std::vector<std::string> shown{"x"};
    QWidget *progress = reinterpret_cast<QWidget *>(1);
    open({look([&](int panel) {
              shown = lines(panel);
              progress = ui_test_progress_widget();
          }),
          press(LOGPANEL_CLOSE)});
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(progress, nullptr) << "nothing to read, no progress window";
    EXPECT_EQ(sent("LOG"), std::vector<std::string>{"LOG"});
}

TEST_F(LogView, DeleteAsksAndClearsOnYes)
{
    connectAt(2);
    fillLog({"1;a", "2;b"});
    int deleteDimmed = -1;
    // Declined: the log stays and so does the viewer.
    ui_test_queue_popup_reply(2);
    open({look([&](int panel) { GetCtrlAttribute(panel, LOGPANEL_DELETE, ATTR_DIMMED, &deleteDimmed); }),
          press(LOGPANEL_DELETE), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(stepsDone, 3u) << "still open after the no";
    EXPECT_EQ(deleteDimmed, 0) << "level 2";
    ASSERT_EQ(ui_test_popup_count(), 1);
    EXPECT_EQ(ui_test_popup_title(0), translated(5));
    EXPECT_EQ(ui_test_popup_message(0), translated(4));
    EXPECT_TRUE(sent("LOGD").empty());
    EXPECT_EQ(sim->logCount(), 2);

    // Confirmed: LOGD goes out and the viewer closes.
    ui_test_reset();
    ui_test_queue_popup_reply(1);
    open({press(LOGPANEL_DELETE), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(stepsDone, 1u) << "closed by the delete";
    EXPECT_EQ(sent("LOGD"), std::vector<std::string>{"LOGD"});
    EXPECT_EQ(sim->logCount(), 0);
    EXPECT_EQ(ui_test_popup_count(), 1) << "only the question";
    EXPECT_EQ(viewer(), 0);
    EXPECT_EQ(Status_Field(3), translated(151));
}

// The question's default answer is no: Enter, pressed by reflex where the
// focus is, deletes nothing and leaves the viewer open. Escape likewise.
TEST_F(LogView, EnterOrEscapeOnTheDeleteQuestionDeletesNothing)
{
    connectAt(2);
    fillLog({"1;a", "2;b"});
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        ui_test_reset();
        Status_Outcome("");
        bool pressed = false;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (pressed || !box || !box->isVisible())
                return;
            pressed = true;
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, key);
        });
        answer.start();
        open({press(LOGPANEL_DELETE), press(LOGPANEL_CLOSE)});
        EXPECT_TRUE(pressed) << "the question was asked";
        EXPECT_EQ(stepsDone, 2u) << "still open after the question";
        EXPECT_EQ(ui_test_popup_count(), 1);
        EXPECT_TRUE(sent("LOGD").empty());
        EXPECT_EQ(sim->logCount(), 2);
        EXPECT_EQ(Status_Field(3), std::string());
    }
}

TEST_F(LogView, RefusedDeleteShowsItsError)
{
    connectAt(2);
    fillLog({"1;a"});
    Trans_SetPWD(1, 0);   // the device no longer grants level 2
    sim->clearFrames();
    ui_test_queue_popup_reply(1);   // yes
    ui_test_queue_popup_reply(1);   // the error box
    open({press(LOGPANEL_DELETE), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(stepsDone, 1u) << "the viewer closes anyway";
    EXPECT_EQ(sim->logCount(), 1);
    ASSERT_EQ(ui_test_popup_count(), 2);
    EXPECT_EQ(ui_test_popup_title(1), translated(13));
    EXPECT_EQ(ui_test_popup_message(1), translated(22));
    EXPECT_EQ(Status_Field(3), translated(152));
}

// A count the device did not mean ends after three entries in a row that do
// not come back, in seconds, with what could be read.
TEST_F(LogView, GarbageCountEndsAfterThreeMissingEntries)
{
    connectAt(1);
    fillLog({"1;a", "2;b"});
    sim->overrideReply("LOG", "2147483647", 1);
    std::vector<std::string> shown;
    open({look([&](int panel) { shown = lines(panel); }), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(shown, (std::vector<std::string>{"1 a", "2 b"}));
    EXPECT_EQ(sent("LOG ").size(), 5u) << "two entries, then three misses";
}

TEST_F(LogView, DeviceGoneMidReadEndsInSeconds)
{
    connectAt(1);
    sim->clearLog();
    for (int i = 1; i <= 40; i++)
        sim->addLogEntry("entry;" + std::to_string(i));
    // The line drops once the progress window shows the third entry being read.
    QTimer dropper;
    dropper.setInterval(1);
    long bytesBeforeDrop = -1;
    QObject::connect(&dropper, &QTimer::timeout, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(ui_test_progress_widget());
        if (progress && progress->value() >= 2) {
            bytesBeforeDrop = sim->bytesReceived();
            sim->setFault(zk40sim::Fault::DropLine);
            dropper.stop();
        }
    });
    dropper.start();
    std::vector<std::string> shown;
    open({look([&](int panel) { shown = lines(panel); }), press(LOGPANEL_CLOSE)});
    sim->restoreLine();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_LT(shown.size(), 40u);
    EXPECT_EQ(shown[0], "entry 1");
    // A dead line keeps no frames, but the bytes still arrive: after the drop
    // the read asks for three entries at most, each three times ("LOG n" with
    // its checksum and CR is 8 bytes), not for the 37 or so still to come.
    ASSERT_GE(bytesBeforeDrop, 0);
    const long bytesAfterDrop = sim->bytesReceived() - bytesBeforeDrop;
    EXPECT_GT(bytesAfterDrop, 0);
    EXPECT_LE(bytesAfterDrop, 3 * 3 * 8);
}

TEST_F(LogView, CancelStopsTheRead)
{
    connectAt(1);
    sim->clearLog();
    for (int i = 1; i <= 60; i++)
        sim->addLogEntry("entry;" + std::to_string(i));
    std::string cancelLabel;
    QTimer canceller;
    canceller.setInterval(1);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(ui_test_progress_widget());
        if (progress && progress->value() >= 5) {
            EXPECT_EQ(progress->windowTitle().toStdString(), translated(27));
            auto *button = progress->findChild<QPushButton *>();
            ASSERT_NE(button, nullptr);
            cancelLabel = button->text().toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            canceller.stop();
        }
    });
    canceller.start();
    std::vector<std::string> shown;
    open({look([&](int panel) { shown = lines(panel); }), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(cancelLabel, translated(26));
    EXPECT_GE(shown.size(), 5u);
    EXPECT_LE(shown.size(), 7u);
    EXPECT_EQ(ui_test_progress_widget(), nullptr) << "the progress window is gone";
}

TEST_F(LogView, SaveButtonExportsTheLogAndKeepsTheViewerOpen)
{
    connectAt(2);
    fillLog({"1;a;b", "2;c;d"});
    const std::string path = env.root + "/export.log";
    ui_test_queue_file_reply(VAL_NEW_FILE_SELECTED, path.c_str());
    open({press(LOGPANEL_SAVE), press(LOGPANEL_CLOSE)});
    EXPECT_EQ(stepsDone, 2u) << "still open after the save";
    EXPECT_EQ(ui_test_file_dialog_count(), 1);
    const std::string saved = apptest::readFile(path);
    EXPECT_NE(saved.find("1 a b\r\n2 c d\r\n"), std::string::npos) << saved;
    EXPECT_EQ(sim->logCount(), 2);
}

} // namespace

