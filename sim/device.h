// The ZK40 device behind the protocol: its parameters, access levels, command
// vocabulary, thermal model and event log. Not thread-safe: the simulator guards
// it with its own mutex.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zk40sim {

constexpr int kChannels = 3;
constexpr int kPidItems = 15;
constexpr int kWritablePidItems = 8;
constexpr int kEepromSize = 0x1000;
constexpr int kRamSize = 0x0800;

// Device error codes as sent in "ERR: %d".
enum DeviceErrorCode { NeedsLogin = 2, UnknownCommand = 3, BadArgument = 4, OutOfRange = 5 };

struct TecChannel {
    // Controller items 0..7: W, P, I, D, AS, YMIN, YMAX, DXDT.
    std::array<double, kWritablePidItems> params{};
    double temperature = 25.0;  // actual temperature, item 13
    double rampedSetpoint = 25.0;
    double integral = 0.0;
    double lastError = 0.0;
    double output = 0.0;        // controller output in percent, item 14
    double pPart = 0.0, iPart = 0.0, dPart = 0.0;
    double sampleClock = 0.0;   // time since the last controller step
    double limits[2] = {15.0, 50.0};
    int sensorType = 1;
};

class Device {
public:
    Device();

    // Executes one command text (no prefix, no checksum) and returns the reply text.
    std::string execute(const std::string &command);
    // Moves the thermal model and the operating counter on by model seconds.
    void advance(double seconds);

    void factoryDefaults();
    void restart();  // what RST does: logged out

    unsigned int statusWord() const;
    unsigned int errorWord() const;
    double liveValue(int index) const;
    double pidItem(int channel, int item) const;
    void setPidItem(int channel, int item, double value);
    void addLogEntry(const std::string &entryFields);  // fields after the number
    void addRawLogEntry(const std::string &entry);     // stored as given
    std::string logEntry(int number) const;

    // Identity and configuration
    std::string identity = "ZK40 Laser Diode Driver";
    std::string version = "ZK40 FW 2.07";
    std::string serialNumber = "ZK40-000123";
    std::string description = "Laser diode driver, bench unit";
    int address = 0;
    std::array<unsigned int, 4> passwords{};  // index 1..3 used
    unsigned int masterCode = 0x7C2E9A41u;
    int accessLevel = 0;
    int newAddressPending = -1;  // set by ADW; taken after the reply is sent

    // Laser-diode source
    double bias[2] = {20.0, 20.0};  // working, stored
    int pots[2] = {102, 204};       // margin, maximum current
    bool laserOn = true;
    bool enabled = true;
    unsigned int statusOverride = 0, errorOverride = 0;  // bits forced on by tests
    bool statusForced = false;
    bool errorForced = false;

    std::array<TecChannel, kChannels> tec;
    int lcd = 128;
    int scl = 1;
    std::array<int, 8> sgn{};
    std::vector<unsigned char> eeprom, ram;

    double runSeconds = 0.0;        // model time since start
    long operatingBase = 4441200;   // operating counter at start, in seconds
    std::vector<std::string> log;
    double nextPeriodicLog = 30.0;
    unsigned int lastLoggedStatus = 0, lastLoggedError = 0;

    static constexpr double kMaxCurrent = 50.0;
    static constexpr double kAmbient = 25.0;
    static constexpr double kLogPeriod = 30.0;

private:
    struct Command;
    static const std::vector<Command> &commandTable();
    void stepChannel(TecChannel &channel, double dt);
    void logStateChanges();
    std::string timestamp() const;
};

} // namespace zk40sim
