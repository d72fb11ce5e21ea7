// tessarine text: the text of a document's type layers.
#ifndef TESSARINE_TOOL_TYPETEXT_H
#define TESSARINE_TOOL_TYPETEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Facts.h"

namespace tool {

extern const char kTextHelp[];

// The first line of a type layer's text, "" when it is none or holds no text.
std::string firstLineOfText(const Document& d, const tessarine_layer& l);

// Exit status 0, or 1 when a file did not open.
int runText(const std::vector<std::string>& files, bool asJson, bool pretty, uint64_t memoryBudget);

}  // namespace tool

#endif
