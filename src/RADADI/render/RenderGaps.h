// What the renderer meets in a document and does not draw (yet), in words, so
// that a host knows when a render is approximate: layer effects, adjustment
// layers, vector masks, and the like.
#ifndef RADADI_RENDER_RENDERGAPS_H
#define RADADI_RENDER_RENDERGAPS_H

#include <cstdint>
#include <string>
#include <vector>

namespace radadi {

struct LayerRecord;
struct LoadedDocument;

// Ranges other than the full one ("blend if"), gray's or a channel's.
bool hasBlendIf(const LayerRecord& r);

// The features of record `record` the renderer does not draw, each a few
// words ("drop shadow", "vector mask", "curves adjustment").
std::vector<std::string> gapsOfRecord(const LoadedDocument& doc, int32_t record);

// What the document as a whole asks that the renderer does not do (blending
// in CMYK or Lab, 32-bit floats).
std::vector<std::string> gapsOfDocument(const LoadedDocument& doc);

}  // namespace radadi

#endif
