// ICC profiles as a document embeds them: the first byte chooses the
// document's colour space and depth, the rest is the profile. The colour
// engine must refuse or take it within its budget; a table it makes must
// turn every sample into sRGB without reading outside it; the name must be
// read inside the bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "color/SrgbTransform.h"
#include "layers/ResourceFacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const uint8_t* icc = data + 1;
  const size_t iccSize = size - 1;
  (void)radadi::iccProfileName(icc, iccSize);
  static const radadi::SampleSpace kSpaces[] = {radadi::SampleSpace::Gray, radadi::SampleSpace::Rgb,
                                                radadi::SampleSpace::Cmyk, radadi::SampleSpace::Lab};
  const radadi::SampleSpace space = kSpaces[choice & 3];
  const bool wide = (choice & 4) != 0;
  const auto intent = static_cast<radadi::RenderingIntent>((choice >> 3) & 3);
  radadi::SrgbTransform t;
  std::string why;
  if (!radadi::makeSrgbTransform(space, wide, icc, iccSize, intent, uint64_t{64} << 20, t, why)) {
    if (why.empty() || t.active()) std::abort();
    return 0;
  }
  // Every sample's extremes and a ramp, through exact-sized planes.
  const int64_t pixels = 257;
  std::vector<uint8_t> planes[4];
  radadi::SrgbPlanes p{};
  p.wide = wide;
  for (int k = 0; k < 4; ++k) {
    planes[k].resize(static_cast<size_t>(pixels) * (wide ? 2 : 1));
    for (size_t i = 0; i < planes[k].size(); ++i) planes[k][i] = static_cast<uint8_t>(i * (k + 1));
    p.data[k] = planes[k].data();
    p.stride[k] = wide ? 2 : 1;
  }
  std::vector<uint8_t> bgra(static_cast<size_t>(pixels) * 4);
  std::vector<uint16_t> rgba16(static_cast<size_t>(pixels) * 4);
  radadi::transformToSrgb(t, p, pixels, bgra.data(), rgba16.data());
  std::vector<float> floats(static_cast<size_t>(pixels) * 4, 0.5f);
  floats[0] = -1.0f, floats[1] = 2.0f, floats[2] = __builtin_nanf("");
  radadi::transformFloatsToSrgb(t, floats.data(), 4, pixels, floats.data());
  return 0;
}
