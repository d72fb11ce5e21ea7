// Placeholder until the ZIP decoders land.
#include "layers/Zip.h"

namespace radadi {

StatusCode inflateChannel(const uint8_t*, int64_t, uint8_t*, int64_t) { return StatusBadZip; }
StatusCode inflatePredictedChannel(const uint8_t*, int64_t, uint8_t*, int64_t, int32_t, int16_t) {
  return StatusBadZip;
}

}  // namespace radadi
