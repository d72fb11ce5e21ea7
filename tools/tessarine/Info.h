// tessarine info: a document's facts as text or JSON.
#ifndef TESSARINE_TOOL_INFO_H
#define TESSARINE_TOOL_INFO_H

#include <string>
#include <vector>

namespace tool {

// Exit status 0, or 1 when a file did not open.
int runInfo(const std::vector<std::string>& files, bool asJson, bool pretty);

}  // namespace tool

#endif
