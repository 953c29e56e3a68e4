// Any bytes as the user settings file, read by the real line reader and the
// scan of line 1 (with a key file in place, so sealed fields are opened for
// real): nothing crashes, fields read before a bad one keep their values, and
// the password is only set when all four fields were read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/settings.h"
#include "files/misc_settings.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static char dir[] = "/tmp/zk40-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    setenv("APPDATA", dir, 1);
    // The key the seeds were sealed with: 01 02 .. 08 and zeros.
    const char key[] = "0102030405060708000000000000000000000000000000000000000000000000\n";
    if (!Misc_WritePrivateFile(Misc_KeyFileName(), key, sizeof key - 1))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "r");
    if (!f)
        return 0;
    if (bytes.empty())
        fgetc(f);   // an empty file: at its end at once
    char line[SETTINGS_LINE_MAX + 1];
    int port = -7, adr = -7, level = -7;
    unsigned int pwd = 7;
    if (Settings_ReadLine(f, line, sizeof line)) {
        if (strlen(line) > SETTINGS_LINE_MAX)
            abort();
        int fields = Settings_ScanLine1(line, &port, &adr, &level, &pwd);
        if (fields < 0 || fields > 4)
            abort();
        if ((fields < 1 && port != -7) || (fields < 2 && adr != -7) || (fields < 3 && level != -7) ||
            (fields < 4 && pwd != 7))
            abort();
        Settings_ReadLine(f, line, sizeof line);
    }
    fclose(f);
    return 0;
}
