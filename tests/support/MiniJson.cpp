/*
 * Parses JSON text into a tree of Json values by recursive descent. Json::parse starts a Parser at
 * position 0, and value() picks the kind from the next character and calls itself for array items
 * and object fields. The methods share the position i, and each leaves it just past what it read.
 * Malformed input that is detected ends in a runtime_error carrying that position, so there is no
 * partial result.
 */
#include "support/MiniJson.h"

#include <cstdlib>
#include <stdexcept>

namespace fixture {
namespace {

struct Parser {
  const std::string& s;
  size_t i = 0;

  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(i));
  }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool literal(const char* word) {
    const std::string w(word);
    // compare stops at the end of the text, so a cut word such as "tru" is a mismatch and i stays
    // put for the next attempt.
    if (s.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return true;
  }
  // Picks one to four bytes by the size of the code point: 0xE9 becomes C3 A9, and 0x20AC becomes
  // E2 82 AC.
  static void putUtf8(std::string& out, uint32_t cp) {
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
  uint32_t hex4() {
    if (i + 4 > s.size()) fail("short \\u");
    // Cutting out four characters keeps strtoul from running on into hex digits that belong to the
    // text after the escape.
    const uint32_t v = static_cast<uint32_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
    i += 4;
    return v;
  }
  std::string string() {
    if (s[i] != '"') fail("string expected");
    ++i;
    std::string out;
    while (i < s.size() && s[i] != '"') {
      const char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) fail("cut escape");
      const char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(i, 2, "\\u") == 0) {
            i += 2;
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          putUtf8(out, cp);
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += e; break;
      }
    }
    if (i >= s.size()) fail("cut string");
    ++i;
    return out;
  }
  Json value() {
    space();
    if (i >= s.size()) fail("value expected");
    Json v;
    const char c = s[i];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++i;
      space();
      // Reading s[i] at the very end of a const string gives a null character, so cut input
      // matches none of the expected marks and reaches fail.
      if (s[i] == '}') {
        ++i;
        return v;
      }
      for (;;) {
        space();
        std::string key = string();
        space();
        if (s[i++] != ':') fail("colon expected");
        // A repeated key overwrites the earlier value, so the last one counts.
        v.fields[key] = value();
        space();
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != '}') fail("brace expected");
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++i;
      space();
      if (s[i] == ']') {
        ++i;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        space();
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != ']') fail("bracket expected");
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
      return v;
    }
    if (literal("true")) {
      v.kind = Json::Kind::Bool;
      v.flag = true;
      return v;
    }
    if (literal("false")) {
      v.kind = Json::Kind::Bool;
      return v;
    }
    if (literal("null")) return v;
    char* end = nullptr;
    // Numbers are the fallback after the words; strtod's end pointer tells how far to move, and no
    // movement means nothing numeric was there.
    v.number = std::strtod(s.c_str() + i, &end);
    if (end == s.c_str() + i) fail("number expected");
    v.kind = Json::Kind::Number;
    i = static_cast<size_t>(end - s.c_str());
    return v;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  // A missing key gives this shared null value, so lookups can be chained through absent objects;
  // being static, it outlives the call.
  static const Json none;
  const auto it = fields.find(key);
  return it == fields.end() ? none : it->second;
}

Json Json::parse(const std::string& text) {
  Parser p{text};
  return p.value();
}

}  // namespace fixture
