#include "files/ini.h"
#include "files/hex.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <system_error>

#define INI_PIECE_LENGTH 80
#define INI_PIECE_WORD " Line"   // between a key and the counter of its pieces
#define INI_COUNTER_MIN_DIGITS 4
#define INI_COUNTER_MAX_DIGITS 9  // more than any file holds; keeps the counter in an int

namespace {

struct Entry {
    std::string name;   // as first spelt
    std::string value;  // as written: a number, or a string with its quotes and escapes
};

struct Section {
    std::string name;
    std::map<std::string, Entry> keys;  // by folded name, so in written order
};

// Letter case is ignored for names: they are compared in lower case, byte by
// byte, only ASCII letters folding (the files hold 8-bit text of any code page).
std::string fold(const char *text, size_t length)
{
    std::string out(text, length);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string fold(const std::string &text) { return fold(text.data(), text.size()); }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text between the first and last non-blank, as [begin, end).
void trim(const char *&begin, const char *&end)
{
    while (begin < end && blank(*begin))
        begin++;
    while (end > begin && blank(end[-1]))
        end--;
}

bool quoted(const std::string &value)
{
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string escape(const char *text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        switch (*p) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (*p < 32 || *p == 127) {
                out += "\\x";
                out += HEX[*p >> 4];
                out += HEX[*p & 15];
            } else {
                out += char(*p);
            }
        }
    }
    return out;
}

// Decodes the escapes of a quoted string. A backslash that starts no escape
// stays as it is; an escaped NUL ends the text, as it would end a C string
// (false then).
bool unescape(const std::string &in, std::string &out)
{
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        char next = in[i + 1];
        char decoded = 0;
        size_t used = 2;
        switch (next) {
        case 't': decoded = '\t'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case 'x':
        case 'X':
            if (i + 3 < in.size() && hex_digit(in[i + 2]) >= 0 && hex_digit(in[i + 3]) >= 0) {
                decoded = char(hex_digit(in[i + 2]) * 16 + hex_digit(in[i + 3]));
                used = 4;
                if (decoded == 0)
                    return false;
                break;
            }
            [[fallthrough]];
        default:
            out += c;   // not an escape: the backslash is an ordinary character
            continue;
        }
        out += decoded;
        i += used - 1;
    }
    return true;
}

// Length of the escape or character at the start of an escaped text, so that
// splitting never cuts an escape apart.
size_t token_length(const std::string &text, size_t at)
{
    if (text[at] != '\\' || at + 1 >= text.size())
        return 1;
    if (text[at + 1] == 'x' && at + 3 < text.size() && hex_digit(text[at + 2]) >= 0 &&
        hex_digit(text[at + 3]) >= 0)
        return 4;
    return 2;
}

std::vector<std::string> split_value(const std::string &value)
{
    const bool isString = quoted(value);
    const std::string inner = isString ? value.substr(1, value.size() - 2) : value;
    std::vector<std::string> pieces;
    if (inner.size() <= INI_PIECE_LENGTH) {
        pieces.push_back(value);
        return pieces;
    }
    size_t at = 0;
    while (at < inner.size()) {
        size_t end = at;
        while (end < inner.size()) {
            size_t n = token_length(inner, end);
            if (end + n - at > INI_PIECE_LENGTH)
                break;
            end += n;
        }
        std::string piece = inner.substr(at, end - at);
        pieces.push_back(isString ? "\"" + piece + "\"" : piece);
        at = end;
    }
    return pieces;
}

Section *find_section(const IniSet *ini, const char *name);

// The counter of a piece key "KEY Line0001" of key (folded), or -1.
long piece_counter(const std::string &foldedKey, const std::string &foldedPrefix)
{
    if (foldedKey.size() <= foldedPrefix.size() ||
        foldedKey.compare(0, foldedPrefix.size(), foldedPrefix) != 0)
        return -1;
    const size_t digits = foldedKey.size() - foldedPrefix.size();
    if (digits < INI_COUNTER_MIN_DIGITS || digits > INI_COUNTER_MAX_DIGITS)
        return -1;
    long counter = 0;
    for (size_t i = foldedPrefix.size(); i < foldedKey.size(); i++) {
        char c = foldedKey[i];
        if (c < '0' || c > '9')
            return -1;
        counter = counter * 10 + (c - '0');
    }
    return counter;
}

// The stored value pieces of a key: the key itself when present, else its
// continuation keys in counter order. Empty when the key is absent.
std::vector<const std::string *> value_pieces(const IniSet *ini, const char *section, const char *key)
{
    std::vector<const std::string *> pieces;
    const Section *s = find_section(ini, section);
    if (!s || !key)
        return pieces;
    const std::string folded = fold(key, strlen(key));
    auto it = s->keys.find(folded);
    if (it != s->keys.end()) {
        pieces.push_back(&it->second.value);
        return pieces;
    }
    const std::string prefix = fold(folded + INI_PIECE_WORD);
    std::vector<std::pair<long, const std::string *>> numbered;
    for (auto p = s->keys.lower_bound(prefix); p != s->keys.end(); ++p) {
        if (p->first.compare(0, prefix.size(), prefix) != 0)
            break;
        long counter = piece_counter(p->first, prefix);
        if (counter >= 0)
            numbered.push_back({counter, &p->second.value});
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &n : numbered)
        pieces.push_back(n.second);
    return pieces;
}

// The text of a value with the quotes of each piece removed, for numbers.
bool number_text(const IniSet *ini, const char *section, const char *key, std::string &out)
{
    std::vector<const std::string *> pieces = value_pieces(ini, section, key);
    for (const std::string *p : pieces)
        out += quoted(*p) ? p->substr(1, p->size() - 2) : *p;
    return !pieces.empty();
}

bool parse_int(const std::string &text, int *value)
{
    const char *begin = text.data(), *end = begin + text.size();
    const char *digits = begin < end && (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    if (digits == end || *digits < '0' || *digits > '9')
        return false;
    if (*begin == '+')
        begin++;
    int v = 0;
    std::from_chars_result r = std::from_chars(begin, end, v, 10);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    *value = v;
    return true;
}

// A decimal floating-point number: sign, digits with an optional point (at least
// one digit), optional exponent with at least one digit. Nothing else.
bool decimal_number(const char *p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9')
        p++, digits++;
    if (p < end && *p == '.') {
        p++;
        while (p < end && *p >= '0' && *p <= '9')
            p++, digits++;
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        if (p < end && (*p == '+' || *p == '-'))
            p++;
        int expDigits = 0;
        while (p < end && *p >= '0' && *p <= '9')
            p++, expDigits++;
        if (expDigits == 0)
            return false;
    }
    return p == end;
}

bool parse_double(const std::string &text, double *value)
{
    const std::string lower = fold(text);
    if (lower == "inf" || lower == "+inf" || lower == "-inf") {
        *value = lower[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    const char *begin = text.data(), *end = begin + text.size();
    if (!decimal_number(begin, end))
        return false;
    if (*begin == '+')
        begin++;
    double v = 0.0;
    std::from_chars_result r = std::from_chars(begin, end, v, std::chars_format::general);
    if (r.ptr != end)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for a double does not convert; too small is zero.
        const char *e = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
        if (e == end || e[1] != '-')
            return false;
        v = *begin == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace

struct IniSet {
    std::map<std::string, Section> sections;  // by folded name, so in written order
};

namespace {

Section *find_section(const IniSet *ini, const char *name)
{
    if (!ini || !name)
        return nullptr;
    auto it = ini->sections.find(fold(name, strlen(name)));
    return it == ini->sections.end() ? nullptr : const_cast<Section *>(&it->second);
}

Section &section_for(IniSet *ini, const char *name, size_t length)
{
    Section &s = ini->sections[fold(name, length)];
    if (s.name.empty())
        s.name.assign(name, length);
    return s;
}

void put_value(Section &s, const char *key, size_t length, std::string value)
{
    Entry &e = s.keys[fold(key, length)];
    if (e.name.empty())
        e.name.assign(key, length);
    e.value = std::move(value);
}

int put(IniSet *ini, const char *section, const char *key, std::string value)
{
    if (!ini || !section || !key)
        return 0;
    put_value(section_for(ini, section, strlen(section)), key, strlen(key), std::move(value));
    return 1;
}

// One line of a file, between its line ends.
void parse_line(IniSet *ini, Section *&current, const char *begin, const char *end)
{
    trim(begin, end);
    if (begin == end || *begin == ';')
        return;
    // A header: "[", the name, the last "]", and nothing after it but blanks
    // (already trimmed away).
    if (*begin == '[' && end - begin >= 2 && end[-1] == ']') {
        const char *nameBegin = begin + 1, *nameEnd = end - 1;
        trim(nameBegin, nameEnd);
        current = &section_for(ini, nameBegin, size_t(nameEnd - nameBegin));
        return;
    }
    if (!current)
        return;   // lines before the first section
    const char *eq = static_cast<const char *>(memchr(begin, '=', size_t(end - begin)));
    if (!eq)
        return;
    const char *keyBegin = begin, *keyEnd = eq, *valueBegin = eq + 1, *valueEnd = end;
    trim(keyBegin, keyEnd);
    trim(valueBegin, valueEnd);
    if (keyBegin == keyEnd || valueBegin == valueEnd)
        return;
    put_value(*current, keyBegin, size_t(keyEnd - keyBegin), std::string(valueBegin, valueEnd));
}

bool line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

} // namespace

IniSet *ini_new(void)
{
    return new (std::nothrow) IniSet;
}

void ini_dispose(IniSet *ini)
{
    delete ini;
}

int ini_put_string(IniSet *ini, const char *section, const char *key, const char *text)
{
    return text ? put(ini, section, key, "\"" + escape(text) + "\"") : 0;
}

int ini_put_int(IniSet *ini, const char *section, const char *key, int value)
{
    char buf[16];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    return put(ini, section, key, std::string(buf, r.ptr));
}

int ini_put_double(IniSet *ini, const char *section, const char *key, double value)
{
    // As "%.16g" prints it in the C locale, whatever locale the process runs in.
    char buf[48];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
    return put(ini, section, key, std::string(buf, r.ptr));
}

int ini_get_string(const IniSet *ini, const char *section, const char *key, char *buf, int size)
{
    std::vector<const std::string *> pieces = value_pieces(ini, section, key);
    if (pieces.empty())
        return 0;
    // The quoted pieces are joined before their escapes are decoded: another
    // writer may have cut the value inside an escape ("\" | "t").
    std::string text, escaped;
    bool ended = false;
    for (const std::string *p : pieces) {
        if (quoted(*p)) {
            escaped += p->substr(1, p->size() - 2);
            continue;
        }
        if (!unescape(escaped, text)) {
            ended = true;
            break;
        }
        escaped.clear();
        text += *p;
    }
    if (!ended)
        unescape(escaped, text);
    if (buf && size > 0)
        snprintf(buf, size_t(size), "%.*s", int(std::min(text.size(), size_t(size - 1))), text.c_str());
    return 1;
}

int ini_get_int(const IniSet *ini, const char *section, const char *key, int *value)
{
    std::string text;
    if (!number_text(ini, section, key, text))
        return 0;
    int v = 0;
    if (!parse_int(text, &v))
        return -1;
    if (value)
        *value = v;
    return 1;
}

int ini_get_double(const IniSet *ini, const char *section, const char *key, double *value)
{
    std::string text;
    if (!number_text(ini, section, key, text))
        return 0;
    double v = 0.0;
    if (!parse_double(text, &v))
        return -1;
    if (value)
        *value = v;
    return 1;
}

std::string ini_text(const IniSet *ini)
{
    std::string out;
    if (!ini)
        return out;
    for (const auto &[folded, s] : ini->sections) {
        out += "[" + s.name + "]\r\n";
        for (const auto &[foldedKey, e] : s.keys) {
            std::vector<std::string> pieces = split_value(e.value);
            if (pieces.size() == 1) {
                out += e.name + " = " + pieces[0] + "\r\n";
                continue;
            }
            for (size_t i = 0; i < pieces.size(); i++) {
                char counter[24];
                snprintf(counter, sizeof counter, "%04d", int(i + 1));
                out += e.name + INI_PIECE_WORD + counter + " = " + pieces[i] + "\r\n";
            }
        }
        out += "\r\n";
    }
    return out;
}

void ini_parse(IniSet *ini, const char *data, size_t size)
{
    if (!ini || !data)
        return;
    Section *current = nullptr;
    const char *end = data + size;
    const char *line = data;
    while (line < end) {
        const char *stop = line;
        while (stop < end && !line_end(*stop))
            stop++;
        parse_line(ini, current, line, stop);
        line = stop;
        if (line < end) {
            // CR LF and LF CR are one line end.
            char first = *line++;
            if (line < end && first != '\0' && line_end(*line) && *line != '\0' && *line != first)
                line++;
        }
    }
}

int ini_read_file(IniSet *ini, const char *path)
{
    if (!ini || !path || !*path)
        return -1;
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    std::string data;
    char chunk[65536];
    size_t n;
    while (data.size() < INI_READ_LIMIT &&
           (n = fread(chunk, 1, std::min(sizeof chunk, INI_READ_LIMIT - data.size()), f)) > 0)
        data.append(chunk, n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return -1;
    // 16- or 32-bit text (with or without its byte-order mark) is no file of
    // 8-bit lines; a UTF-8 byte-order mark is not part of the first line.
    const unsigned char *b = reinterpret_cast<const unsigned char *>(data.data());
    if (data.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return INI_ERR_WIDE;
    if (data.size() >= 4 && ((b[1] == 0 && b[3] == 0) || (b[0] == 0 && b[2] == 0)))
        return INI_ERR_WIDE;
    size_t start = data.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    ini_parse(ini, data.data() + start, data.size() - start);
    return 0;
}

std::vector<std::string> ini_section_names(const IniSet *ini)
{
    std::vector<std::string> names;
    if (ini)
        for (const auto &[folded, s] : ini->sections)
            names.push_back(s.name);
    return names;
}

std::vector<std::string> ini_key_names(const IniSet *ini, const char *section)
{
    std::vector<std::string> names;
    if (const Section *s = find_section(ini, section))
        for (const auto &[folded, e] : s->keys)
            names.push_back(e.name);
    return names;
}
