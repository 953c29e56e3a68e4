// An RS-232 port in memory for fuzzing the serial link: the device answers each
// frame the link writes with the next chunk of the fuzz input (one length byte,
// then that many bytes). Reads take from the chunks delivered so far and time
// out at once when nothing is left, so millions of transactions cost no waiting.
#include "fuzz/fake_rs232.h"

#include <algorithm>
#include <cstring>

#include "link/rs232/rs232.h"

namespace {

const uint8_t *script = nullptr;
size_t scriptLeft = 0;
std::string input;     // delivered and not yet read
bool isOpen = false;
int status = RS232_OK;

int setStatus(int s)
{
    status = s;
    return s;
}

void deliverNextChunk()
{
    if (scriptLeft == 0)
        return;
    size_t length = std::min<size_t>(script[0], scriptLeft - 1);
    input.append(reinterpret_cast<const char *>(script + 1), length);
    script += 1 + length;
    scriptLeft -= 1 + length;
}

} // namespace

void fake_rs232_reset(const uint8_t *data, size_t size)
{
    script = data;
    scriptLeft = size;
    input.clear();
    isOpen = false;
    status = RS232_OK;
}

int Rs232PortName(int, char *buf, int size)
{
    if (size > 0)
        buf[0] = '\0';
    return setStatus(RS232_OK);
}

int OpenComConfig(int port, const char *, long, int, int, int, int, int)
{
    isOpen = port >= 1;
    return setStatus(isOpen ? RS232_OK : RS232_ERR_OPEN_FAILED);
}

int OpenCom(int port, const char *name) { return OpenComConfig(port, name, 9600, 0, 8, 1, 512, 512); }

int CloseCom(int)
{
    isOpen = false;
    return setStatus(RS232_OK);
}

int SetComTime(int, double) { return setStatus(isOpen ? RS232_OK : RS232_ERR_NOT_OPEN); }

int ComWrt(int, const char *, int count)
{
    if (!isOpen)
        return setStatus(RS232_ERR_NOT_OPEN);
    deliverNextChunk();
    setStatus(RS232_OK);
    return count;
}

int GetOutQLen(int) { return setStatus(isOpen ? RS232_OK : RS232_ERR_NOT_OPEN); }

int GetInQLen(int)
{
    setStatus(RS232_OK);
    return int(input.size());
}

int ComRdByte(int)
{
    if (!isOpen)
        return setStatus(RS232_ERR_NOT_OPEN);
    if (input.empty())
        return setStatus(RS232_ERR_TIMEOUT);
    int byte = static_cast<unsigned char>(input[0]);
    input.erase(0, 1);
    setStatus(RS232_OK);
    return byte;
}

int ComRdTerm(int, char *buffer, int maxCount, int terminator)
{
    if (!isOpen) {
        setStatus(RS232_ERR_NOT_OPEN);
        return 0;
    }
    int count = 0;
    size_t used = 0;
    while (count < maxCount) {
        if (used >= input.size()) {
            input.erase(0, used);
            setStatus(RS232_ERR_TIMEOUT);
            return count;
        }
        unsigned char byte = static_cast<unsigned char>(input[used++]);
        if (byte == terminator)
            break;
        buffer[count++] = static_cast<char>(byte);
    }
    input.erase(0, used);
    setStatus(RS232_OK);
    return count;
}

int FlushInQ(int)
{
    input.clear();
    return setStatus(RS232_OK);
}

int FlushOutQ(int) { return setStatus(RS232_OK); }

int GetRs232Err(void) { return status; }
int ComPortLost(int) { return 0; }
