// Vibrance adjustment layers ("vibA").
//
//   0   4   descriptor version (16)
//   4   ..  descriptor: "vibrance" and "Strt" (saturation), integers from
//           -100 to 100; either may be absent (it is then 0)
#ifndef RADADI_ADJUSTMENTS_VIBRANCE_H
#define RADADI_ADJUSTMENTS_VIBRANCE_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

struct VibranceAdjustment {
  int32_t vibrance;
  int32_t saturation;
};

StatusCode readVibrance(Document& doc, VibranceAdjustment& vibrance);

}  // namespace radadi

#endif
