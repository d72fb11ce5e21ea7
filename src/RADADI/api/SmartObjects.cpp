// Smart objects and the document's linked files through the C interface.
// What the interface hands out beyond the records (the digests, strings for
// texts that were absent) is made once, on the first request, and lives
// with the document.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/CDocument.h"
#include "layers/BlockTable.h"
#include "layers/SmartObjectLayer.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/Sha256.h"
#include "placed/SmartObject.h"
#include "reader/CheckedMath.h"
#include "tessarine/tessarine.h"

// The entries in files point into uniqueIds, so those strings must not be changed, moved or added
// to once files has been built. The rest of what files points to belongs to the document.
struct PlacedViews {
  std::vector<tessarine_linked_file> files;
  std::vector<std::string> uniqueIds;  // the Pascal ids as UTF-8, one per file
  // The ids of "PlLd" records as UTF-8, by layer index, made when asked for.
  std::map<int, std::string> placedLayerIds;
};

namespace {

using radadi::LayerRecord;
using radadi::LinkedFile;
using radadi::PlacedText;

// Keeps null out of the interface: an absent text becomes a static empty string.
const char* textOf(const PlacedText& text) { return text.utf8 != nullptr ? text.utf8 : ""; }

// Writes the code from its highest byte down, so 0x536F4C64 reads "SoLd". The array reference
// makes the compiler insist on room for four characters and the terminator.
void copyCode(char (&out)[5], uint32_t code) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  out[4] = '\0';
}

// Any kind not listed falls to unresolved, including ones added to the enum later.
int32_t publicKind(radadi::SmartObjectKind kind) {
  switch (kind) {
    case radadi::SmartObjectKind::Embedded: return TESSARINE_LINKED_EMBEDDED;
    case radadi::SmartObjectKind::Linked: return TESSARINE_LINKED_ALIAS;
    case radadi::SmartObjectKind::External: return TESSARINE_LINKED_EXTERNAL;
    default: return TESSARINE_LINKED_UNRESOLVED;
  }
}

// Ids are bytes of no stated encoding; the interface's strings are UTF-8.
std::string idText(const char* id, size_t capacity) {
  // The id may fill its field without a terminating zero, so the search for the end is bounded by
  // the field's size.
  const size_t n = strnlen(id, capacity);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes above 0x7F are treated as Latin-1 code points, which makes valid UTF-8 of any input:
      // 0x80 becomes C2 80 and 0xFF becomes C3 BF.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Builds the public view of all linked files on first use, hashing their contents on the way, and
// returns the kept one afterwards. The position in files equals the position in the document's
// list, which is what lets a record's linkedFile index be used on either.
PlacedViews& viewsOf(const tessarine_document* d) {
  // The interface passes documents as const, and the cache is the one member changed through this
  // cast.
  auto& self = const_cast<tessarine_document&>(*d);
  if (self.placedViews) return *self.placedViews;
  auto views = std::make_shared<PlacedViews>();
  const radadi::LinkedFileList& list = *d->doc;
  // A missing array or a negative count is treated as an empty list, so the loops below need no
  // checks of their own.
  const int32_t count = list.files != nullptr ? std::max(list.count, 0) : 0;
  views->uniqueIds.reserve(static_cast<size_t>(count));
  // All ids are complete before the second loop takes their c_str pointers. If the vector had to
  // grow in between, short strings stored inside the string objects would move and leave those
  // pointers dangling.
  for (int32_t i = 0; i < count; ++i) views->uniqueIds.push_back(idText(list.files[i].uniqueId, sizeof list.files[i].uniqueId));
  for (int32_t i = 0; i < count; ++i) {
    const LinkedFile& f = list.files[i];
    tessarine_linked_file out;
    tessarine_linked_file_init(&out);
    out.index = i;
    out.kind = publicKind(radadi::kindOfLinkedFile(f));
    out.version = f.version;
    copyCode(out.block, f.sourceKey);
    copyCode(out.file_type, f.fileType);
    copyCode(out.file_creator, f.fileCreator);
    // An empty buffer (an external record without a copy) is no bytes.
    if (f.data != nullptr && f.dataLength > 0) {
      radadi::sha256Hex(f.data, f.dataLength, out.sha256);
      out.data = f.data;
      out.data_size = f.dataLength;
    }
    out.unique_id = views->uniqueIds[static_cast<size_t>(i)].c_str();
    out.file_name = textOf(f.fileName);
    out.declared_size = f.declaredDataLength;
    out.data_cut = f.dataCut;
    out.comp_id = f.compId;
    out.original_comp_id = f.originalCompId;
    out.full_path = textOf(f.fullPath);
    out.original_path = textOf(f.originalPath);
    out.relative_path = textOf(f.relativePath);
    out.file_size = f.fileSize;
    out.child_document_id = textOf(f.childDocumentId);
    views->files.push_back(out);
  }
  // The cache is set only when the views are complete. An exception on the way leaves it empty,
  // and the next request starts afresh.
  self.placedViews = views;
  return *self.placedViews;
}

// The block a smart object's facts came from, by the record's keys.
void copySmartObjectBlock(char (&out)[5], const LayerRecord& layer) {
  // "SoLd" is the default and stands if neither key is found. Otherwise the first of the two in
  // the record's order decides.
  copyCode(out, radadi::fourCC("SoLd"));
  // The count may exceed the number of keys kept, so the loop is bounded by the size of the key
  // table as well.
  for (int32_t b = 0; b < layer.blockKeyCount && b < radadi::kMaxBlockKeys; ++b) {
    if (layer.blockKeys[b] == radadi::fourCC("SoLd")) return;
    if (layer.blockKeys[b] == radadi::fourCC("SoLE")) {
      copyCode(out, layer.blockKeys[b]);
      return;
    }
  }
}

void fillWarp(tessarine_smart_object& out, const radadi::PlacedWarp& warp) {
  // Only the style gets a substitute when no warp is present; the numbers below are copied either
  // way.
  out.warp_style = warp.present != 0 ? warp.style : "warpNone";
  out.warp_value = warp.value;
  out.warp_perspective = warp.perspective;
  out.warp_perspective_other = warp.perspectiveOther;
  // The rotation is a four-character code without a terminator, so the zero is added by hand.
  std::memcpy(out.warp_rotate, warp.rotate, 4);
  out.warp_rotate[4] = '\0';
  std::copy(std::begin(warp.bounds), std::end(warp.bounds), out.warp_bounds);
  // The mesh is borrowed from the record, not copied. Count and pointer are set together, so a
  // count above zero comes with points to read.
  if (warp.meshPoints != nullptr && warp.meshPointCount > 0) {
    out.warp_mesh_count = warp.meshPointCount;
    out.warp_mesh = warp.meshPoints;
  }
}

// Repeats the linked file's main facts in the smart object, so a caller needn't make a second
// request. An index outside the list, such as a negative one, gives an empty file name and leaves
// type, digest and data as initialised.
void fillFile(tessarine_smart_object& out, const PlacedViews& views, int32_t linkedFile) {
  if (linkedFile < 0 || static_cast<size_t>(linkedFile) >= views.files.size()) {
    out.file_name = "";
    return;
  }
  const tessarine_linked_file& f = views.files[static_cast<size_t>(linkedFile)];
  out.file_name = f.file_name;
  std::memcpy(out.file_type, f.file_type, sizeof out.file_type);
  std::memcpy(out.sha256, f.sha256, sizeof out.sha256);
  out.data = f.data;
  out.data_size = f.data_size;
}

}  // namespace

int tessarine_linked_file_count(const tessarine_document* d) {
  if (d == nullptr || d->doc == nullptr || d->doc->files == nullptr) return 0;
  // The qualified name picks the count of the linked file list that the document inherits. It is
  // clamped as in viewsOf, so the number matches the indexes tessarine_get_linked_file accepts,
  // without building the views.
  return std::max(d->doc->LinkedFileList::count, 0);
}

int tessarine_get_linked_file(const tessarine_document* d, int index, tessarine_linked_file* caller) {
  // The lambda's return type is deduced, so each return has to yield the same type; the casts to
  // int see to that.
  return radadi::guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(caller)) return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    const PlacedViews& views = viewsOf(d);
    // The range is tested against the finished views, so even a request with a bad index builds
    // them the first time.
    if (index < 0 || static_cast<size_t>(index) >= views.files.size()) return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    radadi::writeSized(caller, views.files[static_cast<size_t>(index)]);
    return static_cast<int>(TESSARINE_OK);
  });
}

int tessarine_layer_smart_object(const tessarine_document* d, int index, tessarine_smart_object* caller) {
  return radadi::guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || index < 0 || static_cast<size_t>(index) >= d->layers.size() ||
        !radadi::holdsSize(caller))
      return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    const LayerRecord& layer = d->doc->layers[d->layers[static_cast<size_t>(index)].record];
    // An ordinary layer is told apart from a bad argument, and this happens before the views are
    // built, so asking about it costs no hashing.
    if (!radadi::isSmartObjectLayer(layer)) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    PlacedViews& views = viewsOf(d);
    tessarine_smart_object out;
    tessarine_smart_object_init(&out);
    // Both ids start as empty strings so that they aren't null if neither kind of record below is
    // found.
    out.placed_id = "";
    out.unique_id = "";
    if (const radadi::SmartObjectRecord* so = radadi::smartObjectOf(layer)) {
      copySmartObjectBlock(out.block, layer);
      out.kind = publicKind(so->kind);
      out.linked_file = so->linkedFile;
      out.unique_id = textOf(so->uniqueId);
      out.placed_id = textOf(so->placedId);
      // Only a full set of eight values, four corner points, counts as a distortion. In that case
      // transform holds the distorted corners while affine_transform still holds the plain ones;
      // otherwise both are the same.
      const bool distorted = so->nonAffineTransformCount == 8;
      // The stored count is limited to the eight values copied, so 12 becomes 8 and a negative
      // count copies nothing.
      const int32_t affine = std::clamp(so->transformCount, 0, 8);
      std::copy(so->transform, so->transform + affine, out.affine_transform);
      if (distorted) {
        std::copy(std::begin(so->nonAffineTransform), std::end(so->nonAffineTransform), out.transform);
      } else {
        std::copy(so->transform, so->transform + affine, out.transform);
      }
      out.width = so->width;
      out.height = so->height;
      out.resolution = so->resolution;
      out.page = so->page;
      out.total_pages = so->totalPages;
      out.placed_type = so->placedType;
      out.anti_alias = so->antiAlias;
      out.comp = so->comp;
      fillWarp(out, so->warp);
    } else if (const radadi::PlacedLayerRecord* placed = radadi::placedLayerOf(layer)) {
      copyCode(out.block, radadi::fourCC("PlLd"));
      out.kind = publicKind(placed->kind);
      out.linked_file = placed->linkedFile;
      std::string& id = views.placedLayerIds[index];
      id = idText(placed->uniqueId, sizeof placed->uniqueId);
      out.unique_id = id.c_str();
      // This record has a single transform, so it serves as both the actual and the affine one.
      std::copy(std::begin(placed->transform), std::end(placed->transform), out.transform);
      std::copy(std::begin(placed->transform), std::end(placed->transform), out.affine_transform);
      out.page = placed->page;
      out.total_pages = placed->totalPages;
      out.placed_type = placed->placedType;
      out.anti_alias = placed->antiAlias;
      out.comp = -1;
      fillWarp(out, placed->warp);
    }
    // Has to follow the branches above, since they set the linked_file index used here.
    fillFile(out, views, out.linked_file);
    radadi::writeSized(caller, out);
    return static_cast<int>(TESSARINE_OK);
  });
}
