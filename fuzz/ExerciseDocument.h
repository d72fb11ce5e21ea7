// Drives every member of a PSDFile whose document is already loaded, the way
// a host does: header questions, each public layer's questions, both bitmaps
// (released again) and both PNG exports to a throw-away path.
#ifndef TESSARINE_FUZZ_EXERCISEDOCUMENT_H
#define TESSARINE_FUZZ_EXERCISEDOCUMENT_H

#include "tessarine/PSDFile.h"

namespace fuzzing {

// PNG export goes here: the encoder runs in full, nothing is kept.
inline constexpr const char* kThrowAwayPath = "/dev/null";

// Returns a value depending on everything read, so nothing is optimised away.
unsigned exerciseOpenFile(PSDFile& file);

}  // namespace fuzzing

#endif
