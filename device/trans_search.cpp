// The address search: the port is opened once and settles once; then each bus
// address in turn gets the identity query with a short read time-out. The
// first address that gives an identity answers, once it has answered a second
// time with the link's normal time-out.
//
// The short time-out alone cannot tell a slow device's answer from a quick
// one: a device that answers later than the three short tries at its own
// address has its answer read at the next address. So an answer is confirmed
// before it counts: once the late answers still owed to earlier frames have
// come in and gone, the address asks again, then each earlier address whose
// frames went out recently enough that the answer may have been theirs.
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
// The latest that an answer may come after its frame and still be taken for
// it (twice the normal read time-out; the link itself takes one up to three
// time-outs late), and the quiet on the line that shows no more are owed.
#define SEARCH_LATE_LIMIT 0.5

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

// The address whose frames the answer read at address a belongs to, asked
// again with the normal time-out: a, or an earlier one whose last frame went
// out (at the start of the next address, sentAt) at most the late limit
// before the answer came. -1 when none answers again.
static int confirm_address(int a, const double *sentAt, double answeredAt)
{
    serial_tmo(NORMAL_TIMEOUT);
    for (int b = a; b >= 0; b--) {
        if (b < a && answeredAt - sentAt[b + 1] > SEARCH_LATE_LIMIT)
            break;
        serial_quiet(SEARCH_LATE_LIMIT);   // what earlier frames still had coming
        ladr = (unsigned char)b;
        if (Trans_GetID()[0] != '\0')
            return b;
        if (serial_lost())
            break;
    }
    serial_tmo(SEARCH_TIMEOUT);
    return -1;
}

int Trans_SearchAddress(int portNumber, int last, TransSearchProgress progress, int *found)
{
    *found = -1;
    if (!Trans_Init(portNumber, 0))
        return TRANS_SEARCH_PORT_FAILED;   // sererr says why
    serial_tmo(SEARCH_TIMEOUT);
    int outcome = TRANS_SEARCH_NONE;
    const auto start = std::chrono::steady_clock::now();
    double sentAt[TRANS_SEARCH_LAST + 2];   // when each address's first frame went out
    if (last > TRANS_SEARCH_LAST)
        last = TRANS_SEARCH_LAST;
    for (int a = 0; a <= last; a++) {
        if (progress && progress(a, Trans_SearchSecondsLeft(a, 0, last, seconds_since(start))) == 1) {
            outcome = TRANS_SEARCH_CANCELLED;
            break;
        }
        // serial_cmdout discards whatever the line still holds before each frame.
        ladr = (unsigned char)a;
        sentAt[a] = seconds_since(start);
        if (Trans_GetID()[0] != '\0') {
            sentAt[a + 1] = seconds_since(start);
            const int b = confirm_address(a, sentAt, sentAt[a + 1]);
            if (b >= 0) {
                serial_stats_reset();   // the connection to the device begins here
                *found = b;
                outcome = TRANS_SEARCH_FOUND;
                break;
            }
        }
        if (serial_lost()) {
            outcome = TRANS_SEARCH_PORT_LOST;
            break;
        }
    }
    serial_tmo(NORMAL_TIMEOUT);
    return outcome;
}
