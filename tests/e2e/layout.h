// Where the windows and controls are, read from the resource file, for the
// end-to-end tests that click on them: the panels by name, their controls,
// and the windows' titles (the resource file's own German texts).
#pragma once

#include <QJsonObject>

#include <string>

namespace e2e {

// ZK40_RESOURCE_DIR, else the current folder.
std::string resourceDir();
QJsonObject panel(const std::string &name);
// A control of a panel by name; a test failure when there is none.
QJsonObject controlOf(const std::string &panelName, const std::string &name);
std::string title(const std::string &panelName);

} // namespace e2e
