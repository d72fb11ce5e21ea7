#include "layers/PackBits.h"

#include <algorithm>
#include <cstring>

namespace radadi {

PackBitsResult unpackBitsRow(const uint8_t* source, int64_t sourceLength, int64_t rowCount,
                             uint8_t* destination, int64_t destinationLength) {
  const int64_t end = std::min(rowCount, sourceLength);
  int64_t in = 0;
  int64_t out = 0;
  while (in < end) {
    const uint8_t h = source[in++];
    if (h < 128) {
      int64_t n = int64_t{h} + 1;
      n = std::min({n, sourceLength - in, destinationLength - out});
      if (n > 0) {
        std::memcpy(destination + out, source + in, static_cast<size_t>(n));
        out += n;
      }
      in += int64_t{h} + 1;
    } else if (h > 128) {
      if (in >= sourceLength) break;
      const uint8_t value = source[in++];
      const int64_t n = std::min<int64_t>(257 - h, destinationLength - out);
      if (n > 0) {
        std::memset(destination + out, value, static_cast<size_t>(n));
        out += n;
      }
    }
  }
  return {std::min(in, sourceLength), out};
}

}  // namespace radadi
