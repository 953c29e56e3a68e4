// The program as a technician starts it: its command line, and its files found
// in the installed layout (bin/ and share/zk40-service/) from any working
// directory, or one clear line when they are not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test's own environment, which is copied into the environment of each program run.
extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string &path)
{
    // The file is opened in binary so that output is compared byte for byte, line ends included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Outcome {
    // The code also stays -1000 when the program could not be started, and -2000 marks an end by a
    // signal.
    int code = -1000;   // exit status; -1000 when it had to be killed
    std::string out, err;
};

// A scratch folder of its own with a home, and the built program.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh folder from mkdtemp with its own home inside, so whatever the
        // program writes under HOME stays there and is removed in TearDown.
        char tmpl[] = "/tmp/zk40-install-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/home");
        std::error_code ec;
        // The build folder is the test program's own folder or its parent, whichever holds
        // zk40-service, located through /proc/self/exe; the test stops if neither holds it.
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        for (fs::path dir : {exe.parent_path(), exe.parent_path().parent_path()})
            if (fs::exists(dir / "zk40-service")) {
                buildDir = dir.string();
                break;
            }
        ASSERT_FALSE(buildDir.empty()) << "zk40-service not built";
    }
    void TearDown() override
    {
        std::error_code ec;
        // With the error_code overload, a folder that cannot be removed does not throw out of
        // TearDown.
        fs::remove_all(root, ec);
    }

    // Runs program with args in cwd; env entries "NAME=value" are set, "NAME"
    // alone is removed, the rest of the test's environment is kept.
    Outcome run(const std::string &program, const std::vector<std::string> &args,
            const std::vector<std::string> &env, const std::string &cwd, double seconds = 60)
    {
        // Entries are keyed by name, so a later entry replaces an earlier one. HOME always points
        // into the scratch folder and XDG_CONFIG_HOME is dropped before the caller's list applies;
        // for example, {"QT_QPA_PLATFORM=xcb", "DISPLAY"} sets the first and removes the second.
        std::map<std::string, std::string> vars;
        for (char **e = environ; *e; e++) {
            std::string entry = *e;
            vars[entry.substr(0, entry.find('='))] = entry;
        }
        vars["HOME"] = "HOME=" + root + "/home";
        vars.erase("XDG_CONFIG_HOME");
        for (const std::string &x : env) {
            if (x.find('=') == std::string::npos)
                vars.erase(x);
            else
                vars[x.substr(0, x.find('='))] = x;
        }
        // The strings live in envs and all for the whole call, so the char pointers in envp and
        // argv stay valid until posix_spawn has used them; argv[0] is the program path.
        std::vector<std::string> envs;
        for (auto &[name, entry] : vars)
            envs.push_back(entry);
        std::vector<char *> envp, argv;
        for (std::string &s : envs)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string &s : all)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        // Output goes to files rather than pipes, so a program that writes a lot never waits for a
        // reader while this loop only polls waitpid.
        const std::string outPath = root + "/out.txt", errPath = root + "/err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The change of folder happens in the child only, through a non-standard extension, so the
        // program starts in cwd while the test stays where it is.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = -1;
        Outcome result;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        // The loop polls every 20 ms. Past the limit the program is killed and reaped, and status
        // -1 keeps the code at -1000.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // An exit(-1) arrives as 255, its low eight bits, which is what
        // MissingOrBrokenFilesEndWithOneLine expects.
        if (status != -1)
            result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
        result.out = readAll(outPath);
        result.err = readAll(errPath);
        return result;
    }

    // The program with its files in an installed layout under root/prefix.
    std::string install(bool withFiles)
    {
        const std::string bin = root + "/prefix/bin", share = root + "/prefix/share/zk40-service";
        fs::create_directories(bin);
        fs::create_directories(share);
        std::error_code ec;
        // A hard link saves copying the program; when linking fails, for instance across file
        // systems, the file is copied instead.
        fs::create_hard_link(buildDir + "/zk40-service", bin + "/zk40-service", ec);
        if (ec)
            fs::copy_file(buildDir + "/zk40-service", bin + "/zk40-service");
        // Without the files, only bin/zk40-service and an empty share folder exist.
        if (withFiles)
            for (const char *name : {"ZK40 Service.uir", "Deutsch.lwl", "English.lwl"})
                fs::copy_file(buildDir + "/" + name, share + "/" + name);
        return bin + "/zk40-service";
    }

    std::string root, buildDir;
};

// Lines of the program's own (Qt may add notes of its own, such as a missing
// XDG_RUNTIME_DIR).
int ownLines(const std::string &text)
{
    // Counts the lines that begin with "zk40-service:"; rfind from position 0 works as a prefix
    // test.
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.rfind("zk40-service:", 0) == 0;
    return n;
}

// No display is needed for help and version: the platform named cannot start.
const std::vector<std::string> kNoDisplay = {"QT_QPA_PLATFORM=xcb", "DISPLAY", "WAYLAND_DISPLAY"};

TEST_F(ProgramTest, CommandLineConventions)
{
    const std::string program = buildDir + "/zk40-service";
    // An empty out or err means that stream must be empty; otherwise the text must appear
    // somewhere in it. The two --frobnicate rows check the message and the usage on stderr
    // separately.
    struct {
        std::vector<std::string> args;
        int code;
        std::string out, err;   // text that must appear ("" = nothing at all)
    } cases[] = {
        {{"--version"}, 0, "zk40-service 1.13\n", ""},
        {{"-v"}, 0, "zk40-service 1.13\n", ""},
        {{"--help"}, 0, "Usage: zk40-service", ""},
        {{"-style", "Fusion", "--help"}, 0, "--version", ""},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"--frobnicate"}, 2, "", "Usage: zk40-service"},
        {{"stray"}, 2, "", "unexpected argument 'stray'"},
        {{"-platform"}, 2, "", "value is missing after '-platform'"},
        {{"-reverse=1"}, 2, "", "unknown option '-reverse=1'"},
        {{"--platform=offscreen"}, 2, "", "unknown option '--platform=offscreen'"},   // Qt takes no '=' 
        {{"-style=Fusion", "--version"}, 0, "zk40-service 1.13\n", ""},
        {{"--platform", "offscreen", "--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"-title", "-x", "-reverse", "stray"}, 2, "", "unexpected argument 'stray'"},
        {{"--check=1"}, 2, "", "unknown option '--check=1'"},
        {{"--"}, 2, "", "unknown option '--'"},
        {{"-help"}, 2, "", "unknown option '-help'"},
        {{"--v"}, 2, "", "unknown option '--v'"},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        // Each run starts in the scratch folder with the display variables removed and the xcb
        // platform named.
        Outcome r = run(program, c.args, kNoDisplay, root);
        EXPECT_EQ(r.code, c.code);
        if (c.out.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The table only searches for the text, so this line checks that --version prints exactly one
    // line and nothing more.
    EXPECT_EQ(run(program, {"--version"}, kNoDisplay, root).out, "zk40-service 1.13\n");
}

TEST_F(ProgramTest, QtOptionsReachThePlatform)
{
    // Only the command line names a platform that can start here.
    const std::string program = buildDir + "/zk40-service";
    // xcb with no display cannot start, so --check succeeds only when the command line's -platform
    // or --platform offscreen reaches Qt, here mixed with -style=Fusion and -reverse.
    for (std::vector<std::string> args : {std::vector<std::string>{"-platform", "offscreen", "--check"},
                                          {"--platform", "offscreen", "-style=Fusion", "-reverse", "--check"}}) {
        SCOPED_TRACE(args[0] + args[2]);
        Outcome r = run(program, args, {"QT_QPA_PLATFORM=xcb", "DISPLAY", "WAYLAND_DISPLAY"}, root);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("languages: Deutsch English\n"), std::string::npos) << r.out;
    }
}

TEST_F(ProgramTest, InstalledLayoutFoundFromAnyWorkingDirectory)
{
    const std::string program = install(true);
    const std::string share = root + "/prefix/share/zk40-service";
    const std::string elsewhere = root + "/elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/Aardvark.lwl") << "not a language file";
    // ZK40_RESOURCE_DIR is removed and the program starts in a folder holding a stray
    // Aardvark.lwl. The files must therefore come from share/zk40-service beside bin/, and the
    // stray file must not appear among the languages.
    Outcome r = run(program, {"--check"}, {"QT_QPA_PLATFORM=offscreen", "ZK40_RESOURCE_DIR"}, elsewhere);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("resource file: " + share + "/ZK40 Service.uir\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("panels: MAINPANEL GRAPHPANEL TRANSPANEL ABOUTPANEL LOGPANEL PWDPANEL\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("languages: Deutsch English\n"), std::string::npos) << r.out;

    // ZK40_RESOURCE_DIR comes first when it holds the file.
    const std::string own = root + "/own";
    fs::create_directories(own);
    // The copy's name differs in case, "zk40 service.UIR", and is still found. Only English.lwl
    // lies beside it and only English is listed, so languages come from the folder that supplied
    // the resource file.
    fs::copy_file(share + "/ZK40 Service.uir", own + "/zk40 service.UIR");
    fs::copy_file(share + "/English.lwl", own + "/English.lwl");
    r = run(program, {"--check"}, {"QT_QPA_PLATFORM=offscreen", "ZK40_RESOURCE_DIR=" + own}, elsewhere);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("resource file: " + own + "/zk40 service.UIR\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("languages: English\n"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, MissingOrBrokenFilesEndWithOneLine)
{
    const std::string program = install(false);
    const std::string bin = root + "/prefix/bin", share = root + "/prefix/share/zk40-service";
    // ZK40_RESOURCE_DIR names a folder that does not exist, and ZK40_INSTANCE_NAME gets a name
    // built from this test process's id.
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "ZK40_RESOURCE_DIR=" + root + "/none",
                                          "ZK40_INSTANCE_NAME=zk40-install-" + std::to_string(getpid())};

    // No folder holds the resource file: one line that names every folder looked in.
    Outcome r = run(program, {}, env, root);
    // The exit code must be 255 and stderr must hold exactly one line of the program's own, naming
    // all three folders searched: the missing one, bin and share.
    EXPECT_EQ(r.code, 255) << "exit code -1";
    EXPECT_EQ(ownLines(r.err), 1) << r.err;
    for (const std::string &dir : {root + "/none", bin, share})
        EXPECT_NE(r.err.find(dir), std::string::npos) << r.err;

    // A resource file that is none: one line that names it.
    std::ofstream(share + "/ZK40 Service.uir") << "{ not json";
    // The resource file now exists but is not JSON, and the single line must name it.
    r = run(program, {}, env, root);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(ownLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(share + "/ZK40 Service.uir"), std::string::npos) << r.err;

    // The resource file without language files, and a language file that is
    // none: the check says which and fails.
    fs::copy_file(buildDir + "/ZK40 Service.uir", share + "/ZK40 Service.uir",
                  fs::copy_options::overwrite_existing);
    // With an unusable Klingon.lwl as the only language file, --check must exit 1, say the file
    // cannot be read, and report no language file in share, so an unreadable file counts as none.
    std::ofstream(share + "/Klingon.lwl") << "[nothing]\n";
    r = run(program, {"--check"}, env, root);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(share + "/Klingon.lwl cannot be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no language file (*.lwl) in " + share), std::string::npos) << r.err;
}

} // namespace
