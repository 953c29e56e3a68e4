// The comparison of the device with a parameter-set file, as the window's
// button runs it; the preview of a load is misc_files.h's load.
#pragma once

// Compares the device's values with a parameter-set file the user chooses,
// in a table of the values that differ; writes nothing. 1 when a file was
// chosen, 0 otherwise.
int Misc_CompareFile(void);
