#include "sim/device.h"

namespace zk40sim {

struct Device::Command {};

Device::Device() { factoryDefaults(); }
void Device::factoryDefaults() { passwords = {0, 0x1111, 0x2222, 0x3333}; }
void Device::restart() { accessLevel = 0; }
std::string Device::execute(const std::string &command)
{
    if (command == "IDN")
        return identity;
    if (command == "VER")
        return version;
    return "ERR: 3";
}
void Device::advance(double seconds) { runSeconds += seconds; }
unsigned int Device::statusWord() const { return statusOverride; }
unsigned int Device::errorWord() const { return errorOverride; }
double Device::liveValue(int) const { return 0; }
double Device::pidItem(int, int) const { return 0; }
void Device::setPidItem(int, int, double) {}
void Device::addLogEntry(const std::string &) {}
void Device::addRawLogEntry(const std::string &e) { log.push_back(e); }
std::string Device::logEntry(int) const { return {}; }

} // namespace zk40sim
