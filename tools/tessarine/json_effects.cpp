// Placeholder until the effects records land.
#include "AttachmentJson.h"

namespace tool {

bool writeEffectsFields(JsonWriter&, radadi::AttachmentKind, const void*) { return false; }
std::string effectNames(radadi::AttachmentKind, const void*) { return {}; }

}  // namespace tool
