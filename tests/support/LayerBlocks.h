// Test-only walk over a PSD or PSB file's layer records that lists every
// tagged block of every record with where its data lies in the file, for
// tests that hand real blocks to a reader the block table does not list.
// Records are numbered as the file stores them (bottom-most 0, section ends
// counted); when the layer information is empty the records of "Lr16" or
// "Lr32" are listed instead. A file it cannot follow yields what it found
// up to there.
#ifndef TESSARINE_TESTS_SUPPORT_LAYERBLOCKS_H
#define TESSARINE_TESTS_SUPPORT_LAYERBLOCKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"

namespace fixture {

struct LayerBlock {
  int32_t record;
  std::string key;
  int64_t offset;  // the block's first data byte
  int64_t length;  // as declared
};

std::vector<LayerBlock> layerBlocks(const ByteVector& file);

// The bytes of a file, empty when it cannot be read.
ByteVector readWholeFile(const std::string& path);

}  // namespace fixture

#endif
