// ZIP (zlib) channel data, plain and with prediction.
#ifndef RADADI_CODECS_ZIP_H
#define RADADI_CODECS_ZIP_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

// Inflates source into destination, writing at most destinationLimit bytes.
StatusCode inflateChannel(const uint8_t* source, int64_t sourceLength, uint8_t* destination,
                          int64_t destinationLimit);
// Inflates, then undoes the per-row delta prediction (16-bit when depth is 16,
// byte-wise otherwise) over rows of rowWidth samples.
StatusCode inflatePredictedChannel(const uint8_t* source, int64_t sourceLength,
                                   uint8_t* destination, int64_t destinationLimit,
                                   int32_t rowWidth, int16_t depth);

}  // namespace radadi

#endif
