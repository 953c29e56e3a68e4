// The link's health in the window: the Link window opened from the status
// line, refreshed by the polls, copied; the poll's time against its line time;
// and the note that the answers come late, as through a USB adapter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "base/catalogue.h"
#include "base/globals.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "link/serial.h"
#include "tests/support/fixture.h"
#include "tests/support/panel.h"
#include "ui/testing.h"
#include "ui/ui_services.h"

using zk40test::PanelTest;

namespace {

constexpr double kByte = 10.0 / 19200;

std::string translated(int n)
{
    return Translate_Text(n);
}

std::string report()
{
    char text[2048], shown[2048];
    serial_stats_report(text, sizeof text);
    LocalizeNumberText(text, shown, sizeof shown);
    return shown;
}

class LinkView : public PanelTest {
protected:
    void pollOnce() { CallCtrlCallback(MainPanel, MAINPANEL_TIMER, EVENT_TIMER_TICK, 0, 0); }
    static std::string windowText()
    {
        char text[2048] = "";
        TextWindowGetText(Link_Window(), text, sizeof text);
        return text;
    }
    static void chooseLanguage(int index)
    {
        SetCtrlIndex(MainPanel, MAINPANEL_LANGUAGE, index);
        ccb(MainPanel, MAINPANEL_LANGUAGE, EVENT_COMMIT, 0, 0, 0);
    }
};

// A click on the status line's port field shows the Link window with the
// link's figures; each poll brings them up to date; the copy button takes the
// whole text; closing hides it and the next click shows it again.
TEST_F(LinkView, WindowFromTheStatusLineShowsTheFiguresAndFollowsThePolls)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    QWidget *portField = ui_test_status_field(MainPanel, 0);
    ASSERT_NE(portField, nullptr);
    EXPECT_NE(portField->toolTip().toStdString().find(translated(262)), std::string::npos);
    QTest::mouseClick(portField, Qt::LeftButton);
    ASSERT_GT(Link_Window(), 0);
    QWidget *window = ui_test_text_window(Link_Window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), translated(259));
    const std::string first = windowText();
    EXPECT_EQ(first, report());
    SerialStats before;
    serial_stats(&before);
    EXPECT_NE(first.find(translated(244) + ": " + std::to_string(before.sent) + "\n"), std::string::npos) << first;

    pollOnce();
    SerialStats after;
    serial_stats(&after);
    EXPECT_EQ(after.sent - before.sent, 27) << "one poll's frames";
    EXPECT_EQ(windowText(), report());
    EXPECT_NE(windowText().find(translated(244) + ": " + std::to_string(after.sent) + "\n"), std::string::npos);

    auto *copy = window->findChild<QPushButton *>("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text().toStdString(), translated(260));
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), windowText());

    QTest::mouseClick(window->findChild<QPushButton *>("close"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    pollOnce();   // a hidden window is not refreshed, and shows the figures again when opened
    QTest::mouseClick(portField, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windowText(), report());
    // Another field is no way in: the window stays as it is.
    window->hide();
    QTest::mouseClick(ui_test_status_field(MainPanel, 1), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

// The window speaks the window's language.
TEST_F(LinkView, WindowInBothLanguages)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    Link_Show();
    for (int language : {1, 0}) {   // English, Deutsch
        SCOPED_TRACE(language);
        chooseLanguage(language);
        pollOnce();
        const std::string text = windowText();
        EXPECT_EQ(text.rfind(language == 1 ? "Frames sent: " : "Gesendete Rahmen: ", 0), 0u) << text;
        EXPECT_NE(text.find(language == 1 ? "Low latency: not asked" : "Niedrige Latenz: nicht angefragt"), std::string::npos)
            << text;
        EXPECT_NE(ui_test_status_field(MainPanel, 0)->toolTip().toStdString().find(translated(262)), std::string::npos);
        // The delays carry one decimal: a comma in German, a point in English.
        const std::regex pointed("[0-9]\\.[0-9] ms"), commaed("[0-9],[0-9] ms");
        EXPECT_EQ(std::regex_search(text, pointed), language == 1) << text;
        EXPECT_EQ(std::regex_search(text, commaed), language == 0) << text;
    }
}

// The poll's own time against the line time of its bytes, both ways.
TEST_F(LinkView, PollTimeAgainstItsLineTime)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    sim->setPacing(true);
    const long received = sim->bytesReceived(), sent = sim->bytesSent();
    pollOnce();
    const long bytes = sim->bytesReceived() - received + sim->bytesSent() - sent;
    sim->setPacing(false);
    SerialStats s;
    serial_stats(&s);
    EXPECT_NEAR(s.pollWire, double(bytes) * kByte, 1e-9);
    EXPECT_GE(s.pollSeconds, s.pollWire * 0.95) << "a paced line takes the bytes' time";
    EXPECT_LT(s.pollSeconds, 30.0);
}

// Answers late by a few milliseconds each (a USB adapter's latency timer):
// the status line says so once a connection, with what they cost a poll and
// how to shorten the timer. Answers on time say nothing.
TEST_F(LinkView, LateAnswersAreNotedOnceAConnection)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    pollOnce();
    EXPECT_EQ(std::string(Status_Field(3)), "") << "answers on time";

    sim->setLatencyTimerMs(16);
    SerialStats before;
    serial_stats(&before);
    const double late = serial_late_seconds();
    pollOnce();
    SerialStats after;
    serial_stats(&after);
    const long answers = after.answers - before.answers;
    const double cost = serial_late_seconds() - late;
    ASSERT_EQ(answers, 54) << "27 acknowledgements and 27 replies";
    // The ACK waits out the timer and the reply comes with it: about half the
    // timer per answer, less the line time the pty does not take.
    EXPECT_GT(cost / double(answers), 0.004);
    char expected[1024];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", cost);
    *std::strchr(seconds, '.') = ',';   // the German window's decimal comma
    std::snprintf(expected, sizeof expected, "%s %.0f %s %s s. %s", translated(240).c_str(),
                  cost / double(answers) * 1000.0, translated(241).c_str(), seconds, translated(243).c_str());
    EXPECT_EQ(std::string(Status_Field(3)), expected);

    Status_Outcome("");
    pollOnce();
    EXPECT_EQ(std::string(Status_Field(3)), "") << "said once";

    // A new connection says it again.
    disconnectPanel();
    ASSERT_TRUE(clickConnect());
    EXPECT_NE(std::string(Status_Field(3)).find(translated(243)), std::string::npos) << Status_Field(3);
    sim->setLatencyTimerMs(0);
}

// A USB adapter whose driver refuses low latency: the connection works, and
// the port list's tooltip and the Link window say that it was refused.
TEST_F(LinkView, LowLatencyRefusedIsShownNotAFailure)
{
    const std::string usb = env.root + "/ttyUSB7";
    ASSERT_EQ(symlink(sim->slavePath().c_str(), usb.c_str()), 0);
    zk40test::mapPort(1, usb);
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    const std::string refused = translated(255) + ": " + translated(257);
    EXPECT_NE(ui_test_widget(MainPanel, MAINPANEL_COMPORT)->toolTip().toStdString().find(refused), std::string::npos)
        << ui_test_widget(MainPanel, MAINPANEL_COMPORT)->toolTip().toStdString();
    Link_Show();
    EXPECT_NE(windowText().find(refused + "\n"), std::string::npos) << windowText();
    EXPECT_EQ(ui_test_popup_count(), 0);
}

// A port lost while the window is open: the window goes on showing true
// figures, and the window and tool stay usable.
TEST_F(LinkView, PortLostWhileTheWindowIsShown)
{
    connectPanel();
    SetCtrlAttribute(MainPanel, MAINPANEL_TIMER, ATTR_ENABLED, 0);
    Link_Show();
    ui_test_queue_popup_reply(1);   // the message that the port was lost
    sim->dropPort();
    pollOnce();
    ASSERT_TRUE(pumpUntil([] { return !connected; }, 20000));
    SerialStats s;
    serial_stats(&s);
    EXPECT_EQ(s.sent, s.acknowledged + s.refused + s.unanswered);
    const std::string text = windowText();
    EXPECT_EQ(text, report());
    EXPECT_EQ(text.find(translated(255)), std::string::npos) << "no port, no low latency";
    EXPECT_TRUE(TextWindowShown(Link_Window()));
}

} // namespace
