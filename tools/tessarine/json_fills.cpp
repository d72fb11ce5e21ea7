// Placeholder until the fill records land.
#include "AttachmentJson.h"

namespace tool {

bool writeFillFields(JsonWriter&, radadi::AttachmentKind, const void*) { return false; }

}  // namespace tool
