// The address search: the port is opened once and settles once; then each bus
// address in turn gets the identity query with a short read time-out. The
// first address that gives an identity answers.
#include "device/trans.h"

#include <chrono>
#include <cstring>

#include "base/globals.h"
#include "link/serial.h"

#define SEARCH_TIMEOUT 0.05   // per read while searching
#define NORMAL_TIMEOUT 0.25   // the link's read time-out after the search
#define SEARCH_TRIES 3        // transmissions of an unanswered frame
#define SEARCH_BAUD 19200.0
#define BITS_PER_BYTE 10.0    // start, eight data, stop

// What an address costs on the line when nothing answers it: three
// transmissions of the frame, each followed by a read that times out.
double Trans_SearchAddressSeconds(int address)
{
    const double frameBytes = strlen(CMDS[CMD_IDN]) + 3.0 + (address ? 3.0 : 0.0);   // checksum, CR
    return SEARCH_TRIES * (frameBytes * BITS_PER_BYTE / SEARCH_BAUD + SEARCH_TIMEOUT);
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Trans_SearchSecondsLeft(int a, int first, int last, double elapsed)
{
    const int done = a - first, left = last - a + 1;
    if (done > 0)
        return elapsed / done * left;
    double sum = 0.0;
    for (int k = a; k <= last; k++)
        sum += Trans_SearchAddressSeconds(k);
    return sum;
}

int Trans_SearchAddress(int portNumber, int last, TransSearchProgress progress, int *found)
{
    *found = -1;
    if (!Trans_Init(portNumber, 0))
        return TRANS_SEARCH_PORT_FAILED;   // sererr says why
    serial_tmo(SEARCH_TIMEOUT);
    int outcome = TRANS_SEARCH_NONE;
    const auto start = std::chrono::steady_clock::now();
    for (int a = 0; a <= last; a++) {
        if (progress && progress(a, Trans_SearchSecondsLeft(a, 0, last, seconds_since(start))) == 1) {
            outcome = TRANS_SEARCH_CANCELLED;
            break;
        }
        // serial_cmdout discards whatever the line still holds before each frame.
        ladr = (unsigned char)a;
        if (Trans_GetID()[0] != '\0') {
            *found = a;
            outcome = TRANS_SEARCH_FOUND;
            break;
        }
        if (serial_lost()) {
            outcome = TRANS_SEARCH_PORT_LOST;
            break;
        }
    }
    serial_tmo(NORMAL_TIMEOUT);
    return outcome;
}
