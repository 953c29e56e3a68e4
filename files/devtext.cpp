// Texts the device stores: 8-bit characters shown one to one (Latin-1). The
// tool's own files hold those bytes as they are; a file edited in a UTF-8
// editor holds the same text as UTF-8, which is converted where every
// character fits.
#include "files/misc_device.h"

#include <cstdint>

// Length of the UTF-8 sequence at s[i] and its code point; 0 when the bytes
// there are no valid, shortest-form sequence of a character.
static int utf8_char(const std::string &s, size_t i, uint32_t *code)
{
    const unsigned char c = (unsigned char)s[i];
    int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + size_t(length) > s.size())
        return 0;
    uint32_t value = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; k++) {
        const unsigned char next = (unsigned char)s[i + size_t(k)];
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    static const uint32_t SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < SHORTEST[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

int Misc_IsUtf8Text(const std::string &text)
{
    bool beyondAscii = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const int length = utf8_char(text, i, &code);
        if (length == 0)
            return 0;
        beyondAscii |= length > 1;
        i += size_t(length);
    }
    return beyondAscii;
}

int Misc_DeviceText(const std::string &file, std::string *bytes, std::string *unstorable)
{
    unstorable->clear();
    if (!Misc_IsUtf8Text(file)) {
        *bytes = file;
        return 1;
    }
    std::string out;
    for (size_t i = 0; i < file.size();) {
        uint32_t code = 0;
        const int length = utf8_char(file, i, &code);
        const std::string character = file.substr(i, size_t(length));
        i += size_t(length);
        if (code <= 0xFF)
            out += char(code);
        else if (unstorable->find(character) == std::string::npos)
            *unstorable += character;
    }
    if (!unstorable->empty())
        return 0;
    *bytes = out;
    return 1;
}
