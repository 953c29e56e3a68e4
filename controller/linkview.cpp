// The link's health as the window shows it: the Link window (opened from the
// port's field of the status line) with the link's counts, kept up to date
// after every poll; the poll's own time against its time on the line; and the
// note in the status line, once a connection, when the answers come late by a
// few milliseconds each, as a USB adapter's latency timer makes them.
#include <chrono>
#include <cstdio>

#include "controller/ports.h"
#include "base/catalogue.h"
#include "base/globals.h"
#include "base/text_numbers.h"
#include "base/texts.h"
#include "controller/controller.h"
#include "link/serial.h"
#include "ui/ui_services.h"

#define LATE_NOTE_EACH 0.002   // seconds an answer comes late, on average, before the note
#define LATE_NOTE_ANSWERS 20   // answers a poll needs for a fair average
#define LINK_REPORT_SIZE 2048

using Clock = std::chrono::steady_clock;

static int window = 0;   // the Link window's handle; 0 until first opened
static Clock::time_point poll_began;
static double wire_before = 0, late_before = 0;
static long answers_before = 0;
static long noted_open = -1;   // the connection (serial_opens) whose late answers were noted
static long shown_open = -1;   // the connection whose low latency the port list's tooltip shows

static char *text_copy(char *dst, size_t size, int n)
{
    snprintf(dst, size, "%s", Translate_Text(n));
    return dst;
}

void Link_Refresh(void)
{
    if (window <= 0 || !TextWindowShown(window))
        return;
    // The figures come with a point (zk40-ctl prints them so); the window
    // shows them in the interface language's style.
    static char report[LINK_REPORT_SIZE], shown[LINK_REPORT_SIZE];
    serial_stats_report(report, sizeof report);
    LocalizeNumberText(report, shown, sizeof shown);
    TextWindowSetText(window, shown);
}

void Link_Show(void)
{
    // Shown again while it exists; opened anew the first time and after its
    // main window went (the panels were discarded).
    if (window <= 0 || TextWindowShow(window) != 0) {
        char title[TEXT_SIZE], copy[TEXT_SIZE], close[TEXT_SIZE];
        window = TextWindowOpen(text_copy(title, sizeof title, TEXT_LINK),
                                text_copy(copy, sizeof copy, TEXT_LINK_COPY),
                                text_copy(close, sizeof close, TEXT_LINK_CLOSE));
    }
    Link_Refresh();
}

int Link_Window(void)
{
    return window;
}

void Link_Localize(void)
{
    char hint[TEXT_SIZE];
    if (MainPanel > 0)
        SetStatusLineFieldHint(MainPanel, 0, text_copy(hint, sizeof hint, TEXT_CLICK_FOR_LINK));
}

void Link_PollBegins(void)
{
    SerialStats s;
    serial_stats(&s);
    answers_before = s.answers;
    wire_before = serial_wire_seconds();
    late_before = serial_late_seconds();
    poll_began = Clock::now();
}

// "Answers arrive late, on average by 15 ms each; that costs per poll 0.81 s.
// Shorten the USB adapter's latency timer: ..."
static void note_late_answers(long answers, double late)
{
    char by[TEXT_SIZE], each[TEXT_SIZE], hint[TEXT_SIZE], text[3 * TEXT_SIZE + 64];
#ifdef _WIN32
    const int hintText = TEXT_LATE_HINT_WINDOWS;
#else
    const int hintText = TEXT_LATE_HINT_LINUX;
#endif
    snprintf(text, sizeof text, "%s %.0f %s %.2f s. %s", text_copy(by, sizeof by, TEXT_LATE_BY),
             late / double(answers) * 1000.0, text_copy(each, sizeof each, TEXT_LATE_EACH), late,
             text_copy(hint, sizeof hint, hintText));
    char shown[sizeof text];
    LocalizeNumberText(text, shown, sizeof shown);
    Status_Outcome(shown);
}

void Link_PollEnds(int complete)
{
    if (complete) {
        const double took = std::chrono::duration<double>(Clock::now() - poll_began).count();
        serial_stats_poll(took, serial_wire_seconds() - wire_before);
        SerialStats s;
        serial_stats(&s);
        if (shown_open != serial_opens()) {
            shown_open = serial_opens();
            Ports_ShowLatency();
        }
        const long answers = s.answers - answers_before;
        const double late = serial_late_seconds() - late_before;
        if (noted_open != serial_opens() && answers >= LATE_NOTE_ANSWERS && late >= LATE_NOTE_EACH * double(answers)) {
            noted_open = serial_opens();
            note_late_answers(answers, late);
        }
    }
    Link_Refresh();
}
