// The colour lookup adjustment's bytes through the C interface.
#include <vector>

#include "adjustments/ColorLookup.h"
#include "api/CDocument.h"
#include "json/JsonWriter.h"
#include "layers/BlockTable.h"

namespace {

// UTF-16 big-endian code units as stored, up to the first 0 unit.
std::string storedText(const uint8_t* bytes, int32_t units) {
  // Each unit is built high byte first, so the result does not depend on the host's byte order:
  // bytes 0x00 0x41 give 0x0041. Null bytes, or a first unit of 0, give empty text.
  std::vector<uint16_t> host;
  for (int32_t i = 0; bytes != nullptr && i < units; ++i) {
    const uint16_t u = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    if (u == 0) break;
    host.push_back(u);
  }
  return radadi::utf16ToUtf8(host.data(), host.size());
}

}  // namespace

// The answer is built in a full local struct and then written out through writeSized, guided by
// the caller's own size. A layer without this adjustment still returns OK, with the values
// tessarine_color_lookup_init set.
int tessarine_layer_color_lookup(const tessarine_document* d, int index, tessarine_color_lookup* caller) {
  return radadi::guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || index < 0 || static_cast<size_t>(index) >= d->layers.size() ||
        !radadi::holdsSize(caller))
      return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    // The const is cast away because the first request stores the converted names in the layer's
    // view.
    auto& self = const_cast<tessarine_document&>(*d);
    LayerView& view = self.layers[static_cast<size_t>(index)];
    const radadi::LayerRecord& layer = d->doc->layers[view.record];
    tessarine_color_lookup whole;
    tessarine_color_lookup_init(&whole);
    for (const radadi::Attachment& a : radadi::attachmentsOf(layer)) {
      const auto* r = a.as<radadi::ColorLookupAdjustment>();
      if (r == nullptr) continue;
      // The pointers given out below point into these strings, so they are converted once and
      // kept. Converting them again could move the text under a pointer given out earlier.
      if (!view.lookupMade) {
        view.lookupName = storedText(r->name, r->nameLength);
        view.lookupFileName = storedText(r->fileName, r->fileNameLength);
        view.lookupMade = true;
      }
      whole.present = 1;
      whole.lookup_type = r->lookupType;
      whole.format = r->format;
      whole.name = view.lookupName.c_str();
      whole.file_name = view.lookupFileName.c_str();
      whole.dither = r->dither;
      whole.profile = r->profile;
      // A null block reports size 0, whatever size the record carries.
      whole.profile_size = r->profile != nullptr ? static_cast<size_t>(r->profileSize) : 0;
      whole.table = r->tableData;
      whole.table_size = r->tableData != nullptr ? static_cast<size_t>(r->tableSize) : 0;
      break;
    }
    radadi::writeSized(caller, whole);
    return static_cast<int>(TESSARINE_OK);
  });
}
