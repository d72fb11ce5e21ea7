// Limits on what a file may ask the reader to allocate. Each is checked
// before the allocation it guards; a file beyond one fails like an
// allocation that cannot be made (StatusOutOfMemory), and limitExceeded()
// of the Document says which limit it was.
#ifndef RADADI_READER_LIMITS_H
#define RADADI_READER_LIMITS_H

#include <cstdint>

namespace radadi {

// The version-1 format caps canvas width and height at 30000 pixels; layers,
// masks and patterns of a valid file never need more.
inline constexpr int64_t kMaxDimension = 30000;

// Version-1 documents hold 1 to 56 channels.
inline constexpr int64_t kMaxChannels = 56;

// All heap memory one document may hold at once. Loading needs about 8 bytes
// per canvas pixel for 8-bit RGB (planes, then the 32-bit picture and the
// composite layer), so canvases to about 23000 x 23000 fit; a file cannot
// claim more.
// Fuzzing builds lower it, so that the fuzzer's own allocation limit, set
// above the lowered budget, reports any buffer that escapes the budget.
#ifdef TESSARINE_FUZZ_MEMORY_BUDGET
inline constexpr uint64_t kDocumentMemoryBudget = TESSARINE_FUZZ_MEMORY_BUDGET;
#else
inline constexpr uint64_t kDocumentMemoryBudget = uint64_t{4} << 30;  // 4 GiB
#endif

enum class Limit : int32_t {
  None = 0,
  Dimension,      // a width or height above kMaxDimension
  Channels,       // a channel count above kMaxChannels
  MemoryBudget,   // the document's buffers would exceed kDocumentMemoryBudget
  SizeOverflow,   // a size that does not fit 64 bits
};

const char* describeLimit(Limit limit);

}  // namespace radadi

#endif
