// The document's image resources in its JSON: every resource by id, name and
// size, the layer comps with each layer's state in them, guides and grid,
// slices and the thumbnail's size.
#include "json/ResourcesJson.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "json/JsonWriter.h"
#include "layers/LayerRecord.h"
#include "layers/ResourceFacts.h"
#include "loader/LoadedDocument.h"

namespace radadi {

// Returns string literals, so the pointer stays valid for the whole run. Names are not unique:
// 1038 and 1073 are both "colour samplers", 1071 and 1082 both "print info". The id, not the name,
// tells resources apart.
const char* conventionalResourceName(uint16_t id) {
  // The two ranges are tested before the switch, so a case added inside them would not be reached.
  // 2999 and 3000 lie just outside and get names of their own, while 2998 has none and falls to
  // "".
  if (id >= 2000 && id <= 2997) return "path";
  if (id >= 4000 && id <= 4999) return "plug-in";
  switch (id) {
    case 1000: return "channels, rows, columns, depth, mode";
    case 1001: return "Macintosh print manager info";
    case 1002: return "Macintosh page format";
    case 1003: return "indexed colour table";
    case 1005: return "resolution info";
    case 1006: return "alpha channel names";
    case 1007: return "display info";
    case 1008: return "caption";
    case 1009: return "border info";
    case 1010: return "background colour";
    case 1011: return "print flags";
    case 1012: return "grayscale and multichannel halftoning";
    case 1013: return "colour halftoning";
    case 1014: return "duotone halftoning";
    case 1015: return "grayscale and multichannel transfer";
    case 1016: return "colour transfer";
    case 1017: return "duotone transfer";
    case 1018: return "duotone image info";
    case 1019: return "effective black and white values";
    case 1021: return "EPS options";
    case 1022: return "quick mask info";
    case 1024: return "layer state";
    case 1025: return "working path";
    case 1026: return "layer group info";
    case 1028: return "IPTC-NAA record";
    case 1029: return "image mode for raw format";
    case 1030: return "JPEG quality";
    case 1032: return "grid and guides";
    case 1033: return "thumbnail (BGR)";
    case 1034: return "copyright flag";
    case 1035: return "URL";
    case 1036: return "thumbnail";
    case 1037: return "global angle";
    case 1038: return "colour samplers";
    case 1039: return "ICC profile";
    case 1040: return "watermark";
    case 1041: return "ICC untagged profile";
    case 1042: return "effects visible";
    case 1043: return "spot halftone";
    case 1044: return "document ids seed";
    case 1045: return "Unicode alpha names";
    case 1046: return "indexed colour table count";
    case 1047: return "transparency index";
    case 1049: return "global altitude";
    case 1050: return "slices";
    case 1051: return "workflow URL";
    case 1052: return "jump to XPEP";
    case 1053: return "alpha identifiers";
    case 1054: return "URL list";
    case 1057: return "version info";
    case 1058: return "EXIF data 1";
    case 1059: return "EXIF data 3";
    case 1060: return "XMP metadata";
    case 1061: return "caption digest";
    case 1062: return "print scale";
    case 1064: return "pixel aspect ratio";
    case 1065: return "layer comps";
    case 1066: return "alternate duotone colours";
    case 1067: return "alternate spot colours";
    case 1069: return "layer selection ids";
    case 1070: return "HDR toning info";
    case 1071: return "print info";
    case 1072: return "layer group enabled ids";
    case 1073: return "colour samplers";
    case 1074: return "measurement scale";
    case 1075: return "timeline info";
    case 1076: return "sheet disclosure";
    case 1077: return "display info";
    case 1078: return "onion skins";
    case 1080: return "count info";
    case 1082: return "print info";
    case 1083: return "print style";
    case 1084: return "Macintosh NSPrintInfo";
    case 1085: return "Windows DEVMODE";
    case 1086: return "auto save file path";
    case 1087: return "auto save format";
    case 1088: return "path selection state";
    case 2999: return "clipping path name";
    case 3000: return "origin path info";
    case 7000: return "image ready variables";
    case 7001: return "image ready data sets";
    case 7002: return "image ready default selected state";
    case 7003: return "image ready 7 rollover expanded state";
    case 7004: return "image ready rollover expanded state";
    case 7005: return "image ready save layer settings";
    case 7006: return "image ready version";
    case 8000: return "lightroom workflow";
    case 10000: return "print flags info";
    default: return "";
  }
}

// A stored name wins if it is neither null nor empty. That pointer belongs to the record and lives
// only as long as its name does, unlike the literals of conventionalResourceName().
const char* resourceNameOf(const StoredResource& r) {
  return r.name && r.name[0] != '\0' ? r.name.get() : conventionalResourceName(r.id);
}

namespace {

void writeText(JsonWriter& json, const Utf8Text& text) { json.string(text.c_str()); }

// Each layer's chain is walked once, whatever the number of comps: the
// states land with their comps by id.
void writeComps(JsonWriter& json, const LoadedDocument& doc) {
  // First all states are gathered by comp, then the comps are written, since JSON goes out in
  // order while the states come layer by layer. This index serves the lookup from comp id to
  // position.
  std::vector<std::pair<uint32_t, int32_t>> byId;  // comp id, comp index
  for (int32_t c = 0; c < doc.compCount; ++c) byId.emplace_back(doc.comps[c].id, c);
  // equal_range below needs the pairs ordered by id. Comps sharing an id end up side by side, in
  // order of position.
  std::sort(byId.begin(), byId.end());
  // One list per comp, found by position and not by id. max() keeps a negative count from becoming
  // an enormous size.
  std::vector<std::vector<std::pair<int32_t, CompState>>> states(static_cast<size_t>(std::max(doc.compCount, 0)));
  for (int32_t i = 0; i < doc.layerCount; ++i) {
    const LayerRecord& layer = doc.layers[i];
    walkCompStates(layer.compSettings, layer.compSettingCount, layer.compSettingIds, layer.compSettingIdCount,
                   [&](uint32_t id, const CompState& state) {
                     // Only ids are compared, so the 0 in the probe has no effect. With comp ids
                     // 5, 5 and 9, a state for 5 finds both comps and lands in each, while a state
                     // for 7 finds an empty range and is dropped.
                     auto range = std::equal_range(byId.begin(), byId.end(), std::pair<uint32_t, int32_t>{id, 0},
                                                   [](const auto& a, const auto& b) { return a.first < b.first; });
                     for (auto it = range.first; it != range.second; ++it) {
                       auto& list = states[static_cast<size_t>(it->second)];
                       // Keeps one entry per layer and comp, the first one met. Layers are visited
                       // in rising order, so an earlier entry of this layer can only be the last
                       // in the list, and looking there is enough.
                       if (list.empty() || list.back().first != i) list.emplace_back(i, state);
                     }
                   });
  }
  json.key("comps").beginArray();
  for (int32_t c = 0; c < doc.compCount; ++c) {
    const LayerComp& comp = doc.comps[c];
    json.beginObject();
    json.key("name");
    writeText(json, comp.name);
    json.key("comment");
    writeText(json, comp.comment);
    json.key("id").value(comp.id);
    // capturedInfo is a set of bits: 5 is 1 + 4, which gives visibility and appearance true and
    // position false.
    json.key("visibility").boolean((comp.capturedInfo & 1) != 0);
    json.key("position").boolean((comp.capturedInfo & 2) != 0);
    json.key("appearance").boolean((comp.capturedInfo & 4) != 0);
    json.key("layers").beginArray();
    // Entries are in rising layer order. A comp that no layer mentions gets an empty array.
    for (const auto& [record, state] : states[static_cast<size_t>(c)]) {
      json.beginObject();
      // The layer's position in doc.layers, which is how a reader ties the entry back to its
      // layer.
      json.key("record").value(record);
      json.key("visible");
      // Three states: negative is null for not stated, 0 is false, and anything above is true.
      if (state.visible < 0) json.null();
      else json.boolean(state.visible != 0);
      json.key("offset");
      // Null sets a missing offset apart from a stated one of [0,0].
      if (state.hasOffset) {
        json.beginArray();
        json.value(state.offsetX);
        json.value(state.offsetY);
        json.endArray();
      } else {
        json.null();
      }
      json.key("appearance").boolean(state.hasAppearance != 0);
      json.endObject();
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();
}

}  // namespace

// Adds six names to an object the caller must already have open, and neither opens nor closes it.
// Each name is written even when the document has nothing for it: lists are then empty, and the
// grid and the thumbnail null.
void writeResourcesJson(JsonWriter& json, const LoadedDocument& doc) {
  json.key("resources").beginArray();
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) {
    const StoredResource& r = doc.storedResources[i];
    json.beginObject();
    json.key("id").value(int{r.id});
    // Latin-1 accepts any byte a stored name may hold; the conventional names are ASCII and pass
    // unchanged.
    json.key("name").latin1(resourceNameOf(r));
    json.key("size").value(r.size);
    json.endObject();
  }
  json.endArray();
  writeComps(json, doc);
  json.key("grid");
  if (doc.hasGrid) {
    json.beginObject();
    // Stored in 32nds: 576 gives 18.0. The divisor is a double so that fractions survive, as 100
    // gives 3.125.
    json.key("horizontal").value(doc.gridHorizontal / 32.0);
    json.key("vertical").value(doc.gridVertical / 32.0);
    json.endObject();
  } else {
    json.null();
  }
  json.key("guides").beginArray();
  for (int32_t i = 0; i < doc.guideCount; ++i) {
    json.beginObject();
    // Guides use the same 32nds as the grid.
    json.key("position").value(doc.guides[i].location / 32.0);
    json.key("direction").string(doc.guides[i].horizontal ? "horizontal" : "vertical");
    json.endObject();
  }
  json.endArray();
  json.key("slices").beginArray();
  for (int32_t i = 0; i < doc.sliceCount; ++i) {
    const Slice& s = doc.slices[i];
    json.beginObject();
    json.key("id").value(s.id);
    json.key("groupId").value(s.groupId);
    // Only 1 and 2 have names of their own; 0 and every other value read as "auto".
    json.key("origin").string(s.origin == 1 ? "layer" : s.origin == 2 ? "user" : "auto");
    json.key("name");
    writeText(json, s.name);
    json.key("url");
    writeText(json, s.url);
    json.key("left").value(s.left);
    json.key("top").value(s.top);
    json.key("right").value(s.right);
    json.key("bottom").value(s.bottom);
    json.endObject();
  }
  json.endArray();
  json.key("thumbnail");
  if (doc.hasThumbnail) {
    json.beginObject();
    json.key("width").value(doc.thumbnailWidth);
    json.key("height").value(doc.thumbnailHeight);
    json.key("format").value(doc.thumbnailFormat);
    // Derived from the id the thumbnail came from: 1033 is the one named "thumbnail (BGR)" above,
    // 1036 the plain one.
    json.key("bgr").boolean(doc.thumbnailResourceId == 1033);
    // The length of the thumbnail's data; the data itself is not written.
    json.key("size").value(doc.thumbnailDataLength);
    json.endObject();
  } else {
    json.null();
  }
}

}  // namespace radadi
