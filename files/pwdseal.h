// The remembered password as it stands in the settings file: sealed with a
// per-user random key kept in a separate key file, so the settings file alone
// does not give the password away.
//
// Form: "P1:" + 16 hex digits nonce + 8 hex digits sealed password + 16 hex
// digits tag (43 characters). keystream = SHA-256(key || nonce || "pwd")[0..3],
// tag = HMAC-SHA-256(key, nonce || sealed)[0..7]. A plain hexadecimal field
// never starts with "P", so readers tell the two apart.
#pragma once

#define PWDSEAL_PREFIX "P1:"
#define PWDSEAL_LENGTH 43
#define PWDSEAL_KEY_SIZE 32

// Writes the sealed form of password into out (size >= 44). The key file is
// created on first need. 1 on success, 0 when no key could be had.
int PwdSeal_Seal(unsigned int password, char *out, int size);

// 1 when text starts like a sealed field.
int PwdSeal_IsSealed(const char *text);

// Reads a sealed field at the start of text. 1 and *password when the field is
// whole, its tag matches and the key file is readable; 0 otherwise.
int PwdSeal_Open(const char *text, unsigned int *password);

// Seal and open with a given key (the key file is not touched).
void PwdSeal_SealWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const unsigned char nonce[8],
                         unsigned int password, char *out, int size);
int PwdSeal_OpenWithKey(const unsigned char key[PWDSEAL_KEY_SIZE], const char *text,
                        unsigned int *password);
