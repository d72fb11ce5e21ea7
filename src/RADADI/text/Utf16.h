// UTF-16 code units to UTF-8, as type layers keep their text. Both the text
// descriptor and the engine data store UTF-16; the library hands out UTF-8.
//
// A lone surrogate becomes U+FFFD (3 bytes), a pair one 4-byte sequence, and
// a carriage return a line feed, so every unit but a pair's second maps to
// the same number of bytes however the text continues.
#ifndef RADADI_TEXT_UTF16_H
#define RADADI_TEXT_UTF16_H

#include <cstdint>

namespace radadi {

// Bytes of the UTF-8 form of units [0, count), without a terminating NUL.
int64_t utf8Length(const uint16_t* units, int64_t count);

// Writes the UTF-8 form of the units into out (utf8Length bytes, then a NUL:
// out holds utf8Length + 1 bytes); returns the bytes written before the NUL.
int64_t encodeUtf8(const uint16_t* units, int64_t count, char* out);

// Walks a text's units forward, telling the UTF-8 offset of a unit. A unit
// inside a surrogate pair moves past the pair; one past the end is the end.
class Utf8Offsets {
 public:
  Utf8Offsets(const uint16_t* units, int64_t count) : units_(units), count_(count) {}
  // Targets must not go down from one call to the next.
  int64_t offsetOf(int64_t unit);

 private:
  const uint16_t* units_;
  int64_t count_;
  int64_t unit_ = 0;
  int64_t bytes_ = 0;
};

}  // namespace radadi

#endif
