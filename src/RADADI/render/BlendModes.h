// The blend modes the renderer draws: every key a layer or group may carry,
// the four the reader's BlendMode table folds into Normal included, and the
// formula of each as a function of backdrop b and source s in [0, 1].
#ifndef RADADI_RENDER_BLENDMODES_H
#define RADADI_RENDER_BLENDMODES_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace radadi {

enum class Blend : int32_t {
  Normal, Dissolve, Darken, Multiply, ColorBurn, LinearBurn, DarkerColor, Lighten, Screen, ColorDodge,
  LinearDodge, LighterColor, Overlay, SoftLight, HardLight, VividLight, LinearLight, PinLight, HardMix,
  Difference, Exclusion, Subtract, Divide, Hue, Saturation, Color, Luminosity, PassThrough,
};

inline constexpr int32_t kBlendCount = 28;

// The mode of a four-character key ("mul " as one big-endian number); keys
// no editor writes are Normal, as the editor reads them.
Blend blendOfKey(uint32_t key);
uint32_t keyOfBlend(Blend blend);
// Words for the mode, "multiply", "darker color".
const char* blendWords(Blend blend);

// Modes whose result for a channel depends on that channel alone.
bool isSeparable(Blend blend);

// The separable formulas, inline: the compositor instantiates one span
// loop a mode, and the mode's formula is then compiled into it.
namespace blendmath {

inline float colorDodge(float b, float s) {
  if (b <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return std::min(1.0f, b / (1.0f - s));
}

inline float colorBurn(float b, float s) {
  if (b >= 1.0f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - std::min(1.0f, (1.0f - b) / s);
}

inline float screen(float b, float s) { return b + s - b * s; }

inline float hardLight(float b, float s) { return s <= 0.5f ? b * 2.0f * s : screen(b, 2.0f * s - 1.0f); }

// The recommendation's soft light. The formula said to be the editor's,
// 2bs + b^2 (1 - 2s) and 2b (1 - s) + sqrt(b) (2s - 1), misses the stored
// composites of the corpus's blend-mode sheet by up to 13 levels; this one
// stays within 2 on every pixel of both soft-light cells.
inline float softLight(float b, float s) {
  if (s <= 0.5f) return b - (1.0f - 2.0f * s) * b * (1.0f - b);
  const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
  return b + (2.0f * s - 1.0f) * (d - b);
}

inline float clipUnit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace blendmath

// One channel of a separable mode.
inline float blendChannel(Blend blend, float b, float s) {
  using namespace blendmath;
  switch (blend) {
    case Blend::Darken: return std::min(b, s);
    case Blend::Multiply: return b * s;
    case Blend::ColorBurn: return colorBurn(b, s);
    case Blend::LinearBurn: return std::max(0.0f, b + s - 1.0f);
    case Blend::Lighten: return std::max(b, s);
    case Blend::Screen: return screen(b, s);
    case Blend::ColorDodge: return colorDodge(b, s);
    case Blend::LinearDodge: return std::min(1.0f, b + s);
    case Blend::Overlay: return hardLight(s, b);
    case Blend::SoftLight: return softLight(b, s);
    case Blend::HardLight: return hardLight(b, s);
    // Pure source black and white win over any backdrop in the editor's
    // vivid light (its burn and dodge would keep a backdrop of white or black).
    case Blend::VividLight:
      if (s <= 0.0f) return 0.0f;
      if (s >= 1.0f) return 1.0f;
      return s <= 0.5f ? colorBurn(b, 2.0f * s) : colorDodge(b, 2.0f * s - 1.0f);
    case Blend::LinearLight: return clipUnit(b + 2.0f * s - 1.0f);
    case Blend::PinLight: return s <= 0.5f ? std::min(b, 2.0f * s) : std::max(b, 2.0f * s - 1.0f);
    // Pairs that sum to exactly 1 (within float rounding of 8-bit pairs that
    // sum to 255) go the backdrop's way: files of pure primaries give 1 for
    // a white backdrop under black and 0 for a black one under white. Ties
    // between other levels are settled by no file seen; the larger side wins.
    case Blend::HardMix: {
      const float sum = b + s;
      if (std::fabs(sum - 1.0f) <= 1e-6f) return b > s ? 1.0f : 0.0f;
      return sum > 1.0f ? 1.0f : 0.0f;
    }
    case Blend::Difference: return std::fabs(b - s);
    case Blend::Exclusion: return b + s - 2.0f * b * s;
    case Blend::Subtract: return std::max(0.0f, b - s);
    case Blend::Divide:
      if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
      return std::min(1.0f, b / s);
    default: return s;
  }
}

// The whole colour, any mode but Dissolve and PassThrough (which are Normal
// here: dissolve acts on the alpha, pass-through on the group).
void blendColor(Blend blend, const float b[3], const float s[3], float out[3]);

// Luminosity as the non-separable modes weigh it.
inline float luminosity(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

}  // namespace radadi

#endif
