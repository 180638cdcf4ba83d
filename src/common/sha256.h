// SHA-256 (FIPS 180-4), for the digests of junk files: nettle's, which
// allocates nothing; the tests check it against the NIST example vectors
// (through the documents that carry digests, next to sha256sum(1)'s own).
#ifndef EDCLEAN_COMMON_SHA256_H
#define EDCLEAN_COMMON_SHA256_H

#include <cstddef>
#include <cstdint>

namespace ed {

constexpr size_t kSha256Len = 32;
constexpr size_t kSha256HexLen = 2 * kSha256Len;

// The digest of data[0 .. len) into out.
void sha256(const unsigned char *data, size_t len, unsigned char out[kSha256Len]);

// The digest written in lower-case hexadecimal into hex (kSha256HexLen + 1
// bytes, NUL-terminated).
void sha256_hex(const unsigned char digest[kSha256Len], char *hex);

}  // namespace ed

#endif
