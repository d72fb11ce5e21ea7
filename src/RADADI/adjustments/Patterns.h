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
  int32_t channelsRead;     // written arrays decoded into planes
  uint8_t* pixels;          // BgraBuffer, width x height
  // Whether pixels hold a converted picture (false: the mode and depth have
  // no conversion, or no plane was written; pixels are then zero).
  uint8_t pixelsDefined;
};

// A document's patterns, in the order their records are stored.
struct PatternSet {
  int32_t patternCapacity = 0;
  int32_t patternCount = 0;
  Pattern* patterns = nullptr;
};

// Reads one pattern record at the stream position and appends it. The
// record is read inside its own extent: the stream ends at the start of the
// next record whatever happens. 0, -4, -5, -19, -20, -531 or a ZIP status.
StatusCode readPattern(Document& doc, PatternSet& set);
void releasePatterns(PatternSet& set);

// Planes reserved for a pattern's mode (0 for modes without a picture).
int32_t patternPlanesOfMode(uint32_t mode);

}  // namespace radadi

#endif
