// Legacy type layers: "tySh".
#ifndef RADADI_ADJUSTMENTS_TYPETOOL_H
#define RADADI_ADJUSTMENTS_TYPETOOL_H

#include "layers/LayerRecord.h"
#include "reader/Status.h"

namespace radadi {

struct TypeToolRecord;

StatusCode readTypeTool(Document& doc, LayerRecord& layer);
void releaseTypeTool(TypeToolRecord* record);

}  // namespace radadi

#endif
