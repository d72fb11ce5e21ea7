// The run-length deflate: every kind of input inflates back by zlib, in one
// piece and in several of one stream, and its files are the size of
// zlib's own run-length strategy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/RunDeflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pieces' output one after the other, as a PNG's IDAT holds them.
Bytes deflateInPieces(const Bytes& in, size_t pieces) {
  Bytes out;
  const size_t per = (in.size() + pieces - 1) / std::max<size_t>(pieces, 1);
  for (size_t p = 0; p < pieces; ++p) {
    const size_t from = std::min(in.size(), p * per), to = std::min(in.size(), from + per);
    EXPECT_TRUE(radadi::runDeflate(in.data() + from, to - from, p + 1 == pieces, out));
  }
  return out;
}

Bytes inflateRaw(const Bytes& compressed, size_t expected, int& status) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(expected + 64);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  status = inflate(&z, Z_FINISH);
  // Shrunk by erasing: a resize here reads to GCC's sanitizer build as a
  // possible growth beyond any object.
  out.erase(out.end() - static_cast<std::ptrdiff_t>(z.avail_out), out.end());
  inflateEnd(&z);
  return out;
}

size_t zlibRunLength(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_RLE);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// Rows of a photo-like picture under the "up" filter: small differences,
// runs of zeros where it is flat.
Bytes photoRows(size_t width, size_t height, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes rows;
  for (size_t y = 0; y < height; ++y) {
    rows.push_back(2);
    for (size_t x = 0; x < width; ++x) {
      const bool flat = (x / 300 + y / 50) % 3 == 0;
      rows.push_back(flat ? 0 : static_cast<uint8_t>(static_cast<int>(g() % 7) - 3));
    }
  }
  return rows;
}

// Symbols with Fibonacci counts, shuffled: the optimal code is deeper than
// deflate's 15 bits, so the lengths must be limited.
Bytes fibonacci() {
  Bytes out;
  uint32_t a = 1, b = 1;
  for (int s = 0; s < 22; ++s) {
    out.insert(out.end(), a, static_cast<uint8_t>(7 * s + 1));
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  std::mt19937 g(3);
  std::shuffle(out.begin(), out.end(), g);
  return out;
}

TEST(RunDeflate, EveryKindOfInputInflatesBack) {
  std::mt19937 g(1);
  Bytes random(300000);
  for (uint8_t& v : random) v = static_cast<uint8_t>(g());
  Bytes sparse(300000);
  for (uint8_t& v : sparse) v = g() % 7 == 0 ? static_cast<uint8_t>(g() & 3) : 0;
  Bytes steps(200000);
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<uint8_t>(i / 1000);
  const struct Case {
    std::string name;
    Bytes data;
  } cases[] = {
      {"nothing", {}},
      {"one byte", {0xFE}},
      {"a short run", {1, 1, 1, 1, 1, 2}},
      // Few symbols, all above 143: the fixed code's 9-bit literals.
      {"high literals", {200, 201, 250, 255, 144, 143, 7}},
      {"random", random},
      {"sparse", sparse},
      {"zeros", Bytes(100000, 0)},
      {"runs longer than a match", Bytes(1000, 9)},
      {"steps", steps},
      {"deep codes", fibonacci()},
      {"photo rows", photoRows(1000, 120, 5)},
  };
  for (const Case& c : cases)
    for (size_t pieces : {size_t{1}, size_t{2}, size_t{7}}) {
      const Bytes compressed = deflateInPieces(c.data, pieces);
      int status = 0;
      const Bytes back = inflateRaw(compressed, c.data.size(), status);
      EXPECT_EQ(status, Z_STREAM_END) << c.name << " in " << pieces << " pieces";
      EXPECT_TRUE(back == c.data) << c.name << " in " << pieces << " pieces";
    }
}

TEST(RunDeflate, TheSizeOfZlibsRunLengthStrategy) {
  for (uint32_t seed : {1u, 2u}) {
    const Bytes rows = photoRows(4000, 200, seed);
    const size_t ours = deflateInPieces(rows, 1).size();
    const size_t zlib = zlibRunLength(rows);
    EXPECT_LT(static_cast<double>(ours), 1.01 * static_cast<double>(zlib)) << ours << " against zlib's " << zlib;
  }
}

}  // namespace
