/*
 * Seals a 32-bit password into a fixed-length text field with libsodium's secretbox and opens it
 * again. PwdSeal_SealWithKey and PwdSeal_OpenWithKey do the work with a given key. PwdSeal_Seal
 * and PwdSeal_Open wrap them: they load the key from the key file, and Seal creates a new key file
 * when none can be read. Key, plaintext and key-file text buffers are wiped after use. Every
 * libsodium use first passes through sodium_ready, which initialises the library once.
 */
#include "files/pwdseal.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "files/hex.h"
#include "files/misc_settings.h"

static_assert(PWDSEAL_NONCE_SIZE == crypto_secretbox_NONCEBYTES);
static_assert(PWDSEAL_KEY_SIZE == crypto_secretbox_KEYBYTES);
// PWDSEAL_LENGTH in the header counts a 16-byte tag, so this assertion keeps BOX_SIZE and the text
// length in step.
static_assert(crypto_secretbox_MACBYTES == 16);

#define PLAIN_SIZE 4
#define BOX_SIZE (PLAIN_SIZE + crypto_secretbox_MACBYTES)

static int sodium_ready(void)
{
    // The static local is initialised on the first call only, so a failed sodium_init stays failed
    // for the rest of the run.
    static int ready = sodium_init() >= 0;
    return ready;
}

static int from_hex(const char *text, unsigned char *out, int count)
{
    for (int i = 0; i < count; i++) {
        // The low digit is read only when the high one is valid, so a terminating NUL stops the
        // scan before the next byte. Example: "A7" gives hi 10 and lo 7, so the byte is 0xA7.
        int hi = hex_digit(text[2 * i]), lo = hi < 0 ? -1 : hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        out[i] = (unsigned char)(hi << 4 | lo);
    }
    return 1;
}

static void to_hex(const unsigned char *in, int count, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; i++) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
}

void PwdSeal_SealWithKey(const unsigned char key[PWDSEAL_KEY_SIZE],
                         const unsigned char nonce[PWDSEAL_NONCE_SIZE], unsigned int password,
                         char *out, int size)
{
    if (size > 0)
        out[0] = '\0';
    // Because out is emptied first, every early return leaves an empty string. The buffer must
    // hold 91 characters plus the terminator.
    if (size < PWDSEAL_LENGTH + 1 || !sodium_ready())
        return;
    unsigned char plain[PLAIN_SIZE], box[BOX_SIZE];
    for (int i = 0; i < PLAIN_SIZE; i++)
        plain[i] = (unsigned char)(password >> (24 - 8 * i));
    if (crypto_secretbox_easy(box, plain, PLAIN_SIZE, nonce, key) != 0)
        return;
    memcpy(out, PWDSEAL_PREFIX, 3);
    to_hex(nonce, PWDSEAL_NONCE_SIZE, out + 3);
    to_hex(box, BOX_SIZE, out + 3 + 2 * PWDSEAL_NONCE_SIZE);
    out[PWDSEAL_LENGTH] = '\0';
    sodium_memzero(plain, sizeof plain);
}

int PwdSeal_IsSealed(const char *text)
{
    return text && strncmp(text, PWDSEAL_PREFIX, 3) == 0;
}

int PwdSeal_OpenWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const char *text,
                        unsigned int *password)
{
    // strnlen stops at PWDSEAL_LENGTH, so longer text is accepted and the check after it decides.
    if (!PwdSeal_IsSealed(text) || strnlen(text, PWDSEAL_LENGTH) < PWDSEAL_LENGTH || !sodium_ready())
        return 0;
    // The field ends after its characters (a blank, the line end or nothing).
    char after = text[PWDSEAL_LENGTH];
    if (after != '\0' && after != ' ' && after != '\t' && after != '\r' && after != '\n')
        return 0;
    unsigned char nonce[PWDSEAL_NONCE_SIZE], box[BOX_SIZE], plain[PLAIN_SIZE];
    if (!from_hex(text + 3, nonce, PWDSEAL_NONCE_SIZE) ||
        !from_hex(text + 3 + 2 * PWDSEAL_NONCE_SIZE, box, BOX_SIZE))
        return 0;
    // This fails for a wrong key or any changed digit of the nonce or box, and *password is then
    // left untouched.
    if (crypto_secretbox_open_easy(plain, box, BOX_SIZE, nonce, key) != 0)
        return 0;
    unsigned int value = 0;
    for (int i = 0; i < PLAIN_SIZE; i++)
        value = value << 8 | plain[i];
    sodium_memzero(plain, sizeof plain);
    *password = value;
    return 1;
}

// The key file holds exactly 64 hex digits, optionally followed by a line end.
// Anything else (short, long, not hexadecimal) is no key.
static int read_key(unsigned char key[PWDSEAL_KEY_SIZE])
{
    const char *path = Misc_KeyFileName();
    if (!*path)
        return 0;
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    char text[2 * PWDSEAL_KEY_SIZE + 4] = "";
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    size_t digits = 2 * PWDSEAL_KEY_SIZE;
    // fread asks for 4 bytes more than the digits, so an overlong file reads as 68 bytes and fails
    // here. Only 64 bytes, 65 ending in '\n', or 66 ending in "\r\n" pass.
    int ending_ok = n == digits || (n == digits + 1 && text[digits] == '\n') ||
                    (n == digits + 2 && text[digits] == '\r' && text[digits + 1] == '\n');
    int ok = ending_ok && from_hex(text, key, PWDSEAL_KEY_SIZE);
    sodium_memzero(text, sizeof text);
    return ok;
}

static int make_key(unsigned char key[PWDSEAL_KEY_SIZE])
{
    char text[2 * PWDSEAL_KEY_SIZE + 1];
    crypto_secretbox_keygen(key);
    to_hex(key, PWDSEAL_KEY_SIZE, text);
    text[2 * PWDSEAL_KEY_SIZE] = '\n';
    int ok = Misc_WritePrivateFile(Misc_KeyFileName(), text, sizeof text);
    sodium_memzero(text, sizeof text);
    return ok;
}

int PwdSeal_Seal(unsigned int password, char *out, int size)
{
    unsigned char key[PWDSEAL_KEY_SIZE], nonce[PWDSEAL_NONCE_SIZE];
    if (size > 0)
        out[0] = '\0';
    // A key file that cannot be read is replaced by a new key, so fields sealed under the old key
    // no longer open.
    if (!sodium_ready() || (!read_key(key) && !make_key(key)))
        return 0;
    randombytes_buf(nonce, sizeof nonce);
    PwdSeal_SealWithKey(key, nonce, password, out, size);
    sodium_memzero(key, sizeof key);
    // PwdSeal_SealWithKey reports failure only by leaving out empty, so success is read from
    // out[0].
    return size > 0 && out[0] != '\0';
}

int PwdSeal_Open(const char *text, unsigned int *password)
{
    unsigned char key[PWDSEAL_KEY_SIZE];
    int ok = sodium_ready() && read_key(key) && PwdSeal_OpenWithKey(key, text, password);
    sodium_memzero(key, sizeof key);
    return ok;
}
