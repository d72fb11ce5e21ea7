// Limits on what a file may ask the reader to do. The host sets them for each
// load (the defaults are the format's own bounds and a budget that fits every
// valid version-1 document); each is checked before the work or allocation it
// guards, and a file beyond one fails with StatusLimitExceeded and the name of
// the limit, never as a failed allocation.
#ifndef RADADI_READER_LIMITS_H
#define RADADI_READER_LIMITS_H

#include <cstdint>
#include <string>

namespace radadi {

// The version-1 format caps canvas width and height at 30000 pixels; layers,
// masks and patterns of a valid file never need more.
inline constexpr int64_t kMaxDimension = 30000;

// Version-1 documents hold 1 to 56 channels.
inline constexpr int64_t kMaxChannels = 56;

// All heap memory one document may hold at once. Loading needs about 4 bytes
// per canvas pixel for 8-bit RGB, plus the planes being converted, so every
// canvas the format allows fits; a file cannot claim more.
// Fuzzing builds lower it, so that the fuzzer's own allocation limit, set
// above the lowered budget, reports any buffer that escapes the budget.
#ifdef TESSARINE_FUZZ_MEMORY_BUDGET
inline constexpr uint64_t kDocumentMemoryBudget = TESSARINE_FUZZ_MEMORY_BUDGET;
#else
inline constexpr uint64_t kDocumentMemoryBudget = uint64_t{4} << 30;  // 4 GiB
#endif

// Descriptors nest (objects in lists in objects); real files stay below ten
// levels. Deeper levels are stepped over unread, so the walk's own stack
// stays bounded.
inline constexpr int32_t kMaxDescriptorDepth = 64;

// Large documents (version 2) may be ten times as wide and as tall.
inline constexpr int64_t kMaxLargeDimension = 300000;

struct Limits {
  int64_t maxDimension = kMaxDimension;      // canvas, layer, mask and pattern sides
  int64_t maxLargeDimension = kMaxLargeDimension;  // the same in large documents
  int64_t maxChannels = kMaxChannels;        // channels in the header
  uint64_t memoryBudget = kDocumentMemoryBudget;
  int32_t maxDescriptorDepth = kMaxDescriptorDepth;
};

enum class Limit : int32_t {
  None = 0,
  Dimension,     // a width or height above Limits::maxDimension
  Channels,      // a channel count outside 1 .. Limits::maxChannels
  MemoryBudget,  // the document's buffers would exceed Limits::memoryBudget
  SizeOverflow,  // a size that does not fit 64 bits
};

// The limit in words, with its value ("a width or height is above 30000
// pixels, ..."); empty for Limit::None.
std::string describeLimit(Limit limit, const Limits& limits = Limits{});

}  // namespace radadi

#endif
