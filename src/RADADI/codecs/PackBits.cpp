/*
 * Turns packed rows into bytes by walking header after header, each row ending at the first header
 * position at or past its count. One decoder writes the whole row, a second only adds up what that
 * row would take and give, and a third places just the part after a skipped prefix. The table
 * decoder runs the first over consecutive rows, carrying the input and output positions from one
 * to the next. No state is kept between calls.
 */
#include "codecs/PackBits.h"

#include <algorithm>
#include <cstring>

namespace radadi {

PackBitsResult unpackBitsRow(const uint8_t* source, int64_t sourceLength, int64_t rowCount,
                             uint8_t* destination, int64_t destinationLength) {
  // The count is tested only before a header, so a piece begun inside the row may run past
  // rowCount; sourceLength is the hard limit.
  const int64_t end = std::min(rowCount, sourceLength);
  int64_t in = 0;
  int64_t out = 0;
  // Where a whole piece (a header and up to 128 bytes, copied 16 at a time)
  // fits on both sides: there no piece needs a bound of its own.
  constexpr int64_t kRoom = 1 + 128 + 16;
  // Either limit goes negative for a short buffer, which skips the fast loop: a 100-byte
  // destination gives 100 - 145 = -45.
  const int64_t freeIn = std::min(end, sourceLength - kRoom);
  const int64_t freeOut = destinationLength - kRoom;
  while (in < freeIn && out < freeOut) {
    const uint8_t h = source[in++];
    if (h < 128) {
      const int64_t n = int64_t{h} + 1;
      // Copies whole blocks of 16 but advances by n: a 20-byte literal stores 32 bytes and the
      // next piece overwrites the extra 12. After the last piece such extras can remain, so bytes
      // past the written count are not preserved.
      for (int64_t i = 0; i < n; i += 16) std::memcpy(destination + out + i, source + in + i, 16);
      out += n;
      in += n;
    } else if (h > 128) {
      const uint8_t value = source[in++];
      const int64_t n = 257 - h;
      for (int64_t i = 0; i < n; i += 16) std::memset(destination + out + i, value, 16);
      out += n;
    }
  }
  while (in < end) {
    const uint8_t h = source[in++];
    if (h < 128) {
      const int64_t n = int64_t{h} + 1;
      // Photo rows are mostly short literal runs: with room on both sides a
      // fixed 16-byte copy beats a variable-length call.
      if (n <= 16 && sourceLength - in >= 16 && destinationLength - out >= 16) {
        std::memcpy(destination + out, source + in, 16);
        out += n;
      } else {
        // m is 0 once the destination is full, yet the input still moves by n, so consumed covers
        // the entire row even when its output is cut.
        const int64_t m = std::min({n, sourceLength - in, destinationLength - out});
        if (m > 0) {
          std::memcpy(destination + out, source + in, static_cast<size_t>(m));
          out += m;
        }
      }
      in += n;
    } else if (h > 128) {
      // A repeat header on the last source byte has no value to repeat: it counts as consumed and
      // gives nothing.
      if (in >= sourceLength) break;
      const uint8_t value = source[in++];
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
  // A literal cut by the source's end leaves in beyond it, hence the clamp.
  return {std::min(in, sourceLength), out};
}

PackBitsResult measureBitsRow(const uint8_t* source, int64_t sourceLength, int64_t rowCount) {
  const int64_t end = std::min(rowCount, sourceLength);
  int64_t in = 0;
  int64_t out = 0;
  while (in < end) {
    const uint8_t h = source[in++];
    if (h < 128) {
      const int64_t n = int64_t{h} + 1;
      // Literals are cut at the source's end here too, so the total matches a decode into a large
      // enough destination.
      out += std::min(n, sourceLength - in);
      in += n;
    } else if (h > 128) {
      if (in >= sourceLength) break;
      ++in;
      out += 257 - h;
    }
  }
  return {std::min(in, sourceLength), out};
}

PackBitsResult unpackBitsRowFrom(const uint8_t* source, int64_t sourceLength, int64_t rowCount, int64_t skip,
                                 uint8_t* destination, int64_t destinationLength) {
  const int64_t end = std::min(rowCount, sourceLength);
  int64_t in = 0;
  int64_t out = 0;  // output of the row, skipped bytes included
  int64_t placed = 0;
  // The part of a run of n bytes at output `out` that lands in the destination.
  auto span = [&](int64_t n, int64_t& first, int64_t& count) {
    // With skip 10, a 4-byte destination and 8 bytes at output 6, first is 4 and count is min(8,
    // 8) - 4 = 4, landing at 0. A run wholly outside gives count <= 0.
    first = std::max<int64_t>(skip - out, 0);
    count = std::min(n, skip + destinationLength - out) - first;
  };
  while (in < end) {
    const uint8_t h = source[in++];
    if (h < 128) {
      const int64_t n = std::min(int64_t{h} + 1, sourceLength - in);
      int64_t first = 0, count = 0;
      span(n, first, count);
      if (count > 0) {
        std::memcpy(destination + (out + first - skip), source + in + first, static_cast<size_t>(count));
        placed = std::max(placed, out + first - skip + count);
      }
      out += n;
      in += int64_t{h} + 1;
    } else if (h > 128) {
      if (in >= sourceLength) break;
      const uint8_t value = source[in++];
      const int64_t n = 257 - h;
      int64_t first = 0, count = 0;
      span(n, first, count);
      if (count > 0) {
        std::memset(destination + (out + first - skip), value, static_cast<size_t>(count));
        placed = std::max(placed, out + first - skip + count);
      }
      // Advances by the full run even when none of it landed, since span measures from the row's
      // start.
      out += n;
    }
  }
  return {std::min(in, sourceLength), placed};
}

int64_t unpackBitsRows(const uint8_t* packed, int64_t packedLength, int64_t rows,
                       uint8_t* destination, int64_t destinationLength, int32_t countBytes) {
  if (packed == nullptr || packedLength < 0) packedLength = 0;
  if (destination == nullptr || destinationLength < 0) destinationLength = 0;
  if (rows <= 0) return 0;
  const int64_t width = countBytes == 4 ? 4 : 2;
  // A table longer than the data is cut at its end (and rows * width cannot wrap).
  int64_t in = rows > packedLength / width ? packedLength : rows * width;
  int64_t out = 0;
  for (int64_t row = 0; row < rows && in < packedLength && out < destinationLength; ++row) {
    const int64_t at = row * width;
    const int64_t count = at + width <= packedLength ? packBitsRowCount(packed, row, width) : 0;
    // The next row starts where this one's last piece ended, not at its count: a count of 2 with
    // header 3 consumes 5 bytes.
    const PackBitsResult r =
        unpackBitsRow(packed + in, packedLength - in, count, destination + out, destinationLength - out);
    in += r.consumed;
    out += r.written;
  }
  return out;
}

}  // namespace radadi
