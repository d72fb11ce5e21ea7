/*
 * Reads a PSD or PSB file into memory and lists where the data of its tagged blocks lies, as
 * offsets into those bytes. After the header check, locateBlocks steps to the layer section, gives
 * the layer information to layerInfo and the rest of the section to blocks. These two call each
 * other, since a record ends in a run of blocks and some global blocks hold a layer list of their
 * own. The walker's large flag must be set before either runs, because it decides how wide the
 * length fields are.
 */
#include "support/BlockLocator.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fixture {
namespace {

struct Walker {
  const ByteVector& b;
  bool large;
  std::vector<LocatedBlock>& out;

  // Taking n from the size, not adding it to at, avoids overflow when at was built from huge file
  // lengths. The byte reads below need this check first.
  bool has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= static_cast<int64_t>(b.size()) - n; }
  uint64_t be(int64_t at, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[static_cast<size_t>(at + i)];
    return v;
  }
  std::string key(int64_t at) const { return std::string(reinterpret_cast<const char*>(&b[static_cast<size_t>(at)]), 4); }

  bool wideKey(const std::string& sig, const std::string& k) const {
    static const std::set<std::string> wide = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                               "Alph", "FMsk", "lnk2", "lnk3", "lnkE", "FEid", "FXid",
                                               "PxSD", "cinf", "pths", "extd", "extn", "artd", "FELS"};
    return large && (sig == "8B64" || wide.count(k) != 0);
  }

  // Blocks from at to end, each rounded to an even length.
  void blocks(int64_t at, int64_t end, int32_t record, bool global) {
    while (has(at, 12) && at + 12 <= end) {
      const std::string sig = key(at);
      if (sig != "8BIM" && sig != "8B64") return;
      const std::string k = key(at + 4);
      const int lengthBytes = wideKey(sig, k) ? 8 : 4;
      if (!has(at + 8, lengthBytes)) return;
      const auto length = static_cast<int64_t>(be(at + 8, lengthBytes));
      // In a large document an "LMsk" block at 100 has its 8-byte length at 108 and its data at
      // 116; a 4-byte length would put the data at 112.
      const int64_t data = at + 8 + lengthBytes;
      // An 8-byte length with the top bit set became negative in the cast and ends the walk here.
      if (length < 0 || !has(data, length)) return;
      out.push_back({record, k, data, length});
      // Blocks of a record come in with global false, so nesting stops after one level.
      if (global && (k == "Lr16" || k == "Lr32" || k == "Layr")) layerInfo(data, length);
      at = data + length + (length & 1);
    }
  }

  void layerInfo(int64_t at, int64_t length) {
    const int64_t end = at + length;
    if (!has(at, 2)) return;
    int32_t count = static_cast<int16_t>(be(at, 2));
    if (count < 0) count = -count;
    at += 2;
    for (int32_t r = 0; r < count; ++r) {
      if (!has(at, 18)) return;
      const auto channels = static_cast<int64_t>(be(at + 16, 2));
      // Three channels take 18 + 3 * 6 + 12 = 48 bytes, or 60 in a large document.
      at += 18 + channels * (large ? 10 : 6) + 12;
      if (!has(at, 4)) return;
      const auto extra = static_cast<int64_t>(be(at, 4));
      const int64_t extraEnd = at + 4 + extra;
      at += 4;
      if (!has(at, 4)) return;
      at += 4 + static_cast<int64_t>(be(at, 4));  // mask data
      if (!has(at, 4)) return;
      at += 4 + static_cast<int64_t>(be(at, 4));  // blending ranges
      if (!has(at, 1)) return;
      at += (b[static_cast<size_t>(at)] + 4) / 4 * 4;  // name, padded to 4
      if (extraEnd > end) return;
      blocks(at, extraEnd, r, false);
      // Going on from the declared end keeps the next record in step even when blocks stopped
      // early.
      at = extraEnd;
    }
  }
};

}  // namespace

bool locateBlocks(const std::string& path, LocatedDocument& doc) {
  if (!std::filesystem::is_regular_file(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  doc.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const ByteVector& b = doc.bytes;
  Walker w{b, false, doc.blocks};
  if (!w.has(0, 26) || w.key(0) != "8BPS") return false;
  doc.large = w.be(4, 2) == 2;
  w.large = doc.large;
  doc.height = static_cast<int32_t>(w.be(14, 4));
  doc.width = static_cast<int32_t>(w.be(18, 4));
  int64_t at = 26;
  for (int section = 0; section < 2; ++section) {  // colour mode data, resources
    if (!w.has(at, 4)) return false;
    at += 4 + static_cast<int64_t>(w.be(at, 4));
  }
  const int lengthBytes = doc.large ? 8 : 4;
  if (!w.has(at, lengthBytes)) return false;
  const auto sectionLength = static_cast<int64_t>(w.be(at, lengthBytes));
  at += lengthBytes;
  const int64_t sectionEnd = at + sectionLength;
  if (!w.has(at, lengthBytes)) return true;
  const auto infoLength = static_cast<int64_t>(w.be(at, lengthBytes));
  at += lengthBytes;
  if (infoLength > 0) w.layerInfo(at, infoLength);
  at += infoLength;
  if (!w.has(at, 4)) return true;
  at += 4 + static_cast<int64_t>(w.be(at, 4));  // global mask
  w.blocks(at, sectionEnd, -1, true);
  return true;
}

}  // namespace fixture
