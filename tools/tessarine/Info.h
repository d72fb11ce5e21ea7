// tessarine info: a document's facts as text or JSON.
#ifndef TESSARINE_TOOL_INFO_H
#define TESSARINE_TOOL_INFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Exit status 0, or 1 when a file did not open.
// threads: how many the library may decode each document's layers on.
int runInfo(const std::vector<std::string>& files, bool asJson, bool pretty, int threads, uint64_t memoryBudget,
            bool strict);

}  // namespace tool

#endif
