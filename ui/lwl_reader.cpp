// Language-file reader: INI-style sections, quoted texts with escapes.
#include "ui/lwl.h"

#include <QFile>
#include <QStringDecoder>

namespace zk40ui {

// A quoted text with \" \\ \n \t \r; false when the closing quote is missing.
static bool unquote(const QString &raw, QString *out)
{
    out->clear();
    for (qsizetype i = 1; i < raw.size(); ++i) {
        const QChar ch = raw[i];
        if (ch == '"')
            return true; // anything after the closing quote is ignored
        if (ch != '\\') {
            out->append(ch);
            continue;
        }
        if (++i >= raw.size())
            return false;
        switch (raw[i].unicode()) {
        case 'n': out->append('\n'); break;
        case 't': out->append('\t'); break;
        case 'r': out->append('\r'); break;
        default: out->append(raw[i]); break; // \" \\ and any other escaped character
        }
    }
    return false;
}

// Windows code page 1252 at 0x80..0x9F, where it differs from Latin-1 (the
// five unused bytes keep their Latin-1 code). Built in, so the common case of a
// file saved by a Western Windows editor needs no codec of the platform.
static const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

static QString fromCp1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        text.append(u >= 0x80 && u < 0xA0 ? QChar(kCp1252High[u - 0x80]) : QChar(u));
    }
    return text;
}

// "CharSet" holds a Windows character-set number; each names the code page
// that a Windows editor saves such a file in.
static const char *codePageOf(int charSet)
{
    static const struct {
        int charSet;
        const char *codePage;
    } kCodePages[] = {
        {77, "macintosh"},     {128, "Shift_JIS"},    {129, "windows-949"},  {134, "GBK"},
        {136, "Big5"},         {161, "windows-1253"}, {162, "windows-1254"}, {163, "windows-1258"},
        {177, "windows-1255"}, {178, "windows-1256"}, {186, "windows-1257"}, {204, "windows-1251"},
        {222, "windows-874"},  {238, "windows-1250"}, {255, "IBM850"},
    };
    for (const auto &entry : kCodePages)
        if (entry.charSet == charSet)
            return entry.codePage;
    return nullptr;   // 0 (Western), 1 (the system's default) and any other: 1252
}

static QHash<QString, LwlSection> parseSections(const QString &text);

static int charSetOf(const QHash<QString, LwlSection> &sections)
{
    auto header = sections.constFind("LWCVI Language Resource File");
    if (header == sections.constEnd())
        return -1;
    bool ok = false;
    const int charSet = header->value("charset").toInt(&ok);
    return ok ? charSet : -1;
}

// A file in UTF-8 (with or without byte-order mark) is read as UTF-8 whatever
// its CharSet says: code-page text with letters beyond ASCII is practically
// never valid UTF-8. Any other file is read in the code page that its CharSet
// names; the header itself is plain ASCII, so it can be found first.
static QString decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        const char *codePage = codePageOf(charSetOf(parseSections(QString::fromLatin1(bytes))));
        QStringDecoder decoder = codePage ? QStringDecoder(codePage) : QStringDecoder();
        // Without that codec on this platform the Western code page is the best guess.
        text = decoder.isValid() ? decoder.decode(bytes) : fromCp1252(bytes);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

static QHash<QString, LwlSection> parseSections(const QString &text)
{
    QHash<QString, LwlSection> sections;
    LwlSection *current = nullptr;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            current = close > 1 ? &sections[line.mid(1, close - 1).trimmed()] : nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!current || eq <= 0)
            continue; // a broken line
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        if (value.startsWith('"')) {
            QString text;
            if (!unquote(value, &text))
                continue;
            value = text;
        }
        current->insert(key, value);
    }
    return sections;
}

int lwlParse(const QByteArray &bytes, LwlFile *out)
{
    *out = LwlFile();
    QHash<QString, LwlSection> sections = parseSections(decode(bytes));
    auto header = sections.constFind("LWCVI Language Resource File");
    if (header == sections.constEnd())
        return LWL_NO_HEADER;
    bool ok = false;
    const int magic = header->value("magic").toInt(&ok);
    if (!ok || magic != kLwlMagic)
        return LWL_BAD_MAGIC;
    out->version = header->value("version").toInt(&ok);
    if (!ok)
        out->version = 300;
    out->charSet = header->value("charset", "-1").toInt(&ok);
    if (!ok)
        out->charSet = -1;
    out->sections = std::move(sections);
    return LWL_OK;
}

int lwlRead(const QString &path, LwlFile *out)
{
    *out = LwlFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return LWL_NO_FILE;
    // A language file is a few kilobytes; anything huge is not one.
    if (file.size() > 16 * 1024 * 1024)
        return LWL_NO_HEADER;
    return lwlParse(file.readAll(), out);
}

bool lwlWants(const LwlFile &file, const LwlSection &section, int index, const QString &key, bool isControl)
{
    if (!section.contains(key.toLower()))
        return false;
    const QString flags = section.value("flags");
    if (flags.isEmpty())
        return true; // no flags: the texts present are meant
    int at = index;
    if (isControl && file.version < 200 && index == 2)
        at = 1; // old files have no tooltip flag
    if (isControl && file.version < 200 && index == 1)
        return true;
    return at >= flags.size() || flags[at] != 'u';
}

} // namespace zk40ui
