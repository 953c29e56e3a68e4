// Any command text sent to the simulated device, as a technician may type it in
// the terminal: the device answers with a reply text and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static zk40sim::Device device;   // state carries over, as on a real device
    std::string input(reinterpret_cast<const char *>(data), size);
    // Several commands per input, split at CR like frames on the line.
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\r', start);
        if (end == std::string::npos)
            end = input.size();
        std::string reply = device.execute(input.substr(start, end - start));
        if (reply.find('\r') != std::string::npos)
            abort();   // a reply carrying CR would break its own frame
        start = end + 1;
    }
    return 0;
}
