// The image resources' part of the document JSON.
#ifndef RADADI_JSON_RESOURCESJSON_H
#define RADADI_JSON_RESOURCESJSON_H

#include <cstdint>

namespace radadi {

class JsonWriter;
struct LoadedDocument;
struct StoredResource;

// "resources", "comps", "grid", "guides", "slices", "thumbnail".
void writeResourcesJson(JsonWriter& json, const LoadedDocument& doc);

// The name a resource id goes by ("" for ids without one), and a stored
// resource's own name where the file gives one, else that.
const char* conventionalResourceName(uint16_t id);
const char* resourceNameOf(const StoredResource& r);

}  // namespace radadi

#endif
