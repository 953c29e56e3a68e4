// The zk40-sim program: options, the slave path on its first line, stopping on a signal.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/test_sim_port.h"

using namespace simtest;

namespace {

// With ZK40_RESOURCE_DIR=/b the program is /b/zk40-sim; with the variable unset it is ./zk40-sim,
// relative to the working directory.
std::string programPath()
{
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");  // the build directory, beside the programs
    return std::string(dir ? dir : ".") + "/zk40-sim";
}

// A running zk40-sim with its standard output and error on pipes.
struct Program {
    pid_t pid = -1;
    // Read ends of the child's output and error pipes; once the parent's write ends are closed, a
    // read reaches end of file when the child exits.
    int out = -1;
    int err = -1;

    // Runs the program with its path as argv[0] and the given arguments after it, e.g.
    // {"--address", "3"} runs <dir>/zk40-sim --address 3.
    explicit Program(const std::vector<std::string> &arguments)
    {
        int outPipe[2], errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            std::vector<char *> argv;
            std::string path = programPath();
            argv.push_back(path.data());
            // execv takes non-const char pointers, so the arguments are copied into strings whose
            // data() can be passed; the copies live until exec replaces the process.
            std::vector<std::string> copies = arguments;
            for (std::string &a : copies)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            // execv returns only when the program could not start; 127 then reaches wait() like
            // any exit, and _exit skips the atexit handlers and stdio buffers copied from the test
            // process.
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        // With these copies open, the parent itself would hold the pipes open for writing and
        // readAll would never see end of file.
        close(outPipe[1]);
        close(errPipe[1]);
        out = outPipe[0];
        err = errPipe[0];
    }
    // A child not reaped by wait(), as after an ASSERT returns early, is killed and reaped here so
    // no simulator outlives its test.
    ~Program()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out);
        close(err);
    }

    // Reads one byte per call so nothing past the newline leaves the pipe; "/dev/x\n" gives
    // "/dev/x", and a timeout, read error or end of file returns the text so far. The timeout
    // applies to each byte, not to the whole line.
    std::string readLine(int fd, int timeoutMs = 30000)
    {
        std::string line;
        char c;
        while (true) {
            pollfd in = {fd, POLLIN, 0};
            if (poll(&in, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1 || c == '\n')
                return line;
            line.push_back(c);
        }
    }

    // Blocks until end of file, so it suits runs that end by themselves: --help, --version, a
    // refused command line.
    std::string readAll(int fd)
    {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    // Marks the child reaped so the destructor sends no SIGKILL; an end by signal gives -1, so an
    // expected 0 or 2 can only be a normal exit.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool exited = false;
};

} // namespace

TEST(SimProgram, ServesOnItsLinkUntilTerminated)
{
    std::string link = testing::TempDir() + "zk40sim-program-" + std::to_string(getpid());
    Program program({"--link", link, "--address", "3", "--password", "2:ABCD", "--master", "0BADC0DE"});
    std::string slave = program.readLine(program.out);
    // The streamed message is evaluated only when the assertion fails; it then adds whatever the
    // program wrote to standard error.
    ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave << program.readAll(program.err);
    {
        RawPort port(link);
        ASSERT_TRUE(port.isOpen());
        // The password given as 2:ABCD is accepted, another one is answered with ----, and the
        // --master code is accepted too.
        EXPECT_EQ(replyText(port.transact(zk40sim::frame(3, "PWD020000ABCD"))), "OK");
        EXPECT_EQ(replyText(port.transact(zk40sim::frame(3, "PWD0200002222"))), "----");
        EXPECT_EQ(replyText(port.transact(zk40sim::frame(3, "PWD010BADC0DE"))), "OK");
        // Silence within 200 ms is expected: the frame is for address 4, and this program was
        // given 3.
        EXPECT_EQ(port.transact(zk40sim::frame(4, "IDN"), 200), "");
    }
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "link removed at exit";
}

// --frame-log writes every frame received, answered or not, one per line without its carriage
// return. SIGUSR1 acts as the adapter being pulled out: the link goes and writes on the open port
// fail, while the program runs on until SIGTERM.
TEST(SimProgram, FrameLogAndAnAdapterPulledOutBySignal)
{
    const std::string base = testing::TempDir() + "zk40sim-drop-" + std::to_string(getpid());
    const std::string link = base + ".link", log = base + ".frames";
    unlink(log.c_str());
    Program program({"--link", link, "--frame-log", log});
    ASSERT_EQ(program.readLine(program.out).rfind("/dev/", 0), 0u) << program.readAll(program.err);
    RawPort port(link);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    EXPECT_EQ(port.transact(zk40sim::frame(5, "IDN"), 200), "");   // not for it, logged all the same
    auto logged = [&] {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(logged(), (std::vector<std::string>{"IDNDB", "#05IDN63"}));

    kill(program.pid, SIGUSR1);
    // The signal is taken in the program's own time, so the link is polled each millisecond for up
    // to 30 s instead of checked once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(link.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link goes with the adapter";
    EXPECT_EQ(port.tryWrite("IDNDB\r"), EIO) << "the tool's port has failed";
    // Still two lines: the failed write never reached the program.
    EXPECT_EQ(logged().size(), 2u);
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0) << "the program went on until ended";
}

// error:1 affects the first frame alone, answered with the --error-code value; the second is
// answered as usual. SIGINT also ends the program with status 0.
TEST(SimProgram, FaultOptionTakesEffect)
{
    Program program({"--fault", "error:1", "--error-code", "5"});
    RawPort port(program.readLine(program.out));
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ERR: 5");
    EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    kill(program.pid, SIGINT);
    EXPECT_EQ(program.wait(), 0);
}

// A command the device will not take: NAK for every frame that starts with
// the text, the device keeps its value; anything else is answered.
TEST(SimProgram, RefuseOptionNaksMatchingCommands)
{
    // Each --refuse text is matched against the start of the command: TMP 1 1 38 catches TMP 1 1
    // 38.000000, and SCL 3 is refused every time it comes, not once.
    Program program({"--refuse", "TMP 1 1 38", "--refuse", "SCL 3"});
    RawPort port(program.readLine(program.out));
    ASSERT_TRUE(port.isOpen());
    const std::string nak(1, '\x15');
    for (const char *refused : {"TMP 1 1 38.000000", "SCL 3", "SCL 3"})
        EXPECT_EQ(port.transact(zk40sim::frame(0, refused)), nak) << refused;
    // The earlier 50.000 still reads back, so the refused write changed nothing; SCL 4 does not
    // start with SCL 3 and is taken.
    EXPECT_EQ(replyText(port.transact(zk40sim::frame(0, "TMP 1 1"))), "50.000");
    EXPECT_EQ(replyText(port.transact(zk40sim::frame(0, "SCL 4"))), "OK");
    EXPECT_EQ(replyText(port.transact(zk40sim::frame(0, "SCL"))), "4");
    kill(program.pid, SIGINT);
    EXPECT_EQ(program.wait(), 0);

    // A write acknowledged and answered, yet not applied.
    Program ignoring({"--ignore", "TMP 1 1 "});
    // The ignored text ends in a blank, so the query TMP 1 1 is not caught and shows the value
    // stayed 50.000.
    RawPort line(ignoring.readLine(ignoring.out));
    ASSERT_TRUE(line.isOpen());
    EXPECT_EQ(replyText(line.transact(zk40sim::frame(0, "TMP 1 1 38.000000"))), "OK");
    EXPECT_EQ(replyText(line.transact(zk40sim::frame(0, "TMP 1 1"))), "50.000");
    EXPECT_EQ(replyText(line.transact(zk40sim::frame(0, "TMP 1 0 12.000000"))), "ERR: 2") << "others as usual";
    kill(ignoring.pid, SIGINT);
    EXPECT_EQ(ignoring.wait(), 0);
}

// The error word is shown in two digits, 4 as 04; --silent-after-frames 2 answers two frames, and
// the third gets nothing.
TEST(SimProgram, ChosenWordsLogCountAndFallingSilent)
{
    {
        Program program({"--status", "25", "--error-word", "4"});
        RawPort port(program.readLine(program.out));
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(replyText(port.transact("STAE8\r")), "25");
        EXPECT_EQ(replyText(port.transact(zk40sim::frame(0, "ERR"))), "04");
        kill(program.pid, SIGTERM);
        EXPECT_EQ(program.wait(), 0);
    }
    Program program({"--log-count", "3", "--silent-after-frames", "2"});
    RawPort port(program.readLine(program.out));
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(replyText(port.transact(zk40sim::frame(0, "LOG"))), "3");
    EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    EXPECT_EQ(port.transact("IDNDB\r", 300), "");   // the third frame: nothing at all
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

// Each SIGUSR2 switches answering: off after the first, on after the second, with the line and the
// process kept throughout.
TEST(SimProgram, FallsSilentAndWakesBySignal)
{
    Program program({});
    RawPort port(program.readLine(program.out));
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(replyText(port.transact("IDNDB\r")), "ZK40 Laser Diode Driver");
    kill(program.pid, SIGUSR2);
    // Signals are taken in their own time: ask until the silence shows. An
    // answer comes in milliseconds, so the tries are bounded by time, not count.
    bool silent = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!silent && std::chrono::steady_clock::now() < limit)
        silent = port.transact("IDNDB\r", 100).empty();
    EXPECT_TRUE(silent) << "silent after the first SIGUSR2";
    kill(program.pid, SIGUSR2);
    // Until the signal is taken the device stays silent: only the first
    // answer it gives is checked.
    std::string raw;
    for (int i = 0; i < 50 && raw.empty(); i++)
        raw = port.transact("IDNDB\r", 300);
    EXPECT_EQ(replyText(raw), "ZK40 Laser Diode Driver") << "awake after the second";
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0) << "the line and the program stayed";
}

// The fault ack-byte puts another byte where ACK belongs and sends nothing after it; error-cut-off
// sends the error frame less its last byte.
TEST(SimProgram, SeparateDelaysAnotherAcknowledgementAndACutOffError)
{
    {
        // The :1 limits each fault to the first frame, so the second frame below gets ACK at once
        // and its reply 500 ms later.
        Program program({"--ack-delay", "0", "--reply-delay", "500", "--fault", "ack-byte:1", "--error-code", "65"});
        RawPort port(program.readLine(program.out));
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.transact("IDNDB\r"), "A") << "the byte in place of ACK, and nothing after it";
        const auto start = std::chrono::steady_clock::now();
        // send and readUntil are used instead of transact so the time covers the whole exchange;
        // the stop needs more than one byte ending in a carriage return, so the ACK alone does not
        // end the read.
        port.send("IDNDB\r");
        const std::string got =
            port.readUntil([](const std::string &g) { return g.size() > 1 && g.back() == '\r'; });
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got, ACK + zk40sim::frame(0, "ZK40 Laser Diode Driver")) << "the acknowledgement, then the reply";
        EXPECT_GE(took, 450) << "the reply after its own delay";
        kill(program.pid, SIGTERM);
        EXPECT_EQ(program.wait(), 0);
    }
    {
        Program program({"--fault", "error-cut-off:1", "--error-code", "2"});
        RawPort port(program.readLine(program.out));
        ASSERT_TRUE(port.isOpen());
        std::string cut = zk40sim::frame(0, "ERR: 2");
        // The frame ends in a carriage return, as the reply compared above shows; dropping it
        // gives the error frame cut short by one byte.
        cut.pop_back();
        EXPECT_EQ(port.transact("IDNDB\r"), std::string(1, ACK) + cut);
        kill(program.pid, SIGTERM);
        EXPECT_EQ(program.wait(), 0);
    }
}

// Usage goes to standard output with every option, fault kind and signal named, and exit status 0;
// every bad command line exits 2 with zk40-sim in its message.
TEST(SimProgram, HelpListsEveryOptionAndBadOptionsExitWithTwo)
{
    Program help({"--help"});
    std::string text = help.readAll(help.out);
    EXPECT_EQ(help.wait(), 0);
    for (const char *option : {"--link", "--frame-log", "SIGUSR1", "SIGUSR2", "--address", "--no-unaddressed", "--pacing", "--no-pacing", "--baud",
                               "--latency", "--fault", "--password", "--master", "--status", "--error-word",
                               "--log-count", "--silent-after-frames", "--silent-after-ms", "--help", "--ack-delay",
                               "--reply-delay", "ack-byte", "error-cut-off", "--refuse", "--ignore",
                               "--latency-timer", "--version"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_EQ(text.rfind("Usage: zk40-sim [options]\n", 0), 0u) << text;
    EXPECT_EQ(help.readAll(help.err), "");

    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--address", "256"}, {"--address"}, {"--baud", "fast"}, {"--fault", "melt"},
        {"--fault", "nak:0"}, {"--password", "5:1234"}, {"--password", "2:XYZ"}, {"--master", "123456789"},
        {"--status", "100"}, {"--silent-after-frames", "0"}, {"--log-count", "-1"},
        {"--ack-delay", "-1"}, {"--reply-delay", "x"}, {"--refuse", ""}, {"--refuse"}, {"--ignore", ""},
        {"--latency-timer", "-1"}, {"--latency-timer", "16ms"},
    };
    for (const auto &arguments : bad) {
        Program program(arguments);
        // The error stream is drained before waiting, so a message longer than the pipe holds
        // cannot keep the program from exiting.
        std::string message = program.readAll(program.err);
        EXPECT_EQ(program.wait(), 2) << arguments[0];
        EXPECT_NE(message.find("zk40-sim"), std::string::npos) << arguments[0];
    }
}

TEST(SimProgram, VersionAndTheWordsOfABadCommandLine)
{
    Program version({"--pacing", "--version"});
    EXPECT_EQ(version.readAll(version.out), "zk40-sim 1.13\n");
    EXPECT_EQ(version.readAll(version.err), "");
    EXPECT_EQ(version.wait(), 0);

    // The first argument at fault is named as it was written; options are
    // taken in their order, so a bad value before --help ends the run.
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--bogus"}, "zk40-sim: unknown option --bogus (see --help)\n"},
        {{"--pacing", "--bogus=1"}, "zk40-sim: unknown option --bogus=1 (see --help)\n"},
        {{"-x"}, "zk40-sim: unknown option -x (see --help)\n"},
        {{"stray"}, "zk40-sim: unknown option stray (see --help)\n"},
        {{"st\xE4y"}, "zk40-sim: unknown option st\xE4y (see --help)\n"},
        {{"--pacing=1"}, "zk40-sim: unknown option --pacing=1 (see --help)\n"},
        {{"--address"}, "zk40-sim: --address needs a value\n"},
        {{"--link", "/tmp/x", "--baud"}, "zk40-sim: --baud needs a value\n"},
        {{"--address", "256"}, "zk40-sim: bad value for --address: 256\n"},
        {{"--address=256"}, "zk40-sim: bad value for --address: 256\n"},
        {{"--log-count", "-1"}, "zk40-sim: bad value for --log-count: -1\n"},
        {{"--address", "300", "--help"}, "zk40-sim: bad value for --address: 300\n"},
        {{"--fault", "nak", "--fault", "melt"}, "zk40-sim: bad value for --fault: melt\n"},
    };
    for (const auto &c : cases) {
        Program program(c.arguments);
        EXPECT_EQ(program.readAll(program.err), c.message) << c.arguments[0];
        EXPECT_EQ(program.readAll(program.out), "") << c.arguments[0];
        EXPECT_EQ(program.wait(), 2) << c.arguments[0];
    }
}
