#include "render/ChannelRestrictions.h"

#include <algorithm>

#include "composite/PixelConversion.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "render/DocumentSpace.h"

namespace radadi {

uint32_t restrictedRowChannels(const LoadedDocument& doc, const LayerRecord& r, bool space, bool& unrepresentable) {
  unrepresentable = false;
  uint32_t channels = 0;
  const int32_t colours = rowStride(doc, space) - 1;
  for (int32_t i = 0; i < r.channelCount && r.channels != nullptr; ++i) {
    const ChannelInfo& c = r.channels[i];
    if (c.restricted == 0 || c.id < 0) continue;  // alpha and masks are not colour channels
    if (space && c.id < colours) {
      channels |= 1u << c.id;
    } else if (!space && (doc.colorMode == RGB || doc.colorMode == Indexed) && c.id < 3) {
      channels |= 1u << c.id;
    } else if (!space && doc.colorMode == Grayscale && c.id == 0) {
      channels |= 7u;  // gray is drawn as three equal channels
    } else if (c.id < modeSampleCount(doc.colorMode) - 1) {
      unrepresentable = true;
    }
  }
  return channels;
}

bool restrictionsDrawn(const LoadedDocument& doc, const LayerRecord& r) {
  bool unrepresentable = false;
  restrictedRowChannels(doc, r, blendsInDocumentSpace(doc), unrepresentable);
  if (unrepresentable) return false;
  // The block's ids are kept on the record's channels: an id of a colour
  // channel the record does not list (an adjustment stored without its
  // channels) was dropped, and what it restricts is not known.
  const int32_t colours = doc.colorMode == Grayscale ? 1 : modeSampleCount(doc.colorMode) - 1;
  for (int32_t id = 0; id < colours; ++id) {
    bool listed = false;
    for (int32_t i = 0; i < r.channelCount && r.channels != nullptr && !listed; ++i) listed = r.channels[i].id == id;
    if (!listed) return false;
  }
  return true;
}

void keepRestrictedChannels(uint32_t channels, const float* before, float* after, int32_t n, int32_t stride) {
  const int32_t ai = stride - 1;
  for (int32_t i = 0; i < n; ++i, before += stride, after += stride) {
    const float a = after[ai];
    // Where the record lowered alpha (a knockout) the amount cannot stay:
    // the colour does.
    const float share = a > 0.0f ? std::min(before[ai] / a, 1.0f) : 0.0f;
    for (int32_t c = 0; c < ai; ++c)
      if ((channels >> c) & 1u) after[c] = before[c] * share;
  }
}

}  // namespace radadi
