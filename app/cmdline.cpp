#include "app/cmdline.h"

#include <QCommandLineParser>
#include <QStringList>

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

// Options that Qt's application object takes, with one dash or two, and
// whether a value follows (VALUE_OR_EQUALS: also "-style=x"). Qt tells its own
// options only once the platform has started, and these are read before it,
// so they are listed here; the parser takes them apart.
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

// The name of an option as written ("-style=x", "--style": "style").
static QString option_name(const QString &arg)
{
    return arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
}

static int qt_option_value(const QString &name)
{
    for (const auto &option : QT_OPTIONS)
        if (name == QLatin1String(option.name))
            return option.value;
    return -1;
}

static int wrong_argument(FILE *err, const char *what, const QString &arg, int *exitCode)
{
    fprintf(err, "zk40-service: %s '%s'\n\n%s", what, arg.toLatin1().constData(), USAGE);
    *exitCode = EXIT_USAGE;
    return CMDLINE_EXIT;
}

// After a failed parse: an option that neither the program nor Qt knows, a
// flag given a value, or a value missing at the end.
static int parse_failure(const QCommandLineParser &parser, const QStringList &args, FILE *err, int *exitCode)
{
    const QStringList unknown = parser.unknownOptionNames();
    for (const QString &arg : args.mid(1))
        if (arg.startsWith(QLatin1Char('-')) && !unknown.isEmpty() && option_name(arg) == unknown.first())
            return wrong_argument(err, "unknown option", arg, exitCode);
    const QString &last = args.last();
    if (!last.contains(QLatin1Char('=')) && qt_option_value(option_name(last)) > FLAG)
        return wrong_argument(err, "a value is missing after", last, exitCode);
    for (const QString &arg : args.mid(1))
        if (arg.startsWith(QLatin1Char('-')) && arg.contains(QLatin1Char('=')))
            return wrong_argument(err, "unknown option", arg, exitCode);
    return wrong_argument(err, "unknown option", last, exitCode);
}

int Cmdline_Parse(int argc, char **argv, FILE *out, FILE *err, int *exitCode)
{
    *exitCode = 0;
    QStringList args;
    for (int i = 0; i < argc; i++)
        args << QString::fromLatin1(argv[i]);
    for (const QString &arg : args.mid(1))
        if (arg == QLatin1String("--"))
            return wrong_argument(err, "unknown option", arg, exitCode);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption check(QStringLiteral("check"));
    parser.addOptions({help, version, check});
    for (const auto &option : QT_OPTIONS)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString(),
                                            option.value == FLAG ? QString() : QStringLiteral("value")));
    if (!parser.parse(args))
        return parse_failure(parser, args, err, exitCode);
    // Qt takes "name=value" only for some of its options.
    for (const QString &arg : args.mid(1))
        if (arg.startsWith(QLatin1Char('-')) && arg.contains(QLatin1Char('=')) &&
            qt_option_value(option_name(arg)) == VALUE)
            return wrong_argument(err, "unknown option", arg, exitCode);

    // The program's own options only as the usage writes them: the parser
    // takes one dash or two for every name.
    for (const QString &arg : args.mid(1)) {
        const QString name = option_name(arg);
        const bool twoDashes = arg.startsWith(QLatin1String("--"));
        if (arg.startsWith(QLatin1Char('-')) &&
            (twoDashes ? name == QLatin1String("h") || name == QLatin1String("v")
                       : name == QLatin1String("help") || name == QLatin1String("version") ||
                             name == QLatin1String("check")))
            return wrong_argument(err, "unknown option", arg, exitCode);
    }

    if (parser.isSet(help)) {
        fputs(USAGE, out);
        return CMDLINE_EXIT;
    }
    if (parser.isSet(version)) {
        fprintf(out, "zk40-service %s\n", ZK40_VERSION);
        return CMDLINE_EXIT;
    }
    if (!parser.positionalArguments().isEmpty())
        return wrong_argument(err, "unexpected argument", parser.positionalArguments().first(), exitCode);
    return parser.isSet(check) ? CMDLINE_CHECK : CMDLINE_RUN;
}
