// Deflate of the kind zlib's run-length strategy makes (literals and runs of
// one repeated byte, in blocks of dynamic Huffman codes), several times
// faster than zlib makes it. Filtered picture rows compress best so: longer
// matches find little in photographs and cost time, and zlib's run-length
// files are smaller there than those of its other strategies or of the
// faster encoders (libdeflate's, ISA-L's) at any level.
#ifndef RADADI_CODECS_RUNDEFLATE_H
#define RADADI_CODECS_RUNDEFLATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace radadi {

// Appends the raw deflate data of `size` bytes to `out`. With `last` the
// final block ends the stream; without, the data ends as zlib's full flush
// ends it (an empty stored block, on a byte boundary), so that another
// piece can follow it in the same stream. Nothing before `data` is referred
// to. False when `out` cannot grow (out is then left as it was).
bool runDeflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out);

}  // namespace radadi

#endif
