// The document's linked files in JSON: what its smart objects show.
#ifndef RADADI_JSON_PLACEDJSON_H
#define RADADI_JSON_PLACEDJSON_H

#include "json/JsonWriter.h"
#include "loader/LoadedDocument.h"

namespace radadi {

// The "linkedFiles" array of a document: one object per record of its
// "lnk2", "lnkD", "lnk3" and "lnkE" blocks, in file order, without the bytes.
void writeLinkedFiles(JsonWriter& json, const LoadedDocument& doc);

}  // namespace radadi

#endif
