// RS-232 services over QSerialPort. One QSerialPort per port number, used from
// the one user-interface thread. Waiting is always done by Qt's blocking waits
// (waitForReadyRead, waitForBytesWritten) against an absolute deadline, never by
// polling in a loop.
#include "link/rs232/rs232.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#ifdef Q_OS_UNIX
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
};

std::map<int, ComPort> comPorts;   // by port number, created on first open
int lastStatus = RS232_OK;

int setStatus(int status)
{
    lastStatus = status;
    return status;
}

bool validPort(int port)
{
    return port >= 1 && port <= RS232_MAX_PORT;
}

// The open QSerialPort of a port number, or null.
QSerialPort *openPort(int port)
{
    if (!validPort(port))
        return nullptr;
    auto it = comPorts.find(port);
    QSerialPort *serial = it == comPorts.end() ? nullptr : it->second.serial.data();
    return serial && serial->isOpen() ? serial : nullptr;
}

QDeadlineTimer deadlineOf(int port)
{
    return QDeadlineTimer(qint64(comPorts[port].timeout * 1000.0 + 0.5));
}

// Status after a Qt wait came back without what was waited for.
int waitFailure(QSerialPort *serial)
{
    QSerialPort::SerialPortError error = serial->error();
    serial->clearError();
    if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError)
        return RS232_ERR_TIMEOUT;
    return error == QSerialPort::WriteError ? RS232_ERR_WRITE : RS232_ERR_READ;
}

// Waits until at least one received byte is buffered or the deadline passes.
// Returns RS232_OK or a negative status.
int waitForByte(QSerialPort *serial, const QDeadlineTimer &deadline)
{
    while (serial->bytesAvailable() == 0) {
        // A zero wait still takes what the driver already holds.
        int ms = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!serial->waitForReadyRead(ms)) {
            if (serial->bytesAvailable() > 0)
                break;
            return waitFailure(serial);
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

bool validSettings(long baudRate, int parity, int dataBits, int stopBits, int inQ, int outQ)
{
    return baudRate > 0 && baudRate <= 4000000 && parity >= 0 && parity <= 4 && dataBits >= 5
        && dataBits <= 8 && (stopBits == 1 || stopBits == 2) && inQ >= 0 && outQ >= 0;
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

} // namespace

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize)
{
    if (!validPort(port)
        || !validSettings(baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize))
        return setStatus(RS232_ERR_BAD_ARGUMENT);

    char name[RS232_PATH_SIZE];
    if (deviceName && *deviceName)
        std::snprintf(name, sizeof name, "%s", deviceName);
    else if (Rs232PortName(port, name, sizeof name) < 0)
        return setStatus(RS232_ERR_NO_DEVICE);

    ComPort &com = comPorts[port];
    if (!com.serial)
        com.serial = new QSerialPort(QCoreApplication::instance());
    QSerialPort *serial = com.serial;
    if (serial->isOpen())
        serial->close();
    serial->clearError();

    serial->setPortName(QString::fromUtf8(name));
    if (!serial->open(QIODevice::ReadWrite)) {
        int status = openFailure(serial->error(), name);
        serial->clearError();
        return setStatus(status);
    }
    bool ok = serial->setBaudRate(qint32(baudRate)) && serial->setParity(parityOf(parity))
        && serial->setDataBits(QSerialPort::DataBits(dataBits))
        && serial->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        serial->close();
        serial->clearError();
        return setStatus(RS232_ERR_OPEN_FAILED);
    }
    // Qt reads ahead into its own buffer; bound it like the input queue.
    serial->setReadBufferSize(inputQueueSize);
    com.timeout = kDefaultTimeout;
    com.inputQueueSize = inputQueueSize;
    com.outputQueueSize = outputQueueSize;
    serial->clear(QSerialPort::AllDirections);
    return setStatus(RS232_OK);
}

int OpenCom(int port, const char *deviceName)
{
    return OpenComConfig(port, deviceName, 9600, RS232_PARITY_NONE, 8, 1, 512, 512);
}

int CloseCom(int port)
{
    if (QSerialPort *serial = openPort(port))
        serial->close();
    return setStatus(RS232_OK);
}

int SetComTime(int port, double timeoutSeconds)
{
    if (!(timeoutSeconds >= 0.0 && timeoutSeconds <= 1.0e6))
        return setStatus(RS232_ERR_BAD_ARGUMENT);
    if (!openPort(port))
        return setStatus(RS232_ERR_NOT_OPEN);
    comPorts[port].timeout = timeoutSeconds;
    return setStatus(RS232_OK);
}

int ComWrt(int port, const char *bytes, int count)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    if (!bytes || count < 0)
        return setStatus(RS232_ERR_BAD_ARGUMENT);
    qint64 written = serial->write(bytes, count);
    if (written != count) {
        serial->clearError();
        return setStatus(RS232_ERR_WRITE);
    }
    serial->flush();   // hands what the driver takes now, without waiting
    setStatus(RS232_OK);
    return count;
}

// Lets the port send what Qt still holds, for at most the time-out, then lets
// the driver finish sending (tcdrain, a blocking wait in the kernel). A caller
// that loops until this reports 0 therefore never spins.
int GetOutQLen(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    QDeadlineTimer deadline = deadlineOf(port);
    while (serial->bytesToWrite() > 0) {
        int ms = int(qMax<qint64>(0, deadline.remainingTime()));
        if (!serial->waitForBytesWritten(ms) && serial->bytesToWrite() > 0)
            return setStatus(waitFailure(serial));
    }
#ifdef Q_OS_UNIX
    tcdrain(serial->handle());
#endif
    setStatus(RS232_OK);
    return int(serial->bytesToWrite());
}

int GetInQLen(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    serial->waitForReadyRead(0);   // takes in what the driver holds; no wait
    serial->clearError();
    setStatus(RS232_OK);
    return int(serial->bytesAvailable());
}

int ComRdByte(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    int status = waitForByte(serial, deadlineOf(port));
    if (status != RS232_OK)
        return setStatus(status);
    char byte = 0;
    if (!serial->getChar(&byte))
        return setStatus(RS232_ERR_READ);
    setStatus(RS232_OK);
    return int(static_cast<unsigned char>(byte));
}

int ComRdTerm(int port, char *buffer, int maxCount, int terminator)
{
    QSerialPort *serial = openPort(port);
    if (!serial) {
        setStatus(RS232_ERR_NOT_OPEN);
        return 0;
    }
    if (!buffer || maxCount < 0) {
        setStatus(RS232_ERR_BAD_ARGUMENT);
        return 0;
    }
    QDeadlineTimer deadline = deadlineOf(port);
    int count = 0;
    while (count < maxCount) {
        int status = waitForByte(serial, deadline);
        if (status != RS232_OK) {
            setStatus(status);
            return count;
        }
        char byte = 0;
        if (!serial->getChar(&byte)) {
            setStatus(RS232_ERR_READ);
            return count;
        }
        if (static_cast<unsigned char>(byte) == terminator)
            break;
        buffer[count++] = byte;
    }
    setStatus(RS232_OK);
    return count;
}

int FlushInQ(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    serial->clear(QSerialPort::Input);   // the driver's queue and Qt's buffer
    serial->clearError();
    return setStatus(RS232_OK);
}

int FlushOutQ(int port)
{
    QSerialPort *serial = openPort(port);
    if (!serial)
        return setStatus(RS232_ERR_NOT_OPEN);
    serial->clear(QSerialPort::Output);
    serial->clearError();
    return setStatus(RS232_OK);
}

int GetRs232Err(void)
{
    return lastStatus;
}
