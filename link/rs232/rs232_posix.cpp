// RS-232 backend over Qt Serial Port (Linux and other Unix systems; Windows
// has rs232_win32.cpp): the primitives of rs232_backend.h. Waiting is always
// done by Qt's blocking waits (waitForReadyRead, waitForBytesWritten) and the
// kernel's tcdrain, never by polling in a loop.
#include "link/rs232/rs232_backend.h"
#include "link/rs232/rs232_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

struct Rs232Line {
    QPointer<QSerialPort> serial;   // owned by the application object
};

namespace {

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

// A port can also fail while the program waits for the user: its read
// notifier then reports the error from the event loop, again and again while
// the port stays open. The port is marked lost, and closed once the notifier
// has returned.
void watchPort(int port, QSerialPort *serial)
{
    QObject::connect(serial, &QSerialPort::errorOccurred, serial, [port, serial](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || ComPortLost(port) ||
            !serial->isOpen() || !deviceGone(serial))
            return;
        rs232_mark_lost(port);
        QMetaObject::invokeMethod(serial, [port, serial] {
            if (ComPortLost(port) && serial->isOpen())
                serial->close();
        }, Qt::QueuedConnection);
    });
}

// Status after a Qt wait came back without what was waited for.
int waitFailure(QSerialPort *serial)
{
    const QSerialPort::SerialPortError error = serial->error();
    if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError) {
        serial->clearError();
        return RS232_ERR_TIMEOUT;
    }
    return error == QSerialPort::WriteError ? RS232_ERR_WRITE : RS232_ERR_READ;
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
        return RS232_ERR_BUSY;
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

Rs232Line *rs232_line_create(int port)
{
    auto *line = new Rs232Line;
    line->serial = new QSerialPort(QCoreApplication::instance());
    watchPort(port, line->serial);
    return line;
}

// At the program's end the application object may have taken the port with it.
void rs232_line_destroy(Rs232Line *line)
{
    delete line;
}

int rs232_line_open(Rs232Line *line, const char *path, const Rs232LineSettings &settings)
{
    QSerialPort *serial = line->serial;
    if (!serial)
        return RS232_ERR_OPEN_FAILED;
    serial->setPortName(QString::fromUtf8(path));
    if (!serial->open(QIODevice::ReadWrite))
        return openFailure(serial->error(), path);
    const bool ok = serial->setBaudRate(qint32(settings.baudRate)) && serial->setParity(parityOf(settings.parity))
        && serial->setDataBits(QSerialPort::DataBits(settings.dataBits))
        && serial->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok)
        return RS232_ERR_OPEN_FAILED;
    // Qt reads ahead into its own buffer; bound it like the input queue.
    serial->setReadBufferSize(settings.inputQueueSize);
    serial->clear(QSerialPort::AllDirections);
    return RS232_OK;
}

void rs232_line_close(Rs232Line *line)
{
    if (QSerialPort *serial = line->serial) {
        if (serial->isOpen())
            serial->close();
        serial->clearError();
    }
}

bool rs232_line_is_open(const Rs232Line *line)
{
    return line->serial && line->serial->isOpen();
}

int rs232_line_write(Rs232Line *line, const char *bytes, int count, double)
{
    QSerialPort *serial = line->serial;
    if (serial->write(bytes, count) != count)
        return RS232_ERR_WRITE;
    serial->flush();   // hands what the driver takes now, without waiting
    if (serial->error() != QSerialPort::NoError && deviceGone(serial))
        return RS232_ERR_PORT_LOST;
    return count;
}

int rs232_line_read(Rs232Line *line, char *buffer, int size, int waitMs)
{
    QSerialPort *serial = line->serial;
    // A zero wait still takes what the driver already holds.
    if (serial->bytesAvailable() == 0 && !serial->waitForReadyRead(waitMs) && serial->bytesAvailable() == 0) {
        const int status = waitFailure(serial);
        return status == RS232_ERR_TIMEOUT ? 0 : status;
    }
    const qint64 got = serial->read(buffer, size);
    return got < 0 ? RS232_ERR_READ : int(got);
}

int rs232_line_input_queue(Rs232Line *line)
{
    QSerialPort *serial = line->serial;
    // Takes in what the driver holds, without waiting.
    if (!serial->waitForReadyRead(0) && serial->error() != QSerialPort::TimeoutError &&
        serial->error() != QSerialPort::NoError && deviceGone(serial))
        return RS232_ERR_PORT_LOST;
    serial->clearError();
    return int(serial->bytesAvailable());
}

int rs232_line_output_queue(Rs232Line *line)
{
    QSerialPort *serial = line->serial;
    if (serial->bytesToWrite() > 0)
        return int(serial->bytesToWrite());
    int queued = RS232_QUEUE_UNKNOWN;
#ifdef Q_OS_UNIX
    if (ioctl(serial->handle(), TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = RS232_QUEUE_UNKNOWN;
#endif
    return queued;
}

// Lets the port send what Qt still holds, for at most the time-out, then lets
// the driver finish sending (tcdrain, a blocking wait in the kernel).
int rs232_line_drain(Rs232Line *line, double timeout)
{
    QSerialPort *serial = line->serial;
    const QDeadlineTimer deadline(qint64(timeout * 1000.0 + 0.5));
    while (serial->bytesToWrite() > 0) {
        const int ms = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!serial->waitForBytesWritten(ms) && serial->bytesToWrite() > 0)
            return waitFailure(serial);
    }
#ifdef Q_OS_UNIX
    if (tcdrain(serial->handle()) != 0 && deviceGone(serial))
        return RS232_ERR_PORT_LOST;
#endif
    return int(serial->bytesToWrite());
}

int rs232_line_purge(Rs232Line *line, bool input)
{
    QSerialPort *serial = line->serial;
    serial->clear(input ? QSerialPort::Input : QSerialPort::Output);   // the driver's queue and Qt's buffer
    serial->clearError();
    return RS232_OK;
}

bool rs232_line_lost(Rs232Line *line)
{
    QSerialPort *serial = line->serial;
    if (!serial || !serial->isOpen())
        return false;
    if (deviceGone(serial))
        return true;
    serial->clearError();
    return false;
}

// Asks the serial driver for low latency, through the serial-info request.
int rs232_line_low_latency(Rs232Line *line, const char *path)
{
    if (!usbAdapter(path))
        return RS232_LOW_LATENCY_NOT_ASKED;
#if defined(Q_OS_LINUX)
    serial_struct info {};
    const int fd = int(line->serial->handle());
    if (ioctl(fd, TIOCGSERIAL, &info) != 0)
        return RS232_LOW_LATENCY_REFUSED;
    if (info.flags & ASYNC_LOW_LATENCY)
        return RS232_LOW_LATENCY_ON;
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0 || ioctl(fd, TIOCGSERIAL, &info) != 0 || !(info.flags & ASYNC_LOW_LATENCY))
        return RS232_LOW_LATENCY_REFUSED;
    return RS232_LOW_LATENCY_ON;
#else
    (void)line;
    return RS232_LOW_LATENCY_NOT_ASKED;
#endif
}

// What the USB-serial driver reports in sysfs, read without opening the port.
int rs232_latency_timer(const char *name)
{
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
