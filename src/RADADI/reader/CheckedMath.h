// Size arithmetic on numbers taken from a file: 64-bit, overflow-checked.
#ifndef RADADI_READER_CHECKEDMATH_H
#define RADADI_READER_CHECKEDMATH_H

#include <cstdint>

namespace radadi {

// a * b into out; false when the product does not fit (operands must be >= 0).
inline bool checkedMul(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
inline bool checkedAdd(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}
// a * b * c, false on overflow.
inline bool checkedMul3(uint64_t a, uint64_t b, uint64_t c, uint64_t& out) {
  uint64_t ab = 0;
  return checkedMul(a, b, ab) && checkedMul(ab, c, out);
}

// right - left (or bottom - top) of a rectangle from the file, without the
// 32-bit overflow of the plain subtraction.
inline int64_t extent(int32_t from, int32_t to) {
  return static_cast<int64_t>(to) - static_cast<int64_t>(from);
}

// Saturate a 64-bit extent into a signed 32-bit field (the record layouts keep
// 32-bit widths); callers test the 64-bit value before allocating.
inline int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Big-endian decoding of bytes already in memory.
inline uint16_t loadBE16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t loadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t loadBE64(const uint8_t* p) {
  return (uint64_t{loadBE32(p)} << 32) | loadBE32(p + 4);
}

// A four-character code as one big-endian number, as keys are compared.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace radadi

#endif
