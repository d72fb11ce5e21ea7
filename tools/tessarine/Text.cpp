#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tool {

// One code point from UTF-8, or -1 for a byte that starts no valid sequence
// (then *length is 1).
int32_t decodeUtf8(const unsigned char* s, size_t available, size_t* length) {
  *length = 1;
  const unsigned char c = s[0];
  if (c < 0x80) return c;
  int extra = 0;
  int32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (available < static_cast<size_t>(extra) + 1) return -1;
  for (int i = 1; i <= extra; ++i) {
    if ((s[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static const int32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

// Code points a terminal acts on or that reorder the text around them: C0
// and C1 controls, DEL, and the bidirectional overrides and isolates.
bool isControl(int32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

// Text from a file as it may reach a terminal: controls as \xNN or \uNNNN,
// bytes that are no UTF-8 as \xNN, and (when quoting) backslash and quote.
std::string escapeText(const std::string& text, bool quoting) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const int32_t cp = decodeUtf8(s + i, text.size() - i, &n);
    char buf[16];
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", s[i]);
      out += buf;
    } else if (isControl(cp)) {
      if (cp == '\n') out += "\\n";
      else if (cp == '\t') out += "\\t";
      else if (cp == '\r') out += "\\r";
      else {
        std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
        out += buf;
      }
    } else if (quoting && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string s = "\"";
  return s.append(escapeText(text, true)).append("\"");
}

// JSON string of UTF-8 text (control characters as \u escapes).
std::string jsonString(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

// Compact JSON indented, one member a line, to kIndentedLevels levels;
// arrays of plain values (the 256 levels of a contour) stay on one line.
std::string prettyJson(const std::string& json) {
  std::string out;
  out.reserve(json.size() * 2);
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(std::min(depth, kIndentedLevels)) * 2, ' ');
  };
  // The end of the string starting at i (its closing quote).
  auto stringEnd = [&](size_t i) {
    for (++i; i < json.size(); ++i) {
      if (json[i] == '\\') ++i;
      else if (json[i] == '"') return i;
    }
    return json.size() - 1;
  };
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      const size_t end = stringEnd(i);
      out.append(json, i, end - i + 1);
      i = end;
      continue;
    }
    switch (c) {
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        if (i + 1 < json.size() && json[i + 1] == close) {
          out += c;
          out += close;
          ++i;
          break;
        }
        if (c == '[') {
          size_t j = i + 1;
          bool flat = true;
          for (; j < json.size() && json[j] != ']'; ++j) {
            if (json[j] == '"') j = stringEnd(j);
            else if (json[j] == '{' || json[j] == '[') {
              flat = false;
              break;
            }
          }
          if (flat && j < json.size()) {
            for (size_t k = i; k <= j; ++k) {
              if (json[k] == '"') {
                const size_t end = stringEnd(k);
                out.append(json, k, end - k + 1);
                k = end;
              } else {
                out += json[k];
                if (json[k] == ',') out += ' ';
              }
            }
            i = j;
            break;
          }
        }
        out += c;
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':': out += ": "; break;
      case '\n': break;
      default: out += c;
    }
  }
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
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

// A layer name as part of a file name: no path separators, no characters
// Windows refuses, no controls, no leading dot (so no "..", no hidden
// file), no trailing dot or space, at most kNameBytes bytes of whole UTF-8
// characters. The index before it makes every name unique in its folder.
constexpr size_t kNameBytes = 100;

std::string safeName(const std::string& name, const char* fallback) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    size_t n = 1;
    const int32_t cp = decodeUtf8(s + i, name.size() - i, &n);
    std::string piece;
    if (cp < 0 || isControl(cp) || std::strchr("/\\:*?\"<>|", cp < 0x80 ? static_cast<int>(cp) : 'x') != nullptr)
      piece = "_";
    else
      piece.assign(name, i, n);
    if (out.size() + piece.size() > kNameBytes) break;
    out += piece;
    i += n;
  }
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? fallback : out;
}

// '*' any run, '?' one character (UTF-8 aware), everything else itself.
bool globMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  auto charLength = [](const std::string& s, size_t at) {
    size_t n = 1;
    decodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at, &n);
    return n;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += charLength(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      starT += charLength(text, starT);
      t = starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tool
