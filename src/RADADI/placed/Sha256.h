// SHA-256 of a buffer: how a smart object's embedded file is named in the
// document's JSON, so that a host can tell two files apart (or find one it
// already has) without the bytes.
#ifndef RADADI_PLACED_SHA256_H
#define RADADI_PLACED_SHA256_H

#include <cstdint>

namespace radadi {

inline constexpr int32_t kSha256Bytes = 32;

// The digest of size bytes at data (data may be null when size is 0).
void sha256(const uint8_t* data, uint64_t size, uint8_t (&digest)[kSha256Bytes]);
// The digest as 64 lower-case hexadecimal digits and a terminating zero.
void sha256Hex(const uint8_t* data, uint64_t size, char (&hex)[2 * kSha256Bytes + 1]);

}  // namespace radadi

#endif
