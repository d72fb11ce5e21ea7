// 8-bit CMYK to B, G, R bytes through a transform's bytes table: the walk
// every 8-bit CMYK picture goes through when sRGB is asked, so the one place
// where a conversion's speed is won or lost.
#ifndef RADADI_COLOR_INKBYTESWALK_H
#define RADADI_COLOR_INKBYTESWALK_H

#include <cstdint>

#include "color/SrgbTransform.h"

namespace radadi {

// Needs `t.bytesTable`; writes B, G, R of each 4-byte pixel of `bgra` and
// leaves alpha. Eight pixels at a time in AVX2 lanes where the processor has
// them, otherwise inkBytesToBgraOneByOne; both give the same bytes.
void inkBytesToBgra(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra);

// One pixel at a time, on any processor: what the lanes are held to.
void inkBytesToBgraOneByOne(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra);

// Whether inkBytesToBgra takes the lanes on this processor, for `points`
// table points an ink.
bool inkBytesWalkHasLanes(int32_t points);

}  // namespace radadi

#endif
