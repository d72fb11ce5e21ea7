/*
 * Walks the raw bytes of a Photoshop file to list its tagged blocks with their positions and
 * lengths, and parses JSON text into a Json tree. findBlocks steps over the header and the leading
 * sections, leaves the layer records to walkLayerInfo and then collects the blocks after them.
 * Both share one Cursor, whose ok flag ends the walk when a read runs out of data. The JSON side
 * is a recursive descent Parser that throws on malformed text.
 */
#include "CorpusSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace placedtest {
namespace {

// A big-endian reader over bytes it only refers to, so the vector must outlive it. Callers also
// move p directly; such skips are not checked until the next read.
struct Cursor {
  const std::vector<uint8_t>& d;
  int64_t p = 0;
  // Once false it stays false, so a caller may read several fields and test it once.
  bool ok = true;
  // Reads n bytes, at most 8, highest first: 01 02 gives 258. On failure it returns 0 and leaves p
  // where it was.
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

// Appends the blocks of each layer record to out, numbering records from recordBase, and leaves
// the cursor at the declared end of the layer information.
void walkLayerInfo(Cursor& c, bool large, std::vector<FoundBlock>& out, int32_t& recordBase) {
  const int64_t length = static_cast<int64_t>(c.be(large ? 8 : 4));
  const int64_t end = c.p + length;
  if (length == 0 || !c.ok) return;
  // The count is signed, and a negative one still gives the number of layers: 0xFFFE is -2, so 2
  // records. Widening to 32 bits first lets -32768 be negated.
  int32_t count = static_cast<int16_t>(c.be(2));
  if (count < 0) count = -count;
  for (int32_t i = 0; i < count && c.ok; ++i) {
    // Skips the layer's rectangle, four 4-byte values.
    c.p += 16;
    const int64_t channels = static_cast<int64_t>(c.be(2));
    // A channel entry is a 2-byte id and a 4- or 8-byte length. The 12 bytes after the entries run
    // from the blend signature to the filler byte. Three channels take 18 + 12 = 30 bytes, or 42
    // in a large document.
    c.p += channels * (large ? 10 : 6) + 12;
    const int64_t extra = static_cast<int64_t>(c.be(4));
    const int64_t extraEnd = c.p + extra;
    // The right side is evaluated first (guaranteed since C++17), so p has already passed the
    // length field when the length is added.
    c.p += static_cast<int64_t>(c.be(4));  // mask data
    c.p += static_cast<int64_t>(c.be(4));       // blending ranges
    const int64_t nameLength = static_cast<int64_t>(c.be(1));
    // The length byte and the name together fill a multiple of 4, and the length byte is already
    // read. A name of 4 takes 5 bytes, rounded to 8, which leaves 7 to skip.
    c.p += ((nameLength + 1 + 3) / 4) * 4 - 1;
    // 12 bytes is the smallest block: signature, key and a 4-byte length. A shorter remainder is
    // passed over.
    while (c.ok && c.p + 12 <= extraEnd) {
      const std::string signature = c.key();
      const std::string key = c.key();
      const bool wide = large && (wideKey(key) || signature == "8B64");
      const int64_t blockLength = static_cast<int64_t>(c.be(wide ? 8 : 4));
      out.push_back({recordBase + i, key, c.p, blockLength});
      // Odd data is followed by one pad byte, which the recorded length leaves out.
      c.p += blockLength + (blockLength & 1);
    }
    // Goes by the declared end, so the next record is found wherever the blocks stopped.
    c.p = extraEnd;
  }
  recordBase += count;
  // Jumps over the channel image data that follows the records.
  c.p = end;
}

}  // namespace

// Returns an empty list for a wrong signature and also when the data ends early; a partial list is
// not handed out.
std::vector<FoundBlock> findBlocks(const std::vector<uint8_t>& file) {
  std::vector<FoundBlock> out;
  Cursor c{file};
  if (c.key() != "8BPS") return {};
  const bool large = c.be(2) == 2;
  // The file header has a fixed size of 26 bytes.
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
    // walkLayerInfo reads the length field itself, so it must not be consumed here. Records are
    // numbered from 0 again, as these form a layer list of their own.
    if (key == "Lr16" || key == "Lr32") {
      recordBase = 0;
      walkLayerInfo(c, large, out, recordBase);
      continue;
    }
    const bool wide = large && (wideKey(key) || signature == "8B64");
    const int64_t blockLength = static_cast<int64_t>(c.be(wide ? 8 : 4));
    // -1 marks a block that belongs to no layer record.
    out.push_back({-1, key, c.p, blockLength});
    c.p += blockLength;
  }
  if (!c.ok) return {};
  return out;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- JSON -------------------------------------------------------------------

namespace {

// Each method leaves p just after what it consumed; fail reports that offset.
struct Parser {
  const std::string& s;
  size_t p = 0;
  [[noreturn]] void fail() { throw std::runtime_error("not JSON at " + std::to_string(p)); }
  void space() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  // Skips white space, then consumes ch only if it is next, so callers can try one character after
  // another.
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
      // U+20AC, for example, becomes E2 82 AC.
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
          // A high surrogate is joined with the escape after it: D83D DE00 gives 0x10000 + 0xF400
          // + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp <= 0xDBFF && p + 6 <= s.size() && s[p] == '\\' && s[p + 1] == 'u') {
            p += 2;
            const uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          putUtf8(out, cp);
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves.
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
      // Empty objects are handled first because the loop below requires at least one member.
      if (take('}')) return v;
      do {
        space();
        std::string name = str();
        expect(':');
        // If a name is repeated, the later value replaces the earlier one.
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
      // null leaves v as constructed, the same state that a lookup of a missing name returns.
      p += 4;
    } else {
      size_t used = 0;
      v.kind = Json::Number;
      // Copies at most 40 characters rather than the rest of the text for each number; used then
      // says how many belonged to it.
      v.number = std::stod(s.substr(p, 40), &used);
      if (used == 0) fail();
      p += used;
    }
    return v;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& name) const {
  // One shared empty value serves every missing name, so the reference stays valid and lookups can
  // be chained through absent members.
  static const Json none;
  const auto it = members.find(name);
  return it == members.end() ? none : it->second;
}

Json parseJson(const std::string& text) {
  Parser parser{text};
  // Reads a single value and does not look at text after it.
  return parser.value();
}

}  // namespace placedtest
