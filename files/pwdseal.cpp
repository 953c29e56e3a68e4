#include "files/pwdseal.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "files/misc_settings.h"
#include "files/sha256.h"

static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int from_hex(const char *text, unsigned char *out, int count)
{
    for (int i = 0; i < count; i++) {
        int hi = hexval(text[2 * i]), lo = hi < 0 ? -1 : hexval(text[2 * i + 1]);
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

static void random_bytes(unsigned char *out, int count)
{
    std::random_device rd;
    for (int i = 0; i < count; i += 4) {
        unsigned int r = rd();
        for (int j = 0; j < 4 && i + j < count; j++)
            out[i + j] = (unsigned char)(r >> (8 * j));
    }
}

static void keystream(const unsigned char key[PWDSEAL_KEY_SIZE], const unsigned char nonce[8],
                      unsigned char ks[SHA256_DIGEST_SIZE])
{
    Sha256 ctx;
    Sha256_Init(&ctx);
    Sha256_Update(&ctx, key, PWDSEAL_KEY_SIZE);
    Sha256_Update(&ctx, nonce, 8);
    Sha256_Update(&ctx, "pwd", 3);
    Sha256_Final(&ctx, ks);
}

static void tag_of(const unsigned char key[PWDSEAL_KEY_SIZE], const unsigned char nonce[8],
                   const unsigned char sealed[4], unsigned char mac[SHA256_DIGEST_SIZE])
{
    unsigned char msg[12];
    memcpy(msg, nonce, 8);
    memcpy(msg + 8, sealed, 4);
    HmacSha256(key, PWDSEAL_KEY_SIZE, msg, sizeof msg, mac);
}

void PwdSeal_SealWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const unsigned char nonce[8],
                         unsigned int password, char *out, int size)
{
    if (size < PWDSEAL_LENGTH + 1) {
        if (size > 0)
            out[0] = '\0';
        return;
    }
    unsigned char ks[SHA256_DIGEST_SIZE], mac[SHA256_DIGEST_SIZE], sealed[4];
    keystream(key, nonce, ks);
    for (int i = 0; i < 4; i++)
        sealed[i] = (unsigned char)(password >> (24 - 8 * i)) ^ ks[i];
    tag_of(key, nonce, sealed, mac);
    memcpy(out, PWDSEAL_PREFIX, 3);
    to_hex(nonce, 8, out + 3);
    to_hex(sealed, 4, out + 19);
    to_hex(mac, 8, out + 27);
    out[PWDSEAL_LENGTH] = '\0';
}

int PwdSeal_IsSealed(const char *text)
{
    return text && strncmp(text, PWDSEAL_PREFIX, 3) == 0;
}

int PwdSeal_OpenWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const char *text,
                        unsigned int *password)
{
    unsigned char nonce[8], sealed[4], tag[8], ks[SHA256_DIGEST_SIZE], mac[SHA256_DIGEST_SIZE];
    if (!PwdSeal_IsSealed(text) || strnlen(text, PWDSEAL_LENGTH) < PWDSEAL_LENGTH)
        return 0;
    // The field ends after its 43 characters (a blank, the line end or nothing).
    char after = text[PWDSEAL_LENGTH];
    if (after != '\0' && after != ' ' && after != '\t' && after != '\r' && after != '\n')
        return 0;
    if (!from_hex(text + 3, nonce, 8) || !from_hex(text + 19, sealed, 4) ||
        !from_hex(text + 27, tag, 8))
        return 0;
    tag_of(key, nonce, sealed, mac);
    unsigned char diff = 0;
    for (int i = 0; i < 8; i++)
        diff |= (unsigned char)(mac[i] ^ tag[i]);
    if (diff)
        return 0;
    keystream(key, nonce, ks);
    unsigned int value = 0;
    for (int i = 0; i < 4; i++)
        value = value << 8 | (unsigned char)(sealed[i] ^ ks[i]);
    *password = value;
    return 1;
}

// The key file holds the key as 64 hex digits.
static int read_key(unsigned char key[PWDSEAL_KEY_SIZE])
{
    const char *path = Misc_KeyFileName();
    if (!*path)
        return 0;
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    char text[2 * PWDSEAL_KEY_SIZE + 1] = "";
    size_t n = fread(text, 1, 2 * PWDSEAL_KEY_SIZE, f);
    fclose(f);
    return n == 2 * PWDSEAL_KEY_SIZE && from_hex(text, key, PWDSEAL_KEY_SIZE);
}

static int make_key(unsigned char key[PWDSEAL_KEY_SIZE])
{
    char text[2 * PWDSEAL_KEY_SIZE + 1];
    random_bytes(key, PWDSEAL_KEY_SIZE);
    to_hex(key, PWDSEAL_KEY_SIZE, text);
    text[2 * PWDSEAL_KEY_SIZE] = '\n';
    return Misc_WritePrivateFile(Misc_KeyFileName(), text, sizeof text);
}

int PwdSeal_Seal(unsigned int password, char *out, int size)
{
    unsigned char key[PWDSEAL_KEY_SIZE], nonce[8];
    if (size > 0)
        out[0] = '\0';
    if (!read_key(key) && !make_key(key))
        return 0;
    random_bytes(nonce, sizeof nonce);
    PwdSeal_SealWithKey(key, nonce, password, out, size);
    return out[0] != '\0';
}

int PwdSeal_Open(const char *text, unsigned int *password)
{
    unsigned char key[PWDSEAL_KEY_SIZE];
    return read_key(key) && PwdSeal_OpenWithKey(key, text, password);
}
