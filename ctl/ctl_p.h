// The parts of zk40-ctl's commands that its session shares: opening and
// identifying the device, the file checks before anything is sent, and the
// messages in the tool's words.
#pragma once

#include <QJsonObject>

#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "files/misc_device.h"

// Messages that would go to standard error are appended to *sink instead,
// one a line, while it is set (null: printed again).
void Ctl_Capture(std::string *sink);

// No window: no lamps, plain sleeps, errors printed (or captured).
void Ctl_InstallHooks(void);
// Opens the port at the address (or searches it); CTL_EXIT_DONE or the code.
int Ctl_OpenPort(const CtlArgs &args);
// Checks that the device is a ZK40 and reads its version; both texts as the
// device gave them (when asked for).
int Ctl_Identify(std::string *identity = nullptr, std::string *version = nullptr);
// The login of the command line, when one is given: spwd is its level, and the
// end of the run logs out.
int Ctl_PresentLogin(const CtlArgs &args);
// Reads what a load's potentiometer writes depend on (working bias, maximum).
int Ctl_PrepareLoad(void);
// After Ctl_PrepareLoad, reads what the marks of a comparison depend on
// beyond it (each channel's limits, the range of its set point).
void Ctl_PrepareDiff(void);
// The rows of a comparison with the marks of the window's load preview, the
// ranges from the resource file and the device; and one row for scripts:
// key, device (null when not given), file (as written), mark ("refused",
// "bounded" with its range, or null).
std::vector<MiscDiffRow> Ctl_DiffRows(const std::vector<MiscChange> &changes);
QJsonObject Ctl_DiffRowJson(const MiscDiffRow &row);
// Says the pending device or transport error (after a message when given),
// clears it and returns CTL_EXIT_DEVICE.
int Ctl_DeviceFailed(int textNumber = 0);
// "Connection lost: PORT (PATH): ..."
void Ctl_PortLost(const CtlArgs &args, int lost);
void Ctl_ReleasePort(void);

int Ctl_CheckSetFile(const std::string &path);
int Ctl_WritableTarget(const std::string &path);

// The link's health since the port opened: counts and answer delays.
QJsonObject Ctl_LinkJson(void);

// Device bytes (Latin-1) as UTF-8; on one line with control characters as \xhh.
std::string Ctl_FromDevice(const std::string &bytes);
std::string Ctl_OneLine(const std::string &bytes);
