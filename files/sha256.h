// SHA-256 and HMAC-SHA-256, small and self-contained: the settings file keeps
// the remembered password sealed with them.
#pragma once

#include <cstddef>
#include <cstdint>

#define SHA256_DIGEST_SIZE 32
#define SHA256_BLOCK_SIZE 64

struct Sha256 {
    uint32_t state[8];
    uint64_t length;                  // bytes hashed so far
    unsigned char block[SHA256_BLOCK_SIZE];
    size_t used;                      // bytes waiting in block
};

void Sha256_Init(Sha256 *ctx);
void Sha256_Update(Sha256 *ctx, const void *data, size_t size);
void Sha256_Final(Sha256 *ctx, unsigned char digest[SHA256_DIGEST_SIZE]);
void Sha256_Digest(const void *data, size_t size, unsigned char digest[SHA256_DIGEST_SIZE]);

void HmacSha256(const void *key, size_t keySize, const void *data, size_t size,
                unsigned char mac[SHA256_DIGEST_SIZE]);
