#include "CorpusSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace placedtest {
namespace {

struct Cursor {
  const std::vector<uint8_t>& d;
  int64_t p = 0;
  bool ok = true;
  uint64_t be(int n) {
    if (p < 0 || p + n > static_cast<int64_t>(d.size())) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | d[static_cast<size_t>(p + i)];
    p += n;
    return v;
  }
  std::string key() {
    if (p + 4 > static_cast<int64_t>(d.size())) {
      ok = false;
      return "";
    }
    std::string k(reinterpret_cast<const char*>(&d[static_cast<size_t>(p)]), 4);
    p += 4;
    return k;
  }
};

// The keys whose length is 8 bytes in a large document.
bool wideKey(const std::string& key) {
  static const std::set<std::string> wide = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                             "Alph", "FMsk", "lnk2", "lnk3", "lnkE", "FEid", "FXid",
                                             "PxSD", "cinf", "pths", "extd", "extn", "artd", "FELS"};
  return wide.count(key) != 0;
}

void walkLayerInfo(Cursor& c, bool large, std::vector<FoundBlock>& out, int32_t& recordBase) {
  const int64_t length = static_cast<int64_t>(c.be(large ? 8 : 4));
  const int64_t end = c.p + length;
  if (length == 0 || !c.ok) return;
  int32_t count = static_cast<int16_t>(c.be(2));
  if (count < 0) count = -count;
  for (int32_t i = 0; i < count && c.ok; ++i) {
    c.p += 16;
    const int64_t channels = static_cast<int64_t>(c.be(2));
    c.p += channels * (large ? 10 : 6) + 12;
    const int64_t extra = static_cast<int64_t>(c.be(4));
    const int64_t extraEnd = c.p + extra;
    c.p += static_cast<int64_t>(c.be(4));  // mask data
    c.p += static_cast<int64_t>(c.be(4));       // blending ranges
    const int64_t nameLength = static_cast<int64_t>(c.be(1));
    c.p += ((nameLength + 1 + 3) / 4) * 4 - 1;
    while (c.ok && c.p + 12 <= extraEnd) {
      const std::string signature = c.key();
      const std::string key = c.key();
      const bool wide = large && (wideKey(key) || signature == "8B64");
      const int64_t blockLength = static_cast<int64_t>(c.be(wide ? 8 : 4));
      out.push_back({recordBase + i, key, c.p, blockLength});
      c.p += blockLength + (blockLength & 1);
    }
    c.p = extraEnd;
  }
  recordBase += count;
  c.p = end;
}

}  // namespace

std::vector<FoundBlock> findBlocks(const std::vector<uint8_t>& file) {
  std::vector<FoundBlock> out;
  Cursor c{file};
  if (c.key() != "8BPS") return {};
  const bool large = c.be(2) == 2;
  c.p = 26;
  c.p += static_cast<int64_t>(c.be(4));  // colour mode data
  c.p += static_cast<int64_t>(c.be(4));  // image resources
  const int64_t sectionLength = static_cast<int64_t>(c.be(large ? 8 : 4));
  const int64_t sectionEnd = c.p + sectionLength;
  int32_t recordBase = 0;
  walkLayerInfo(c, large, out, recordBase);
  c.p += static_cast<int64_t>(c.be(4));  // global layer mask
  while (c.ok && c.p + 12 <= sectionEnd) {
    const std::string signature = c.key();
    if (signature != "8BIM" && signature != "8B64") break;
    const std::string key = c.key();
    if (key == "Lr16" || key == "Lr32") {
      recordBase = 0;
      walkLayerInfo(c, large, out, recordBase);
      continue;
    }
    const bool wide = large && (wideKey(key) || signature == "8B64");
    const int64_t blockLength = static_cast<int64_t>(c.be(wide ? 8 : 4));
    out.push_back({-1, key, c.p, blockLength});
    c.p += blockLength;
  }
  if (!c.ok) return {};
  return out;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- JSON -------------------------------------------------------------------

namespace {

struct Parser {
  const std::string& s;
  size_t p = 0;
  [[noreturn]] void fail() { throw std::runtime_error("not JSON at " + std::to_string(p)); }
  void space() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  bool take(char ch) {
    space();
    if (p < s.size() && s[p] == ch) {
      ++p;
      return true;
    }
    return false;
  }
  void expect(char ch) {
    if (!take(ch)) fail();
  }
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
    if (p + 4 > s.size()) fail();
    const uint32_t v = static_cast<uint32_t>(std::stoul(s.substr(p, 4), nullptr, 16));
    p += 4;
    return v;
  }
  std::string str() {
    expect('"');
    std::string out;
    while (p < s.size() && s[p] != '"') {
      char ch = s[p++];
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (p >= s.size()) fail();
      ch = s[p++];
      switch (ch) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && p + 6 <= s.size() && s[p] == '\\' && s[p + 1] == 'u') {
            p += 2;
            const uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          putUtf8(out, cp);
          break;
        }
        default: out += ch; break;
      }
    }
    expect('"');
    return out;
  }
  Json value() {
    space();
    Json v;
    if (p >= s.size()) fail();
    const char ch = s[p];
    if (ch == '{') {
      ++p;
      v.kind = Json::Object;
      if (take('}')) return v;
      do {
        space();
        std::string name = str();
        expect(':');
        v.members[name] = value();
      } while (take(','));
      expect('}');
    } else if (ch == '[') {
      ++p;
      v.kind = Json::Array;
      if (take(']')) return v;
      do {
        v.items.push_back(value());
      } while (take(','));
      expect(']');
    } else if (ch == '"') {
      v.kind = Json::String;
      v.string = str();
    } else if (s.compare(p, 4, "true") == 0) {
      v.kind = Json::Bool;
      v.boolean = true;
      p += 4;
    } else if (s.compare(p, 5, "false") == 0) {
      v.kind = Json::Bool;
      p += 5;
    } else if (s.compare(p, 4, "null") == 0) {
      p += 4;
    } else {
      size_t used = 0;
      v.kind = Json::Number;
      v.number = std::stod(s.substr(p, 40), &used);
      if (used == 0) fail();
      p += used;
    }
    return v;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& name) const {
  static const Json none;
  const auto it = members.find(name);
  return it == members.end() ? none : it->second;
}

Json parseJson(const std::string& text) {
  Parser parser{text};
  return parser.value();
}

// --- SHA-256 ----------------------------------------------------------------

std::string sha256Hex(const uint8_t* data, size_t size) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> m(data, data + size);
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t chunk = 0; chunk < m.size(); chunk += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t{m[chunk + 4 * i]} << 24) | (uint32_t{m[chunk + 4 * i + 1]} << 16) |
             (uint32_t{m[chunk + 4 * i + 2]} << 8) | m[chunk + 4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h)
    for (int i = 7; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
  return out;
}

}  // namespace placedtest
