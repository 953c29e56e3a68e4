// RS-232 services over QSerialPort (Linux; Windows has rs232_win32.cpp). One
// QSerialPort per port number, used from the one user-interface thread.
// Waiting is always done by Qt's blocking waits (waitForReadyRead,
// waitForBytesWritten) against an absolute deadline, never by polling in a
// loop.
#include "link/rs232/rs232.h"
#include "link/rs232/rs232_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr double kDefaultTimeout = 10.0;     // seconds, until SetComTime

struct ComPort {
    QPointer<QSerialPort> serial;   // kept across opens; owned by the application object
    double timeout = kDefaultTimeout;
    int inputQueueSize = 0;
    int outputQueueSize = 0;
    bool lost = false;   // failed under the program since it was opened
    int lowLatency = RS232_LOW_LATENCY_NOT_ASKED;
};

std::map<int, ComPort> comPorts;   // by port number, created on first open

// The open QSerialPort of a port number, or null.
QSerialPort *openPort(int port)
{
    if (!rs232_valid_port(port))
        return nullptr;
    auto it = comPorts.find(port);
    QSerialPort *serial = it == comPorts.end() ? nullptr : it->second.serial.data();
    return serial && serial->isOpen() ? serial : nullptr;
}

// Status of a call on a port that is not open: one that failed stays failed.
int notOpen(int port)
{
    return rs232_set_status(rs232_valid_port(port) && comPorts[port].lost ? RS232_ERR_PORT_LOST : RS232_ERR_NOT_OPEN);
}

// Whether the device behind an open port is gone (a USB adapter pulled out,
// the far end of a pseudo-terminal closed), as opposed to a device that only
// does not answer: the system reports the port itself failed.
bool deviceGone(QSerialPort *serial)
{
    if (serial->error() == QSerialPort::ResourceError)
        return true;
#ifdef Q_OS_UNIX
    termios settings {};
    if (tcgetattr(serial->handle(), &settings) == 0)
        return false;
    return errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF;
#else
    return false;
#endif
}

// After a failed call: a port whose device is gone is closed at once, so that
// nothing more waits on it, and reports RS232_ERR_PORT_LOST from now on.
// Returns 1 when that is the case.
int portFailed(int port, QSerialPort *serial)
{
    ComPort &com = comPorts[port];
    if (!com.lost && !deviceGone(serial))
        return 0;
    com.lost = true;
    serial->close();
    serial->clearError();
    rs232_set_status(RS232_ERR_PORT_LOST);
    return 1;
}

// A port can also fail while the program waits for the user: its read
// notifier then reports the error from the event loop, again and again while
// the port stays open. The port is marked lost and closed once the notifier
// has returned.
void watchPort(int port, QSerialPort *serial)
{
    QObject::connect(serial, &QSerialPort::errorOccurred, serial, [port, serial](QSerialPort::SerialPortError error) {
        ComPort &com = comPorts[port];
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || com.lost ||
            !serial->isOpen() || !deviceGone(serial))
            return;
        com.lost = true;
        QMetaObject::invokeMethod(serial, [port, serial] {
            if (comPorts[port].lost && serial->isOpen())
                serial->close();
        }, Qt::QueuedConnection);
    });
}

QDeadlineTimer deadlineOf(int port)
{
    return QDeadlineTimer(qint64(comPorts[port].timeout * 1000.0 + 0.5));
}

// Status after a Qt wait came back without what was waited for.
int waitFailure(int port, QSerialPort *serial)
{
    QSerialPort::SerialPortError error = serial->error();
    if (error != QSerialPort::TimeoutError && error != QSerialPort::NoError && portFailed(port, serial))
        return RS232_ERR_PORT_LOST;
    serial->clearError();
    if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError)
        return RS232_ERR_TIMEOUT;
    return error == QSerialPort::WriteError ? RS232_ERR_WRITE : RS232_ERR_READ;
}

// Waits until at least one received byte is buffered or the deadline passes.
// Returns RS232_OK or a negative status.
int waitForByte(int port, QSerialPort *serial, const QDeadlineTimer &deadline)
{
    while (serial->bytesAvailable() == 0) {
        // A zero wait still takes what the driver already holds.
        int ms = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!serial->waitForReadyRead(ms)) {
            if (serial->bytesAvailable() > 0)
                break;
            return waitFailure(port, serial);
        }
    }
    return RS232_OK;
}

QSerialPort::Parity parityOf(int parity)
{
    switch (parity) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

// Why a port did not open, told apart so that the user learns the remedy.
int openFailure(QSerialPort::SerialPortError error, const char *path)
{
    if (error == QSerialPort::DeviceNotFoundError)
        return RS232_ERR_NO_DEVICE;
#ifdef Q_OS_UNIX
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == EACCES ? RS232_ERR_NO_PERMISSION : RS232_ERR_NO_DEVICE;
    if (error == QSerialPort::PermissionError) {
        // Qt says "permission" for a locked or exclusively opened port too.
        if (access(path, R_OK | W_OK) != 0 && errno == EACCES)
            return RS232_ERR_NO_PERMISSION;
        return RS232_ERR_BUSY;
    }
#else
    (void)path;
    if (error == QSerialPort::PermissionError)
        return RS232_ERR_BUSY;   // Windows denies access to a port another program holds
#endif
    return RS232_ERR_OPEN_FAILED;
}

// A USB adapter or modem, by the name of the device opened ("/dev/ttyUSB0",
// or a link of that name).
bool usbAdapter(const char *path)
{
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strncmp(name, "ttyUSB", 6) == 0 || std::strncmp(name, "ttyACM", 6) == 0;
}

// Asks the serial driver for low latency, through the serial-info request.
int askLowLatency(QSerialPort *serial, const char *path)
{
    if (!usbAdapter(path))
        return RS232_LOW_LATENCY_NOT_ASKED;
#if defined(Q_OS_LINUX)
    serial_struct info {};
    const int fd = int(serial->handle());
    if (ioctl(fd, TIOCGSERIAL, &info) != 0)
        return RS232_LOW_LATENCY_REFUSED;
    if (info.flags & ASYNC_LOW_LATENCY)
        return RS232_LOW_LATENCY_ON;
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0 || ioctl(fd, TIOCGSERIAL, &info) != 0 || !(info.flags & ASYNC_LOW_LATENCY))
        return RS232_LOW_LATENCY_REFUSED;
    return RS232_LOW_LATENCY_ON;
#else
    (void)serial;
    return RS232_LOW_LATENCY_NOT_ASKED;
#endif
}

void copyField(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    rs232_copy_field(field, size, bytes.constData(), size_t(bytes.size()));
}

} // namespace

std::vector<Rs232PortInfo> rs232_system_ports()
{
    std::vector<Rs232PortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        Rs232PortInfo p{};
        copyField(p.name, sizeof p.name, info.portName());
        copyField(p.path, sizeof p.path, info.systemLocation());
        const QString description = info.description().isEmpty() ? info.manufacturer() : info.description();
        copyField(p.description, sizeof p.description, description.simplified());
        ports.push_back(p);
    }
    return ports;
}

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize)
{
    if (!rs232_valid_port(port)
        || !rs232_valid_settings(baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);

    char name[RS232_PATH_SIZE];
    if (deviceName && *deviceName)
        std::snprintf(name, sizeof name, "%s", deviceName);
    else if (Rs232PortName(port, name, sizeof name) < 0)
        return rs232_set_status(RS232_ERR_NO_DEVICE);

    ComPort &com = comPorts[port];
    if (!com.serial) {
        com.serial = new QSerialPort(QCoreApplication::instance());
        watchPort(port, com.serial);
    }
    QSerialPort *serial = com.serial;
    if (serial->isOpen())
        serial->close();
    serial->clearError();
    com.lost = false;

    serial->setPortName(QString::fromUtf8(name));
    if (!serial->open(QIODevice::ReadWrite)) {
        int status = openFailure(serial->error(), name);
        serial->clearError();
        return rs232_set_status(status);
    }
    bool ok = serial->setBaudRate(qint32(baudRate)) && serial->setParity(parityOf(parity))
        && serial->setDataBits(QSerialPort::DataBits(dataBits))
        && serial->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        serial->close();
        serial->clearError();
        return rs232_set_status(RS232_ERR_OPEN_FAILED);
    }
    com.lowLatency = askLowLatency(serial, name);
    // Qt reads ahead into its own buffer; bound it like the input queue.
    serial->setReadBufferSize(inputQueueSize);
    com.timeout = kDefaultTimeout;
    com.inputQueueSize = inputQueueSize;
    com.outputQueueSize = outputQueueSize;
    serial->clear(QSerialPort::AllDirections);
    return rs232_set_status(RS232_OK);
}

int OpenCom(int port, const char *deviceName)
{
    return OpenComConfig(port, deviceName, 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

int CloseCom(int port)
{
    if (QSerialPort *serial = openPort(port))
        serial->close();
    return rs232_set_status(RS232_OK);
}

int SetComTime(int port, double timeoutSeconds)
{
    if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= 1.0e6))
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    if (!openPort(port))
        return notOpen(port);
    comPorts[port].timeout = timeoutSeconds;
    return rs232_set_status(RS232_OK);
}

int ComWrt(int port, const char *bytes, int count)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    if (!bytes || count < 0)
        return rs232_set_status(RS232_ERR_BAD_ARGUMENT);
    qint64 written = serial->write(bytes, count);
    if (written != count) {
        if (portFailed(port, serial))
            return RS232_ERR_PORT_LOST;
        serial->clearError();
        return rs232_set_status(RS232_ERR_WRITE);
    }
    serial->flush();   // hands what the driver takes now, without waiting
    if (serial->error() != QSerialPort::NoError && portFailed(port, serial))
        return RS232_ERR_PORT_LOST;
    rs232_set_status(RS232_OK);
    return count;
}

// Lets the port send what Qt still holds, for at most the time-out, then lets
// the driver finish sending (tcdrain, a blocking wait in the kernel). A caller
// that loops until this reports 0 therefore never spins.
static int fakeOutputQueue = -1;

void rs232_test_set_output_queue(int length)
{
    fakeOutputQueue = length;
}

int GetOutQLen(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    QDeadlineTimer deadline = deadlineOf(port);
    while (serial->bytesToWrite() > 0) {
        int ms = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!serial->waitForBytesWritten(ms) && serial->bytesToWrite() > 0)
            return rs232_set_status(waitFailure(port, serial));
    }
#ifdef Q_OS_UNIX
    if (tcdrain(serial->handle()) != 0 && portFailed(port, serial))
        return RS232_ERR_PORT_LOST;
#endif
    rs232_set_status(RS232_OK);
    return fakeOutputQueue >= 0 ? fakeOutputQueue : int(serial->bytesToWrite());
}

int GetInQLen(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    // Takes in what the driver holds, without waiting.
    if (!serial->waitForReadyRead(0) && serial->error() != QSerialPort::TimeoutError &&
        serial->error() != QSerialPort::NoError && portFailed(port, serial))
        return RS232_ERR_PORT_LOST;
    serial->clearError();
    rs232_set_status(RS232_OK);
    return int(serial->bytesAvailable());
}

int ComRdByte(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    int status = waitForByte(port, serial, deadlineOf(port));
    if (status != RS232_OK)
        return rs232_set_status(status);
    char byte = 0;
    if (!serial->getChar(&byte))
        return rs232_set_status(RS232_ERR_READ);
    rs232_set_status(RS232_OK);
    return int(static_cast<unsigned char>(byte));
}

int ComRdTerm(int port, char *buffer, int maxCount, int terminator)
{
    QSerialPort *serial = openPort(port);
    if (!serial) {
        notOpen(port);
        return 0;
    }
    if (!buffer || maxCount < 0) {
        rs232_set_status(RS232_ERR_BAD_ARGUMENT);
        return 0;
    }
    QDeadlineTimer deadline = deadlineOf(port);
    int count = 0;
    while (count < maxCount) {
        int status = waitForByte(port, serial, deadline);
        if (status != RS232_OK) {
            rs232_set_status(status);
            return count;
        }
        char byte = 0;
        if (!serial->getChar(&byte)) {
            rs232_set_status(RS232_ERR_READ);
            return count;
        }
        if (static_cast<unsigned char>(byte) == terminator)
            break;
        buffer[count++] = byte;
    }
    rs232_set_status(RS232_OK);
    return count;
}

int FlushInQ(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    serial->clear(QSerialPort::Input);   // the driver's queue and Qt's buffer
    serial->clearError();
    return rs232_set_status(RS232_OK);
}

// Discards what is still waiting to be sent: Qt's buffer and the driver's
// queue. A driver that reports an empty queue has sent everything, and is left
// alone: a pseudo-terminal (the simulator, a serial-over-network bridge) always
// reports 0, and a flush there takes back written bytes that the other end has
// not read yet (they are still in the kernel's hand-over buffer), so a frame the
// device was about to read would vanish, as it never does on a wire.
int FlushOutQ(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return notOpen(port);
    int queued = -1;   // unknown: flush
#ifdef Q_OS_UNIX
    if (ioctl(serial->handle(), TIOCOUTQ, &queued) != 0)
        queued = -1;
#endif
    if (serial->bytesToWrite() > 0 || queued != 0)
        serial->clear(QSerialPort::Output);
    serial->clearError();
    return rs232_set_status(RS232_OK);
}

int ComLowLatency(int port)
{
    return openPort(port) ? comPorts[port].lowLatency : RS232_LOW_LATENCY_NOT_ASKED;
}

int Rs232LatencyTimer(const char *name)
{
    if (!name || !*name || std::strchr(name, '/') || std::strstr(name, ".."))
        return -1;
    char path[RS232_PATH_SIZE + 64];
    std::snprintf(path, sizeof path, "/sys/class/tty/%s/device/latency_timer", name);
    FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    int ms = -1;
    if (std::fscanf(f, "%d", &ms) != 1 || ms < 0 || ms > 255)
        ms = -1;
    std::fclose(f);
    return ms;
}

int ComPortLost(int port)
{
    return rs232_valid_port(port) && comPorts[port].lost ? 1 : 0;
}
