#ifndef RADADI_READER_BLENDMODE_H
#define RADADI_READER_BLENDMODE_H

#include <cstdint>

namespace radadi {

// Blend mode of a layer or an effect. Keys missing from the table (darker and
// lighter colour, subtract, divide) read as Normal.
enum BlendMode : int32_t {
  Normal = 0,
  Dissolve = 1,
  Darken = 2,
  Multiply = 3,
  ColorBurn = 4,
  LinearBurn = 5,
  Lighten = 6,
  Screen = 7,
  ColorDodge = 8,
  LinearDodge = 9,
  Overlay = 10,
  SoftLight = 11,
  HardLight = 12,
  VividLight = 13,
  LinearLight = 14,
  PinLight = 15,
  HardMix = 16,
  Difference = 17,
  Exclusion = 18,
  Hue = 19,
  Saturation = 20,
  Color = 21,
  Luminosity = 22,
  PassThrough = 23,
};

inline constexpr int32_t kBlendModeCount = 24;

// Maps a four-character key (as one big-endian number) to its blend mode.
BlendMode blendModeFromKey(uint32_t key);
// The mode's four-character key ("mul "), "norm" for values outside the table.
uint32_t blendModeKey(BlendMode mode);
// Enumerator name, e.g. "Multiply"; "Normal" for values outside the table.
const char* blendModeName(BlendMode mode);

}  // namespace radadi

#endif
