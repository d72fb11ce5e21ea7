/*
 * Converts UTF-16 to UTF-8 in two passes that share codePointAt and bytesOf: utf8Length sizes the
 * buffer and encodeUtf8 fills it, while Utf8Offsets sums the same lengths to turn unit positions
 * into byte positions. A change to a conversion rule therefore reaches all three, which must agree
 * or the buffer and the offsets go wrong.
 */
#include "text/Utf16.h"

namespace radadi {
namespace {

bool isHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at units[i] and how many units it takes.
uint32_t codePointAt(const uint16_t* units, int64_t count, int64_t i, int32_t& taken) {
  const uint16_t u = units[i];
  taken = 1;
  if (isHigh(u) && i + 1 < count && isLow(units[i + 1])) {
    taken = 2;
    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
    return 0x10000u + ((uint32_t{u} - 0xD800u) << 10) + (uint32_t{units[i + 1]} - 0xDC00u);
  }
  if (isHigh(u) || isLow(u)) return 0xFFFDu;
  if (u == 0x0D) return 0x0A;
  return u;
}

int32_t bytesOf(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

int64_t utf8Length(const uint16_t* units, int64_t count) {
  int64_t bytes = 0;
  int32_t taken = 1;
  for (int64_t i = 0; i < count; i += taken) bytes += bytesOf(codePointAt(units, count, i, taken));
  return bytes;
}

int64_t encodeUtf8(const uint16_t* units, int64_t count, char* out) {
  int64_t at = 0;
  int32_t taken = 1;
  for (int64_t i = 0; i < count; i += taken) {
    const uint32_t cp = codePointAt(units, count, i, taken);
    auto put = [&](uint32_t b) { out[at++] = static_cast<char>(static_cast<uint8_t>(b)); };
    switch (bytesOf(cp)) {
      case 1: put(cp); break;
      case 2:
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
        break;
      case 3:
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
        break;
      default:
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
        break;
    }
  }
  out[at] = '\0';
  return at;
}

// Resumes where the last call stopped, so rising targets cost one pass in total. For the units
// 0061 D83D DE00, offsetOf(2) steps over the whole pair and returns 5; a later offsetOf(1) would
// still return 5.
int64_t Utf8Offsets::offsetOf(int64_t unit) {
  int32_t taken = 1;
  while (unit_ < unit && unit_ < count_) {
    bytes_ += bytesOf(codePointAt(units_, count_, unit_, taken));
    unit_ += taken;
  }
  return bytes_;
}

}  // namespace radadi
