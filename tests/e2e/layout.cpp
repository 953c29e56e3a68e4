/*
 * Looks up panels and controls by name in the resource file, a JSON document read once per
 * process; controlOf and title both go through panel(), which searches the panels in order and
 * returns the first one whose name matches.
 */
#include "tests/e2e/layout.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstdlib>
#include <filesystem>

namespace e2e {

std::string resourceDir()
{
    // An empty ZK40_RESOURCE_DIR counts as unset, so the current folder is used.
    const char *dir = std::getenv("ZK40_RESOURCE_DIR");
    return dir && *dir ? dir : std::filesystem::current_path().string();
}

QJsonObject panel(const std::string &name)
{
    // The static is filled on the first call only; if the file cannot be opened, a non-fatal
    // failure is recorded and the document stays empty, so every later lookup yields an empty
    // object.
    static QJsonDocument doc = [] {
        QFile f(QString::fromStdString(resourceDir() + "/ZK40 Service.uir"));
        if (!f.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "no resource file in " << resourceDir();
        return QJsonDocument::fromJson(f.readAll());
    }();
    for (const QJsonValue p : doc["panels"].toArray())
        if (p["name"].toString().toStdString() == name)
            return p.toObject();
    return QJsonObject();
}

QJsonObject controlOf(const std::string &panelName, const std::string &name)
{
    for (const QJsonValue c : panel(panelName)["controls"].toArray())
        if (c["name"].toString().toStdString() == name)
            return c.toObject();
    // The test goes on with an empty object, so the control's left, top, width and height read as
    // 0.
    ADD_FAILURE() << "no control " << panelName << "_" << name;
    return QJsonObject();
}

std::string title(const std::string &panelName)
{
    return panel(panelName)["title"].toString().toStdString();
}

} // namespace e2e
