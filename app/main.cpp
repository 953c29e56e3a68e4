// ZK40 Service: service and commissioning tool for the ZK40 laser-diode driver.
#include <cstdlib>

#include "app/startup.h"
#include "ui/userint.h"

int main(int argc, char **argv)
{
    int started = StartSystem(argc, argv);
    if (started < 0)
        return -1;
    if (started > 0)   // another instance runs and has been brought forward
        return 0;
    atexit(CloseSystem);
    RunUserInterface();
    exit(0);
}
