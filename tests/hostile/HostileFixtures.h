// Good documents, one per area of the format, that the malformed-input table
// mutates; a few documents that are hostile as built (they cannot be made by
// changing bytes in place); and the markers the table's rows anchor to.
#ifndef TESSARINE_TESTS_HOSTILE_FIXTURES_H
#define TESSARINE_TESTS_HOSTILE_FIXTURES_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"

namespace hostile {

enum FixtureId {
  Header,        // 3-channel 2 x 2 RGB, raw composite
  Resources,     // resolution (1005) and thumbnail (1036) resources
  LayerRecord,   // one 2 x 2 layer, channels -1, 0, 1, 2 raw
  LayerMask,     // the same with a 20-byte layer mask and channel -2
  ChannelData,   // channels raw, RLE, ZIP, ZIP with prediction
  TaggedBlocks,  // "abcd", "luni", "lsct" blocks
  Descriptors,   // a solid colour fill ("SoCo") descriptor
  Effects,       // a legacy effects block ("lrFX") with its common state
  Patterns,      // one RGB pattern record in a global "Patt" block
  MergedRle,     // RLE composite
  TwoLayers,     // the layer record's layer, then a second one ("mul ") over the same planes
  SmartObjects,  // the layer record's layer with "PlLd" and "SoLd", its PNG in a global "lnk2" block
  Comps,         // layer comps (1065), guides (1032), slices (1050), URLs (1054); the layer's comp settings ("shmd")
  // Hostile as built:
  ZipBomb,          // a ZIP channel inflating to 1 MiB for a 4-byte plane
  ZipCutShort,      // a ZIP channel whose stream lacks its last bytes
  DeepDescriptor,   // a fill descriptor nested 100 000 levels deep
  ShortThumbnail,   // a thumbnail resource of 10 bytes, below its 28-byte header
  FixtureCount,
};

bool isHostileAsBuilt(FixtureId id);
const char* fixtureName(FixtureId id);
fixture::ByteVector buildFixture(FixtureId id);

// Anchors inside the fixtures.
extern const fixture::ByteVector kRawPlane;    // ChannelData: channel -1's raw plane
extern const fixture::ByteVector kRleRows;     // ChannelData: channel 0's row table and first row
extern const fixture::ByteVector kZipStream;   // ChannelData: compression 2 and the zlib header
extern const fixture::ByteVector kMergedRows;  // MergedRle: the composite's row table
extern const fixture::ByteVector kSecondBlend;   // TwoLayers: the second record's "8BIMmul "
extern const fixture::ByteVector kSecondRows;    // TwoLayers: the second layer's RLE row table
extern const fixture::ByteVector kSecondBlue;    // TwoLayers: the second layer's raw blue plane
extern const fixture::ByteVector kEmbeddedPng;   // SmartObjects: the embedded file's bytes

// A truncation at the mutated offset itself.
inline constexpr size_t kTruncateHere = std::numeric_limits<size_t>::max();

// Raw descriptor values for the descriptor walker's seeds: each starts with
// its 4-byte value type.
std::vector<fixture::ByteVector> descriptorSeeds();

}  // namespace hostile

#endif
