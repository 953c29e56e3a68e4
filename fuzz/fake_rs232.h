// An in-memory RS-232 port that answers each written frame with the next chunk
// of a script (one length byte, then the bytes). For fuzzing the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts over with a closed port and the given script.
void fake_rs232_reset(const uint8_t *data, size_t size);
