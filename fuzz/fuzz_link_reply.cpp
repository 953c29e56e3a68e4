// Any bytes from the device, as answers to a run of transactions of the real
// serial link over an in-memory port: the link never crashes, never returns
// more than a reply can hold, and keeps its registers within their codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/globals.h"
#include "fuzz/fake_rs232.h"
#include "link/serial.h"

namespace {

const char *const kCommands[] = {"IDN", "STA", "PID 2 14", "LOG 3", "ERR", "SNWZK40-1"};

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fake_rs232_reset(data, size);
    MainPanel = -1;
    port = 0;
    serial_set_settle_delay(0.0);
    check(serial_init(1) == 1);
    for (int i = 0; i < 8; i++) {
        spwd = 3;
        const char *command = kCommands[i % (sizeof kCommands / sizeof kCommands[0])];
        char ack = serial_cmdout((unsigned char)(i * 37), command);
        check((ack == SERIAL_ACK) == (sererr == 0));
        check(sererr == 0 || sererr == 103);
        // Some callers read the reply whatever the acknowledgement.
        const char *reply = serial_getcmd();
        check(reply != nullptr);
        size_t length = strlen(reply);
        check(length <= SERIAL_BUFFER_SIZE - 3);
        check(memchr(reply, '\r', length) == nullptr);
        check(sererr <= 0);
        if (sererr == 0 && deverr == 2)
            check(spwd == 0);
        else
            check(spwd == 3);
    }
    serial_close();
    check(port == -1 && sererr == 0);
    return 0;
}
