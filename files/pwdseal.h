// The remembered password as it stands in the settings file, sealed with
// libsodium's secretbox (XSalsa20 stream, Poly1305 tag) under a per-user random
// key kept in a separate key file. The settings file alone does not give the
// password away, and a changed field does not open; anyone who can read the key
// file as well can open it.
//
// Form: "S1:" + 48 hex digits nonce + 40 hex digits box (the password's four
// bytes, most significant first, and the 16-byte tag): 91 characters. A plain
// hexadecimal field never starts with "S", so readers tell the two apart. The
// key file holds the 32-byte key as 64 hex digits.
#pragma once

#define PWDSEAL_PREFIX "S1:"
#define PWDSEAL_NONCE_SIZE 24
#define PWDSEAL_KEY_SIZE 32
#define PWDSEAL_LENGTH (3 + 2 * PWDSEAL_NONCE_SIZE + 2 * (4 + 16))

// Writes the sealed form of password into out (size > PWDSEAL_LENGTH). The key
// file is created when it is missing or unusable. 1 on success, 0 when no key
// could be had (out is then empty).
int PwdSeal_Seal(unsigned int password, char *out, int size);

// 1 when text starts like a sealed field of the current form.
int PwdSeal_IsSealed(const char *text);

// Reads a sealed field at the start of text. 1 and *password when the field is
// whole, its tag matches and the key file is readable; 0 otherwise (*password
// untouched).
int PwdSeal_Open(const char *text, unsigned int *password);

// Seal and open with a given key (the key file is not touched).
void PwdSeal_SealWithKey(const unsigned char key[PWDSEAL_KEY_SIZE],
                         const unsigned char nonce[PWDSEAL_NONCE_SIZE], unsigned int password,
                         char *out, int size);
int PwdSeal_OpenWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const char *text,
                        unsigned int *password);
