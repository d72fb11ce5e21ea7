/*
 * Decodes one PackBits-compressed row, clamping each copy or fill to both buffers, and reports the
 * input consumed and the output written.
 */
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
      const int64_t n = int64_t{h} + 1;
      // Photo rows are mostly short literal runs: with room on both sides a
      // fixed 16-byte copy beats a variable-length call.
      if (n <= 16 && sourceLength - in >= 16 && destinationLength - out >= 16) {
        // Bytes beyond n are scratch: out advances by n, so the next run overwrites them, though
        // some can remain after the final out.
        std::memcpy(destination + out, source + in, 16);
        out += n;
      } else {
        const int64_t m = std::min({n, sourceLength - in, destinationLength - out});
        if (m > 0) {
          std::memcpy(destination + out, source + in, static_cast<size_t>(m));
          out += m;
        }
      }
      in += n;
    } else if (h > 128) {
      if (in >= sourceLength) break;
      const uint8_t value = source[in++];
      // A header of 254 repeats the value 257 - 254 = 3 times; 128 matches neither branch and does
      // nothing.
      const int64_t n = 257 - h;
      if (n <= 16 && destinationLength - out >= 16) {
        std::memset(destination + out, value, 16);
        out += n;
      } else {
        const int64_t m = std::min<int64_t>(n, destinationLength - out);
        if (m > 0) {
          std::memset(destination + out, value, static_cast<size_t>(m));
          out += m;
        }
      }
    }
  }
  // A truncated literal run can push in past sourceLength, hence the clamp.
  return {std::min(in, sourceLength), out};
}

}  // namespace radadi
