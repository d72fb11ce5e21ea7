/*
 * Builds compact JSON by appending straight to a string the caller owns, with no tree in between.
 * Values, names and opening brackets first pass through separator(), which decides whether a comma
 * is due from two pieces of state: first_, one flag per open container, and afterKey_, set between
 * a name and its value. Callers pair each begin with its end and, inside an object, call key()
 * before each value. Latin-1 and UTF-16 text is turned into UTF-8 first and then takes the same
 * escaping path through string().
 */
#include "json/JsonWriter.h"

#include <cmath>
#include <cstring>

namespace radadi {

void JsonWriter::separator() {
  // A value right after its name takes no comma, and using up the flag here lets the next name get
  // one. In an array of 1 and 2, the flag on top of first_ is true for 1 and false for 2, which
  // gives "[1,2".
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::raw(const std::string& s) { out_ += s; }

void JsonWriter::beginObject() {
  separator();
  out_ += '{';
  first_.push_back(true);
}
void JsonWriter::endObject() {
  // Needs an open container, since pop_back() on an empty vector is undefined. The parent's flag
  // was cleared when this container began, so the next sibling gets its comma.
  first_.pop_back();
  out_ += '}';
}
void JsonWriter::beginArray() {
  separator();
  out_ += '[';
  first_.push_back(true);
}
void JsonWriter::endArray() {
  first_.pop_back();
  out_ += ']';
}

JsonWriter& JsonWriter::key(const char* name) {
  separator();
  afterKey_ = true;  // the name itself takes no separator
  string(name);
  out_ += ':';
  // string() used up the flag through separator(), so it is set again for the value that follows.
  afterKey_ = true;
  return *this;
}

void JsonWriter::value(int64_t v) {
  separator();
  out_ += std::to_string(static_cast<long long>(v));
}

void JsonWriter::value(double v) {
  separator();
  // JSON has no NaN or infinity, so both become null.
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  char buf[64];
  // 17 significant digits bring back the same double when parsed: 0.1 prints as
  // 0.10000000000000001. A whole 2 prints as "2" and then gains ".0".
  std::snprintf(buf, sizeof buf, "%.17g", v);
  // Keep doubles recognisable as such.
  if (std::strpbrk(buf, ".eE") == nullptr) std::strcat(buf, ".0");
  out_ += buf;
}

void JsonWriter::boolean(bool v) {
  separator();
  out_ += v ? "true" : "false";
}

void JsonWriter::null() {
  separator();
  out_ += "null";
}

void JsonWriter::string(const std::string& utf8) {
  separator();
  std::string s = "\"";
  // Unsigned, so that the bytes of multi-byte UTF-8 characters do not compare as negative, below
  // 0x20, and get escaped.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  s += '"';
  raw(s);
}

void JsonWriter::latin1(const char* bytes, size_t length) { string(latin1ToUtf8(bytes, length)); }
void JsonWriter::latin1(const char* text) { latin1(text, std::strlen(text)); }
void JsonWriter::utf16(const uint16_t* units, size_t count) { string(utf16ToUtf8(units, count)); }

void JsonWriter::finish() { out_ += '\n'; }

std::string latin1ToUtf8(const char* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

static void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16ToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra ++i skips the low half just used.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    appendCodePoint(out, u);
  }
  return out;
}

std::string fourCCText(uint32_t key) {
  std::string s(4, ' ');
  // Highest byte first: 0x6C6E6B32 gives "lnk2". Bytes above 0x7F come out raw, so the result is
  // UTF-8 only for ASCII codes.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((key >> (24 - 8 * i)) & 0xFF);
  return s;
}

void JsonWriter::color(const char* name, uint32_t packed) {
  key(name).value(static_cast<int64_t>(packed));
  const std::string hexName = std::string(name) + "Hex";
  key(hexName.c_str());
  // White with alpha 0 is the marker. Only the hex form turns null; the number is already written.
  if (packed == 0x00FFFFFFu) {
    null();
    return;
  }
  char text[16];
  // Alpha moves from the front to the end: 0x80FF0000 becomes "#ff000080", and 0xFFFF0000 just
  // "#ff0000".
  const unsigned alpha = packed >> 24;
  if (alpha == 255)
    std::snprintf(text, sizeof text, "#%06x", packed & 0xFFFFFFu);
  else
    std::snprintf(text, sizeof text, "#%06x%02x", packed & 0xFFFFFFu, alpha);
  string(text);
}

}  // namespace radadi
