// The program's command line: its own options (--help, --version, --check)
// and Qt's, which are left for the platform to take. No display is needed to
// read them, so --help and --version work anywhere.
#pragma once

#include <cstdio>

enum {
    CMDLINE_RUN = 0,     // start the window
    CMDLINE_CHECK = 1,   // check the installation and end
    CMDLINE_EXIT = 2,    // end at once with *exitCode (help, version, wrong argument)
};

// Reads the arguments; help and version go to out, a wrong argument and the
// usage to err. Returns a CMDLINE_ value; *exitCode is set for CMDLINE_EXIT.
int Cmdline_Parse(int argc, char **argv, FILE *out, FILE *err, int *exitCode);
