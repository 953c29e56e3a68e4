// ZK40 Service: service and commissioning tool for the ZK40 laser-diode driver.
#include <cstdio>
#include <cstdlib>

#include "app/check.h"
#include "app/cmdline.h"
#include "app/startup.h"
#include "ui/ui_services.h"

#ifdef _WIN32
#include <windows.h>

// A GUI program on Windows has no standard output of its own: started from a
// command prompt, --help, --version and --check write into that prompt's
// console. Output sent to a file or a pipe stays where it goes.
static void attach_parent_console(void)
{
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)
        && freopen("CONOUT$", "w", stdout))
        freopen("CONOUT$", "w", stderr);
}
#endif

int main(int argc, char **argv)
{
    // Read before the platform starts: --help and --version need no display.
#ifdef _WIN32
    attach_parent_console();
#endif
    int code = 0;
    int mode = Cmdline_Parse(argc, argv, stdout, stderr, &code);
    if (mode == CMDLINE_EXIT)
        return code;
    if (mode == CMDLINE_CHECK) {
        if (InitUserInterface(argc, argv) < 0)
            return -1;
        return Check_Installation(stdout, stderr);
    }

    int started = StartSystem(argc, argv);
    if (started < 0)
        return -1;
    if (started > 0)   // another instance runs and has been brought forward
        return 0;
    atexit(CloseSystem);   // also on any other way out
    exit(RunSystem());
}
