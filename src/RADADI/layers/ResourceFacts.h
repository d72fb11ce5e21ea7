// What the interpreted image resources say beyond the document's own fields:
// layer comps (1065), guides and grid (1032), slices (1050) and the URL list
// (1054). Each is read from the resource's kept bytes once the section has
// been read, and every array is sized by what those bytes hold, never by a
// count they declare. They live with the layers: a comp is a state of the
// layers, recorded in each layer's metadata block.
#ifndef RADADI_LAYERS_RESOURCEFACTS_H
#define RADADI_LAYERS_RESOURCEFACTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader/DocArray.h"
#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerRecord;

// Text handed out as UTF-8, NUL-terminated; empty text is a null array.
struct Utf8Text {
  DocArray<char> bytes;
  const char* c_str() const { return bytes ? bytes.get() : ""; }
};

struct LayerComp {
  Utf8Text name;
  Utf8Text comment;
  uint32_t id = 0;
  // Bits: 1 visibility, 2 position, 4 appearance (what the comp captured).
  uint32_t capturedInfo = 0;
};

struct Guide {
  int32_t location = 0;   // in 1/32 pixel, as stored
  uint8_t horizontal = 0; // 1: a horizontal guide (location is a row)
};

struct Slice {
  int32_t id = 0;
  int32_t groupId = 0;
  int32_t origin = 0;     // 0 auto-generated, 1 from a layer, 2 user-drawn
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Utf8Text name;
  Utf8Text url;
};

struct UrlEntry {
  uint32_t id = 0;
  Utf8Text url;
};

struct ResourceFacts {
  DocArray<LayerComp> comps;
  int32_t compCount = 0;
  int32_t lastAppliedComp = 0;   // id, as stored (0 when none)
  uint8_t hasGrid = 0;
  int32_t gridVersion = 0;
  int32_t gridHorizontal = 0;    // in 1/32 pixel
  int32_t gridVertical = 0;
  DocArray<Guide> guides;
  int32_t guideCount = 0;
  uint8_t hasSlices = 0;
  int32_t sliceVersion = 0;
  Utf8Text sliceGroupName;
  int32_t sliceBounds[4] = {};   // left, top, right, bottom
  DocArray<Slice> slices;
  int32_t sliceCount = 0;
  DocArray<UrlEntry> urls;
  int32_t urlCount = 0;
};

// Reads resources 1065, 1032, 1050 and 1054 from the document's kept bytes
// (the first block of each id). StatusOutOfMemory when the budget refuses;
// damaged data gives what could be read of it.
StatusCode interpretResources(Document& doc, ResourceFacts& facts);

// An ICC profile's name as a person reads it: its Unicode description first
// (a version 4 "mluc" record, the English one when there is one, or a
// version 2 "desc" tag's Unicode part), else the tag's ASCII, bytes outside
// printable ASCII written \xHH. Empty when the profile has no description
// or its tag table does not fit the bytes.
std::string iccProfileName(const uint8_t* icc, size_t size);

// The layer's comp settings ("cmls" in its metadata block "shmd"), one per
// entry as stored. Each entry names the comps it was recorded for and only
// what it records: the editor writes a chain in which an entry leaves out
// what equals the entry before it.
struct CompSetting {
  int32_t firstId = 0;           // its comp ids: ids[firstId .. firstId + idCount)
  int32_t idCount = 0;
  int8_t visible = -1;           // -1: not recorded in this entry
  uint8_t hasOffset = 0;
  double offsetX = 0, offsetY = 0;
  uint8_t hasReferencePoint = 0;
  double referenceX = 0, referenceY = 0;
  uint8_t hasBlendOptions = 0;   // appearance: blend options, effects, ...
};

// One layer's settings for one comp, the chain walked up to the entry that
// names it: -1 / 0 for what no entry up to there records. found is 0 when no
// entry names the comp (the layer then keeps its own state in it).
struct CompState {
  uint8_t found = 0;
  int8_t visible = -1;
  uint8_t hasOffset = 0;
  double offsetX = 0, offsetY = 0;
  uint8_t hasReferencePoint = 0;
  double referenceX = 0, referenceY = 0;
  uint8_t hasAppearance = 0;
};
CompState compStateOf(const LayerRecord& layer, uint32_t compId);

// The chain walked once: visit(id, state) for every comp id an entry names,
// in order, with the state up to that entry (an id named twice is visited
// twice; compStateOf takes the first).
template <typename Visit>
void walkCompStates(const CompSetting* entries, int32_t entryCount, const uint32_t* ids, int32_t idCount,
                    Visit visit) {
  CompState state;
  state.found = 1;
  for (int32_t i = 0; i < entryCount; ++i) {
    const CompSetting& e = entries[i];
    if (e.visible >= 0) state.visible = e.visible;
    if (e.hasOffset) {
      state.hasOffset = 1;
      state.offsetX = e.offsetX;
      state.offsetY = e.offsetY;
    }
    if (e.hasReferencePoint) {
      state.hasReferencePoint = 1;
      state.referenceX = e.referenceX;
      state.referenceY = e.referenceY;
    }
    if (e.hasBlendOptions) state.hasAppearance = 1;
    for (int32_t k = 0; k < e.idCount; ++k) {
      const int64_t at = int64_t{e.firstId} + k;
      if (at >= 0 && at < idCount) visit(ids[at], state);
    }
  }
}

// "shmd": the layer's metadata items; the comp settings item ("cmls") is
// kept in the record (compSettings, compSettingIds), the others passed over.
StatusCode readMetadataSettings(Document& doc, LayerRecord& layer, int64_t blockLength);

}  // namespace radadi

#endif
