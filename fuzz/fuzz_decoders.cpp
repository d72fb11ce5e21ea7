// The channel decoders on raw bytes, one row at a time, through the shared
// row table, and through the decode by compression code that every reader
// calls, whose whole stream the channel-rows decoder must give again in
// bands. The first bytes of the input choose the decoder and the sizes the
// caller would have derived from a record; the rest is the packed data. Destination and source are exact-sized heap blocks, so
// the address sanitizer sees any byte outside them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "codecs/ChannelDecode.h"
#include "codecs/ChannelRows.h"
#include "codecs/PackBits.h"
#include "codecs/Zip.h"

namespace {

uint32_t take(const uint8_t*& data, size_t& size, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v <<= 8;
    if (size > 0) {
      v |= *data++;
      --size;
    }
  }
  return v;
}

// The channel-rows decoder on the same data: the whole stream in one read,
// and in bands of 1 and 7 rows through one decoder kept between them, must
// give the same bytes and fail alike (what a band read of a picture meets).
void wholeAgainstBands(int32_t code, const uint8_t* data, size_t size, int32_t rowWidth, int32_t rows, int16_t depth,
                       bool missingIsOpaque) {
  const int64_t rowBytes = depth == 16 ? int64_t{rowWidth} * 2 : rowWidth;
  const int64_t planeBytes = rowBytes * rows;
  if (planeBytes <= 0) return;
  radadi::ChannelInput input;
  input.bytes = data;
  input.length = static_cast<int64_t>(size);
  radadi::ChannelShape shape;
  shape.compression = code;
  shape.size = planeBytes;
  shape.inflateLimit = planeBytes;
  shape.tableRows = rows;
  shape.rowBytes = rowBytes;
  shape.rowWidth = rowWidth;
  shape.depth = depth;
  shape.missing = missingIsOpaque ? 0xFF : 0;
  std::vector<uint8_t> whole(static_cast<size_t>(planeBytes));
  radadi::ChannelRows one(input, shape);
  const radadi::StatusCode wholeStatus = one.read(0, planeBytes, whole.data());
  for (int32_t bandRows : {1, 7}) {
    radadi::ChannelRows kept(input, shape);
    bool failed = false;
    for (int32_t y = 0; y < rows; y += bandRows) {
      const int64_t n = std::min<int64_t>(bandRows, rows - y) * rowBytes;
      // Exact-sized: a write past the band shows.
      std::vector<uint8_t> band(static_cast<size_t>(n));
      if (kept.read(y * rowBytes, n, band.data()) != radadi::StatusOk) {
        failed = true;
        break;
      }
      if (wholeStatus == radadi::StatusOk && std::memcmp(band.data(), whole.data() + y * rowBytes, band.size()) != 0)
        std::abort();
    }
    if (failed != (wholeStatus != radadi::StatusOk)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t selector = take(data, size, 1);
  // Planes of at most 64 K: large enough for every branch, small enough to be fast.
  const int32_t rowWidth = static_cast<int32_t>(take(data, size, 2) % 1024);
  const int32_t rows = static_cast<int32_t>(take(data, size, 1) % 64);
  const int16_t depth = (selector & 0x10) != 0 ? 16 : 8;
  const int64_t bytesPerRow = depth == 16 ? int64_t{rowWidth} * 2 : rowWidth;
  const int64_t planeBytes = bytesPerRow * rows;

  // Exact-sized copies: no slack after either buffer.
  auto* source = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (source == nullptr) return 0;
  if (size > 0) std::memcpy(source, data, size);
  auto* plane = static_cast<uint8_t*>(std::malloc(planeBytes > 0 ? static_cast<size_t>(planeBytes) : 1));
  if (plane == nullptr) {
    std::free(source);
    return 0;
  }

  if ((selector & 0x20) != 0) {
    // By compression code: selector % 4 is the code, +0x40 makes it unknown.
    const int32_t code = static_cast<int32_t>(selector % 4) + ((selector & 0x40) != 0 ? 4 : 0);
    radadi::PlaneTarget target;
    target.data = plane;
    target.size = planeBytes;
    // A limit beyond the plane, as a depth-1 layer's is: cut to the plane.
    target.inflateLimit = (selector & 0x80) != 0 ? planeBytes * 8 : planeBytes;
    target.rows = rows;
    target.rowWidth = rowWidth;
    target.depth = depth;
    int64_t written = -1;
    const radadi::StatusCode status =
        radadi::decodeChannel(code, source, static_cast<int64_t>(size), target, &written);
    if (written < 0 || written > planeBytes || (code > 3 && status != radadi::StatusBadCompression))
      std::abort();
    radadi::fillRestOfPlane(target, written, 0xFF);
    std::free(plane);
    std::free(source);
    wholeAgainstBands(code, data, size, rowWidth, rows, depth, (selector & 0x80) != 0);
    return 0;
  }

  switch (selector % 4) {
    case 0: {
      // PackBits rows as the channel reader drives them: row counts from a
      // table at the front, each row into its own slice of the plane.
      int64_t at = 0;
      const int64_t tableBytes = int64_t{rows} * 2;
      at = tableBytes <= static_cast<int64_t>(size) ? tableBytes : static_cast<int64_t>(size);
      for (int32_t r = 0; r < rows; ++r) {
        const int64_t t = int64_t{r} * 2;
        const int64_t count =
            t + 1 < static_cast<int64_t>(size) ? (int64_t{source[t]} << 8 | source[t + 1]) : 0;
        const radadi::PackBitsResult result =
            radadi::unpackBitsRow(source + at, static_cast<int64_t>(size) - at, count,
                                  plane + int64_t{r} * bytesPerRow, bytesPerRow);
        if (result.consumed < 0 || result.written < 0 || result.written > bytesPerRow ||
            result.consumed > static_cast<int64_t>(size) - at)
          std::abort();
        at += result.consumed;
      }
      break;
    }
    case 3:
      // The row-table decoder the merged image, layer channels and patterns share.
      radadi::unpackBitsRows(source, static_cast<int64_t>(size), rows, plane, planeBytes);
      break;
    case 1:
      (void)radadi::inflateChannel(source, static_cast<int64_t>(size), plane, planeBytes);
      break;
    default:
      (void)radadi::inflatePredictedChannel(source, static_cast<int64_t>(size), plane, planeBytes,
                                            rowWidth, depth);
      break;
  }
  std::free(plane);
  std::free(source);
  return 0;
}
