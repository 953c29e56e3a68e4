// Installation settings of the tool. The master access code grants level 4; it
// is set by the installation, not by the program:
//   - file "ZK40 Service.cfg" in the program's own folder, line
//     "MasterAccessCode = 0x7C2E9A41" (hexadecimal, "0x" optional);
//   - the environment variable ZK40_MASTER_CODE (hexadecimal) overrides it.
// Missing file, key or a value that is no 32-bit hexadecimal number: the default.
#pragma once

#define MASTER_ACCESS_CODE_DEFAULT 0x7C2E9A41u
#define CONFIG_FILE_NAME "ZK40 Service.cfg"

unsigned int MasterAccessCode(void);

// Reads a 32-bit hexadecimal number ("0x" optional, blanks around allowed,
// nothing else). 1 on success.
int Config_ParseHex(const char *text, unsigned int *value);

// "MasterAccessCode = <hex>" from the given installation file; 1 when found and
// valid, and *value then holds it.
int Config_ReadMasterCodeFile(const char *path, unsigned int *value);
