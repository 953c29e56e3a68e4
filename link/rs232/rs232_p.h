// Inside the RS-232 services: what each system's backend gives the shared
// port-list code (ports.cpp).
#pragma once

#include <vector>

#include "link/rs232/rs232.h"

// The serial ports the system reports now, unnumbered: name, device path and
// the adapter's description where the system has one. Opens nothing.
std::vector<Rs232PortInfo> rs232_system_ports();
