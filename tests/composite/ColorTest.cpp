/*
 * Checks the colour conversions against fixed ARGB words, from big-endian colour records in a
 * stream down to the bare formulas. The first tests build a ten-byte record (a space number and
 * four 16-bit components) and read it with readColorSpec. The later ones call colorToRgb and the
 * per-space functions directly, with components in their own units. Scaled values such as 127.5
 * are expected as 127, so the fraction is dropped, not rounded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "composite/Color.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

namespace {

using namespace radadi;
using fixture::Bytes;

struct ColorSpecCase {
  const char* what;
  Bytes bytes;
  RgbColor expected;
};

TEST(ReadColorSpec, SpacesAndScaling) {
  const ColorSpecCase cases[] = {
      {"rgb high bytes", Bytes().u16(0).u16(0xFFFF).u16(0x8000).u16(0x1234).u16(0), 0xFFFF8012u},
      {"custom ink", Bytes().u16(3).u16(1).u16(2).u16(3).u16(4), kUnconvertedColor},
      {"space 8", Bytes().u16(8).zeros(8), kUnconvertedColor},
      {"negative space", Bytes().u16(0xFFFF).zeros(8), kUnconvertedColor},
      // HSB: hue 120 degrees of 65536, full saturation and brightness.
      {"hsb green", Bytes().u16(1).u16(21845).u16(65535).u16(65535).u16(0), 0xFF00FF00u},
      {"hsb brightness is not lightness", Bytes().u16(1).u16(0).u16(0).u16(65535).u16(0),
       0xFFFFFFFFu},
      {"hsb half red", Bytes().u16(1).u16(0).u16(65535).u16(32768).u16(0), 0xFF7F0000u},
      // CMYK: 0 is full ink.
      {"cmyk no ink", Bytes().u16(2).u16(65535).u16(65535).u16(65535).u16(65535), 0xFFFFFFFFu},
      {"cmyk full black", Bytes().u16(2).u16(65535).u16(65535).u16(65535).u16(0), 0xFF000000u},
      {"cmyk cyan", Bytes().u16(2).u16(0).u16(65535).u16(65535).u16(65535), 0xFF00FFFFu},
      // Lab: lightness hundredths, signed chrominance hundredths.
      {"lab white", Bytes().u16(7).u16(10000).u16(0).u16(0).u16(0), 0xFFFFFFFFu},
      {"lab black", Bytes().u16(7).u16(0).u16(0).u16(0).u16(0), 0xFF000000u},
      {"lab gray", Bytes().u16(7).u16(5000).u16(0).u16(0).u16(0), 0xFF777777u},
  };
  for (const ColorSpecCase& c : cases) {
    // A marker byte follows the ten-byte record, and reading it back afterwards shows where the
    // stream stopped. This matters most for the unconverted spaces: their components must be
    // consumed too, or whatever follows the colour would be read out of step.
    Bytes padded = c.bytes;
    padded.u8(0xAB);
    fixture::StreamOver doc(padded.data);
    EXPECT_EQ(readColorSpec(*doc), c.expected) << c.what;
    EXPECT_EQ(readU8(doc->stream), 0xAB) << c.what << ": all 10 bytes consumed";
  }
}

TEST(ReadColorSpec, LabNegativeChrominanceIsSigned) {
  // a = -50.00: greener than neutral, so green above red.
  fixture::StreamOver doc(Bytes().u16(7).u16(5000).i16(-5000).u16(0).u16(0).data);
  // -5000 hundredths is -50. Read as unsigned, the same two bytes would be 60536, or +605.36, and
  // the colour would turn red instead of green.
  const RgbColor c = readColorSpec(*doc);
  EXPECT_EQ(c, labToRgb(255, 50, -50, 0));
  // The word is laid out as alpha, red, green, blue from the top byte down, so the shift by 8
  // takes green and the shift by 16 takes red.
  EXPECT_GT((c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The record ends after seven of its ten bytes, halfway through green. The lone 0x80 does not
// become green's high byte: a component cut short counts as zero as a whole, and so does the
// absent blue.
TEST(ReadColorSpec, ShortReadCountsZero) {
  fixture::StreamOver doc(Bytes().u16(0).u16(0xFF00).u8(0x80).data);
  EXPECT_EQ(readColorSpec(*doc), 0xFFFF0000u);
}

// Components here are in different units from the stream record: 8-bit RGB, percentages and
// degrees. Space 1 also differs: 0, 100, 50 gives pure red, so the third value is a lightness,
// where the record's is a brightness.
TEST(ColorToRgb, Dispatch) {
  RgbColor out = 0;
  EXPECT_EQ(colorToRgb(0, 255, 128, 18, 0, &out), 0);
  EXPECT_EQ(out, 0xFFFF8012u);
  EXPECT_EQ(colorToRgb(0, 0xFFFF, 0xFF80, 0x12, 0, &out), 0);  // low bytes
  EXPECT_EQ(out, 0xFFFF8012u);
  for (int32_t space : {3, 4, 5, 6, 8, -1}) {
    out = 0;
    // A space without a conversion returns a status and still fills the output with the
    // placeholder colour, so both are checked.
    EXPECT_EQ(colorToRgb(space, 1, 2, 3, 4, &out), StatusUnconvertedSpace) << space;
    EXPECT_EQ(out, kUnconvertedColor) << space;
  }
  EXPECT_EQ(colorToRgb(1, 0, 100, 50, 0, &out), 0);
  EXPECT_EQ(out, 0xFFFF0000u);
  // Ink is a percentage here, with 100 as full black, the reverse of the stream record where 0 is
  // full ink.
  EXPECT_EQ(colorToRgb(2, 0, 0, 0, 100, &out), 0);
  EXPECT_EQ(out, 0xFF000000u);
  EXPECT_EQ(colorToRgb(7, 100, 0, 0, 0, &out), 0);
  EXPECT_EQ(out, 0xFFFFFFFFu);
}

// The hue rows cover wrapping in both directions. INT32_MAX % 360 is 127, so that hue must give
// the colour of 127 without overflowing on the way. The out of gamut Lab row is masked to alpha
// and red because it pins just the channel that clamps. The XYZ row passes 7 as alpha to show it
// lands in the top byte.
TEST(Conversions, Table) {
  struct Case {
    const char* what;
    RgbColor got;
    RgbColor expected;
  } cases[] = {
      {"cmyk white", cmykToRgb(0, 0, 0, 0), 0xFFFFFFFFu},
      {"cmyk cyan", cmykToRgb(1, 0, 0, 0), 0xFF00FFFFu},
      {"cmyk k=1", cmykToRgb(0.2, 0.4, 0.6, 1), 0xFF000000u},
      {"cmyk half cyan", cmykToRgb(0.5, 0, 0, 0), 0xFF7FFFFFu},
      {"cmyk beyond range clamps", cmykToRgb(-1, 2, 0, 0), 0xFFFF00FFu},
      {"hsl red", hslToRgb(0, 1.0, 0.5), 0xFFFF0000u},
      {"hsl green", hslToRgb(120, 1.0, 0.5), 0xFF00FF00u},
      {"hsl blue", hslToRgb(240, 1.0, 0.5), 0xFF0000FFu},
      {"hsl white", hslToRgb(0, 0, 1.0), 0xFFFFFFFFu},
      {"hsl hue -240 is 120", hslToRgb(-240, 1.0, 0.5), 0xFF00FF00u},
      {"hsl hue at int max", hslToRgb(INT32_MAX, 1.0, 0.5), hslToRgb(INT32_MAX % 360, 1.0, 0.5)},
      {"hsb yellow", hsbToRgb(60, 1, 1), 0xFFFFFF00u},
      {"hsb magenta", hsbToRgb(300, 1, 1), 0xFFFF00FFu},
      {"hsb hue 360 wraps", hsbToRgb(360, 1, 1), 0xFFFF0000u},
      {"hsb negative hue", hsbToRgb(-120, 1, 1), 0xFF0000FFu},
      {"hsb NaN hue", hsbToRgb(NAN, 1, 1), 0xFFFF0000u},
      {"hsb gray", hsbToRgb(200, 0, 0.5), 0xFF7F7F7Fu},
      {"lab white", labToRgb(255, 100, 0, 0), 0xFFFFFFFFu},
      {"lab black", labToRgb(255, 0, 0, 0), 0xFF000000u},
      {"lab half alpha", labToRgb(128, 50, 0, 0), 0x80777777u},
      {"lab 99 is not white", labToRgb(255, 99, 0, 0), 0xFFFDFDFDu},
      {"lab out of gamut clamps", labToRgb(255, 100, 127, 0) & 0xFFFF0000u, 0xFFFF0000u},
      {"xyz white", xyzToRgb(7, 95.047, 100, 108.883), 0x07FFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what << std::hex << " got " << c.got;
}

// The channel rises over 0 to 60 degrees, stays high to 180, falls until 240 and stays low to 360.
// Hue 30 is halfway up, 0.5 * 255 = 127.5, hence 127; 210 is halfway down. -330 and 390 both wrap
// to 30.
TEST(Conversions, HueToChannelSegments) {
  struct Case {
    int32_t hue;
    uint8_t expected;
  } cases[] = {{0, 0}, {30, 127}, {60, 255}, {179, 255}, {180, 255}, {210, 127}, {240, 0},
               {359, 0}, {360, 0}, {-330, 127}, {390, 127}};
  for (const Case& c : cases) EXPECT_EQ(hueToChannel(c.hue, 0.0, 1.0), c.expected) << c.hue;
}

}  // namespace
