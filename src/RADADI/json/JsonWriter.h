// A small streaming JSON writer: appends compact JSON text to a string.
#ifndef RADADI_JSON_JSONWRITER_H
#define RADADI_JSON_JSONWRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace radadi {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // Names the next value inside an object.
  JsonWriter& key(const char* name);

  void value(int64_t v);
  void value(int v) { value(static_cast<int64_t>(v)); }
  void value(uint32_t v) { value(static_cast<int64_t>(v)); }
  void value(double v);
  void boolean(bool v);
  void null();
  // Text given as UTF-8.
  void string(const std::string& utf8);
  // Bytes read as Latin-1 (every byte one code point).
  void latin1(const char* bytes, size_t length);
  void latin1(const char* nulTerminated);
  // UTF-16 code units (host order) as UTF-8 text.
  void utf16(const uint16_t* units, size_t count);

  // A packed 0xAARRGGBB colour under `name`, and beside it, under name +
  // "Hex", the same as "#rrggbb" ("#rrggbbaa" when not opaque; null for the
  // marker of a colour space without a conversion).
  void color(const char* name, uint32_t packed);

  void finish();  // newline after the top-level value

 private:
  void separator();
  void raw(const std::string& s);
  std::string& out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

// A four-character code (one big-endian number) as its four characters.
std::string fourCCText(uint32_t key);
// Latin-1 bytes to UTF-8.
std::string latin1ToUtf8(const char* bytes, size_t length);
// UTF-16 code units to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16ToUtf8(const uint16_t* units, size_t count);

}  // namespace radadi

#endif
