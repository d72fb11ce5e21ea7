// The whole document as one JSON object, the schema of docs/json.md: the
// header, the pixel layers a PSDFile lists, every layer record with its
// attachments, and the patterns.
#ifndef RADADI_JSON_DOCUMENTJSON_H
#define RADADI_JSON_DOCUMENTJSON_H

#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonWriter.h"

namespace radadi {

struct LoadedDocument;

// compositeOnly: why the layers were not read when the open fell back to
// the composite (null when it did not).
// withoutPixels: why the pictures were not read (the memory budget).
void writeDocumentJson(JsonWriter& json, const LoadedDocument& doc, const char* compositeOnly = nullptr,
                       const char* withoutPixels = nullptr);
// One layer record ("records" entry); parent is its entry of recordParents.
void writeLayerRecordJson(JsonWriter& json, const LoadedDocument& doc, int32_t record, int32_t parent);
// Per record, the record index of the group that encloses it, groups nested
// (an end marker's is the group it closes), or -1 at the top level.
std::vector<int32_t> recordParents(const LoadedDocument& doc);
// The "attachments" array of one record.
void writeAttachmentsJson(JsonWriter& json, const LoadedDocument& doc, int32_t record);

// "luni" code units are kept in file (big-endian) byte order; these are in
// host order.
std::vector<uint16_t> unicodeNameUnits(const uint16_t* units, int32_t count);

}  // namespace radadi

#endif
