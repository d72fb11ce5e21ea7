// Bodies of "tySh" blocks, for the type tool tests and the fuzzing seeds.
#ifndef TESSARINE_TESTS_ADJUSTMENTS_TYPETOOLBODIES_H
#define TESSARINE_TESTS_ADJUSTMENTS_TYPETOOLBODIES_H

#include "support/PsdBuilder.h"

namespace fixture {

// Version, transform, the font list version and the face count.
inline Bytes typeHead(int16_t faces) {
  Bytes b;
  b.u16(1);
  for (double t : {1.0, 0.0, 0.0, 1.0, 123.0, 58.0}) b.f64(t);
  b.u16(6).i16(faces);
  return b;
}

// Text type, six 4-byte values, line count, lines, colour, anti-alias.
inline Bytes typeTail(int16_t lines) {
  Bytes b;
  b.i16(0).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).i16(lines);
  for (int i = 0; i < lines; ++i) b.i32(22).i16(0).i16(1).i16('T').i16(1);
  b.u16(0).u16(0x1234).u16(0x5678).u16(0x9ABC).u16(0).u8(1);
  return b;
}

// One face, two styles and one line: every list of the block in use.
inline Bytes typeToolBody() {
  Bytes b = typeHead(1);
  b.i16(1).i32(1).u8(5).text("Hoefl").u8(3).text("Fam").u8(0).i16(2).i32(2).i32(-7).i32(9);
  b.i16(2);
  for (int s = 0; s < 2; ++s)
    b.i16(s + 1).i16(1).i32(0x190000).i32(0).i32(-8847).i32(0).i32(0).u8(7).u8(0xEE).u8(s).u8(0);
  b.raw(typeTail(1));
  return b;
}

}  // namespace fixture

#endif
