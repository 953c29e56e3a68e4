// The messages of zk40-ctl come from the same language files as the window's
// texts: the defaults of the hidden text panel's controls.
#include "ctl/ctl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/texts.h"
#include "ui/lwl.h"

using zk40ui::LwlFile;

static LwlFile texts;

static int language_text(int n, char *buf, int size)
{
    auto it = texts.sections.constFind(QString("TRANSPANEL_TEXT_%1").arg(n));
    if (it == texts.sections.constEnd() || !zk40ui::lwlWants(texts, *it, 2, "Default", true))
        return 0;
    const QByteArray text = it->value("default").toUtf8();
    std::snprintf(buf, size_t(size), "%s", text.constData());
    return 1;
}

// The user's language as the C library sees it: LC_ALL, LC_MESSAGES, LANG.
static const char *language_name(void)
{
    const char *locale = nullptr;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = std::getenv(variable);
        if (locale && *locale)
            break;
    }
    return locale && std::strncmp(locale, "de", 2) == 0 ? "Deutsch" : "English";
}

// The main panel's field ranges from the resource file, by control name.
static QMap<QString, QPair<double, double>> ranges;

static void load_ranges(const QString &folder)
{
    QFile file(QDir(folder).filePath("ZK40 Service.uir"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray panels = QJsonDocument::fromJson(file.readAll()).object().value("panels").toArray();
    for (const QJsonValue &panel : panels) {
        if (panel.toObject().value("name").toString() != "MAINPANEL")
            continue;
        for (const QJsonValue &c : panel.toObject().value("controls").toArray()) {
            const QJsonObject control = c.toObject();
            if (control.contains("min") && control.contains("max"))
                ranges.insert(control.value("name").toString(),
                              {control.value("min").toDouble(), control.value("max").toDouble()});
        }
    }
}

int Ctl_FieldRange(const char *name, double *lo, double *hi)
{
    auto it = ranges.constFind(QString::fromLatin1(name));
    if (it == ranges.constEnd())
        return 0;
    *lo = it->first;
    *hi = it->second;
    return 1;
}

int Ctl_LoadTexts(const char *programDir)
{
    QStringList folders;
    if (const char *dir = std::getenv("ZK40_RESOURCE_DIR"); dir && *dir)
        folders << QString::fromLocal8Bit(dir);
    if (programDir && *programDir) {
        folders << QString::fromLocal8Bit(programDir);
        folders << QString::fromLocal8Bit(programDir) + "/../share/zk40-service";   // installed
    }
    const QString wanted = QString::fromLatin1(language_name());
    // The user's language first; the other one rather than none at all.
    for (const QString &name : {wanted, wanted == "Deutsch" ? QString("English") : QString("Deutsch")})
        for (const QString &folder : folders) {
            const QString path = QDir(folder).filePath(name + ".lwl");
            if (QFileInfo(path).isFile() && zk40ui::lwlRead(path, &texts) == zk40ui::LWL_OK) {
                Texts_SetSource(language_text);
                load_ranges(folder);   // the resource file lies beside the language files
                return 1;
            }
        }
    return 0;
}
