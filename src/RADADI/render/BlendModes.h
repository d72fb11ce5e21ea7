// The blend modes the renderer draws: every key a layer or group may carry,
// the four the reader's BlendMode table folds into Normal included, and the
// formula of each as a function of backdrop b and source s in [0, 1].
#ifndef RADADI_RENDER_BLENDMODES_H
#define RADADI_RENDER_BLENDMODES_H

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

// One channel of a separable mode.
float blendChannel(Blend blend, float b, float s);
// The whole colour, any mode but Dissolve and PassThrough (which are Normal
// here: dissolve acts on the alpha, pass-through on the group).
void blendColor(Blend blend, const float b[3], const float s[3], float out[3]);

// Luminosity as the non-separable modes weigh it.
inline float luminosity(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

}  // namespace radadi

#endif
