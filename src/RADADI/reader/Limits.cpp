/*
 * Puts a limit into words for the person who reads the failure. The wording depends on the value
 * in force: one equal to a built-in default is credited to the format, another to the host.
 */
#include "reader/Limits.h"

namespace radadi {
namespace {

// 4 GiB as "4 GiB", other budgets in the largest unit that divides them.
std::string bytesInWords(uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // 1536 MiB stays "1536 MiB", since 1536 is no multiple of 1024; 0 stops at once as "0 bytes".
  while (unit < 4 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + units[unit];
}

}  // namespace

std::string describeLimit(Limit limit, const Limits& limits) {
  const Limits defaults;
  switch (limit) {
    case Limit::None:
      return {};
    case Limit::Dimension:
      if (limits.maxDimension == defaults.maxDimension)
        return "a width or height is above 30000 pixels, the largest the format allows";
      // Only maxDimension is compared, so this wording needs the large bound to be stored there.
      if (limits.maxDimension == defaults.maxLargeDimension)
        return "a width or height is above 300000 pixels, the largest the large document format allows";
      return "a width or height is above " + std::to_string(limits.maxDimension) +
             " pixels, the limit the host set";
    case Limit::Channels:
      if (limits.maxChannels == defaults.maxChannels)
        return "the channel count is outside 1 to 56, the range the format allows";
      return "the channel count is outside 1 to " + std::to_string(limits.maxChannels) +
             ", the range the host set";
    case Limit::MemoryBudget:
      return "the document would need more than the " + bytesInWords(limits.memoryBudget) +
             " memory budget of one document";
    case Limit::SizeOverflow:
      return "a size computed from the file does not fit in 64 bits";
  }
  // Reached only by a number outside the enumerators.
  return {};
}

}  // namespace radadi
