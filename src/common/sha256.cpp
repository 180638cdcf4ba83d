#include "common/sha256.h"

#include <nettle/sha2.h>

namespace ed {

void sha256(const unsigned char *data, size_t len, unsigned char out[kSha256Len]) {
    static_assert(SHA256_DIGEST_SIZE == kSha256Len);
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, len, data);
    sha256_digest(&ctx, kSha256Len, out);
}

void sha256_hex(const unsigned char digest[kSha256Len], char *hex) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < kSha256Len; i++) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[kSha256HexLen] = '\0';
}

}  // namespace ed
