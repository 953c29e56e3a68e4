// Any text as the password field of the settings file: opening it never
// crashes, and only a field sealed with the key opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "files/pwdseal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const unsigned char key[PWDSEAL_KEY_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::string text(reinterpret_cast<const char *>(data), size);   // zero-terminated copy
    unsigned int password = 0x5A5A5A5A;
    int opened = PwdSeal_OpenWithKey(key, text.c_str(), &password);
    if (!opened && password != 0x5A5A5A5A)
        abort();   // a refused field leaves the password alone

    // What opens must be exactly what sealing that password with the field's
    // nonce gives back.
    if (opened) {
        unsigned char nonce[PWDSEAL_NONCE_SIZE];
        for (int i = 0; i < PWDSEAL_NONCE_SIZE; i++)
            nonce[i] = (unsigned char)strtoul(text.substr(3 + 2 * i, 2).c_str(), nullptr, 16);
        char again[PWDSEAL_LENGTH + 1];
        PwdSeal_SealWithKey(key, nonce, password, again, sizeof again);
        if (strncasecmp(again, text.c_str(), PWDSEAL_LENGTH) != 0)
            abort();
    }
    return 0;
}
