#include "app/cmdline.h"

#include <cstring>

#include "base/globals.h"

#define EXIT_USAGE 2

static const char USAGE[] =
    "Usage: zk40-service [OPTION] [QT-OPTION...]\n"
    "Service and commissioning tool for the ZK40 laser-diode driver.\n"
    "\n"
    "  --help, -h     show this text and end\n"
    "  --version, -v  show the version and end\n"
    "  --check        load the panels and the language files, list the serial\n"
    "                 ports, say where the files were found, and end\n"
    "                 (exit code 0 when everything could be loaded)\n"
    "\n"
    "Qt's own options are passed on, for example -platform NAME, -display DISPLAY,\n"
    "-style NAME, -geometry WxH+X+Y, -reverse.\n"
    "\n"
    "Environment: ZK40_RESOURCE_DIR (folder of the resource and language files),\n"
    "ZK40_COMn (device path of port number n), ZK40_MASTER_CODE.\n"
    "See zk40-service(1).\n";

// Options that Qt's application object takes, with one dash or two: whether a
// value follows (VALUE: as the next argument; VALUE_OR_EQUALS: also "-style=x").
enum { FLAG = 0, VALUE = 1, VALUE_OR_EQUALS = 2 };
static const struct {
    const char *name;
    int value;
} QT_OPTIONS[] = {
    {"platform", VALUE}, {"platformpluginpath", VALUE}, {"platformtheme", VALUE}, {"plugin", VALUE},
    {"qwindowgeometry", VALUE}, {"qwindowicon", VALUE}, {"qwindowtitle", VALUE}, {"session", VALUE},
    {"display", VALUE}, {"geometry", VALUE}, {"title", VALUE}, {"icon", VALUE}, {"name", VALUE},
    {"visual", VALUE}, {"ncols", VALUE}, {"cmap", VALUE}, {"im", VALUE}, {"inputstyle", VALUE},
    {"font", VALUE}, {"fn", VALUE},
    {"style", VALUE_OR_EQUALS}, {"stylesheet", VALUE_OR_EQUALS}, {"qmljsdebugger", VALUE_OR_EQUALS},
    {"reverse", FLAG}, {"widgetcount", FLAG}, {"nograb", FLAG}, {"dograb", FLAG}, {"sync", FLAG},
    {"testability", FLAG},
};

// 1 and *takesNext (a value follows as the next argument) for one of Qt's options.
static int qt_option(const char *arg, int *takesNext)
{
    const char *name = arg + (arg[1] == '-' ? 2 : 1);
    size_t len = strcspn(name, "=");
    for (const auto &option : QT_OPTIONS) {
        if (strlen(option.name) != len || strncmp(option.name, name, len) != 0)
            continue;
        *takesNext = option.value != FLAG && name[len] != '=';
        return name[len] != '=' || option.value == VALUE_OR_EQUALS;
    }
    return 0;
}

static int wrong_argument(FILE *err, const char *what, const char *arg, int *exitCode)
{
    fprintf(err, "zk40-service: %s '%s'\n\n%s", what, arg, USAGE);
    *exitCode = EXIT_USAGE;
    return CMDLINE_EXIT;
}

int Cmdline_Parse(int argc, char **argv, FILE *out, FILE *err, int *exitCode)
{
    int mode = CMDLINE_RUN;
    *exitCode = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            fputs(USAGE, out);
            return CMDLINE_EXIT;
        }
        if (!strcmp(arg, "--version") || !strcmp(arg, "-v")) {
            fprintf(out, "zk40-service %s\n", ZK40_VERSION);
            return CMDLINE_EXIT;
        }
        if (!strcmp(arg, "--check")) {
            mode = CMDLINE_CHECK;
            continue;
        }
        int takesNext = 0;
        if (arg[0] != '-' || arg[1] == '\0')
            return wrong_argument(err, "unexpected argument", arg, exitCode);
        if (!qt_option(arg, &takesNext))
            return wrong_argument(err, "unknown option", arg, exitCode);
        if (takesNext && ++i >= argc)
            return wrong_argument(err, "a value is missing after", arg, exitCode);
    }
    return mode;
}
