// Texts from outside (layer names, paths, profile names) made safe for a
// terminal, for JSON and for a file name.
#ifndef TESSARINE_TOOL_TEXT_H
#define TESSARINE_TOOL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

// One code point from UTF-8, or -1 for a byte that starts no valid sequence
// (then *length is 1).
int32_t decodeUtf8(const unsigned char* s, size_t available, size_t* length);
// C0 and C1 controls, DEL, and the bidirectional overrides and isolates.
bool isControl(int32_t cp);
// Controls as \xNN or \uNNNN, bytes that are no UTF-8 as \xNN, and (when
// quoting) backslash and quote escaped.
std::string escapeText(const std::string& text, bool quoting);
// In double quotes, escaped.
std::string quoted(const std::string& text);
// A JSON string of UTF-8 text.
std::string jsonString(const std::string& text);
// Compact JSON indented, one member a line.
std::string prettyJson(const std::string& json);

// Levels of nesting that indented output shows as indentation; deeper ones
// stand at that indentation, so that output grows with the document, not
// with the square of its nesting.
inline constexpr int kIndentedLevels = 32;
void appendUtf8(std::string& out, uint32_t cp);

// A name as part of a file name (see Text.cpp); `fallback` when nothing of it is left.
std::string safeName(const std::string& name, const char* fallback);
// '*' any run, '?' one character.
bool globMatch(const std::string& pattern, const std::string& text);

}  // namespace tool

#endif
