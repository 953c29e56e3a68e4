// zk40-ctl: save, load and verify parameter sets, export the event log and
// send commands to a ZK40 driver from the command line, without a display.
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "base/globals.h"
#include "base/texts.h"
#include "ctl/ctl.h"
#include "ctl/session.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt sets the C library's locale from the environment; numbers on the wire
    // and in files keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");

    CtlArgs args;
    CtlUsageError error;
    const int parsed = Ctl_ParseArgs(argc, argv, std::getenv("ZK40_LOGIN"), &args, &error);
    if (parsed && args.help) {
        std::fputs(Ctl_HelpText(), stdout);
        return CTL_EXIT_DONE;
    }
    if (parsed && args.version) {
        std::printf("zk40-ctl %s\n", ZK40_VERSION);
        return CTL_EXIT_DONE;
    }
    if (!Ctl_LoadTexts(QCoreApplication::applicationDirPath().toLocal8Bit().constData())) {
        std::fputs("zk40-ctl: no language file (Deutsch.lwl, English.lwl) found\n", stderr);
        return CTL_EXIT_FILE;
    }
    if (!parsed) {
        std::fprintf(stderr, "zk40-ctl: %s %s\n%s", Translate_Text(error.text), error.argument.c_str(),
                     "zk40-ctl --help: usage\n");
        return CTL_EXIT_USAGE;
    }
    if (args.command == "session")
        return Ctl_RunSession(args, stdin, stdout, stderr);
    return Ctl_Run(args, stdout, stderr);
}
