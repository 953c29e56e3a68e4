// The command line of zk40-ctl: options anywhere, "--name value" or
// "--name=value", each at most once; "--" ends the options.
#include "ctl/ctl.h"

#include <QCommandLineParser>
#include <QStringList>

#include <string>
#include <vector>

#include "files/hex.h"

static const char *const COMMANDS[] = {"info", "save", "load", "diff", "log", "send", "session"};

// Options that take a value, and the flags.
enum { OPT_PORT, OPT_ADDRESS, OPT_LOGIN, OPT_VERIFY, OPT_JSON, OPT_STATS, OPT_HELP, OPT_VERSION, OPT_COUNT };

struct Option {
    const char *name;
    int takesValue;
};

// The entries follow the enum order, because callers index this table with OPT_* values and
// take_option switches on them.
static const Option OPTIONS[OPT_COUNT] = {
    {"port", 1}, {"address", 1}, {"login", 1},   {"verify", 0},
    {"json", 0}, {"stats", 0},   {"help", 0},    {"version", 0},
};

// Always returns 0, so a caller can return fail(...) as its own failure result.
static int fail(CtlUsageError *error, int text, const std::string &argument)
{
    error->text = text;
    error->argument = argument;
    return 0;
}

// "LEVEL:HEXPASSWORD": a level 1 to 4 and 1 to 8 hexadecimal digits, as the
// login dialog takes a password ("2:2222" is "2:00002222").
static int parse_login(const std::string &text, int *level, unsigned int *password)
{
    // Accepts 3 to 10 characters: the level digit, the colon, then one to eight hexadecimal
    // digits, which fit in 32 bits. Any other character, or a level outside 1 to 4, rejects the
    // whole text and leaves level and password untouched.
    if (text.size() < 3 || text.size() > 10 || text[0] < '1' || text[0] > '4' || text[1] != ':')
        return 0;
    unsigned int value = 0;
    for (size_t i = 2; i < text.size(); i++) {
        int d = hex_digit(text[i]);
        if (d < 0)
            return 0;
        // Each digit shifts the value one nibble left, so "2:1A" becomes 0x1A (26) and "2:2222"
        // becomes 0x2222.
        value = value << 4 | unsigned(d);
    }
    *level = text[0] - '0';
    *password = value;
    return 1;
}

// A decimal bus address 0 to 255, or -1 (search).
static int parse_address(const std::string &text, int *address)
{
    // A leading minus is skipped before counting digits, and at most three digits may follow. "-1"
    // passes, "-5" and "256" fail the range check below, and "-0" becomes 0. An empty text fails
    // here because i equals the size.
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 3)
        return 0;
    int value = 0;
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        value = -value;
    if (value < -1 || value > 255)
        return 0;
    *address = value;
    return 1;
}

static int known_command(const std::string &word)
{
    for (const char *c : COMMANDS)
        if (word == c)
            return 1;
    return 0;
}

// One option with its value (empty for a flag).
static int take_option(int option, const std::string &value, CtlArgs *args, CtlUsageError *error)
{
    // The option as the user would write it, used only in messages.
    const std::string name = std::string("--") + OPTIONS[option].name;
    switch (option) {
    case OPT_PORT:
        if (value.empty())
            return fail(error, CTL_TEXT_INVALID, name + "=");
        args->port = value;
        return 1;
    case OPT_ADDRESS:
        return parse_address(value, &args->address) ? 1 : fail(error, CTL_TEXT_INVALID, name + "=" + value);
    case OPT_LOGIN:
        // The password is not repeated in the message.
        if (!parse_login(value, &args->level, &args->password))
            return fail(error, CTL_TEXT_LOGIN_FORM, name);
        args->login = 1;
        return 1;
    case OPT_VERIFY: args->verify = 1; return 1;
    case OPT_JSON: args->json = 1; return 1;
    case OPT_STATS: args->stats = 1; return 1;
    case OPT_HELP: args->help = 1; return 1;
    // Reached for OPT_VERSION, the only index after OPT_HELP below OPT_COUNT.
    default: args->version = 1; return 1;
    }
}

// Returns -1 for any name not in OPTIONS. Matching is exact, with no abbreviations.
static int find_option(const QString &name)
{
    for (int i = 0; i < OPT_COUNT; i++)
        if (name == QLatin1String(OPTIONS[i].name))
            return i;
    return -1;
}

// The parser's options are words with two dashes. A word with one ("-h"
// aside) is a command or an operand here, such as "send -5": it is handed to
// the parser as a stand-in that starts with no dash and put back afterwards.
// Words go through the parser as Latin-1, which maps each byte to one
// character and back: paths and device texts keep their bytes.
static const QChar STAND_IN = QChar(0xFDD0);

static std::string put_back(const QString &word, const std::vector<std::string> &words)
{
    if (word.startsWith(STAND_IN))
        return words[size_t(word.mid(1).toInt())];
    return word.toLatin1().toStdString();
}

// After a failed parse: the first argument at fault, as it was written.
static int parse_failure(const std::vector<std::string> &words, CtlUsageError *error)
{
    // Rescans the original words, since the parser does not say which one it refused. Only words
    // starting with "--" before a lone "--" are examined.
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &word = words[i];
        if (word == "--")
            break;
        if (word.rfind("--", 0) != 0)
            continue;
        const size_t eq = word.find('=');
        const int option = find_option(QString::fromLatin1(word.substr(2, eq - 2)));
        if (option < 0)
            return fail(error, CTL_TEXT_UNKNOWN, word.substr(0, eq));
        if (!OPTIONS[option].takesValue && eq != std::string::npos)
            return fail(error, CTL_TEXT_INVALID, word);
        // A valued option written without "=" consumes the next word as its value. When it is the
        // last word, as in "... --port", it is reported as missing.
        if (OPTIONS[option].takesValue && eq == std::string::npos && ++i == words.size())
            return fail(error, CTL_TEXT_MISSING, word);
    }
    // If no option is at fault, the last word is blamed, and an empty text when there were no
    // words.
    return fail(error, CTL_TEXT_UNKNOWN, words.empty() ? std::string() : words.back());
}

int Ctl_ParseArgs(int argc, const char *const *argv, const char *loginVariable, CtlArgs *args,
                  CtlUsageError *error)
{
    *args = CtlArgs();
    std::vector<std::string> words(argv + 1, argv + argc);
    // The parser treats its first argument as the program name, so one is put in front.
    QStringList arguments = {QStringLiteral("zk40-ctl")};
    bool optionsEnd = false;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &word = words[i];
        // The "--" itself is passed through unchanged, and so is every word after it.
        optionsEnd = optionsEnd || word == "--";
        // "send -5" with "-5" at index 1 hands the parser U+FDD0 followed by "1". Words with two
        // dashes, and those after "--", stay as they are.
        if (!optionsEnd && word[0] == '-' && word[1] != '-')
            arguments << STAND_IN + QString::number(i);
        else
            arguments << QString::fromLatin1(word.c_str());
    }

    QCommandLineParser parser;
    for (const Option &option : OPTIONS)
        parser.addOption(option.takesValue ? QCommandLineOption(option.name, QString(), QStringLiteral("value"))
                                           : QCommandLineOption(option.name));
    // Unknown options, a missing value, or a value given to a flag end up here.
    if (!parser.parse(arguments))
        return parse_failure(words, error);

    // In the order given, each option at most once.
    int seen[OPT_COUNT] = {};
    // optionNames lists a repeated option once for each time it was given, so the seen count
    // catches the second occurrence. find_option cannot return -1 here, since the parser only
    // knows the registered names.
    for (const QString &name : parser.optionNames()) {
        const int option = find_option(name);
        if (seen[option]++)
            return fail(error, CTL_TEXT_TWICE, std::string("--") + OPTIONS[option].name);
        // Only the first value is taken; any second value was already refused as a repeat.
        const std::string value = OPTIONS[option].takesValue ? put_back(parser.values(name).first(), words) : std::string();
        if (!take_option(option, value, args, error))
            return 0;
    }
    int positional = 0;
    for (const QString &word : parser.positionalArguments()) {
        const std::string arg = put_back(word, words);
        if (word.startsWith(STAND_IN) && arg == "-h") {
            if (seen[OPT_HELP]++)
                return fail(error, CTL_TEXT_TWICE, "--help");
            args->help = 1;
            continue;
        }
        // The first positional word must be a known command. A second word is its operand, except
        // for info and session, which take none. Any further word is rejected.
        if (positional == 0) {
            if (!known_command(arg))
                return fail(error, CTL_TEXT_UNKNOWN, arg);
            args->command = arg;
        } else if (positional == 1 && args->command != "info" && args->command != "session") {
            args->operand = arg;
        } else {
            return fail(error, CTL_TEXT_UNKNOWN, arg);
        }
        positional++;
    }
    // Help and version skip the checks below, so even a missing command is accepted with them.
    if (args->help || args->version)
        return 1;
    // ZK40_LOGIN is read only when --login was not given. A malformed value is reported by the
    // variable's name, without the password.
    if (!seen[OPT_LOGIN] && loginVariable && *loginVariable) {
        if (!parse_login(loginVariable, &args->level, &args->password))
            return fail(error, CTL_TEXT_LOGIN_FORM, "ZK40_LOGIN");
        args->login = 1;
    }
    if (args->command.empty())
        return fail(error, CTL_TEXT_MISSING, "COMMAND");
    // The missing operand is named TEXT for send and FILE for save, load, diff and log.
    if (args->command != "info" && args->command != "session" && args->operand.empty())
        return fail(error, CTL_TEXT_MISSING, args->command == "send" ? "TEXT" : "FILE");
    // --verify only applies to load, and --json only to info and diff. Anything else is a usage
    // error, even though the parse itself succeeded.
    if (args->verify && args->command != "load")
        return fail(error, CTL_TEXT_INVALID, "--verify");
    if (args->json && args->command != "info" && args->command != "diff")
        return fail(error, CTL_TEXT_INVALID, "--json");
    return 1;
}

const char *Ctl_HelpText(void)
{
    return "Usage: zk40-ctl [--port P] [--address N] [--login LEVEL:PASSWORD] COMMAND\n"
           "\n"
           "Commands:\n"
           "  info [--json]        identity, version, serial number, description and every\n"
           "                       parameter of the device, as text or as one JSON object\n"
           "  save FILE            writes the device's parameter set into FILE\n"
           "  load FILE [--verify] writes the parameter set in FILE into the device;\n"
           "                       --verify reads every loaded value back and lists those\n"
           "                       that differ (key, loaded, read back)\n"
           "  diff FILE [--json]   lists the values of FILE that the device does not hold\n"
           "                       (key, device, file as written, note: what a load does\n"
           "                       with it), as text or as one JSON object; writes nothing\n"
           "  log FILE             exports the device's event log into FILE\n"
           "  send TEXT            sends TEXT as one command and prints the reply\n"
           "  session              keeps the connection open and answers requests, one\n"
           "                       JSON object a line on standard input, with one JSON\n"
           "                       line each on standard output (see zk40-ctl(1))\n"
           "\n"
           "Options:\n"
           "  --port P             serial port: a device path, COMn or a name of the\n"
           "                       tool's port list such as ttyUSB0 (default COM1)\n"
           "  --address N          bus address 0 to 255 (default 0); -1 searches\n"
           "  --login L:PASSWORD   logs in at level L (1 to 4) with a password of 1 to 8\n"
           "                       hexadecimal digits; the environment variable\n"
           "                       ZK40_LOGIN may carry it instead\n"
           "  --stats              prints the link's health on standard error at the end:\n"
           "                       frames sent, acknowledged, refused and unanswered,\n"
           "                       checksum errors, resends, late answers dropped and\n"
           "                       the answer delay (median, 95th percentile)\n"
           "  --help, --version\n"
           "\n"
           "Exit codes:\n"
           "  0  done\n"
           "  1  device or transport error (port, answer, identity, login, load)\n"
           "  2  usage error\n"
           "  3  --verify or diff found values that the device does not hold\n"
           "  4  file error: cannot be read or written, or no parameter set\n"
           "\n"
           "Messages go to standard error in the language of LANG (German or English),\n"
           "data to standard output.\n";
}
