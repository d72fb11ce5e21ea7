/*
 * Translates between stored blend keys, Blend values and their words through one table, and blends
 * whole colours. Separable modes go channel by channel through blendChannel; the others weigh all
 * three channels together, choosing one colour whole or rebuilding it from one side's saturation
 * and luminosity with the helpers here.
 */
#include "render/BlendModes.h"

#include <algorithm>
#include <cmath>

#include "reader/CheckedMath.h"

namespace radadi {
namespace {

struct BlendEntry {
  uint32_t key;
  Blend blend;
  const char* words;
};

// Rows must stand in the order of the Blend enumerators: keyOfBlend and blendWords index by the
// enum's value, and only blendOfKey searches.
constexpr BlendEntry kBlends[kBlendCount] = {
    {fourCC("norm"), Blend::Normal, "normal"},           {fourCC("diss"), Blend::Dissolve, "dissolve"},
    {fourCC("dark"), Blend::Darken, "darken"},           {fourCC("mul "), Blend::Multiply, "multiply"},
    {fourCC("idiv"), Blend::ColorBurn, "color burn"},    {fourCC("lbrn"), Blend::LinearBurn, "linear burn"},
    {fourCC("dkCl"), Blend::DarkerColor, "darker color"}, {fourCC("lite"), Blend::Lighten, "lighten"},
    {fourCC("scrn"), Blend::Screen, "screen"},           {fourCC("div "), Blend::ColorDodge, "color dodge"},
    {fourCC("lddg"), Blend::LinearDodge, "linear dodge"}, {fourCC("lgCl"), Blend::LighterColor, "lighter color"},
    {fourCC("over"), Blend::Overlay, "overlay"},         {fourCC("sLit"), Blend::SoftLight, "soft light"},
    {fourCC("hLit"), Blend::HardLight, "hard light"},    {fourCC("vLit"), Blend::VividLight, "vivid light"},
    {fourCC("lLit"), Blend::LinearLight, "linear light"}, {fourCC("pLit"), Blend::PinLight, "pin light"},
    {fourCC("hMix"), Blend::HardMix, "hard mix"},        {fourCC("diff"), Blend::Difference, "difference"},
    {fourCC("smud"), Blend::Exclusion, "exclusion"},     {fourCC("fsub"), Blend::Subtract, "subtract"},
    {fourCC("fdiv"), Blend::Divide, "divide"},           {fourCC("hue "), Blend::Hue, "hue"},
    {fourCC("sat "), Blend::Saturation, "saturation"},   {fourCC("colr"), Blend::Color, "color"},
    {fourCC("lum "), Blend::Luminosity, "luminosity"},   {fourCC("pass"), Blend::PassThrough, "pass through"},
};



// Pulls an out-of-range colour towards its own luminosity, which stays unchanged. For (1.2, 0.5,
// 0.5) l is 0.71, so distances shrink by 0.29 / 0.49 to about (1, 0.59, 0.59). The extremes are
// taken before the loop overwrites c.
void clipColor(float c[3]) {
  const float l = luminosity(c[0], c[1], c[2]);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0.0f && l - n > 0.0f) c[i] = l + (c[i] - l) * l / (l - n);
    if (x > 1.0f && x - l > 0.0f) c[i] = l + (c[i] - l) * (1.0f - l) / (x - l);
  }
}

void setLuminosity(const float c[3], float l, float out[3]) {
  // The luminosity weights sum to 1, so adding d to each channel moves luminosity by exactly d and
  // keeps the channel differences until clipping.
  const float d = l - luminosity(c[0], c[1], c[2]);
  for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
  clipColor(out);
}

float saturationOf(const float c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the spread to s with the smallest channel at 0: (0.2, 0.6, 0.4) with s 0.8 gives (0,
// 0.8, 0.4). out must not be c, as it is zeroed before c is read.
void setSaturation(const float c[3], float s, float out[3]) {
  int lo = 0, hi = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] < c[lo]) lo = i;
    if (c[i] >= c[hi]) hi = i;
  }
  if (lo == hi) hi = lo == 2 ? 1 : 2;  // all equal: any two distinct indices
  const int mid = 3 - lo - hi;
  out[0] = out[1] = out[2] = 0.0f;
  // A grey has no spread to divide by and stays black; setLuminosity then makes it a grey.
  if (c[hi] > c[lo]) {
    out[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]);
    out[hi] = s;
  }
  out[lo] = 0.0f;
}

}  // namespace

Blend blendOfKey(uint32_t key) {
  for (const BlendEntry& e : kBlends)
    if (e.key == key) return e.blend;
  return Blend::Normal;
}

uint32_t keyOfBlend(Blend blend) {
  const auto i = static_cast<int32_t>(blend);
  return i >= 0 && i < kBlendCount ? kBlends[i].key : fourCC("norm");
}

const char* blendWords(Blend blend) {
  const auto i = static_cast<int32_t>(blend);
  return i >= 0 && i < kBlendCount ? kBlends[i].words : "normal";
}

// A new non-separable mode needs a case both here and in blendColor, or it is treated as
// per-channel.
bool isSeparable(Blend blend) {
  switch (blend) {
    case Blend::DarkerColor:
    case Blend::LighterColor:
    case Blend::Hue:
    case Blend::Saturation:
    case Blend::Color:
    case Blend::Luminosity:
      return false;
    default:
      return true;
  }
}

void blendColor(Blend blend, const float b[3], const float s[3], float out[3]) {
  switch (blend) {
    case Blend::DarkerColor:
    case Blend::LighterColor: {
      const float lb = luminosity(b[0], b[1], b[2]);
      const float ls = luminosity(s[0], s[1], s[2]);
      // One colour is taken whole, and a tie keeps the backdrop.
      const bool source = blend == Blend::DarkerColor ? ls < lb : ls > lb;
      for (int i = 0; i < 3; ++i) out[i] = source ? s[i] : b[i];
      return;
    }
    case Blend::Hue: {
      float t[3];
      // Saturation goes first, because changing it afterwards would disturb the luminosity just
      // set.
      setSaturation(s, saturationOf(b), t);
      setLuminosity(t, luminosity(b[0], b[1], b[2]), out);
      return;
    }
    case Blend::Saturation: {
      float t[3];
      setSaturation(b, saturationOf(s), t);
      setLuminosity(t, luminosity(b[0], b[1], b[2]), out);
      return;
    }
    case Blend::Color: setLuminosity(s, luminosity(b[0], b[1], b[2]), out); return;
    case Blend::Luminosity: setLuminosity(b, luminosity(s[0], s[1], s[2]), out); return;
    default:
      for (int i = 0; i < 3; ++i) out[i] = blendChannel(blend, b[i], s[i]);
      return;
  }
}

}  // namespace radadi
