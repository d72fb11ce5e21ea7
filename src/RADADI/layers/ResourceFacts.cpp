// The interpreted resources: layer comps, guides and grid, slices, URLs, and
// the comp settings a layer's metadata block keeps.
//
// 1032 grid and guides:  version 4, grid cycle horizontal 4, vertical 4
//                        (1/32 pixel), guide count 4, guides (location 4
//                        in 1/32 pixel, direction 1: 0 vertical, 1 horizontal)
// 1050 slices, version 6: bounds (top, left, bottom, right) 4 each, group
//                        name (unicode), count 4, slices (id, group id,
//                        origin, [layer id when origin is 1], name, type,
//                        left, top, right, bottom, url, target, message,
//                        alt tag, cell text is HTML 1, cell text, horizontal
//                        and vertical alignment 4 each, alpha, red, green,
//                        blue 1 each); versions 7 and 8: descriptor version
//                        4, then a descriptor ("bounds", "slices" list)
// 1054 URL list:         count 4, entries (long 4, id 4, url unicode)
// 1065 layer comps:      descriptor version 4, then a descriptor whose
//                        "list" holds one "Comp" object per comp ("Nm  ",
//                        "compID", "capturedInfo", "comment")
//
// Every count is an upper bound only: the arrays grow as items are read, so
// memory never runs ahead of the bytes that hold the items.
#include "layers/ResourceFacts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/Descriptor.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "text/Utf16.h"

namespace radadi {
namespace {

// Grows arr (count used, capacity held) to take one more element.
template <typename T>
bool growFor(Document& budget, DocArray<T>& arr, int32_t count) {
  // arr.size() is the capacity and count the elements in use. The capacity runs 4, 8, 16 and so
  // on, and a reference into the array is invalid once it has grown.
  if (static_cast<uint64_t>(count) < arr.size()) return true;
  if (count >= (1 << 30)) return false;
  const uint64_t capacity = std::max<uint64_t>(4, arr.size() * 2);
  DocArray<T> grown;
  // The old array is touched only after the new one is granted, so a refusal leaves the existing
  // elements as they were.
  if (!docAllocInto(budget, grown, capacity)) return false;
  // Elements are moved one by one instead of copied as bytes, because they can own arrays
  // themselves, as a comp owns its name.
  for (int32_t i = 0; i < count; ++i) grown[i] = std::move(arr[i]);
  docFreeArray(budget, arr);
  arr = std::move(grown);
  return true;
}

template <typename T>
bool growRaw(T*& arr, int32_t& capacity, int32_t count, Document& budget) {
  // The variant for raw pointers, whose elements are copied as bytes and so must be trivially
  // copyable. The caller fills the new slot and raises its own count.
  if (count < capacity) return true;
  // With count below 2^28 when a full array grows, doubling the capacity stays within int32_t.
  if (count >= (1 << 28)) return false;
  const int32_t grown = std::max(8, capacity * 2);
  T* next = docAllocArray<T>(budget, static_cast<uint64_t>(grown));
  if (next == nullptr) return false;
  if (arr != nullptr) std::memcpy(next, arr, sizeof(T) * static_cast<size_t>(count));
  // The size given back is that of the old capacity, so capacity may change only after this call.
  docFree(budget, arr, sizeof(T) * static_cast<uint64_t>(capacity));
  arr = next;
  capacity = grown;
  return true;
}

// A unicode string (4-byte count, big-endian code units) as UTF-8, without
// the terminating zeros editors store; only the units the input holds.
StatusCode readUnicodeInto(Document& in, Document& budget, Utf8Text& text) {
  // The old text is released first, so a repeated key replaces its text. A zero count then leaves
  // the array null, which c_str() shows as an empty string.
  docFreeArray(budget, text.bytes);
  const int64_t declared = readU32(in.stream);
  // Clamped before allocating: a declared count of 1000 with 10 bytes left gives 5 units.
  const int64_t units = std::min(declared, bytesLeft(in.stream) / 2);
  if (units <= 0) return StatusOk;
  DocArray<uint16_t> buffer;
  if (!docAllocInto(budget, buffer, static_cast<uint64_t>(units))) return StatusOutOfMemory;
  int64_t got = 0;
  for (; got < units; ++got) buffer[got] = readU16(in.stream);
  while (got > 0 && buffer[got - 1] == 0) --got;
  const int64_t bytes = utf8Length(buffer.get(), got);
  // The exact UTF-8 length is measured first; the extra byte is for the terminator that Utf8Text
  // promises.
  if (!docAllocInto(budget, text.bytes, static_cast<uint64_t>(bytes) + 1)) return StatusOutOfMemory;
  encodeUtf8(buffer.get(), got, text.bytes.get());
  docFreeArray(budget, buffer);
  return StatusOk;
}

// Packs four characters with the first in the top byte, so "Left" gives 0x4C656674. The name must
// have at least four characters.
uint32_t codeOf(const char* name) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

// A descriptor item key: code keys as their code, text keys of up to four
// bytes likewise, longer ones as text.
struct Key {
  // Zero means that the key is held in text instead.
  uint32_t code = 0;
  char text[64] = {};
  bool is(const char* name) const {
    // Names of four characters match by code, which relies on readKey having folded four-character
    // text into a code. Shorter and longer names, such as "url" or "compID", match by text.
    if (std::strlen(name) == 4 && code == codeOf(name)) return true;
    return code == 0 && std::strcmp(text, name) == 0;
  }
};

Key readKey(Document& in) {
  Key key;
  key.code = readDescriptorKey(in, false, key.text, sizeof key.text);
  // The same key may be stored as a code or as text; after this step both forms of a
  // four-character key compare equal.
  if (key.code == 0 && std::strlen(key.text) == 4) key.code = codeOf(key.text);
  return key;
}

// Reads an object value's "Hrzn" / "Vrtc" numbers (an offset or a point).
void readPoint(Document& in, double& x, double& y) {
  // Keys may come in either order, and a coordinate that is absent leaves its argument unchanged.
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    // Each branch has to consume the value, or the next key would be read from the middle of it.
    if (key.is("Hrzn")) x = readDescriptorNumber(in, type);
    else if (key.is("Vrtc")) y = readDescriptorNumber(in, type);
    else skipDescriptorValue(type, in);
  }
}

// Both type codes are read with the same object readers, so callers accept either.
bool isObject(uint32_t type) { return type == kTypeObject || type == kTypeGlobalObject; }

// ---- 1065 ------------------------------------------------------------------

StatusCode readComp(Document& in, Document& budget, LayerComp& comp) {
  // The declared item count alone does not bound the loop; it also stops when descriptorHasMore
  // reports that the input has run out.
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    // The type is tested along with the key, so a name stored as another type falls through to the
    // skip instead of being read as a string.
    if (type == kTypeText && key.is("Nm  ")) {
      if (readUnicodeInto(in, budget, comp.name) != StatusOk) return StatusOutOfMemory;
    } else if (type == kTypeText && key.is("comment")) {
      if (readUnicodeInto(in, budget, comp.comment) != StatusOk) return StatusOutOfMemory;
    } else if (key.is("compID")) {
      comp.id = static_cast<uint32_t>(truncateDescriptorDouble(readDescriptorNumber(in, type)));
    } else if (key.is("capturedInfo")) {
      comp.capturedInfo = static_cast<uint32_t>(truncateDescriptorDouble(readDescriptorNumber(in, type)));
    } else {
      skipDescriptorValue(type, in);
    }
  }
  return StatusOk;
}

StatusCode readLayerComps(Document& in, Document& budget, ResourceFacts& facts) {
  // Read only to move past it; the value is not checked.
  readU32(in.stream);  // descriptor version
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    if (key.is("list") && type == kTypeList) {
      const uint32_t items = readU32(in.stream);
      for (uint32_t k = 0; k < items && descriptorHasMore(in); ++k) {
        const uint32_t itemType = readU32(in.stream);
        // The type code is already consumed here, so skipping needs only the value. Other items in
        // the list are still read.
        if (!isObject(itemType)) {
          skipDescriptorValue(itemType, in);
          continue;
        }
        if (!growFor(budget, facts.comps, facts.compCount)) return StatusOutOfMemory;
        // The reference holds until the next growFor, which may move the array. The count rises
        // before the comp is read, so a comp cut short by the end of the input is kept with the
        // fields it got.
        LayerComp& comp = facts.comps[facts.compCount++];
        if (readComp(in, budget, comp) != StatusOk) return StatusOutOfMemory;
      }
    } else if (key.is("lastAppliedComp")) {
      facts.lastAppliedComp = truncateDescriptorDouble(readDescriptorNumber(in, type));
    } else {
      skipDescriptorValue(type, in);
    }
  }
  return StatusOk;
}

// ---- 1032 ------------------------------------------------------------------

StatusCode readGuides(Document& in, Document& budget, ResourceFacts& facts) {
  // The version is recorded but does not change how the rest is read.
  facts.gridVersion = readI32(in.stream);
  facts.gridHorizontal = readI32(in.stream);
  facts.gridVertical = readI32(in.stream);
  // Set before the guides are looked at, so a resource with a grid and no guides still counts as
  // having a grid.
  facts.hasGrid = 1;
  const int64_t declared = readU32(in.stream);
  // A guide takes 5 bytes, a location of 4 and a direction of 1, so 12 bytes left allow at most 2
  // guides whatever the count says.
  const int64_t count = std::min(declared, bytesLeft(in.stream) / 5);
  if (count <= 0) return StatusOk;
  // Guides have a fixed size, so the clamped count is exact and one allocation is enough, unlike
  // the lists that hold strings.
  if (!docAllocInto(budget, facts.guides, static_cast<uint64_t>(count))) return StatusOutOfMemory;
  for (int64_t i = 0; i < count; ++i) {
    facts.guides[i].location = readI32(in.stream);
    facts.guides[i].horizontal = readU8(in.stream) != 0 ? 1 : 0;
  }
  // Set last, so a refused allocation leaves the guide count unchanged.
  facts.guideCount = static_cast<int32_t>(count);
  return StatusOk;
}

// ---- 1050 ------------------------------------------------------------------

// The fixed part of a version 6 slice beyond its strings and optional layer
// id: 3 + 1 + 4 + 2 numbers of 4 bytes, the HTML flag and the colour.
constexpr int64_t kMinSliceBytes = 10 * 4 + 6 * 4 + 1 + 4;

StatusCode readSlicesV6(Document& in, Document& budget, ResourceFacts& facts) {
  // The input order is top, left, bottom, right, while sliceBounds holds left, top, right, bottom;
  // hence the indexes 1, 0, 3, 2.
  facts.sliceBounds[1] = readI32(in.stream);  // top
  facts.sliceBounds[0] = readI32(in.stream);  // left
  facts.sliceBounds[3] = readI32(in.stream);  // bottom
  facts.sliceBounds[2] = readI32(in.stream);  // right
  if (readUnicodeInto(in, budget, facts.sliceGroupName) != StatusOk) return StatusOutOfMemory;
  const int64_t declared = readU32(in.stream);
  // The minimum comes to 40 + 24 + 1 + 4 = 69 bytes, so 200 bytes left allow at most 2 slices.
  const int64_t count = std::min(declared, bytesLeft(in.stream) / kMinSliceBytes);
  // The strings of earlier slices use more than the minimum, so the room is tested again before
  // each slice.
  for (int64_t i = 0; i < count && bytesLeft(in.stream) >= kMinSliceBytes; ++i) {
    if (!growFor(budget, facts.slices, facts.sliceCount)) return StatusOutOfMemory;
    Slice& s = facts.slices[facts.sliceCount++];
    s.id = readI32(in.stream);
    s.groupId = readI32(in.stream);
    s.origin = readI32(in.stream);
    // This field is present only for origin 1. Reading it for other origins, or leaving it out
    // here, would shift each later field by 4 bytes.
    if (s.origin == 1) readI32(in.stream);  // the layer it came from
    // A sink for strings that are not kept. They have variable length, so they must be read to
    // find the next field, and each read releases the text before it.
    Utf8Text skipped;
    if (readUnicodeInto(in, budget, s.name) != StatusOk) return StatusOutOfMemory;
    readI32(in.stream);  // type
    // Unlike the overall bounds above, a slice's own edges are stored left first.
    s.left = readI32(in.stream);
    s.top = readI32(in.stream);
    s.right = readI32(in.stream);
    s.bottom = readI32(in.stream);
    if (readUnicodeInto(in, budget, s.url) != StatusOk) return StatusOutOfMemory;
    for (int k = 0; k < 3; ++k) {  // target, message, alt tag
      if (readUnicodeInto(in, budget, skipped) != StatusOk) return StatusOutOfMemory;
    }
    readU8(in.stream);  // cell text is HTML
    if (readUnicodeInto(in, budget, skipped) != StatusOk) return StatusOutOfMemory;
    readI32(in.stream);  // horizontal alignment
    readI32(in.stream);  // vertical alignment
    readU32(in.stream);  // alpha, red, green, blue
  }
  return StatusOk;
}

// Results go straight into the caller's variables, and an edge whose key is absent keeps the value
// it had.
void readBounds(Document& in, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    const int32_t v = truncateDescriptorDouble(readDescriptorNumber(in, type));
    if (key.is("Left")) left = v;
    else if (key.is("Top ")) top = v;
    else if (key.is("Rght")) right = v;
    else if (key.is("Btom")) bottom = v;
  }
}

// Fills one slice from a descriptor. Keys may come in any order, and fields without a key keep the
// defaults of Slice.
StatusCode readSliceObject(Document& in, Document& budget, Slice& s) {
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    if (key.is("sliceID")) s.id = truncateDescriptorDouble(readDescriptorNumber(in, type));
    else if (key.is("groupID")) s.groupId = truncateDescriptorDouble(readDescriptorNumber(in, type));
    else if (key.is("bounds") && isObject(type)) readBounds(in, s.left, s.top, s.right, s.bottom);
    else if (key.is("Nm  ") && type == kTypeText) {
      if (readUnicodeInto(in, budget, s.name) != StatusOk) return StatusOutOfMemory;
    } else if (key.is("url") && type == kTypeText) {
      if (readUnicodeInto(in, budget, s.url) != StatusOk) return StatusOutOfMemory;
    } else if (key.is("origin") && type == kTypeEnum) {
      // Enumerated: type ID, then the value ID.
      skipDescriptorId(in);
      // The value ID is read in the same form as a key, so it can be compared by name.
      Key value = readKey(in);
      // Maps the names to the numbers that Slice uses for origin, so callers need not know which
      // version was read; an unknown name counts as 0.
      s.origin = value.is("userGenerated") ? 2 : value.is("layerGenerated") ? 1 : 0;
    } else {
      skipDescriptorValue(type, in);
    }
  }
  return StatusOk;
}

StatusCode readSlicesDescriptor(Document& in, Document& budget, ResourceFacts& facts) {
  readU32(in.stream);  // descriptor version
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    if (key.is("bounds") && isObject(type)) {
      // The arguments follow the sliceBounds order: left, top, right, bottom.
      readBounds(in, facts.sliceBounds[0], facts.sliceBounds[1], facts.sliceBounds[2], facts.sliceBounds[3]);
    } else if (key.is("baseName") && type == kTypeText) {
      // Goes to the same field as the group name of version 6.
      if (readUnicodeInto(in, budget, facts.sliceGroupName) != StatusOk) return StatusOutOfMemory;
    } else if (key.is("slices") && type == kTypeList) {
      const uint32_t items = readU32(in.stream);
      for (uint32_t k = 0; k < items && descriptorHasMore(in); ++k) {
        const uint32_t itemType = readU32(in.stream);
        if (!isObject(itemType)) {
          skipDescriptorValue(itemType, in);
          continue;
        }
        if (!growFor(budget, facts.slices, facts.sliceCount)) return StatusOutOfMemory;
        // The slot is counted before it is read, so a slice cut short by the end of the input
        // stays in the list with what was read.
        if (readSliceObject(in, budget, facts.slices[facts.sliceCount++]) != StatusOk) return StatusOutOfMemory;
      }
    } else {
      skipDescriptorValue(type, in);
    }
  }
  return StatusOk;
}

// The version selects the layout. For one not handled here the result is still StatusOk: hasSlices
// and sliceVersion are set, but the slice list gets nothing.
StatusCode readSlices(Document& in, Document& budget, ResourceFacts& facts) {
  facts.sliceVersion = readI32(in.stream);
  facts.hasSlices = 1;
  if (facts.sliceVersion == 6) return readSlicesV6(in, budget, facts);
  if (facts.sliceVersion == 7 || facts.sliceVersion == 8) return readSlicesDescriptor(in, budget, facts);
  return StatusOk;
}

// ---- 1054 ------------------------------------------------------------------

StatusCode readUrlList(Document& in, Document& budget, ResourceFacts& facts) {
  const int64_t declared = readU32(in.stream);
  // An entry takes at least 12 bytes: two numbers and the length of its text. The loop tests this
  // again because the texts use up more.
  const int64_t count = std::min(declared, bytesLeft(in.stream) / 12);
  for (int64_t i = 0; i < count && bytesLeft(in.stream) >= 12; ++i) {
    if (!growFor(budget, facts.urls, facts.urlCount)) return StatusOutOfMemory;
    UrlEntry& entry = facts.urls[facts.urlCount++];
    // The first number of an entry is passed over; only the id and the URL are kept.
    readU32(in.stream);
    entry.id = readU32(in.stream);
    if (readUnicodeInto(in, budget, entry.url) != StatusOk) return StatusOutOfMemory;
  }
  return StatusOk;
}

// Returns a pointer into the document's own table, or null when the id is not there. The first
// match wins when an id occurs more than once.
const StoredResource* firstOf(const Document& doc, uint16_t id) {
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) {
    if (doc.storedResources[i].id == id) return &doc.storedResources[i];
  }
  return nullptr;
}

using ResourceReader = StatusCode (*)(Document&, Document&, ResourceFacts&);

// Reads one kept resource through a document of its own over its bytes, so
// the stream primitives and the descriptor walk bound every read by them.
StatusCode interpretOne(Document& doc, ResourceFacts& facts, uint16_t id, ResourceReader read) {
  const StoredResource* kept = firstOf(doc, id);
  // A resource that is absent or empty is not an error; its facts keep their defaults.
  if (kept == nullptr || kept->size <= 0) return StatusOk;
  Document in{};
  in.limits = doc.limits;
  // A failure to open drops this one resource and lets the others be read.
  if (openStream(in.stream, Source::memory(kept->data.get(), static_cast<size_t>(kept->size))) != StatusOk) {
    return StatusOk;
  }
  StreamRegion region(in.stream, kept->size);
  // The readers take two documents: in supplies the bytes, and doc is charged for the memory,
  // since the results outlive the local in.
  return read(in, doc, facts);
}

}  // namespace

// Pass facts that are still empty: comps, slices and URLs are appended to what is there. A failure
// stops the run and leaves the facts from earlier resources in place.
StatusCode interpretResources(Document& doc, ResourceFacts& facts) {
  const struct {
    uint16_t id;
    ResourceReader read;
  } readers[] = {{1065, readLayerComps}, {1032, readGuides}, {1050, readSlices}, {1054, readUrlList}};
  for (const auto& r : readers) {
    const StatusCode status = interpretOne(doc, facts, r.id, r.read);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

// ---- "shmd" ----------------------------------------------------------------

namespace {

// Tracks the capacities of the layer's two raw arrays while they grow; the counts are in the
// layer. Both start at 0, so the arrays must be empty when a builder is made.
struct SettingsBuilder {
  Document& doc;
  LayerRecord& layer;
  int32_t capacity = 0;
  int32_t idCapacity = 0;
};

StatusCode readSettingEntry(SettingsBuilder& b) {
  // Here the bytes come from the document's own stream, so one document is both the input and the
  // budget.
  Document& in = b.doc;
  if (!growRaw(b.layer.compSettings, b.capacity, b.layer.compSettingCount, b.doc)) return StatusOutOfMemory;
  CompSetting& entry = b.layer.compSettings[b.layer.compSettingCount++];
  // Gives the new slot its defaults, above all visible = -1 for not recorded, which the walk over
  // the chain depends on.
  entry = CompSetting{};
  // All entries share one id array. If the first entry names 3 comps, the second starts at firstId
  // 3, so one entry's ids must be stored before the next entry begins.
  entry.firstId = b.layer.compSettingIdCount;
  readDescriptorHeader(in, false);
  const uint32_t count = readU32(in.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(in); ++i) {
    const Key key = readKey(in);
    const uint32_t type = readU32(in.stream);
    if (key.is("enab")) {
      // Any recorded value turns -1 into 0 or 1, so hidden stays distinct from not recorded.
      entry.visible = readDescriptorNumber(in, type) != 0 ? 1 : 0;
    } else if (key.is("Ofst") && isObject(type)) {
      entry.hasOffset = 1;
      readPoint(in, entry.offsetX, entry.offsetY);
    } else if (key.is("FXRefPoint") && isObject(type)) {
      entry.hasReferencePoint = 1;
      readPoint(in, entry.referenceX, entry.referenceY);
    } else if (key.is("compList") && type == kTypeList) {
      const uint32_t items = readU32(in.stream);
      for (uint32_t k = 0; k < items && descriptorHasMore(in); ++k) {
        const uint32_t itemType = readU32(in.stream);
        if (itemType != kTypeLong) {
          skipDescriptorValue(itemType, in);
          continue;
        }
        // This can move the id array but not compSettings, so entry stays valid throughout the
        // loop.
        if (!growRaw(b.layer.compSettingIds, b.idCapacity, b.layer.compSettingIdCount, b.doc)) {
          return StatusOutOfMemory;
        }
        b.layer.compSettingIds[b.layer.compSettingIdCount++] = readU32(in.stream);
        ++entry.idCount;
      }
    } else {
      // Blend options, effects, vector mask and the layer's own settings
      // are its appearance in the comp.
      if (isObject(type) || type == kTypeList) entry.hasBlendOptions = 1;
      skipDescriptorValue(type, in);
    }
  }
  return StatusOk;
}

StatusCode readCompSettings(Document& doc, LayerRecord& layer) {
  readU32(doc.stream);  // descriptor version
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  // One builder serves the whole item, so a further "layerSettings" list appends with the right
  // capacities.
  SettingsBuilder b{doc, layer};
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const Key key = readKey(doc);
    const uint32_t type = readU32(doc.stream);
    if (!key.is("layerSettings") || type != kTypeList) {
      skipDescriptorValue(type, doc);
      continue;
    }
    const uint32_t items = readU32(doc.stream);
    for (uint32_t k = 0; k < items && descriptorHasMore(doc); ++k) {
      const uint32_t itemType = readU32(doc.stream);
      if (!isObject(itemType)) {
        skipDescriptorValue(itemType, doc);
        continue;
      }
      if (readSettingEntry(b) != StatusOk) return StatusOutOfMemory;
    }
  }
  return StatusOk;
}

}  // namespace

// Items: signature "8BIM" 4, key 4, copy-on-duplicate flag 1, padding 3,
// length 4, data. A layer keeps the first comp settings item only.
StatusCode readMetadataSettings(Document& doc, LayerRecord& layer, int64_t blockLength) {
  const uint32_t count = readU32(doc.stream);
  // An item header takes 4 + 4 + 4 + 4 = 16 bytes. blockLength is only tested for being positive;
  // the limit on reading comes from the stream.
  for (uint32_t i = 0; i < count && bytesLeft(doc.stream) >= 16 && blockLength > 0; ++i) {
    readU32(doc.stream);
    const uint32_t key = readU32(doc.stream);
    skipBytes(doc.stream, 4);
    const int64_t length = readU32(doc.stream);
    // Nothing in the loop reads the data of an item that is passed over, so reaching the next
    // header depends on this region ending with each pass.
    StreamRegion item(doc.stream, std::min(length, bytesLeft(doc.stream)));
    // The test is on stored entries, so if the first such item gave none, a later one is still
    // read.
    if (key == fourCC("cmls") && layer.compSettingCount == 0) {
      if (readCompSettings(doc, layer) != StatusOk) return StatusOutOfMemory;
    }
  }
  return StatusOk;
}

// Entries build on each other: if the first hides the layer for comp 5 and the second records just
// an offset for comp 7, comp 7 gets both. A comp that no entry names gets the default state with
// found 0.
CompState compStateOf(const LayerRecord& layer, uint32_t compId) {
  CompState first;
  bool seen = false;
  walkCompStates(layer.compSettings, layer.compSettingCount, layer.compSettingIds, layer.compSettingIdCount,
                 [&](uint32_t id, const CompState& state) {
                   // The walk has no early exit, so visits after the first match are ignored here.
                   if (seen || id != compId) return;
                   first = state;
                   seen = true;
                 });
  return first;
}

namespace {

// ICC numbers are big-endian; the caller must have checked that four bytes are there.
uint32_t iccU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// `bytes` bytes of big-endian UTF-16, to the first zero unit, as UTF-8.
std::string iccUnicode(const uint8_t* text, size_t bytes) {
  std::vector<uint16_t> units;
  // An odd last byte is ignored: 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const auto u = static_cast<uint16_t>((text[i] << 8) | text[i + 1]);
    if (u == 0) break;
    units.push_back(u);
  }
  const auto count = static_cast<int64_t>(units.size());
  std::string out(static_cast<size_t>(utf8Length(units.data(), count)) + 1, '\0');
  // The string was made one byte longer as room for the terminator; this cuts it to the encoded
  // length.
  out.resize(static_cast<size_t>(encodeUtf8(units.data(), count, out.data())));
  return out;
}

// The ASCII a "desc" tag promises; what else its bytes hold (a Japanese
// name in a legacy encoding, say) is shown, not guessed at.
std::string escapedAscii(const uint8_t* text, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count && text[i] != 0; ++i) {
    const uint8_t c = text[i];
    // The backslash is escaped too, as \x5c, so a backslash in the result can only start an
    // escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // The high digit comes first, so byte 0x83 is written as \x83.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string iccProfileName(const uint8_t* icc, size_t size) {
  // 132 bytes are the 128-byte header and the tag count; the table of 12-byte entries follows.
  if (icc == nullptr || size < 132) return {};
  const uint32_t tags = iccU32(icc + 128);
  // Dividing the room avoids an overflow in tags * 12: a size of 180 leaves 48 bytes, so at most 4
  // tags.
  if (tags > (size - 132) / 12) return {};
  for (uint32_t t = 0; t < tags; ++t) {
    const uint8_t* entry = icc + 132 + size_t{t} * 12;
    // The first "desc" entry decides the result; if its data is unusable, no later entry is tried.
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const uint32_t offset = iccU32(entry + 4), length = iccU32(entry + 8);
    // Testing offset first keeps size - offset from wrapping. The minimum of 12 covers the type, a
    // reserved field and the ASCII count.
    if (offset > size || length > size - offset || length < 12) return {};
    const uint8_t* tag = icc + offset;
    if (std::memcmp(tag, "desc", 4) == 0) {
      // ASCII count and text, then the Unicode language, count (in code
      // units) and text.
      const uint32_t asciiCount = iccU32(tag + 8);
      if (asciiCount > length - 12) return {};
      const size_t unicodeAt = 12 + size_t{asciiCount};
      if (unicodeAt + 8 <= length) {
        const uint32_t units = iccU32(tag + unicodeAt + 4);
        // Compared in units, so doubling cannot overflow. With length 100 and 10 ASCII bytes,
        // unicodeAt is 22 and at most (100 - 22 - 8) / 2 = 35 units fit.
        if (units > 0 && units <= (length - unicodeAt - 8) / 2) {
          std::string unicode = iccUnicode(tag + unicodeAt + 8, size_t{units} * 2);
          // A Unicode part that starts with a zero unit gives nothing, and the ASCII text is used
          // instead.
          if (!unicode.empty()) return unicode;
        }
      }
      return escapedAscii(tag + 12, asciiCount);
    }
    if (std::memcmp(tag, "mluc", 4) == 0 && length >= 16) {
      const uint32_t records = iccU32(tag + 8), recordSize = iccU32(tag + 12);
      // A record needs 12 bytes: language 2, country 2, text length 4 and offset 4. Testing
      // recordSize first also keeps the division from being by zero.
      if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
      // The first record stands unless an English one is found; only the language is compared, so
      // any country will do.
      const uint8_t* chosen = tag + 16;
      for (uint32_t r = 0; r < records; ++r)
        if (std::memcmp(tag + 16 + size_t{r} * recordSize, "en", 2) == 0) {
          chosen = tag + 16 + size_t{r} * recordSize;
          break;
        }
      const uint32_t bytes = iccU32(chosen + 4), at = iccU32(chosen + 8);
      // The text offset counts from the start of the tag, not of the profile.
      if (at > length || bytes > length - at) return {};
      return iccUnicode(tag + at, bytes);
    }
    return {};
  }
  return {};
}

}  // namespace radadi
