// Exposure adjustment layers ("expA"): fixed fields, no descriptor.
//
//   0   2   version (1)
//   2   4   exposure, 32-bit float (stops)
//   6   4   offset, 32-bit float
//  10   4   gamma correction, 32-bit float
//  14   2   (not read)
#ifndef RADADI_ADJUSTMENTS_EXPOSURE_H
#define RADADI_ADJUSTMENTS_EXPOSURE_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

struct ExposureAdjustment {
  uint16_t version;
  float exposure;
  float offset;
  float gamma;
};

StatusCode readExposure(Document& doc, ExposureAdjustment& exposure);

}  // namespace radadi

#endif
