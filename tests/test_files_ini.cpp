// The INI reader and writer of parameter-set files: the written form byte for
// byte, the reading rules for hand-edited files, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/ini.h"

namespace {

using Ini = std::unique_ptr<IniSet, void (*)(IniSet *)>;

// Each set is owned by a unique_ptr whose deleter is ini_dispose, so it is freed when the test's
// scope ends, also when an ASSERT returns early.
Ini make() { return Ini(ini_new(), ini_dispose); }

// The text goes in as a pointer and a length, so bytes after an embedded NUL (the "NUL" line-end
// case) still reach the parser; the result of ini_parse is not checked here.
Ini parsed(const std::string &text)
{
    Ini ini = make();
    ini_parse(ini.get(), text.data(), text.size());
    return ini;
}

std::string getString(const IniSet *ini, const char *section, const char *key, int *result = nullptr)
{
    // The buffer starts as "untouched" so that a failed lookup is seen to leave it as it was. At
    // 4096 bytes, a value comes back as at most 4095 characters plus the terminator, which
    // BadInput relies on.
    char buf[4096] = "untouched";
    int r = ini_get_string(ini, section, key, buf, sizeof buf);
    if (result)
        *result = r;
    return buf;
}

// Restores the process's locale at the end of a scope. The first of the
// names that the C library takes is set.
struct LocaleScope {
    // The current locale's name is copied into a string before anything is changed, because the
    // text that setlocale returns may be overwritten by its next call.
    explicit LocaleScope(std::initializer_list<const char *> names) : saved(setlocale(LC_ALL, nullptr))
    {
        // The names are tried in order and the first one accepted ends the loop; if none is
        // accepted, ok stays false and the locale is left as it was.
        for (const char *name : names)
            if ((ok = setlocale(LC_ALL, name) != nullptr))
                break;
    }
    // This runs on every exit from the scope, so a failed ASSERT cannot leave the German locale
    // set for the tests that follow.
    ~LocaleScope() { setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
    bool ok = false;
};

// The German locale by the names each system's C library knows it by.
#ifdef _WIN32
const std::initializer_list<const char *> kGerman = {"de-DE", "German_Germany.1252", "German"};
#else
const std::initializer_list<const char *> kGerman = {"de_DE.UTF-8"};
#endif

} // namespace

TEST(IniWrite, SortedSectionsAndKeysCrLfAndValueForms)
{
    Ini ini = make();
    // Put in an order that is not the written one, with mixed letter case.
    ini_put_double(ini.get(), "pid1", "W", 25.0);
    ini_put_double(ini.get(), "PID1", "DXDT", 0.1);
    ini_put_double(ini.get(), "PID1", "d", -3.5);
    ini_put_double(ini.get(), "PID1", "AS", 1e20);
    ini_put_double(ini.get(), "PID1", "I", 1.0 / 3.0);
    ini_put_int(ini.get(), "LCD", "SSCL", -17);
    ini_put_int(ini.get(), "LCD", "back", 1);
    ini_put_int(ini.get(), "LCD", "BACK", 0);   // replaces "back", letter case ignored
    // The expected text shows the escapes: quote and backslash take a backslash; tab, LF and CR
    // become \t, \n and \r; 0x01 and 0x7f become \x with two lower-case hex digits; the byte 0xe4
    // is written raw.
    ini_put_string(ini.get(), "COMMON", "DESC", "a \"b\" c:\\d\te\nf\rg\x01h\x7fi\xe4j");
    // An empty string is written as a quoted "" and not as an empty value, which the reader would
    // take as no value at all.
    ini_put_string(ini.get(), "COMMON", "ID", "");
    ini_put_double(ini.get(), "BIAS", "PERM", 2.5e-7);

    EXPECT_EQ(ini_text(ini.get()),
              "[BIAS]\r\n"
              "PERM = 2.5e-07\r\n"
              "\r\n"
              "[COMMON]\r\n"
              "DESC = \"a \\\"b\\\" c:\\\\d\\te\\nf\\rg\\x01h\\x7fi\xe4j\"\r\n"
              "ID = \"\"\r\n"
              "\r\n"
              "[LCD]\r\n"
              "back = 0\r\n"
              "SSCL = -17\r\n"
              "\r\n"
              "[pid1]\r\n"
              "AS = 1e+20\r\n"
              "d = -3.5\r\n"
              "DXDT = 0.1\r\n"
              "I = 0.3333333333333333\r\n"
              "W = 25\r\n"
              "\r\n");
    // The temporary set from make() lives until the end of the full expression, so ini_text reads
    // a set that still exists.
    EXPECT_EQ(ini_text(make().get()), "") << "an empty set is an empty file";
}

// "%.16g" exactly, in every magnitude printf would choose a form for.
TEST(IniWrite, FloatingValuesAsSixteenSignificantDigits)
{
    // These cases sit at the edges of %.16g: 1e15 still has 16 digits but 1e16 goes to an
    // exponent, and 1e-4 is fixed but 1e-5 is not. 0.1 + 0.2 prints as 0.3 because its tail falls
    // beyond the 16th digit. -0.0 keeps its sign.
    struct { double value; const char *text; } cases[] = {
        {25.0, "25"}, {0.0, "0"}, {-0.0, "-0"}, {1.5, "1.5"}, {123456789.125, "123456789.125"},
        {1e15, "1000000000000000"}, {1e16, "1e+16"}, {1e-4, "0.0001"}, {1e-5, "1e-05"},
        {0.1 + 0.2, "0.3"}, {1.0 / 7.0, "0.1428571428571428"}, {-2.5e-300, "-2.5e-300"},
        {HUGE_VAL, "inf"}, {-HUGE_VAL, "-inf"},
    };
    for (auto &c : cases) {
        Ini ini = make();
        ini_put_double(ini.get(), "S", "K", c.value);
        EXPECT_EQ(ini_text(ini.get()), std::string("[S]\r\nK = ") + c.text + "\r\n\r\n") << c.text;
        double back = 0;
        Ini again = parsed(ini_text(ini.get()));
        if (std::isfinite(c.value)) {   // inf is written as printf writes it
            ASSERT_EQ(ini_get_double(again.get(), "S", "K", &back), 1) << c.text;
            // The value read back is compared with the expected text parsed by stod, not with the
            // original double, because 16 digits do not always give back the exact double (1/3 and
            // 1/7, for example).
            EXPECT_EQ(back, std::stod(c.text)) << c.text;
        }
    }
}

// A long value is split into quoted pieces of at most 80 characters, never
// inside an escape, and reads back whole.
TEST(IniWrite, LongValuesSplitIntoLinePieces)
{
    // It is 22 characters of quotes, a backslash and a tab, then 78 x's. Escaped, the prefix grows
    // to 26 characters, so the first piece holds it and 54 x's, and the second piece holds the
    // other 24 x's.
    const std::string hundred =
        "Bench \"7\" C:\\lab\there " + std::string(100 - 22, 'x');
    ASSERT_EQ(hundred.size(), 100u);
    Ini ini = make();
    ini_put_string(ini.get(), "COMMON", "DESC", hundred.c_str());
    const std::string escaped = "Bench \\\"7\\\" C:\\\\lab\\there " + std::string(78, 'x');
    EXPECT_EQ(ini_text(ini.get()), "[COMMON]\r\n"
                                   "DESC Line0001 = \"" + escaped.substr(0, 80) + "\"\r\n"
                                   "DESC Line0002 = \"" + escaped.substr(80) + "\"\r\n"
                                   "\r\n");
    // The section and key are asked for in lower case, which shows both that the name match
    // ignores case and that the pieces are joined.
    EXPECT_EQ(getString(parsed(ini_text(ini.get())).get(), "common", "desc"), hundred);

    // An escape that would straddle the 80th character moves whole into the
    // next piece, so each piece decodes on its own.
    struct { int before; const char *escape; size_t firstPiece; } straddle[] = {
        {79, "\\", 79}, {78, "\\", 80}, {79, "\x01", 79}, {78, "\x01", 78},
        {77, "\x01", 77}, {76, "\x01", 80}, {80, "\t", 80},
    };
    // A worked case: \x01 is written as four characters. With 77 a's it would take positions 77 to
    // 80 and cross the limit, so the first piece stops at 77. With 76 a's it ends at 79 and fits,
    // so the first piece has 80 characters.
    for (auto &c : straddle) {
        std::string text = std::string(size_t(c.before), 'a') + c.escape + std::string(30, 'b');
        Ini s = make();
        ini_put_string(s.get(), "S", "K", text.c_str());
        const std::string written = ini_text(s.get());
        EXPECT_EQ(getString(parsed(written).get(), "S", "K"), text) << c.before;
        std::string decodedPieces;
        std::vector<size_t> lengths;
        // Each piece is cut out between its opening quote and the quote before its CR LF, then
        // decoded alone as a one-key file. The decoded pieces joined must equal the original,
        // which shows that no piece ends inside an escape.
        for (size_t from = 0; (from = written.find("K Line", from)) != std::string::npos;) {
            size_t open = written.find('"', from), close = written.find("\"\r\n", open + 1);
            std::string inner = written.substr(open + 1, close - open - 1);
            lengths.push_back(inner.size());
            decodedPieces += getString(parsed("[S]\nK = \"" + inner + "\"\n").get(), "S", "K");
            from = close;
        }
        ASSERT_EQ(lengths.size(), 2u) << c.before;
        EXPECT_EQ(lengths[0], c.firstPiece) << c.before;
        EXPECT_EQ(decodedPieces, text) << c.before;
    }
    // Exactly 80 characters stay on one line, 81 do not.
    for (size_t n : {80u, 81u}) {
        Ini s = make();
        ini_put_string(s.get(), "S", "K", std::string(n, 'z').c_str());
        EXPECT_EQ(ini_text(s.get()).find("Line0001") != std::string::npos, n > 80) << n;
    }
}

TEST(IniWrite, EveryByteComesBackUnchanged)
{
    std::string all;
    // The loop starts at 1 because the value is passed as a C string, where a 0 byte would end it.
    for (int c = 1; c < 256; c++)
        all += char(c);
    Ini ini = make();
    ini_put_string(ini.get(), "S", "K", all.c_str());
    const std::string text = ini_text(ini.get());
    // CR and LF may appear only as a CR LF pair, so any raw CR or LF in the value must have been
    // escaped and cannot split a line. The text starts with '[' and ends with CR LF, so i - 1 and
    // i + 1 stay inside it.
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            ASSERT_EQ(text[i + 1], '\n') << "a CR only before LF, at " << i;
        }
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << "a LF only after CR, at " << i;
        }
    }
    EXPECT_EQ(getString(parsed(text).get(), "S", "K"), all);
}

TEST(IniWrite, NumbersIgnoreTheLocale)
{
    LocaleScope german(kGerman);
    ASSERT_TRUE(german.ok) << "locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    // This probe shows that the locale really changed how numbers are formatted, so the checks
    // that follow could fail.
    ASSERT_STREQ(probe, "1,5") << "the German locale writes a decimal comma";
    Ini ini = make();
    ini_put_double(ini.get(), "BIAS", "PERM", 12.75);
    EXPECT_EQ(ini_text(ini.get()), "[BIAS]\r\nPERM = 12.75\r\n\r\n");
    double v = 0;
    EXPECT_EQ(ini_get_double(parsed("[BIAS]\nPERM = 0.125\n").get(), "BIAS", "PERM", &v), 1);
    EXPECT_EQ(v, 0.125);
    // Even with the German locale set, a comma is not taken as the decimal point: the value is
    // present but does not convert, so the result is -1.
    EXPECT_EQ(ini_get_double(parsed("[BIAS]\nPERM = 0,125\n").get(), "BIAS", "PERM", &v), -1);
}

TEST(IniRead, HandEditedFileReadsLikeTheWrittenOne)
{
    // Lower case, blanks around "=", comments, LF only, blank and stray lines.
    Ini ini = parsed("stray = before any section\n"
                     "; a comment\n"
                     "   [ gtemp ]   \n"
                     "  tec1min=   -5.5   \n"
                     "\t; indented comment = 1\n"
                     "TEC1max\t=\t60\n"
                     "no equals sign here\n"
                     "tec2min =\n"
                     "\n"
                     "[common]\n"
                     "desc = \"quote \\\" slash \\\\ tab \\t hex \\x41\\x4a\"\n"
                     "id = unquoted \\t stays\n");
    // A lookup returns 1 for a value that converts, 0 for a key that is absent or empty, and -1
    // for one that is present but does not convert.
    double v = 0;
    EXPECT_EQ(ini_get_double(ini.get(), "GTEMP", "TEC1MIN", &v), 1);
    EXPECT_EQ(v, -5.5);
    EXPECT_EQ(ini_get_double(ini.get(), "GTEMP", "TEC1MAX", &v), 1);
    EXPECT_EQ(v, 60.0);
    EXPECT_EQ(ini_get_double(ini.get(), "GTEMP", "TEC2MIN", &v), 0) << "an empty value is no value";
    EXPECT_EQ(ini_get_double(ini.get(), "GTEMP", "stray", &v), 0);
    EXPECT_EQ(getString(ini.get(), "COMMON", "DESC"), "quote \" slash \\ tab \t hex AJ");
    // An unquoted value is only trimmed: its escapes are not decoded.
    EXPECT_EQ(getString(ini.get(), "COMMON", "ID"), "unquoted \\t stays");
    EXPECT_EQ(ini_section_names(ini.get()), (std::vector<std::string>{"common", "gtemp"}));
    // Names keep their spelling from the file and are sorted without regard to case. The empty
    // tec2min is not listed.
    EXPECT_EQ(ini_key_names(ini.get(), "GTEMP"), (std::vector<std::string>{"TEC1max", "tec1min"}));
}

TEST(IniRead, LineEnds)
{
    struct { const char *name; std::string text; } cases[] = {
        {"CR LF", "[S]\r\nA = 1\r\nB = 2\r\n"},
        {"LF", "[S]\nA = 1\nB = 2"},
        {"CR", "[S]\rA = 1\rB = 2\r"},
        {"LF CR", "[S]\n\rA = 1\n\rB = 2\n\r"},
        {"NUL", std::string("[S]\0A = 1\0B = 2", 15)},
        {"mixed and doubled", "[S]\r\r\n\nA = 1\n\r\r\nB = 2"},
    };
    for (auto &c : cases) {
        Ini ini = parsed(c.text);
        int a = 0, b = 0;
        EXPECT_EQ(ini_get_int(ini.get(), "S", "A", &a), 1) << c.name;
        EXPECT_EQ(ini_get_int(ini.get(), "S", "B", &b), 1) << c.name;
        // One check covers both values: only A = 1 and B = 2 give 12.
        EXPECT_EQ(a * 10 + b, 12) << c.name;
    }
}

TEST(IniRead, HeadersAndKeys)
{
    Ini ini = parsed("[A] x = 1\n"          // something after "]": a key line, and no section yet
                     "[A]\n"
                     "[x] = 2\n"            // a key named "[x]"
                     "k = a = b\n"          // split at the first "="
                     "[ B ]x]  \n"          // the last "]" closes the name "B ]x"
                     "k = 3\n");
    EXPECT_EQ(ini_section_names(ini.get()), (std::vector<std::string>{"A", "B ]x"}));
    EXPECT_EQ(getString(ini.get(), "A", "[x]"), "2");
    EXPECT_EQ(getString(ini.get(), "A", "k"), "a = b");
    EXPECT_EQ(getString(ini.get(), "b ]X", "K"), "3");
    int r = 0;
    EXPECT_EQ(getString(ini.get(), "A", "missing", &r), "untouched");
    // A missing key or a missing section returns 0 and leaves the buffer untouched.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(getString(ini.get(), "nosuch", "k", &r), "untouched");
    EXPECT_EQ(r, 0);
}

TEST(IniRead, IntegerConversion)
{
    struct { const char *text; int result; int value; } cases[] = {
        {"0", 1, 0}, {"-17", 1, -17}, {"+7", 1, 7}, {"007", 1, 7},
        {"2147483647", 1, 2147483647}, {"-2147483648", 1, -2147483647 - 1},
        {"2147483648", -1, 0}, {"-2147483649", -1, 0}, {"99999999999999999999", -1, 0},
        {"12abc", -1, 0}, {"1.0", -1, 0}, {"1e3", -1, 0}, {"abc", -1, 0}, {"+", -1, 0}, {"-", -1, 0},
        {"+-5", -1, 0}, {"--5", -1, 0}, {"0x10", -1, 0}, {"1 2", -1, 0},
        {"\"25\"", 1, 25},   // quotes are removed before a number is read
    };
    for (auto &c : cases) {
        Ini ini = parsed(std::string("[S]\nK = ") + c.text + "\n");
        // The output starts at -999 so the test can see that a failed conversion leaves it
        // unchanged.
        int v = -999;
        EXPECT_EQ(ini_get_int(ini.get(), "S", "K", &v), c.result) << c.text;
        EXPECT_EQ(v, c.result == 1 ? c.value : -999) << c.text;
    }
}

TEST(IniRead, FloatingConversion)
{
    // Among the cases: an underflow (1e-400) reads as zero but an overflow (1e400) is refused;
    // "inf" is taken in any letter case with an optional sign, but "infinity", "nan" and hex
    // floats are not.
    struct { const char *text; int result; double value; } cases[] = {
        {"25", 1, 25.0}, {"-5.5", 1, -5.5}, {"+.5", 1, 0.5}, {"5.", 1, 5.0}, {"1e3", 1, 1000.0},
        {"1.5E-2", 1, 0.015}, {"4.940656458412465e-324", 1, 4.940656458412465e-324},
        {"1e-400", 1, 0.0},   // too small is zero
        {"Inf", 1, HUGE_VAL}, {"+INF", 1, HUGE_VAL}, {"-inf", 1, -HUGE_VAL},
        {"1e400", -1, 0}, {"infinity", -1, 0}, {"nan", -1, 0}, {"abc", -1, 0}, {"1,5", -1, 0},
        {"0x1p3", -1, 0}, {"1e", -1, 0}, {".", -1, 0}, {"1.5.2", -1, 0}, {"12 kg", -1, 0}, {"--1", -1, 0},
    };
    for (auto &c : cases) {
        Ini ini = parsed(std::string("[S]\nK = ") + c.text + "\n");
        double v = -999;
        EXPECT_EQ(ini_get_double(ini.get(), "S", "K", &v), c.result) << c.text;
        EXPECT_EQ(v, c.result == 1 ? c.value : -999) << c.text;
    }
}

TEST(IniRead, ContinuationPiecesJoinInCounterOrder)
{
    Ini ini = parsed("[COMMON]\n"
                     "Desc Line0003 = \"three\"\n"
                     "DESC line0001 = \"one \\\"\"\n"
                     "desc LINE0002 = \"two\\t\"\n"
                     "desc Line12 = \"too short a counter\"\n"
                     "Other = \"x\"\n"
                     "[POTI]\n"
                     "IMAX Line0002 = 5\n"
                     "IMAX Line0001 = 2\n"
                     "[LCD]\n"
                     "SGN0 Line0001 = 1\n"
                     "SGN0 = 7\n");   // the key itself counts before pieces
    // The pieces join in the order of their counters (1, 2, 3) and not in the order of their
    // lines. "Line12" has too few digits and is not one of the pieces.
    EXPECT_EQ(getString(ini.get(), "COMMON", "DESC"), "one \"two\tthree");
    int n = 0;
    EXPECT_EQ(ini_get_int(ini.get(), "POTI", "IMAX", &n), 1);
    // The unquoted pieces "2" and "5" are joined into "25" before the number is read.
    EXPECT_EQ(n, 25);
    EXPECT_EQ(ini_get_int(ini.get(), "LCD", "SGN0", &n), 1);
    EXPECT_EQ(n, 7);
}

// Another writer may cut a value at exactly 80 characters, inside an escape:
// the pieces are joined before the escapes are decoded, so the file reads as
// the same value as our own writer's file of it.
TEST(IniRead, EscapeSplitAcrossTwoPieces)
{
    struct { int before; const char *escape; char decoded; } cases[] = {
        {79, "\\t", '\t'},    {79, "\\n", '\n'},    {79, "\\r", '\r'},
        {79, "\\\\", '\\'},  {79, "\\\"", '"'},    {79, "\\x07", '\x07'},
        {78, "\\x07", '\x07'}, {77, "\\x07", '\x07'}, {78, "\\x7F", '\x7f'},
    };
    for (auto &c : cases) {
        const std::string value = std::string(size_t(c.before), 'a') + c.decoded + "bcd";
        const std::string escaped = std::string(size_t(c.before), 'a') + c.escape + "bcd";
        // The escaped text is cut at exactly 80 characters. With 79 a's, "\t" is split after its
        // backslash; with 78 or 77, "\x07" is split after "\x0" or after "\x".
        const std::string foreign = "[COMMON]\r\nDESC Line0001 = \"" + escaped.substr(0, 80) +
                                    "\"\r\nDESC Line0002 = \"" + escaped.substr(80) + "\"\r\n";
        EXPECT_EQ(getString(parsed(foreign).get(), "COMMON", "DESC"), value) << c.before << " " << c.escape;
        Ini own = make();
        ini_put_string(own.get(), "COMMON", "DESC", value.c_str());
        EXPECT_EQ(getString(parsed(ini_text(own.get())).get(), "COMMON", "DESC"), value) << c.escape;
    }
    // An unquoted piece between quoted ones is taken as it stands.
    Ini mixed = parsed("[S]\nK Line0001 = \"a\\\"\nK Line0002 = b\\t\nK Line0003 = \"\\tc\"\n");
    // The pieces give a, a backslash, b, a backslash and t, then a tab, then c. The unquoted
    // middle piece keeps its \t as two characters, while the quoted third piece's \t becomes a
    // tab.
    EXPECT_EQ(getString(mixed.get(), "S", "K"), "a\\b\\t\tc");
}

TEST(IniRead, DuplicatesTheLaterCounts)
{
    Ini ini = parsed("[S]\nK = 1\n[T]\nK = 5\n[s]\nk = 2\nOther = 3\n");
    int v = 0;
    EXPECT_EQ(ini_get_int(ini.get(), "S", "K", &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(ini_get_int(ini.get(), "S", "OTHER", &v), 1);
    EXPECT_EQ(v, 3);
    // [s] is merged into [S], so only S and T are counted, and the later K = 2 replaces K = 1.
    EXPECT_EQ(ini_section_names(ini.get()).size(), 2u);
}

TEST(IniRead, StringsAreCutToTheBuffer)
{
    Ini ini = parsed("[S]\nK = \"" + std::string(300, 'q') + "\"\nE = \"a\\x00b\"\n");
    char buf[260];
    EXPECT_EQ(ini_get_string(ini.get(), "S", "K", buf, sizeof buf), 1);
    // A value longer than the buffer still returns 1: it is cut to 259 characters plus the
    // terminator.
    EXPECT_EQ(std::string(buf), std::string(259, 'q'));
    EXPECT_EQ(getString(ini.get(), "S", "E"), "a") << "an escaped NUL ends the text";
}

// Bad input is read as far as it goes and never crashes.
TEST(IniRead, BadInput)
{
    // 10,000 continuation keys in reverse order, and one beyond the counter's four digits.
    std::string many = "[S]\n";
    std::string expected;
    for (int i = 10000; i >= 1; i--) {
        char line[48];
        // For i = 10000, %04d writes five digits. The expected text still ends with "10000,", so
        // that piece joins last, in numeric order.
        snprintf(line, sizeof line, "K Line%04d = \"%d,\"\n", i, i);
        many += line;
    }
    for (int i = 1; i <= 10000; i++)
        expected += std::to_string(i) + ",";
    Ini joined = parsed(many);
    // The joined value is 48894 characters long, so 100000 bytes hold it whole.
    char *big = new char[100000];
    EXPECT_EQ(ini_get_string(joined.get(), "S", "K", big, 100000), 1);
    EXPECT_EQ(std::string(big), expected);
    delete[] big;

    // A line of 1 MB, binary garbage with every byte value, unbalanced brackets and quotes.
    std::string garbage = "[S]\nLONG = " + std::string(1 << 20, 'L') + "\n";
    for (int i = 0; i < 200000; i++)
        garbage += char((i * 7919 + i / 256) & 0xFF);
    garbage += "\n[[[\n]]]=\"\n\"=\"\n[S]\nAFTER = 1\n";
    Ini g = parsed(garbage);
    // The 1 MB value comes back cut to 4095 characters, the size of getString's buffer less its
    // terminator.
    EXPECT_EQ(getString(g.get(), "S", "LONG").size(), 4095u) << "cut to the buffer, but read";
    int v = 0;
    EXPECT_EQ(ini_get_int(g.get(), "S", "AFTER", &v), 1);
    EXPECT_EQ(v, 1);
    std::string rewritten = ini_text(g.get());
    // The set read from the garbage is written out and parsed again, and AFTER survives the round
    // trip.
    EXPECT_EQ(ini_get_int(parsed(rewritten).get(), "S", "AFTER", &v), 1);
}

TEST(IniRead, Files)
{
    namespace fs = std::filesystem;
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // the folder.
    const std::string dir = (fs::temp_directory_path() / ("zk40-ini-" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    Ini ini = make();
    EXPECT_EQ(ini_read_file(ini.get(), (dir + "/missing.dat").c_str()), -1);
    EXPECT_EQ(ini_read_file(ini.get(), dir.c_str()), -1) << "a folder is no file";

    // A file of 100 MB: its beginning is read, and the read ends.
    const std::string huge = dir + "/huge.dat";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "[COMMON]\r\nDESC = \"first\"\r\n";
        std::string block(1 << 20, 'x');
        // A newline every 64 bytes turns each 1 MB block into many short lines.
        for (size_t i = 0; i < block.size(); i += 64)
            block[i] = '\n';
        for (int i = 0; i < 100; i++)
            out << block;
    }
    ASSERT_GE(fs::file_size(huge), 100u << 20);
    // The 100 MB file returns 0 rather than -1, and the section at its start is still read.
    EXPECT_EQ(ini_read_file(ini.get(), huge.c_str()), 0);
    EXPECT_EQ(getString(ini.get(), "COMMON", "DESC"), "first");
    fs::remove_all(dir);
}
