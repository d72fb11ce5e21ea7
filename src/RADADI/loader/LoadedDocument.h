// A loaded document: the facts the readers below the layers fill, its layer
// records, its patterns and its linked files (the files its smart objects
// show). The parts are filled by readers of three floors (reader/ to
// composite/, layers/, adjustments/ and placed/), each of which takes only
// its own part; everything above the loader reads the whole.
#ifndef RADADI_LOADER_LOADEDDOCUMENT_H
#define RADADI_LOADER_LOADEDDOCUMENT_H

#include "adjustments/Patterns.h"
#include "layers/LayerRecord.h"
#include "placed/LinkedFiles.h"
#include "reader/Document.h"
#include "layers/ResourceFacts.h"

namespace radadi {

struct LoadedDocument : Document, LayerList, PatternSet, LinkedFileList, ResourceFacts {};

}  // namespace radadi

#endif
