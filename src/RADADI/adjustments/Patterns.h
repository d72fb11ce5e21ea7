// Pattern records of the "Patt" / "Pat2" blocks, converted into pictures.
#ifndef RADADI_ADJUSTMENTS_PATTERNS_H
#define RADADI_ADJUSTMENTS_PATTERNS_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

struct Pattern {
  uint32_t mode;  // a ColorMode value
  int16_t height;
  int16_t width;
  int32_t nameLength;       // UTF-16 code units
  uint8_t* name;            // 2 x nameLength bytes, big-endian code units
  char id[256];
  uint32_t arrayListVersion;
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
  int32_t channelsRead;
  uint8_t* pixels;          // BgraBuffer, width x height
};

// Reads one pattern record at the stream position and appends it.
StatusCode readPattern(Document& doc);
void releasePatterns(Document& doc);

}  // namespace radadi

#endif
