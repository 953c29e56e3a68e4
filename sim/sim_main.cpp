#include <csignal>
#include <cstdio>
#include <unistd.h>
#include "sim/zk40sim.h"
int main() {
    zk40sim::Simulator sim;
    if (!sim.start()) return 1;
    std::printf("%s\n", sim.slavePath().c_str());
    std::fflush(stdout);
    pause();
}
