// Test-only walk of a document's layer records that finds each tagged block
// in the file's bytes, so that a block reader can be run on the blocks real
// editors wrote. It follows the file's own lengths (large documents'
// 8-byte ones included, and the layer lists of "Lr16", "Lr32" and "Layr")
// and stops at the first length that does not fit.
#ifndef TESSARINE_TESTS_SUPPORT_BLOCKLOCATOR_H
#define TESSARINE_TESTS_SUPPORT_BLOCKLOCATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"

namespace fixture {

struct LocatedBlock {
  int32_t record;  // layer record index, bottom-most 0; -1 for a global block
  std::string key;
  int64_t offset;  // of the block's data in the file
  int64_t length;  // as declared
};

struct LocatedDocument {
  ByteVector bytes;
  int32_t width = 0;
  int32_t height = 0;
  bool large = false;
  std::vector<LocatedBlock> blocks;
};

// False when the file cannot be read or is no document.
bool locateBlocks(const std::string& path, LocatedDocument& out);

}  // namespace fixture

#endif
