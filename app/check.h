// zk40-service --check: loads what the window needs (every panel of the
// resource file, every language file) without showing anything, and says on
// standard output where it was found. For a technician who wants to know
// whether an installation is whole, and for the packaging test.
#pragma once

#include <cstdio>

// Needs the user-interface platform started. Returns 0 when the resource file
// and every language file could be loaded, 1 otherwise (the cause on err).
int Check_Installation(FILE *out, FILE *err);
