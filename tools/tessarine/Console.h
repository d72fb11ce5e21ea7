// Standard output and error shared by threads: whole lines, never
// interleaved, and a progress line on a terminal that other lines clear.
#ifndef TESSARINE_TOOL_CONSOLE_H
#define TESSARINE_TOOL_CONSOLE_H

#include <cstdio>
#include <string>

namespace tool {

// "tessarine: LINE" on standard error, escaped.
void errorLine(const std::string& line);
// LINE on standard output, escaped.
void outputLine(const std::string& line);
// Replaces the progress line on standard error with `text`; clears it.
void showProgress(const std::string& text);
void clearProgress();
bool isTerminal(FILE* f);

}  // namespace tool

#endif
