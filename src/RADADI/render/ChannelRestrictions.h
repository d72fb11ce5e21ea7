// Channel blending restrictions ("brst"): the channels a layer or a group
// may not change. The editor composites such a record as usual and leaves
// each restricted channel of the backdrop as it was.
#ifndef RADADI_RENDER_CHANNELRESTRICTIONS_H
#define RADADI_RENDER_CHANNELRESTRICTIONS_H

#include <cstdint>

namespace radadi {

struct LayerRecord;
struct LoadedDocument;

// The colour channels of a renderer row (bit k: float k of a pixel) the
// record may not change, with rows in the document's space (space) or in
// RGB; 0 when it restricts none. A restricted channel that has no channel
// of its own in the rows (a CMYK ink drawn in RGB) sets `unrepresentable`.
uint32_t restrictedRowChannels(const LoadedDocument& doc, const LayerRecord& r, bool space, bool& unrepresentable);

// Whether the renderer draws the record's restrictions as the editor does
// (every restricted channel has a channel of the rows it draws, and the
// record lists every colour channel the block could name).
bool restrictionsDrawn(const LoadedDocument& doc, const LayerRecord& r);

// After a record was composited over n pixels of stride floats (straight
// colour, alpha last), each channel in `channels` gets back what it held
// in `before`: the backdrop's colour as it covered the pixel, so that the
// channel's ink stays where the record's alpha spread (premultiplied, the
// channel keeps its amount; straight, it reads less where the record added
// coverage over a partly clear backdrop, and 0 over a clear one).
void keepRestrictedChannels(uint32_t channels, const float* before, float* after, int32_t n, int32_t stride);

}  // namespace radadi

#endif
