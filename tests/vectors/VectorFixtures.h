// Path records and block runs for the vector readers' tests.
#ifndef TESSARINE_TESTS_VECTORS_VECTORFIXTURES_H
#define TESSARINE_TESTS_VECTORS_VECTORFIXTURES_H

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

namespace vectorfix {

using fixture::Bytes;
using fixture::ByteVector;

// A fraction of a side in 8.24 fixed point.
inline int32_t fixed(double fraction) { return static_cast<int32_t>(std::lround(fraction * 16777216.0)); }

inline Bytes lengthRecord(bool closed, uint32_t knots, int32_t operation = 1, uint32_t fillRule = 1,
                          uint32_t originIndex = 0) {
  Bytes b;
  b.u16(closed ? 0 : 3).u16(knots).i16(operation).u16(fillRule).zeros(6).u16(originIndex).zeros(10);
  return b;
}

// A knot at anchor (x, y), controls in (ix, iy) and out (ox, oy), all
// fractions of the canvas width and height.
inline Bytes knotRecord(uint32_t selector, double x, double y, double ix, double iy, double ox, double oy) {
  Bytes b;
  b.u16(selector).i32(fixed(iy)).i32(fixed(ix)).i32(fixed(y)).i32(fixed(x)).i32(fixed(oy)).i32(fixed(ox));
  return b;
}
inline Bytes knotAt(uint32_t selector, double x, double y) { return knotRecord(selector, x, y, x, y, x, y); }

inline Bytes record(uint32_t selector, uint32_t firstWord = 0) {
  Bytes b;
  b.u16(selector).u16(firstWord).zeros(22);
  return b;
}

// A "vmsk" block: version, flags, records.
inline Bytes maskBlock(uint32_t flags, const Bytes& records, uint32_t version = 3) {
  Bytes b;
  b.u32(version).u32(flags).raw(records);
  return b;
}

// Runs read(doc, record[, length]) over bytes the way the record loop does:
// inside a region of the block, on a canvas of width x height. declared is
// the block length the reader is told (the bytes' own size when negative).
template <typename Record, typename Read>
radadi::StatusCode runBlock(const ByteVector& bytes, Record& record, Read read, int32_t width = 100,
                            int32_t height = 100, int64_t declared = -1, int64_t* consumed = nullptr) {
  fixture::StreamOver stream(bytes);
  stream->canvasWidth = width;
  stream->canvasHeight = height;
  radadi::StatusCode status = 0;
  {
    radadi::StreamRegion region(stream->stream, static_cast<int64_t>(bytes.size()));
    const int64_t length = declared >= 0 ? declared : static_cast<int64_t>(bytes.size());
    if constexpr (std::is_invocable_v<Read, radadi::Document&, Record&, int64_t>) {
      status = read(*stream, record, length);
    } else {
      status = read(*stream, record);
    }
    if (consumed != nullptr) *consumed = stream->stream.position;
  }
  return status;
}

}  // namespace vectorfix

#endif
