/*
 * Writes a loaded document as one JSON object, straight into a JsonWriter. The header fields come
 * first, then the pixel layers, then every layer record with its attachments, then the same
 * records as a nested tree, then patterns, linked files and resources. The flat record list is
 * turned into nesting by walking it backwards with a stack of open groups, once in recordParents
 * and once in writeTree. The writer is stateful, so each key must be followed by exactly one value
 * and each begin by its end.
 */
#include "json/DocumentJson.h"
#include "json/ResourcesJson.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "json/AttachmentJson.h"
#include "json/PlacedJson.h"
#include "layers/BlockTable.h"
#include "layers/LayerKind.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"

namespace radadi {
namespace {

// Pointer subtraction gives the index of a layer within doc.layers. The result is -1 for a null
// pointer and for an index outside 0 to layerCount - 1.
int recordPosition(const LoadedDocument& doc, const LayerRecord* layer) {
  if (layer == nullptr || doc.layers == nullptr) return -1;
  const std::ptrdiff_t i = layer - doc.layers;
  return (i >= 0 && i < doc.layerCount) ? static_cast<int>(i) : -1;
}

// The key as text, its spaces kept ("mul ").
std::string keyText(uint32_t key) {
  std::string s = fourCCText(key);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

}  // namespace

// Records run bottom-most first, so a group's end marker comes before its contents and the group's
// own record after them. Walking from the last record down therefore meets the group first. For
// the records marker, pixel, group, pixel (0 to 3), record 2 is pushed, records 1 and 0 get parent
// 2, the marker pops it, and the result is 2, 2, -1, -1.
std::vector<int32_t> recordParents(const LoadedDocument& doc) {
  // A negative count becomes 0, since it would turn into a huge size in the conversion below.
  const int32_t count = std::max<int32_t>(doc.layerCount, 0);
  std::vector<int32_t> parent(static_cast<size_t>(count), -1);
  std::vector<int32_t> open;  // the groups we are inside, innermost last
  for (int32_t i = count - 1; i >= 0; --i) {
    const LayerRecord& layer = doc.layers[i];
    if (layer.type == LayerType::SectionDivider) {
      // An end marker lies inside the group it closes.
      if (!open.empty()) {
        // The parent is read before the pop; afterwards the back of the stack would be the next
        // group outwards. A marker with no open group keeps -1 and pops nothing.
        parent[static_cast<size_t>(i)] = open.back();
        open.pop_back();
      }
      continue;
    }
    parent[static_cast<size_t>(i)] = open.empty() ? -1 : open.back();
    // The push comes after the group's own parent is stored, or the group would become its own
    // parent.
    if (layer.type == LayerType::Group) open.push_back(i);
  }
  return parent;
}

namespace {

// The layers as nested groups, in file order (bottom-most first) like
// `records`: each node names its record, its layer index (the C interface's
// and the tool's), its type, name and visibility; a group holds `children`.
// Written without recursion: a hostile file may nest groups thousands deep.
void writeTree(JsonWriter& json, const LoadedDocument& doc) {
  const int32_t count = std::max<int32_t>(doc.layerCount, 0);
  // Counts the records that are not end markers, from the bottom up. The markers keep -1, which
  // later keeps them out of the child lists. Marker, pixel, group, pixel gives -1, 0, 1, 2.
  std::vector<int32_t> layerIndex(static_cast<size_t>(count), -1);
  for (int32_t i = 0, k = 0; i < count; ++i)
    if (doc.layers[i].type != LayerType::SectionDivider) layerIndex[static_cast<size_t>(i)] = k++;
  // Children by parent record (count stands for the top level), bottom-most first.
  std::vector<std::vector<int32_t>> children(static_cast<size_t>(count) + 1);
  // The same backward walk as in recordParents, except that the top level is count instead of -1,
  // so that it can be used as an index into children.
  std::vector<int32_t> open;
  std::vector<int32_t> parentOf(static_cast<size_t>(count), count);
  for (int32_t i = count - 1; i >= 0; --i) {
    const LayerRecord& layer = doc.layers[i];
    if (layer.type == LayerType::SectionDivider) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    parentOf[static_cast<size_t>(i)] = open.empty() ? count : open.back();
    if (layer.type == LayerType::Group) open.push_back(i);
  }
  // Going forwards here keeps each child list in file order; filling the lists during the backward
  // walk would reverse them.
  for (int32_t i = 0; i < count; ++i)
    if (layerIndex[static_cast<size_t>(i)] >= 0) children[static_cast<size_t>(parentOf[static_cast<size_t>(i)])].push_back(i);
  // One array being written: the record whose children it lists (count for the top level) and the
  // position of the next child to write.
  struct Frame {
    int32_t parent;
    size_t next;
  };
  std::vector<Frame> stack{{count, 0}};
  json.beginArray();
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<int32_t>& list = children[static_cast<size_t>(top.parent)];
    // A finished list closes its array and, for a group, the object that was left open around it.
    // The top-level array has no such object, hence the check after the pop.
    if (top.next == list.size()) {
      json.endArray();
      stack.pop_back();
      if (!stack.empty()) json.endObject();
      continue;
    }
    // The position is advanced before the push_back further down, which may move the stack's
    // storage and leave the reference top dangling. Nothing may use top after that push.
    const int32_t r = list[top.next++];
    const LayerRecord& layer = doc.layers[r];
    json.beginObject();
    json.key("record").value(r);
    json.key("index").value(layerIndex[static_cast<size_t>(r)]);
    // The layer's kind as the C interface names it ("Type" for a type
    // layer, "SmartObject" for a smart object layer); the record keeps its
    // own type (theirs is "Pixel").
    json.key("type").string(layerKindName(layer));
    json.key("name");
    // The Unicode name is preferred. The fallback is the byte name, with its length limited to the
    // array in case no terminator is stored.
    if (layer.unicodeName != nullptr) {
      const std::vector<uint16_t> units = unicodeNameUnits(layer.unicodeName, layer.unicodeNameLength);
      json.utf16(units.data(), units.size());
    } else {
      json.latin1(layer.name, strnlen(layer.name, sizeof layer.name));
    }
    json.key("visible").boolean(layer.visible != 0);
    // A group's object stays open until its frame runs out. An empty group gets an empty children
    // array on the next turn of the loop.
    if (layer.type == LayerType::Group) {
      json.key("children").beginArray();
      stack.push_back({r, 0});
    } else {
      json.endObject();
    }
  }
}

}  // namespace

// Builds each unit from its two bytes, high byte first, so the result doesn't depend on the host's
// byte order: bytes 0x00 0x41 give 0x0041. All count units are converted, with no stop at a zero
// unit. Null or a count of 0 or less gives an empty vector.
std::vector<uint16_t> unicodeNameUnits(const uint16_t* units, int32_t count) {
  std::vector<uint16_t> host;
  if (units == nullptr || count <= 0) return host;
  host.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(units + i);
    host.push_back(static_cast<uint16_t>((b[0] << 8) | b[1]));
  }
  return host;
}

// Leaves artboards out, because writeLayerRecordJson writes them under a key of their own. The
// record index isn't checked and must be below layerCount.
void writeAttachmentsJson(JsonWriter& json, const LoadedDocument& doc, int32_t record) {
  const LayerRecord& layer = doc.layers[record];
  json.beginArray();
  for (const Attachment& attachment : attachmentsOf(layer))
    if (attachment.kind != AttachmentKind::Artboard) writeAttachment(json, attachment);
  json.endArray();
}

// The record index must be valid. The parent is passed in so that one recordParents walk serves
// the whole list; a negative parent is written as null.
void writeLayerRecordJson(JsonWriter& json, const LoadedDocument& doc, int32_t record, int32_t parent) {
  const LayerRecord& layer = doc.layers[record];
  json.beginObject();
  json.key("record").value(record);
  json.key("name").latin1(layer.name, strnlen(layer.name, sizeof layer.name));
  json.key("unicodeName");
  // Unlike in the tree, there is no fallback: a record without a Unicode name shows null, and the
  // byte name stands in its own field above.
  if (layer.unicodeName != nullptr) {
    const std::vector<uint16_t> units = unicodeNameUnits(layer.unicodeName, layer.unicodeNameLength);
    json.utf16(units.data(), units.size());
  } else {
    json.null();
  }
  json.key("type").string(layerTypeName(layer.type));
  json.key("left").value(layer.left);
  json.key("top").value(layer.top);
  json.key("right").value(layer.right);
  json.key("bottom").value(layer.bottom);
  // The braces widen the stored field to int and would refuse to compile if the conversion could
  // lose values.
  json.key("opacity").value(int{layer.opacity});
  json.key("fillOpacity").value(int{layer.fillOpacity});
  // The record's own mode as the blend mode table reads its key (Normal for
  // keys outside it); then the key it is drawn with ("pass" for a
  // pass-through group) and the record's key as stored.
  json.key("blendMode").string(blendModeName(layer.blendMode));
  const std::string drawn = keyText(effectiveBlendKey(layer)), stored = keyText(layer.blendKey);
  json.key("blend").latin1(drawn.data(), drawn.size());
  json.key("blendKey").latin1(stored.data(), stored.size());
  json.key("visible").boolean(layer.visible != 0);
  json.key("clipping").boolean(layer.clipping != 0);
  json.key("group");
  // "group" comes from the record's enclosingGroup pointer, while "parent" comes from the backward
  // walk, so the two are worked out independently.
  const int group = recordPosition(doc, layer.enclosingGroup);
  if (group >= 0) json.value(group); else json.null();
  json.key("parent");
  if (parent >= 0) json.value(parent); else json.null();
  json.key("layerId").value(int64_t{layer.layerId});
  json.key("colorTag").value(int{layer.colorTag});
  json.key("locks").value(int64_t{layer.protectionFlags});
  json.key("knockout").boolean(layer.knockout != 0);
  json.key("blendClipped").boolean(layer.blendClippedElements != 0);
  if (layer.vectorMaskPresent != 0) {
    json.key("vectorMaskRaster").beginObject();
    json.key("left").value(layer.vectorMaskLeft);
    json.key("top").value(layer.vectorMaskTop);
    json.key("right").value(layer.vectorMaskRight);
    json.key("bottom").value(layer.vectorMaskBottom);
    json.key("defaultColor").value(int{layer.vectorMaskDefaultColor});
    // Just the bit of value 2 counts: flags of 3 give true, flags of 1 give false.
    json.key("disabled").boolean((layer.vectorMaskFlags & 2) != 0);
    json.endObject();
  }
  json.key("channels").beginArray();
  // A null channel list gives an empty array, whatever the count says.
  for (int32_t c = 0; c < layer.channelCount && layer.channels != nullptr; ++c)
    json.value(int{layer.channels[c].id});
  json.endArray();
  json.key("blocks").beginArray();
  // At most kMaxBlockKeys keys are written, even when blockKeyCount is larger.
  for (int32_t b = 0; b < layer.blockKeyCount && b < kMaxBlockKeys; ++b) json.string(fourCCText(layer.blockKeys[b]));
  json.endArray();
  json.key("attachments");
  writeAttachmentsJson(json, doc, record);
  // An artboard is the group's frame, not something its blocks add to the
  // layer: a field of the record beside the attachments.
  for (const Attachment& attachment : attachmentsOf(layer)) {
    // The first artboard found is written and the loop ends, so the key can't appear twice in the
    // object. Without an artboard the key is absent.
    if (attachment.kind != AttachmentKind::Artboard) continue;
    json.key("artboard");
    writeAttachment(json, attachment);
    break;
  }
  json.endObject();
}

void writeDocumentJson(JsonWriter& json, const LoadedDocument& doc, const char* compositeOnly, const char* withoutPixels) {
  // For example, 4 channels at a depth of 8 give 32. The pixel layers below use the same product
  // with their own channel count.
  const int bitsPerPixel = int{doc.channelCount} * int{doc.depth};
  json.beginObject();
  json.key("opens").boolean(true);
  json.key("version").value(doc.largeDocument ? 2 : 1);
  // What was lost, said out loud: absent when nothing was.
  if (compositeOnly != nullptr) json.key("compositeOnly").string(compositeOnly);
  if (withoutPixels != nullptr) json.key("withoutPixels").string(withoutPixels);
  // Written when the file ends before its declared end: a declared end of 1000 with 800 bytes
  // present gives those two numbers.
  if (doc.stream.declaredEnd > doc.stream.fileSize) {
    json.key("truncated").beginObject();
    json.key("declared").value(doc.stream.declaredEnd);
    json.key("present").value(doc.stream.fileSize);
    json.endObject();
  }
  json.key("width").value(doc.canvasWidth);
  json.key("height").value(doc.canvasHeight);
  json.key("colorMode").string(colorModeName(doc.colorMode));
  json.key("depth").value(int{doc.depth});
  json.key("channels").value(int{doc.channelCount});
  json.key("bitsPerPixel").value(bitsPerPixel);
  // The pixel layers, as PSDFile lists them.
  int pixelLayers = 0;
  // Counted in a pass of its own, because the number is written before the array it describes.
  for (int32_t i = 0; i < doc.layerCount; ++i) pixelLayers += listedAsPixelLayer(doc.layers[i]);
  json.key("layerCount").value(pixelLayers);
  json.key("baseChannelCount").value(int{doc.baseChannelCount});
  json.key("extraChannels").value(int{doc.extraChannelCount});
  json.key("negativeLayerCount").boolean(doc.negativeLayerCount != 0);
  json.key("layers").beginArray();
  // k numbers the listed layers and i the records. If records 0 and 2 are listed, they get index 0
  // and 1. This index can differ from the tree's, which counts every record but the end markers.
  for (int32_t i = 0, k = 0; i < doc.layerCount; ++i) {
    const LayerRecord& layer = doc.layers[i];
    if (!listedAsPixelLayer(layer)) continue;
    json.beginObject();
    json.key("index").value(k++);
    json.key("record").value(i);
    json.key("name").latin1(layer.name, strnlen(layer.name, sizeof layer.name));
    json.key("left").value(int64_t{layer.left});
    json.key("top").value(int64_t{layer.top});
    json.key("right").value(int64_t{layer.right});
    json.key("bottom").value(int64_t{layer.bottom});
    json.key("opacity").value(int{layer.opacity});
    json.key("bitsPerPixel").value(int{layer.channelCount} * int{doc.depth});
    json.endObject();
  }
  json.endArray();
  json.key("records").beginArray();
  const std::vector<int32_t> parents = recordParents(doc);
  for (int32_t i = 0; i < doc.layerCount; ++i) writeLayerRecordJson(json, doc, i, parents[static_cast<size_t>(i)]);
  json.endArray();
  json.key("tree");
  writeTree(json, doc);
  json.key("patterns");
  writePatterns(json, doc);
  json.key("linkedFiles");
  writeLinkedFiles(json, doc);
  // No key is written before this call, unlike the ones above, so the function must write its own
  // keys into the open document object.
  writeResourcesJson(json, doc);
  json.endObject();
}

}  // namespace radadi
