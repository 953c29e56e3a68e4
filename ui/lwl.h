// Reader of language files (*.lwl): sections of key/value lines, see ui/FORMATS.md.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zk40ui {

// Keys of a section, in lower case so that "Xname" and "XName" are one key.
using LwlSection = QHash<QString, QString>;

struct LwlFile {
    int version = 0;
    int charSet = -1;
    QHash<QString, LwlSection> sections; // by section name as written
};

enum {
    LWL_OK = 0,
    LWL_NO_FILE = -1,    // missing or unreadable
    LWL_NO_HEADER = -2,  // no "LWCVI Language Resource File" section
    LWL_BAD_MAGIC = -3,  // Magic missing or not -1395807027
};

constexpr int kLwlMagic = -1395807027;

// Parses the text of a language file. Broken lines are skipped. Returns LWL_OK
// and fills out, or a negative LWL_ code and leaves out empty.
int lwlParse(const QByteArray &bytes, LwlFile *out);
int lwlRead(const QString &path, LwlFile *out);

// Whether text number index (0 Label, 1 Tooltip, 2 Default; panels: 0 Title)
// of a section is to be applied: its key is present and its flag is not "u".
bool lwlWants(const LwlFile &file, const LwlSection &section, int index, const QString &key, bool isControl);

} // namespace zk40ui
