// Black & white adjustment layers ("blwh").
//
//   0   4   descriptor version (16)
//   4   ..  descriptor: the six colour weights "Rd  ", "Yllw", "Grn ", "Cyn ",
//           "Bl  ", "Mgnt" (percentages, -200 to 300), "useTint" and
//           "tintColor" (a colour object), "bwPresetKind", and the preset's
//           file name (not read)
#ifndef RADADI_ADJUSTMENTS_BLACKANDWHITE_H
#define RADADI_ADJUSTMENTS_BLACKANDWHITE_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

struct BlackAndWhiteAdjustment {
  int32_t red, yellow, green, cyan, blue, magenta;
  uint8_t useTint;
  RgbColor tintColor;  // 0 when the block holds none
  int32_t presetKind;
};

StatusCode readBlackAndWhite(Document& doc, BlackAndWhiteAdjustment& blackAndWhite);

}  // namespace radadi

#endif
