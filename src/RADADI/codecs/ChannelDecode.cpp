/*
 * Picks the decoder for a compression code, gives it limits cut to the plane's real size, and
 * reports how many bytes it filled. Callers then pass that number to fillRestOfPlane to give the
 * remainder a value.
 */
#include "codecs/ChannelDecode.h"

#include <algorithm>
#include <cstring>

#include "codecs/PackBits.h"
#include "codecs/Zip.h"

namespace radadi {

StatusCode decodeChannel(int32_t compression, const uint8_t* source, int64_t length,
                         const PlaneTarget& plane, int64_t* written) {
  if (source == nullptr || length < 0) length = 0;
  // A null plane counts as zero bytes, which also brings the inflate limit to 0.
  const int64_t size = plane.data != nullptr ? std::max<int64_t>(plane.size, 0) : 0;
  // At depth 1 a layer's inflate limit (one byte per pixel) exceeds its plane.
  const int64_t inflateLimit = std::clamp<int64_t>(plane.inflateLimit, 0, size);
  int64_t filled = 0;
  StatusCode status = StatusOk;
  switch (compression) {
    case CompressionRaw:
      filled = std::min(length, size);
      if (filled > 0 && source != plane.data)
        std::memcpy(plane.data, source, static_cast<size_t>(filled));
      break;
    case CompressionPackBits:
      filled = unpackBitsRows(source, length, plane.rows, plane.data, size, plane.rowCountBytes);
      break;
    case CompressionZip:
      status = inflateChannel(source, length, plane.data, inflateLimit, &filled);
      break;
    case CompressionZipPredicted:
      status = inflatePredictedChannel(source, length, plane.data, inflateLimit, plane.rowWidth,
                                       static_cast<int16_t>(plane.depth), &filled);
      break;
    default:
      status = StatusBadCompression;
      break;
  }
  // Set on failure too: an unknown code reports 0, and broken ZIP data reports the count the
  // inflater gave.
  if (written != nullptr) *written = filled;
  return status;
}

void fillRestOfPlane(const PlaneTarget& plane, int64_t written, uint8_t value) {
  if (plane.data == nullptr || plane.size <= 0) return;
  // A count past the plane's end is cut to its size, which leaves nothing to fill.
  const int64_t from = std::clamp<int64_t>(written, 0, plane.size);
  if (from < plane.size)
    std::memset(plane.data + from, value, static_cast<size_t>(plane.size - from));
}

}  // namespace radadi
