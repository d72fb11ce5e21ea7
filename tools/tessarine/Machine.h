// What this machine offers the tool: its processors and its memory.
#ifndef TESSARINE_TOOL_MACHINE_H
#define TESSARINE_TOOL_MACHINE_H

#include <cstdint>

namespace tool {

// Threads to use when the user asks for "the processors" (-j 0, or no -j).
int processorCount();
// The memory the documents of one run may hold at once: 4 GiB, the
// library's default, or half of this machine's physical memory where that is
// less. A batch shares it among the documents it converts at once.
uint64_t defaultMemoryBudget();

}  // namespace tool

#endif
