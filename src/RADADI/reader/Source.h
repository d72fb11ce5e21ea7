// Where a document's bytes come from: a file named by a path, or bytes in
// memory that the caller owns. Both are read by the same buffered stream
// (reader/Stream.h) with the same results; the memory source is read in
// place, never copied, so its bytes must stay valid and unchanged until the
// load returns. A file is mapped and then read as memory where the system
// allows it. A Source only names the input; loadDocument opens it.
#ifndef RADADI_READER_SOURCE_H
#define RADADI_READER_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace radadi {

struct Source {
  enum class Kind : int32_t { File, Memory };

  Kind kind = Kind::File;
  const char* path = nullptr;     // File: not copied, used during the load only
  const uint8_t* data = nullptr;  // Memory: the caller's bytes
  size_t size = 0;
  // File, on Windows: the path as UTF-16, which names any file there (the
  // narrow path goes through the system's code page).
  const wchar_t* widePath = nullptr;

  static Source file(const char* path) { return Source{Kind::File, path, nullptr, 0, nullptr}; }
  static Source wideFile(const wchar_t* path) { return Source{Kind::File, nullptr, nullptr, 0, path}; }
  static Source memory(const uint8_t* data, size_t size) {
    return Source{Kind::Memory, nullptr, data, size, nullptr};
  }
  static Source memory(std::span<const uint8_t> bytes) { return memory(bytes.data(), bytes.size()); }
};

}  // namespace radadi

#endif
