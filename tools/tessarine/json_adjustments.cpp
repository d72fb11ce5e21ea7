// Placeholder until the adjustment, type and pattern records land.
#include "AttachmentJson.h"

namespace tool {

bool writeAdjustmentFields(JsonWriter&, radadi::AttachmentKind, const void*) { return false; }

void writePatterns(JsonWriter& json, const radadi::Document&) {
  json.beginArray();
  json.endArray();
}

}  // namespace tool
