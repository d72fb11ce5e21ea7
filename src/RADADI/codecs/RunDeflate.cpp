#include "codecs/RunDeflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace radadi {
namespace {

constexpr int kLitLenCodes = 286, kDistCodes = 30, kCodeLengthCodes = 19;
constexpr int kMaxBits = 15, kMaxCodeLengthBits = 7;
constexpr int kEndOfBlock = 256;
// As many symbols a block as zlib gathers at its default memory level: the
// same blocks, so the same adaptation of the codes, give the same sizes.
constexpr size_t kBlockSymbols = 16383;
constexpr size_t kMinRun = 3, kMaxRun = 258;
constexpr size_t kStoredMax = 65535;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0 .. 28, for symbols 257 .. 285) of each run length.
constexpr std::array<uint8_t, kMaxRun + 1> kLengthIndex = [] {
  std::array<uint8_t, kMaxRun + 1> t{};
  for (size_t i = 0; i < kLengthBase.size(); ++i)
    for (size_t len = kLengthBase[i]; len <= kMaxRun && (i + 1 == kLengthBase.size() || len < kLengthBase[i + 1]); ++len)
      t[len] = static_cast<uint8_t>(i);
  return t;
}();

uint16_t reversed(uint32_t code, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return static_cast<uint16_t>(r);
}

// Code lengths of least redundancy for weights sorted ascending, in place
// (Moffat and Katajainen's method): the weights become the lengths.
void minimumRedundancy(uint32_t* a, int n) {
  if (n == 1) {
    a[0] = 1;
    return;
  }
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int available = 1, used = 0, depth = 0;
  root = n - 2;
  int next = n - 1;
  while (available > 0) {
    while (root >= 0 && static_cast<int>(a[root]) == depth) {
      ++used;
      --root;
    }
    while (available > used) {
      a[next--] = static_cast<uint32_t>(depth);
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }
}

// Huffman code lengths of at most maxBits for the frequencies, with at least
// two codes (as zlib gives: some decoders want a complete code).
void lengthsOf(const uint32_t* freq, int n, int maxBits, uint8_t* lengths) {
  std::fill(lengths, lengths + n, uint8_t{0});
  std::array<int, kLitLenCodes> symbols{};
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (freq[i] != 0) symbols[static_cast<size_t>(count++)] = i;
  if (count < 2) {
    const int only = count == 1 ? symbols[0] : 0;
    lengths[only] = 1;
    lengths[only == 0 ? 1 : 0] = 1;
    return;
  }
  std::stable_sort(symbols.begin(), symbols.begin() + count, [&](int x, int y) { return freq[x] < freq[y]; });
  std::array<uint32_t, kLitLenCodes> a{};
  for (int i = 0; i < count; ++i) a[static_cast<size_t>(i)] = freq[symbols[static_cast<size_t>(i)]];
  minimumRedundancy(a.data(), count);
  // Too long codes shortened as JPEG's encoders do it: a pair of the deepest
  // leaves goes up one level, a shallower leaf down one with a new sibling;
  // the code stays complete.
  std::array<int, kLitLenCodes + 1> depths{};
  int deepest = 0;
  for (int i = 0; i < count; ++i) {
    const int d = static_cast<int>(a[static_cast<size_t>(i)]);
    ++depths[static_cast<size_t>(d)];
    deepest = std::max(deepest, d);
  }
  for (int d = deepest; d > maxBits; --d)
    while (depths[static_cast<size_t>(d)] > 0) {
      int j = d - 2;
      while (depths[static_cast<size_t>(j)] == 0) --j;
      depths[static_cast<size_t>(d)] -= 2;
      depths[static_cast<size_t>(d - 1)] += 1;
      depths[static_cast<size_t>(j + 1)] += 2;
      depths[static_cast<size_t>(j)] -= 1;
    }
  // The longest codes to the rarest symbols.
  int d = std::min(deepest, maxBits);
  for (int i = 0; i < count; ++i) {
    while (depths[static_cast<size_t>(d)] == 0) --d;
    lengths[symbols[static_cast<size_t>(i)]] = static_cast<uint8_t>(d);
    --depths[static_cast<size_t>(d)];
  }
}

// Canonical codes of the lengths, bit-reversed for deflate's order.
void codesOf(const uint8_t* lengths, int n, uint16_t* codes) {
  std::array<int, kMaxBits + 2> count{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  std::array<uint32_t, kMaxBits + 2> next{};
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = (code + static_cast<uint32_t>(count[static_cast<size_t>(bits - 1)])) << 1;
    next[static_cast<size_t>(bits)] = code;
  }
  for (int i = 0; i < n; ++i)
    codes[i] = lengths[i] != 0 ? reversed(next[lengths[i]]++, lengths[i]) : 0;
}

// Bits into bytes, least significant first, into room reserved beforehand
// (8 bytes past the last one written): each put stores the whole buffer and
// moves on by its whole bytes, without a branch.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* at) : at_(at) {}
  // At most 56 bits at once.
  void put(uint64_t value, int bits) {
    buffer_ |= value << filled_;
    filled_ += bits;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &buffer_, 8);
    } else {
      for (int k = 0; k < 8; ++k) at_[k] = static_cast<uint8_t>(buffer_ >> (8 * k));
    }
    const int whole = filled_ >> 3;
    at_ += whole;
    buffer_ >>= 8 * whole;
    filled_ &= 7;
  }
  void toByte() {
    if (filled_ > 0) *at_++ = static_cast<uint8_t>(buffer_);
    buffer_ = 0;
    filled_ = 0;
  }
  void bytes(const uint8_t* data, size_t n) {
    std::copy(data, data + n, at_);
    at_ += n;
  }
  uint8_t* at() const { return at_; }

 private:
  uint8_t* at_;
  uint64_t buffer_ = 0;
  int filled_ = 0;
};

struct Block {
  std::array<uint16_t, kBlockSymbols> symbols;  // a literal below 256, else 256 + a run's length
  size_t symbolCount = 0;
  std::array<uint32_t, kLitLenCodes> litLen{};
  uint32_t runs = 0;  // every run is at distance 1: distance code 0
};

struct Codes {
  std::array<uint8_t, kLitLenCodes> litLenLengths{};
  std::array<uint16_t, kLitLenCodes> litLenCodes{};
  std::array<uint8_t, kDistCodes> distLengths{};
  std::array<uint16_t, kDistCodes> distCodes{};
};

const Codes& fixedCodes() {
  static const Codes codes = [] {
    Codes c;
    // The fixed code is defined over 288 symbols; the two never used still
    // take their places among the 8-bit codes.
    std::array<uint8_t, 288> lengths{};
    std::array<uint16_t, 288> fixed{};
    for (size_t i = 0; i < lengths.size(); ++i)
      lengths[i] = static_cast<uint8_t>(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
    codesOf(lengths.data(), 288, fixed.data());
    std::copy(lengths.begin(), lengths.begin() + kLitLenCodes, c.litLenLengths.begin());
    std::copy(fixed.begin(), fixed.begin() + kLitLenCodes, c.litLenCodes.begin());
    c.distLengths.fill(5);
    codesOf(c.distLengths.data(), kDistCodes, c.distCodes.data());
    return c;
  }();
  return codes;
}

// The bits of the block's symbols under the codes, the block's header aside.
uint64_t symbolBits(const Block& b, const Codes& c) {
  uint64_t bits = 0;
  for (int i = 0; i < kLitLenCodes; ++i) {
    bits += uint64_t{b.litLen[static_cast<size_t>(i)]} * c.litLenLengths[static_cast<size_t>(i)];
    if (i > kEndOfBlock) bits += uint64_t{b.litLen[static_cast<size_t>(i)]} * kLengthExtra[static_cast<size_t>(i - 257)];
  }
  return bits + uint64_t{b.runs} * c.distLengths[0];
}

// The code lengths of a dynamic block, run-length coded as deflate's header
// holds them: symbols 0 .. 18 with their extra bits.
struct Header {
  int litLenCount = 257, distCount = 1, codeLengthCount = 4;
  std::array<uint8_t, kLitLenCodes + kDistCodes> items{};
  std::array<uint8_t, kLitLenCodes + kDistCodes> extras{};
  int itemCount = 0;
  std::array<uint8_t, kCodeLengthCodes> lengths{};
  std::array<uint16_t, kCodeLengthCodes> codes{};
  uint64_t bits = 0;
};

void headerOf(const Codes& c, Header& h) {
  h.litLenCount = kLitLenCodes;
  while (h.litLenCount > 257 && c.litLenLengths[static_cast<size_t>(h.litLenCount - 1)] == 0) --h.litLenCount;
  h.distCount = kDistCodes;
  while (h.distCount > 1 && c.distLengths[static_cast<size_t>(h.distCount - 1)] == 0) --h.distCount;
  std::array<uint8_t, kLitLenCodes + kDistCodes> all{};
  const int total = h.litLenCount + h.distCount;
  std::copy(c.litLenLengths.begin(), c.litLenLengths.begin() + h.litLenCount, all.begin());
  std::copy(c.distLengths.begin(), c.distLengths.begin() + h.distCount, all.begin() + h.litLenCount);
  std::array<uint32_t, kCodeLengthCodes> freq{};
  h.itemCount = 0;
  auto item = [&](int symbol, int extra) {
    h.items[static_cast<size_t>(h.itemCount)] = static_cast<uint8_t>(symbol);
    h.extras[static_cast<size_t>(h.itemCount++)] = static_cast<uint8_t>(extra);
    ++freq[static_cast<size_t>(symbol)];
  };
  for (int i = 0; i < total;) {
    const uint8_t value = all[static_cast<size_t>(i)];
    int run = 1;
    while (i + run < total && all[static_cast<size_t>(i + run)] == value) ++run;
    i += run;
    if (value == 0) {
      while (run >= 11) {
        const int n = std::min(run, 138);
        item(18, n - 11);
        run -= n;
      }
      if (run >= 3) {
        item(17, run - 3);
        run = 0;
      }
    } else {
      item(value, 0);
      --run;
      while (run >= 3) {
        const int n = std::min(run, 6);
        item(16, n - 3);
        run -= n;
      }
    }
    for (; run > 0; --run) item(value, 0);
  }
  lengthsOf(freq.data(), kCodeLengthCodes, kMaxCodeLengthBits, h.lengths.data());
  codesOf(h.lengths.data(), kCodeLengthCodes, h.codes.data());
  h.codeLengthCount = kCodeLengthCodes;
  while (h.codeLengthCount > 4 && h.lengths[kCodeLengthOrder[static_cast<size_t>(h.codeLengthCount - 1)]] == 0)
    --h.codeLengthCount;
  h.bits = 5 + 5 + 4 + 3 * static_cast<uint64_t>(h.codeLengthCount);
  for (int k = 0; k < h.itemCount; ++k) {
    const uint8_t s = h.items[static_cast<size_t>(k)];
    h.bits += h.lengths[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
  }
}

void writeSymbols(BitWriter& w, const Block& b, const Codes& c) {
  // Each run's length code, extra bits and distance code as one put.
  std::array<uint64_t, kMaxRun + 1> runBits{};
  std::array<uint8_t, kMaxRun + 1> runWidth{};
  for (size_t length = kMinRun; length <= kMaxRun; ++length) {
    const size_t index = kLengthIndex[length];
    const int codeBits = c.litLenLengths[257 + index], extra = kLengthExtra[index];
    runBits[length] = c.litLenCodes[257 + index] | uint64_t{length - kLengthBase[index]} << codeBits |
                      uint64_t{c.distCodes[0]} << (codeBits + extra);
    runWidth[length] = static_cast<uint8_t>(codeBits + extra + c.distLengths[0]);
  }
  // The writer in a local: through its own bytes it would be kept in memory.
  BitWriter bits = w;
  for (size_t k = 0; k < b.symbolCount; ++k) {
    const uint32_t s = b.symbols[k];
    if (s < 256) {
      bits.put(c.litLenCodes[s], c.litLenLengths[s]);
    } else {
      bits.put(runBits[s - 256], runWidth[s - 256]);
    }
  }
  bits.put(c.litLenCodes[kEndOfBlock], c.litLenLengths[kEndOfBlock]);
  w = bits;
}

// The block as the smallest of its three forms: dynamic codes, the fixed
// codes, or stored.
void writeBlock(BitWriter& w, const Block& b, const uint8_t* raw, size_t rawSize, bool final) {
  Codes dynamic;
  lengthsOf(b.litLen.data(), kLitLenCodes, kMaxBits, dynamic.litLenLengths.data());
  std::array<uint32_t, kDistCodes> dist{};
  dist[0] = b.runs;
  lengthsOf(dist.data(), kDistCodes, kMaxBits, dynamic.distLengths.data());
  codesOf(dynamic.litLenLengths.data(), kLitLenCodes, dynamic.litLenCodes.data());
  codesOf(dynamic.distLengths.data(), kDistCodes, dynamic.distCodes.data());
  Header h;
  headerOf(dynamic, h);
  const uint64_t dynamicBits = h.bits + symbolBits(b, dynamic);
  const uint64_t fixedBits = symbolBits(b, fixedCodes());
  const uint64_t chunks = std::max<uint64_t>(1, (rawSize + kStoredMax - 1) / kStoredMax);
  const uint64_t storedBits = chunks * (3 + 7 + 32) + 8 * uint64_t{rawSize};
  if (storedBits < dynamicBits && storedBits < fixedBits) {
    for (size_t at = 0, k = 0; k < chunks; ++k) {
      const size_t n = std::min(kStoredMax, rawSize - at);
      w.put(final && k + 1 == chunks ? 1 : 0, 1);
      w.put(0, 2);
      w.toByte();
      const uint8_t lengths[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                                  static_cast<uint8_t>(~n >> 8)};
      w.bytes(lengths, 4);
      w.bytes(raw + at, n);
      at += n;
    }
    return;
  }
  w.put(final ? 1 : 0, 1);
  if (fixedBits <= dynamicBits) {
    w.put(1, 2);
    writeSymbols(w, b, fixedCodes());
    return;
  }
  w.put(2, 2);
  w.put(static_cast<uint32_t>(h.litLenCount - 257), 5);
  w.put(static_cast<uint32_t>(h.distCount - 1), 5);
  w.put(static_cast<uint32_t>(h.codeLengthCount - 4), 4);
  for (int k = 0; k < h.codeLengthCount; ++k) w.put(h.lengths[kCodeLengthOrder[static_cast<size_t>(k)]], 3);
  for (int k = 0; k < h.itemCount; ++k) {
    const uint8_t s = h.items[static_cast<size_t>(k)];
    w.put(h.codes[s], h.lengths[s]);
    if (s >= 16) w.put(h.extras[static_cast<size_t>(k)], s == 16 ? 2 : s == 17 ? 3 : 7);
  }
  writeSymbols(w, b, dynamic);
}

}  // namespace

bool runDeflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  // No block is larger than stored, and stored adds 5 bytes a 64 KiB and a
  // block; a few bytes more for the end.
  const size_t room = size + size / 1024 + 64;
  try {
    out.resize(start + room);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::unique_ptr<Block> block(new (std::nothrow) Block);
  if (block == nullptr) {
    out.resize(start);
    return false;
  }
  BitWriter w(out.data() + start);
  size_t at = 0;
  while (at < size) {
    Block& b = *block;
    b.symbolCount = 0;
    b.litLen.fill(0);
    b.runs = 0;
    const size_t first = at;
    // Literals counted in four tables by turns: one table would wait on its
    // own counts where a byte repeats.
    std::array<std::array<uint32_t, 256>, 4> counts{};
    size_t n = 0;
    uint16_t* symbols = b.symbols.data();
    while (n < kBlockSymbols && at < size) {
      const uint8_t v = data[at];
      // A run repeats the byte before it at least three times, as zlib's
      // run-length matcher finds them; the four bytes are compared at once.
      uint32_t four = 0;
      if (at > 0 && size - at >= kMinRun) std::memcpy(&four, data + at - 1, 4);
      if (at > 0 && size - at >= kMinRun && four == uint32_t{data[at - 1]} * 0x01010101u) {
        size_t length = kMinRun;
        const size_t most = std::min(kMaxRun, size - at);
        while (length < most && data[at + length] == v) ++length;
        symbols[n++] = static_cast<uint16_t>(256 + length);
        ++b.litLen[257 + static_cast<size_t>(kLengthIndex[length])];
        ++b.runs;
        at += length;
      } else {
        ++counts[n & 3][v];
        symbols[n++] = v;
        ++at;
      }
    }
    b.symbolCount = n;
    for (size_t v = 0; v < 256; ++v) b.litLen[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
    b.litLen[kEndOfBlock] = 1;
    writeBlock(w, b, data + first, at - first, last && at == size);
  }
  if (last && size == 0) {
    // A stream of nothing: one fixed block of its end alone.
    w.put(1, 1);
    w.put(1, 2);
    w.put(fixedCodes().litLenCodes[kEndOfBlock], fixedCodes().litLenLengths[kEndOfBlock]);
  }
  if (!last) {
    // zlib's full flush: an empty stored block, which ends on a byte.
    w.put(0, 3);
    w.toByte();
    const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
    w.bytes(empty, 4);
  }
  w.toByte();
  out.resize(static_cast<size_t>(w.at() - out.data()));
  return true;
}

}  // namespace radadi
