/*
 * Starts a private Xvfb server as a child process, connects to it with Xlib, drives it with XTEST
 * input, and reads its windows and pixels back. Process forks and execs a program with a merged
 * environment and appends its output to a file. running() is the only place that reaps the child
 * and records its exit status, and wait and stop are built on it. XSession::start must come first:
 * it reads the display number that Xvfb writes to a pipe and opens dpy_, which the other methods
 * then use. stop ends the window manager, then closes the connection, then ends the server.
 */
#include "tests/e2e/xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

// Read by environmentWith to copy the inherited environment.
extern char **environ;

namespace e2e {

namespace {

// The inherited environment with the changes applied.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes)
{
    // A map keeps one value per name, so a change replaces an inherited value (HOME=/a, then
    // HOME=/b, gives HOME=/b once), and the result comes out sorted by name.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string &c : changes) {
        size_t eq = c.find('=');
        // A bare name such as "DISPLAY" removes the variable. A name that is not there is ignored.
        if (eq == std::string::npos)
            vars.erase(c);
        else
            vars[c.substr(0, eq)] = c.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto &[name, value] : vars)
        out.push_back(name + "=" + value);
    return out;
}

// Starts argv; keepFd (if not -1) stays open in the child. Returns the pid or -1.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &outputFile, const std::string &workDir, int keepFd)
{
    // Everything is built before fork. The char pointers point into envStrings and argv, which are
    // not changed until execve.
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : envStrings)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    // With O_APPEND, several processes can share one log. O_CLOEXEC keeps this descriptor out of
    // other children, but the child's dup2 copies lack the flag and survive exec. If open fails,
    // nothing is forked.
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    // If fork fails it returns -1, which start reports as false.
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own process group.
        setpgid(0, 0);
        dup2(out, 1);
        dup2(out, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // pipe2 created keepFd with O_CLOEXEC. Clearing the flag in the child alone lets it
        // survive execve, so Xvfb can write its display number to it.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        // Exit code 126 marks a bad working directory and 127 a failed exec, and running() records
        // either. execve does not search PATH, so argv[0] must be a full path.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out);
    return pid;
}

} // namespace

bool Process::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &outputFile, const std::string &workDir, int keepFd)
{
    // Ends any earlier child, so one Process never tracks two.
    stop();
    pid_ = spawn(argv, env, outputFile, workDir, keepFd);
    // Clears the status so an earlier child's exit code is not reported.
    status_ = -1;
    return pid_ > 0;
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG returns at once, and a result of 0 means the child is still alive.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // exit(3) gives 3, and death by SIGTERM (15) gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once reaped, pid_ is -1, so later calls return false without calling waitpid again.
        pid_ = -1;
        return false;
    }
    return true;
}

void Process::signal(int number) const
{
    // After the child is reaped this does nothing, so no signal goes to a pid that has been
    // reused.
    if (pid_ > 0)
        kill(pid_, number);
}

int Process::wait(int limitMs)
{
    // Polls every 5 ms and checks the limit before each sleep, so it can overshoot the limit by
    // one sleep.
    const Clock::time_point t0 = Clock::now();
    while (running()) {
        if (msSince(t0) > limitMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void Process::stop()
{
    // running() also reaps a child that has already exited, and then nothing is sent.
    if (!running())
        return;
    kill(pid_, SIGTERM);
    // Allows up to 10 s after SIGTERM, then up to 10 s after SIGKILL.
    if (wait(10000) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait(10000);
    }
}

// A window can go between listing it and asking about it (a dialog closing):
// the request then fails, which is no reason to end the test program, as
// Xlib's own handler would.
static int ignoreError(Display *, XErrorEvent *) { return 0; }

bool XSession::start(const std::string &logFile, const std::string &size)
{
    // The handler is process-wide and is set before any request is made.
    XSetErrorHandler(ignoreError);
    int fds[2];
    // O_CLOEXEC keeps both ends out of other children. spawn clears it only for the write end, and
    // only in Xvfb.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // -displayfd: the server picks a free display number and writes it to the
    // pipe once it accepts connections. No fixed number can clash with another
    // server on a shared machine.
    // ZK40_E2E_SCREEN sets another screen ("1920x1200x24"), for a window at a
    // larger scaling.
    const char *screen = std::getenv("ZK40_E2E_SCREEN");
    // Screen size comes from the size argument, else a non-empty ZK40_E2E_SCREEN, else
    // 1280x1024x24. -noreset keeps the server as it is when its last client disconnects.
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     !size.empty() ? size : screen && *screen ? screen : "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    bool started = server_.start(argv, {}, logFile, "", fds[1]);
    // Closing the parent's write end here means that if Xvfb dies without writing, read returns 0
    // and the loop ends at once rather than after 60 s.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }

    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    const Clock::time_point t0 = Clock::now();
    // Reads until a newline arrives, for up to 60 s. Each poll waits at most 200 ms, so the
    // deadline is checked often.
    while (number.find('\n') == std::string::npos && msSince(t0) < 60000) {
        if (poll(&p, 1, 200) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            // 0 means end of file, which happens when the server exited without writing.
            if (n <= 0)
                break;
            number.append(buf, (size_t)n);
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return false;
    // atoi stops at the newline, so "7\n" gives 7 and the display ":7".
    number_ = std::atoi(number.c_str());
    dpy_ = XOpenDisplay(display().c_str());
    int eventBase, errorBase, major, minor;
    // Every input method relies on XTEST. On false, the server stays up until stop or the
    // destructor.
    return dpy_ && XTestQueryExtension(dpy_, &eventBase, &errorBase, &major, &minor);
}

void XSession::stop()
{
    // The manager ends while the server still runs, then the connection closes, and the server
    // goes last.
    manager_.stop();
    if (dpy_)
        XCloseDisplay(dpy_);
    dpy_ = nullptr;
    server_.stop();
}

static std::string windowTitle(Display *dpy, ::Window w)
{
    // Prefers _NET_WM_NAME as UTF8_STRING, reading up to 1024 32-bit units, and falls back to
    // WM_NAME through XFetchName.
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        // For an 8-bit property, count is the number of bytes.
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
        return title;
    }
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// A root window property of 32-bit items; empty when it is not there.
static std::vector<long> rootLongs(Display *dpy, ::Window w, const char *name)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    std::vector<long> out;
    // Xlib hands back format-32 items as an array of C long, even where long is 64 bits, so count
    // longs can be copied. Any window can be read this way: clients() reads one from a client
    // window.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
    // data is freed even when the format was not 32.
    if (data)
        XFree(data);
    return out;
}

// Polls every 20 ms. Returns true as soon as the condition holds, or false after 60 s.
static bool waitFor(const std::function<bool()> &condition)
{
    const Clock::time_point t0 = Clock::now();
    while (!condition()) {
        if (msSince(t0) > 60000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool XSession::startWindowManager(const std::string &logFile, const std::string &home)
{
    // HOME and XDG_CONFIG_HOME make openbox read its configuration from under home.
    if (!manager_.start({"/usr/bin/openbox"}, {"DISPLAY=" + display(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"},
                        logFile))
        return false;
    // A running manager names its check window on the root window, and the
    // work area is set once it has read the screen.
    return waitFor([&] {
        // _NET_WORKAREA holds x, y, width and height for each desktop, hence at least 4 values.
        return manager_.running() && !rootLongs(dpy_, DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK").empty() &&
               rootLongs(dpy_, DefaultRootWindow(dpy_), "_NET_WORKAREA").size() >= 4;
    });
}

bool XSession::reserveBottom(int height)
{
    // The dock spans the full width along the bottom edge.
    const int screenWidth = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int screenHeight = DisplayHeight(dpy_, DefaultScreen(dpy_));
    XSetWindowAttributes a;
    // A literal pixel value, used without allocating a colour. On the default 24-bit visual, red,
    // green and blue are each 0x30.
    a.background_pixel = 0x303030;
    dock_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, screenHeight - height, (unsigned)screenWidth,
                          (unsigned)height, 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &a);
    Atom dockType = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy_, dock_, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&dockType), 1);
    // _NET_WM_STRUT is left, right, top, bottom. The partial form adds start and end pairs, and
    // the last pair spans x from 0 to width-1. With height 40 on a 1280x1024 screen, the dock sits
    // at y 984 and partial ends with 0 and 1279.
    long strut[4] = {0, 0, 0, height};
    long partial[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth - 1};
    XChangeProperty(dpy_, dock_, XInternAtom(dpy_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(strut), 4);
    XChangeProperty(dpy_, dock_, XInternAtom(dpy_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(partial), 12);
    XMapWindow(dpy_, dock_);
    // XSync makes the window and its properties exist on the server before any manager starts.
    XSync(dpy_, False);
    return dock_ != 0;
}

Window XSession::workArea()
{
    Window w;
    // Uses the first desktop's rectangle. Without a manager, the result is all zeros.
    const std::vector<long> area = rootLongs(dpy_, DefaultRootWindow(dpy_), "_NET_WORKAREA");
    if (area.size() >= 4) {
        w.x = (int)area[0];
        w.y = (int)area[1];
        w.width = (int)area[2];
        w.height = (int)area[3];
    }
    return w;
}

std::vector<XSession::Client> XSession::clients()
{
    std::vector<Client> out;
    for (long id : rootLongs(dpy_, DefaultRootWindow(dpy_), "_NET_CLIENT_LIST")) {
        XWindowAttributes a;
        ::Window child;
        Client c;
        // Skips windows that are unmapped, and windows that vanished after listing, whose calls
        // fail quietly through ignoreError.
        if (!XGetWindowAttributes(dpy_, (::Window)id, &a) || a.map_state != IsViewable ||
            !XTranslateCoordinates(dpy_, (::Window)id, DefaultRootWindow(dpy_), 0, 0, &c.inside.x, &c.inside.y,
                                   &child))
            continue;
        c.inside.id = (unsigned long)id;
        c.inside.title = windowTitle(dpy_, (::Window)id);
        c.inside.width = a.width;
        c.inside.height = a.height;
        // With extents 1, 1, 20, 1 and the inside at (100,120) sized 640x480, the frame is at
        // (99,100) sized 642x501.
        c.frame = c.inside;
        const std::vector<long> extents = rootLongs(dpy_, (::Window)id, "_NET_FRAME_EXTENTS");
        if (extents.size() == 4) {   // left, right, top, bottom
            c.frame.x -= (int)extents[0];
            c.frame.y -= (int)extents[2];
            c.frame.width += (int)(extents[0] + extents[1]);
            c.frame.height += (int)(extents[2] + extents[3]);
        }
        out.push_back(c);
    }
    return out;
}

XSession::Client XSession::client(const std::string &title)
{
    // Returns the first exact title match in _NET_CLIENT_LIST order. A default Client has id 0.
    for (const Client &c : clients())
        if (c.inside.title == title)
            return c;
    return Client();
}

std::vector<Window> XSession::windows()
{
    std::vector<Window> out;
    ::Window root = DefaultRootWindow(dpy_), rootOut, parent, *children = nullptr;
    unsigned int count = 0;
    // Lists the root's children from bottom to top of the stacking order. Their a.x and a.y are
    // therefore already screen coordinates.
    if (!XQueryTree(dpy_, root, &rootOut, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable)
            continue;
        Window w;
        w.id = children[i];
        w.title = windowTitle(dpy_, children[i]);
        w.x = a.x;
        w.y = a.y;
        w.width = a.width;
        w.height = a.height;
        out.push_back(w);
    }
    if (children)
        XFree(children);
    return out;
}

Window XSession::window(const std::string &title)
{
    for (const Window &w : windows())
        if (w.title == title)
            return w;
    return Window();
}

void XSession::moveTo(int x, int y)
{
    // Screen -1 means the pointer's current screen. XFlush sends the event without waiting for the
    // server.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
}

void XSession::focus(const Window &w)
{
    // If the window stops being viewable, the focus reverts to PointerRoot. XSync makes sure the
    // focus has changed before the caller goes on.
    XSetInputFocus(dpy_, w.id, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

unsigned long XSession::focused()
{
    ::Window w = 0;
    int revert = 0;
    // Besides a window id, this can be None (0) or PointerRoot.
    XGetInputFocus(dpy_, &w, &revert);
    return w;
}

void XSession::click(int x, int y)
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    // XSync ensures the pointer has moved before XQueryPointer asks what lies under it.
    XSync(dpy_, False);
    // Click to focus: only when the window under the pointer lacks the focus,
    // so that a click into the focused window is the only event it gets.
    ::Window root, child = 0;
    int rx, ry, wx, wy;
    unsigned int mask;
    // With a window manager, the click itself focuses, as it does for a user.
    if (!manager_.running() &&
        XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask) && child &&
        child != focused()) {
        Window w;
        w.id = child;
        focus(w);
    }
    // Button 1 is pressed and released at the pointer's place.
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
}

void XSession::wheel(int notches)
{
    // notches 0 sends nothing. -3 sends button 5 three times.
    const unsigned int button = notches > 0 ? 4 : 5;
    for (int n = notches > 0 ? notches : -notches; n > 0; n--) {
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    }
    XFlush(dpy_);
}

void XSession::key(const std::string &keysymName, bool control)
{
    KeySym sym = XStringToKeysym(keysymName.c_str());
    KeyCode code = XKeysymToKeycode(dpy_, sym);
    // Control_L goes down before the key and comes up after it.
    KeyCode ctrl = XKeysymToKeycode(dpy_, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(dpy_, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(dpy_, ctrl, False, CurrentTime);
    XFlush(dpy_);
}

void XSession::type(const std::string &text)
{
    // Any other character is looked up as a keysym name by itself, which works for letters and
    // digits.
    for (char c : text) {
        if (c == ',')
            key("comma");
        else if (c == '.')
            key("period");
        else
            key(std::string(1, c));
    }
}

void XSession::requestClose(const Window &w)
{
    XEvent e;
    // Zeroed so that unused fields, including the rest of data.l, are 0.
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w.id;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // The WM_PROTOCOLS message with WM_DELETE_WINDOW leaves the decision to close with the
    // window's program.
    e.xclient.data.l[0] = (long)XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With propagate False and no event mask, the event goes to the client that created the
    // window.
    XSendEvent(dpy_, w.id, False, NoEventMask, &e);
    XFlush(dpy_);
}

std::string XSession::pixels(int x, int y, int width, int height)
{
    // Reading from the root captures whatever is shown on top. A rectangle that does not fit on
    // the screen makes XGetImage fail, which returns an empty string.
    XImage *image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, (unsigned)width, (unsigned)height, AllPlanes,
                              ZPixmap);
    if (!image)
        return std::string();
    // The copy includes row padding (bytes_per_line times height), so only rectangles of equal
    // size compare meaningfully. A 10x2 image at 32 bits per pixel gives 80 bytes.
    std::string out(image->data, (size_t)image->bytes_per_line * (size_t)image->height);
    XDestroyImage(image);
    return out;
}

unsigned long XSession::pixel(int x, int y)
{
    XImage *image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // Keeps the low 24 bits as 0xRRGGBB on a 24-bit visual. A failed read also returns 0, the same
    // as black.
    unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

} // namespace e2e
