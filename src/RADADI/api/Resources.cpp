// The C interface to the image resources: names, the interpreted ones, the
// thumbnail, layer comps and the visibility overrides that draw a comp.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/CDocument.h"
#include "json/JsonWriter.h"
#include "json/ResourcesJson.h"
#include "layers/ResourceFacts.h"
#include "loader/LoadedDocument.h"
#include "reader/CheckedMath.h"
#include "tessarine/tessarine.h"

namespace radadi {

// Each unit is read through loadBE16 from its stored bytes, so the result doesn't depend on the
// host's byte order: the bytes 00 41 give 0x0041, "A". Reading ends at count units or at the first
// zero unit, whichever comes first. A null pointer or a count of zero or less gives an empty text.
std::string utf8OfStoredUnits(const uint16_t* units, int32_t count) {
  std::vector<uint16_t> host;
  for (int32_t i = 0; units != nullptr && i < count; ++i) {
    const uint16_t u = loadBE16(reinterpret_cast<const uint8_t*>(units + i));
    if (u == 0) break;
    host.push_back(u);
  }
  return utf16ToUtf8(host.data(), host.size());
}

}  // namespace radadi

namespace {

using radadi::LoadedDocument;
using radadi::StoredResource;

constexpr int kArgument = TESSARINE_ERROR_ARGUMENT;

// A linear search in stored order, so of several resources with the same id the first one wins.
// The pointer leads into the document's own array, and null means the id is absent.
const StoredResource* firstResource(const LoadedDocument& doc, int id) {
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) {
    if (doc.storedResources[i].id == id) return &doc.storedResources[i];
  }
  return nullptr;
}

bool usable(const tessarine_document* d) { return d != nullptr && d->doc != nullptr; }

// The negative test comes first because indexes arrive as plain int from the C side. A count of
// zero refuses every index.
bool inRange(int index, int32_t count) {
  return index >= 0 && index < count;
}

}  // namespace

int tessarine_get_resource_name(const tessarine_document* d, int id, const char** name) {
  return radadi::guardedEntry([&]() -> int {
    // Past this check the result is cleared at once, so a caller who gets "no such resource" also
    // finds a null name and not a stale pointer.
    if (!usable(d) || name == nullptr) return kArgument;
    *name = nullptr;
    const StoredResource* r = firstResource(*d->doc, id);
    if (r == nullptr) return TESSARINE_ERROR_NO_PICTURE;
    // Pascal names are Latin-1; the interface speaks UTF-8, so an own name
    // with bytes above 0x7F is handed out converted, and kept for the
    // document's life.
    if (r->name && r->name[0] != '\0') {
      // The entry is filled on the first request and only read afterwards, because changing the
      // string could invalidate a pointer already handed out.
      std::string& kept = d->resourceNames[static_cast<uint16_t>(id)];
      if (kept.empty()) {
        for (const char* p = r->name.get(); *p != '\0'; ++p) {
          const auto c = static_cast<unsigned char>(*p);
          if (c < 0x80) {
            kept += static_cast<char>(c);
          } else {
            // Latin-1 byte values equal their code points, so two UTF-8 bytes are enough: 0xE9
            // becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            kept += static_cast<char>(0xC0 | (c >> 6));
            kept += static_cast<char>(0x80 | (c & 0x3F));
          }
        }
      }
      *name = kept.c_str();
    } else {
      *name = radadi::conventionalResourceName(static_cast<uint16_t>(id));
    }
    return TESSARINE_OK;
  });
}

// The answer is built in a local struct and passed on by a single writeSized at the end. The
// strings and byte blocks in it are borrowed from the document, so they must not be freed by the
// caller or used after the document is gone.
int tessarine_get_document_resources(const tessarine_document* d, tessarine_document_resources* out) {
  return radadi::guardedEntry([&]() -> int {
    if (!usable(d) || !radadi::holdsSize(out)) return kArgument;
    const LoadedDocument& doc = *d->doc;
    tessarine_document_resources whole;
    tessarine_document_resources_init(&whole);
    whole.global_angle = doc.globalAngle;
    whole.global_altitude = doc.globalAltitude;
    whole.has_version_info = doc.hasVersionInfo;
    whole.version_info_version = doc.versionInfoVersion;
    whole.has_real_merged_data = doc.hasRealMergedData;
    whole.writer_name = d->writerName.c_str();
    whole.reader_name = d->readerName.c_str();
    whole.file_version = doc.fileVersion;
    whole.has_grid = doc.hasGrid;
    // Grid distances are stored in 32nds, so 576 comes out as 18.0 and 100 as 3.125. Dividing by a
    // double keeps the fraction.
    whole.grid_horizontal = doc.gridHorizontal / 32.0;
    whole.grid_vertical = doc.gridVertical / 32.0;
    whole.guide_count = doc.guideCount;
    whole.slice_count = doc.sliceCount;
    whole.comp_count = doc.compCount;
    whole.last_applied_comp = static_cast<uint32_t>(doc.lastAppliedComp);
    whole.url_count = doc.urlCount;
    // A missing or empty resource leaves the pointer and size as the init call set them. The text
    // goes out with its stored size, which callers should use instead of looking for a terminator.
    if (const StoredResource* r = firstResource(doc, 1060); r != nullptr && r->size > 0) {
      whole.xmp = reinterpret_cast<const char*>(r->data.get());
      whole.xmp_size = static_cast<size_t>(r->size);
    }
    const StoredResource* exif = firstResource(doc, 1058);
    // 1059 is consulted only when 1058 is absent or empty. The fallback may be null or empty as
    // well, hence the second test before the bytes are used.
    if (exif == nullptr || exif->size <= 0) exif = firstResource(doc, 1059);
    if (exif != nullptr && exif->size > 0) {
      whole.exif = exif->data.get();
      whole.exif_size = static_cast<size_t>(exif->size);
    }
    if (const StoredResource* r = firstResource(doc, 1011); r != nullptr && r->size > 0) {
      whole.print_flags = r->data.get();
      whole.print_flags_size = static_cast<size_t>(r->size);
    }
    radadi::writeSized(out, whole);
    return TESSARINE_OK;
  });
}

// The picture is handed out as stored, undecoded, with its format and dimensions beside it. A
// document without a thumbnail is reported by the return code and leaves the caller's struct
// untouched.
int tessarine_get_thumbnail(const tessarine_document* d, tessarine_thumbnail* out) {
  if (!usable(d) || !radadi::holdsSize(out)) return kArgument;
  const LoadedDocument& doc = *d->doc;
  if (doc.hasThumbnail == 0) return TESSARINE_ERROR_NO_PICTURE;
  tessarine_thumbnail whole;
  tessarine_thumbnail_init(&whole);
  whole.resource = doc.thumbnailResourceId;
  whole.format = doc.thumbnailFormat;
  whole.width = doc.thumbnailWidth;
  whole.height = doc.thumbnailHeight;
  // The channel order follows from the resource id alone: 1033 sets the flag, any other id clears
  // it.
  whole.bgr = doc.thumbnailResourceId == 1033 ? 1 : 0;
  whole.jpeg = doc.thumbnailDataLength > 0 ? doc.thumbnailData.get() : nullptr;
  // The length is clamped before the cast, since a negative value would turn into a huge size_t.
  // Pointer and size follow the same length, so they are null and 0 together.
  whole.jpeg_size = static_cast<size_t>(std::max(doc.thumbnailDataLength, 0));
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_get_guide(const tessarine_document* d, int index, tessarine_guide* out) {
  // The order of the tests matters: usable must pass before inRange may read the count through
  // d->doc. The other indexed getters rely on the same short circuit.
  if (!usable(d) || !radadi::holdsSize(out) || !inRange(index, d->doc->guideCount)) return kArgument;
  tessarine_guide whole;
  tessarine_guide_init(&whole);
  // Guide positions use the same 32nds as the grid, so a location of 48 is reported as 1.5.
  whole.position = d->doc->guides[index].location / 32.0;
  whole.horizontal = d->doc->guides[index].horizontal;
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_get_slice(const tessarine_document* d, int index, tessarine_slice* out) {
  if (!usable(d) || !radadi::holdsSize(out) || !inRange(index, d->doc->sliceCount)) return kArgument;
  const radadi::Slice& s = d->doc->slices[index];
  tessarine_slice whole;
  tessarine_slice_init(&whole);
  whole.id = s.id;
  whole.group_id = s.groupId;
  whole.origin = s.origin;
  // The rectangle is filled by position, so this line depends on the member order of
  // tessarine_rect.
  whole.bounds = tessarine_rect{s.left, s.top, s.right, s.bottom};
  whole.name = s.name.c_str();
  whole.url = s.url.c_str();
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_get_url(const tessarine_document* d, int index, tessarine_url* out) {
  if (!usable(d) || !radadi::holdsSize(out) || !inRange(index, d->doc->urlCount)) return kArgument;
  tessarine_url whole;
  tessarine_url_init(&whole);
  whole.id = d->doc->urls[index].id;
  whole.url = d->doc->urls[index].url.c_str();
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_get_layer_comp(const tessarine_document* d, int index, tessarine_layer_comp* out) {
  if (!usable(d) || !radadi::holdsSize(out) || !inRange(index, d->doc->compCount)) return kArgument;
  const radadi::LayerComp& c = d->doc->comps[index];
  tessarine_layer_comp whole;
  tessarine_layer_comp_init(&whole);
  whole.id = c.id;
  whole.name = c.name.c_str();
  whole.comment = c.comment.c_str();
  // capturedInfo is a set of bits. A value of 5, for example, means visibility (1) and appearance
  // (4) but not position (2).
  whole.captures_visibility = (c.capturedInfo & 1) != 0;
  whole.captures_position = (c.capturedInfo & 2) != 0;
  whole.captures_appearance = (c.capturedInfo & 4) != 0;
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

// Names are compared byte for byte, so case matters, and among comps of equal name the lowest
// index is returned. When nothing matches, the caller's index is left unchanged.
int tessarine_find_layer_comp(const tessarine_document* d, const char* name, int* index) {
  if (!usable(d) || name == nullptr || index == nullptr) return kArgument;
  for (int32_t i = 0; i < d->doc->compCount; ++i) {
    if (std::strcmp(d->doc->comps[i].name.c_str(), name) == 0) {
      *index = i;
      return TESSARINE_OK;
    }
  }
  return TESSARINE_ERROR_NO_PICTURE;
}

int tessarine_get_layer_comp_state(const tessarine_document* d, int comp, int layer,
                                   tessarine_layer_comp_state* out) {
  if (!usable(d) || !radadi::holdsSize(out) || !inRange(comp, d->doc->compCount) ||
      layer < 0 || static_cast<size_t>(layer) >= d->layers.size()) {
    return kArgument;
  }
  // The public layer index isn't an index into the stored records; it has to go through the record
  // field of d->layers first.
  const radadi::LayerRecord& record = d->doc->layers[d->layers[static_cast<size_t>(layer)].record];
  // States are looked up by the comp's id, not its index. A layer without a state for this comp is
  // no error: the call succeeds and recorded carries s.found.
  const radadi::CompState s = radadi::compStateOf(record, d->doc->comps[comp].id);
  tessarine_layer_comp_state whole;
  tessarine_layer_comp_state_init(&whole);
  whole.recorded = s.found;
  whole.visible = s.visible;
  whole.has_offset = s.hasOffset;
  whole.offset_x = s.offsetX;
  whole.offset_y = s.offsetY;
  whole.has_reference_point = s.hasReferencePoint;
  whole.reference_x = s.referenceX;
  whole.reference_y = s.referenceY;
  whole.appearance = s.hasAppearance;
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

// Sorts the layers a comp has an opinion on into those to hide and those to show, as public layer
// indexes in ascending order. The capacity applies to each list separately, and both counts are
// written only after the whole walk succeeds.
int tessarine_layer_comp_visibility(const tessarine_document* d, int comp, int32_t* hide, size_t* hideCount,
                                    int32_t* show, size_t* showCount, size_t capacity) {
  if (!usable(d) || hideCount == nullptr || showCount == nullptr || !inRange(comp, d->doc->compCount)) {
    return kArgument;
  }
  *hideCount = 0;
  *showCount = 0;
  const radadi::LayerComp& c = d->doc->comps[comp];
  // A comp that doesn't capture visibility overrides nothing, so success with two empty lists is
  // the right answer.
  if ((c.capturedInfo & 1) == 0) return TESSARINE_OK;
  size_t hidden = 0;
  size_t shown = 0;
  for (size_t i = 0; i < d->layers.size(); ++i) {
    const radadi::CompState s = radadi::compStateOf(d->doc->layers[d->layers[i].record], c.id);
    // A negative visible means the state says nothing about visibility; such layers stay out of
    // both lists and keep their own setting.
    if (!s.found || s.visible < 0) continue;
    int32_t* list = s.visible != 0 ? show : hide;
    size_t& n = s.visible != 0 ? shown : hidden;
    // A null list is accepted as long as no layer belongs in it. With a capacity of 2, a third
    // hidden layer ends the call here: both counts remain 0, though the lists may already hold
    // entries.
    if (list == nullptr || n >= capacity) return TESSARINE_ERROR_BUFFER;
    list[n++] = static_cast<int32_t>(i);
  }
  *hideCount = hidden;
  *showCount = shown;
  return TESSARINE_OK;
}
