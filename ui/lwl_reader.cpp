// Language-file reader: INI-style sections, quoted texts with escapes.
#include "ui/lwl_p.h"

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

static QString decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Files saved in a Windows code page still read sensibly.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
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
