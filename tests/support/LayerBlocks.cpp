/*
 * Walks the layer section of a PSD or PSB file held in memory and returns the tagged blocks of its
 * layer records. One cursor is shared by the nested walks: layerBlocks finds the layer
 * information, recordsIn steps through the records and blocksIn lists the blocks at the end of
 * each. A failed read clears the cursor's ok flag, which ends the loops and keeps what was found
 * so far. If no record block turns up, the global blocks are searched for a layer list instead.
 */
#include "support/LayerBlocks.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace fixture {
namespace {

// Keys whose length is 8 bytes in a large document.
const std::set<std::string> kWideKeys = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                         "Alph", "FMsk", "lnk2", "lnk3", "lnkE", "FEid", "FXid",
                                         "PxSD", "cinf", "pths", "extd", "extn", "artd", "FELS"};

struct Cursor {
  const ByteVector& d;
  int64_t pos = 0;
  bool ok = true;

  uint64_t take(int bytes) {
    // A failed read moves pos to the end of the data, so later reads fail too and return 0 until
    // the position is set again.
    if (pos < 0 || pos + bytes > static_cast<int64_t>(d.size())) {
      ok = false;
      pos = static_cast<int64_t>(d.size());
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | d[static_cast<size_t>(pos++)];
    return v;
  }
  std::string four() {
    if (pos < 0 || pos + 4 > static_cast<int64_t>(d.size())) {
      ok = false;
      return "";
    }
    std::string s(d.begin() + pos, d.begin() + pos + 4);
    pos += 4;
    return s;
  }
};

void blocksIn(Cursor& c, int64_t end, bool large, int32_t record, std::vector<LayerBlock>& out) {
  while (c.ok && c.pos + 12 <= end) {
    const std::string signature = c.four();
    const std::string key = c.four();
    if (signature != "8BIM" && signature != "8B64") return;
    const bool wide = large && (kWideKeys.count(key) != 0 || signature == "8B64");
    const int64_t length = static_cast<int64_t>(c.take(wide ? 8 : 4));
    if (!c.ok || length < 0) return;
    // The length is listed as declared, without comparing it with the file size, so a test that
    // copies the data needs its own bound.
    out.push_back({record, key, c.pos, length});
    c.pos += length + (length & 1);
  }
}

void recordsIn(Cursor& c, int64_t end, bool large, std::vector<LayerBlock>& out) {
  const int16_t stored = static_cast<int16_t>(c.take(2));
  // A negative count still gives the number of records by its size; widening first lets -32768
  // become 32768.
  const int32_t count = std::abs(int32_t{stored});
  for (int32_t r = 0; r < count && c.ok && c.pos < end; ++r) {
    c.pos += 16;
    const int64_t channels = static_cast<int64_t>(c.take(2));
    c.pos += channels * (large ? 10 : 6) + 12;
    const int64_t extra = static_cast<int64_t>(c.take(4));
    const int64_t extraEnd = c.pos + extra;
    // The right side is evaluated first, so take has already passed the length field when the
    // length is added to pos.
    c.pos += static_cast<int64_t>(c.take(4));  // mask data
    c.pos += static_cast<int64_t>(c.take(4));  // blending ranges
    const int64_t nameLength = static_cast<int64_t>(c.take(1));
    // The length byte is already read, hence the - 1: a 5-character name gives 8 - 1 = 7, its
    // characters and two bytes of padding.
    c.pos += (nameLength + 1 + 3) / 4 * 4 - 1;
    blocksIn(c, extraEnd, large, r, out);
    c.pos = extraEnd;
  }
}

}  // namespace

std::vector<LayerBlock> layerBlocks(const ByteVector& file) {
  std::vector<LayerBlock> out;
  Cursor c{file};
  c.pos = 4;
  const bool large = c.take(2) == 2;
  c.pos = 26;
  c.pos += static_cast<int64_t>(c.take(4));  // colour mode data
  c.pos += static_cast<int64_t>(c.take(4));  // image resources
  const int lengthBytes = large ? 8 : 4;
  const int64_t sectionLength = static_cast<int64_t>(c.take(lengthBytes));
  const int64_t sectionEnd = c.pos + sectionLength;
  const int64_t infoLength = static_cast<int64_t>(c.take(lengthBytes));
  const int64_t infoEnd = c.pos + infoLength;
  if (infoLength > 0) recordsIn(c, infoEnd, large, out);
  if (!out.empty()) return out;
  // The record walk may have ended on a failed read, which would otherwise stop blocksIn at once.
  c.ok = true;
  c.pos = infoEnd;
  c.pos += static_cast<int64_t>(c.take(4));  // global layer mask
  // Global blocks go to a list of their own, so the result holds only blocks with a real record
  // index.
  std::vector<LayerBlock> global;
  blocksIn(c, std::min<int64_t>(sectionEnd, static_cast<int64_t>(file.size())), large, -1, global);
  for (const LayerBlock& b : global) {
    if (b.key != "Lr16" && b.key != "Lr32") continue;
    Cursor inner{file};
    inner.pos = b.offset;
    recordsIn(inner, b.offset + b.length, large, out);
  }
  return out;
}

ByteVector readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fixture
