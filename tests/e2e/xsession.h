// The end-to-end tests' own X session: a private Xvfb server, and real input
// sent through it with the XTEST extension (pointer moves, clicks, key
// presses), as a user's mouse and keyboard would send it. What the program
// shows is read back from the server: its top-level windows and the pixels on
// the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace e2e {

using Clock = std::chrono::steady_clock;

// A child process, started with the environment given (name=value entries
// replace the inherited ones, a bare name removes one). Output goes to a file.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { stop(); }

    // keepFd, when not -1, stays open in the child (for Xvfb's -displayfd).
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::string &outputFile, const std::string &workDir = "", int keepFd = -1);
    bool running();
    void signal(int number) const;
    // Waits until the process ends; its exit code, or -1 after the limit
    // (the process is then left running), or 128 + signal.
    int wait(int limitMs);
    // SIGTERM, then SIGKILL if it does not end within a few seconds.
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

struct Window {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;   // on the screen
};

class XSession {
public:
    ~XSession() { stop(); }
    // Starts Xvfb on a display number of its own choosing and connects to it.
    // screen: "WxHxD", else ZK40_E2E_SCREEN or 1280x1024x24.
    bool start(const std::string &logFile, const std::string &screen = "");
    void stop();
    std::string display() const { return ":" + std::to_string(number_); }

    // The shown top-level windows, each with its title.
    std::vector<Window> windows();
    // The shown top-level window titled `title`; id 0 when there is none.
    Window window(const std::string &title);

    // Starts openbox on the display, as a user's desktop has a window manager:
    // title bars, frames, focus on click and the work area. True once it runs.
    bool startWindowManager(const std::string &logFile, const std::string &home);
    // A dock along the bottom of the screen (a taskbar) that reserves `height`
    // pixels with _NET_WM_STRUT. Made before the window manager starts, which
    // then takes it in with the windows it finds (a dock mapped while the
    // manager was still starting up was at times left out of its work area).
    bool reserveBottom(int height);
    // The window manager's work area (_NET_WORKAREA); empty without one.
    Window workArea();
    // The windows that the window manager manages (_NET_CLIENT_LIST), each
    // with its title and its place on the screen; frame holds the window
    // manager's frame around it (_NET_FRAME_EXTENTS added).
    struct Client {
        Window inside;
        Window frame;
    };
    std::vector<Client> clients();
    Client client(const std::string &title);

    // Gives a window the keyboard focus, as a window manager does for a new
    // window or one clicked into (the server runs without one).
    void focus(const Window &w);
    unsigned long focused();

    // Input through the X server. A click first focuses the top-level window
    // under the pointer, if it does not have the focus already.
    void moveTo(int x, int y);
    void click(int x, int y);
    // Turns the wheel at the pointer's place by notches (positive: away from
    // the user, X button 4; negative: towards, button 5).
    void wheel(int notches);
    // A key by its X name ("Return", "comma", "a"), with Control held if asked.
    void key(const std::string &keysymName, bool control = false);
    // Types plain text: digits, letters, "," and "." (keys of a US keyboard).
    void type(const std::string &text);
    // Asks a window to close, as a window manager does for its close box.
    void requestClose(const Window &w);

    // The screen's pixels in a rectangle, for comparing.
    std::string pixels(int x, int y, int width, int height);
    // One pixel's colour as 0xRRGGBB.
    unsigned long pixel(int x, int y);

private:
    Display *dpy_ = nullptr;
    Process server_, manager_;
    unsigned long dock_ = 0;
    int number_ = -1;
};

// Milliseconds since t.
inline long msSince(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

} // namespace e2e
