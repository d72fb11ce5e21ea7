// The composite a file stores matted on white, handed out straight through
// every composite surface of the C interface; the stored form beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/PngReader.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

namespace {

using fixture::ByteVector;
using fixture::Psd;

struct Opened {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  int status = 0;
  explicit Opened(const ByteVector& bytes, const tessarine_options* options = nullptr) {
    tessarine_open_report_init(&report);
    status = tessarine_open_memory(bytes.data(), bytes.size(), options, &doc, &report);
  }
  Opened(const std::string& path, const tessarine_options* options) {
    tessarine_open_report_init(&report);
    status = tessarine_open_file(path.c_str(), options, &doc, &report);
  }
  ~Opened() { tessarine_close(doc); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

// A layerless RGB document whose planes hold these R, G, B, A pixels.
Psd rgba8(const std::vector<std::vector<uint8_t>>& pixels) {
  Psd psd;
  psd.width = static_cast<int32_t>(pixels.size());
  psd.height = 1;
  psd.channels = 4;
  psd.mergedPlanes.assign(4, {});
  for (const auto& p : pixels)
    for (size_t c = 0; c < 4; ++c) psd.mergedPlanes[c].push_back(p[c]);
  return psd;
}

std::vector<uint8_t> composite(const tessarine_document* doc, int format, bool stored = false) {
  tessarine_info info;
  tessarine_info_init(&info);
  EXPECT_EQ(tessarine_get_info(doc, &info), TESSARINE_OK);
  const size_t size = tessarine_buffer_size(format, info.width, info.height);
  std::vector<uint8_t> out(size);
  const size_t stride = size / static_cast<size_t>(info.height);
  EXPECT_EQ(stored ? tessarine_stored_composite_pixels(doc, format, out.data(), size, stride)
                   : tessarine_composite_pixels(doc, format, out.data(), size, stride),
            TESSARINE_OK);
  return out;
}

tessarine_matte matteOf(const tessarine_document* doc) {
  tessarine_matte m;
  tessarine_matte_init(&m);
  EXPECT_EQ(tessarine_composite_matte(doc, &m), TESSARINE_OK);
  return m;
}

// Stored over white by the editor: opaque; (200, 100, 0) at 128; clear;
// alpha 1 (one level above the floor in red); (255, 128, 0) at 64.
const std::vector<std::vector<uint8_t>> kMatted = {
    {10, 20, 30, 255}, {227, 177, 127, 128}, {255, 255, 255, 0}, {255, 254, 254, 1}, {255, 223, 191, 64}};
const std::vector<uint8_t> kStraight = {10, 20, 30, 255, 199, 100, 0, 128, 0, 0, 0, 0, 255, 0, 0, 1, 255, 128, 0, 64};

std::vector<uint8_t> flat(const std::vector<std::vector<uint8_t>>& pixels) {
  std::vector<uint8_t> out;
  for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Matte, AMattedCompositeComesOutStraightAndTheStoredOneStaysToBeHad) {
  const ByteVector bytes = fixture::buildPsd(rgba8(kMatted));
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  const tessarine_matte m = matteOf(o.doc);
  EXPECT_EQ(m.matted, 1);
  EXPECT_EQ(m.evidence, TESSARINE_MATTE_WHITE_WHERE_CLEAR);
  EXPECT_EQ(m.clear_pixels, 1u);
  EXPECT_EQ(m.clear_white, 1u);
  EXPECT_EQ(m.partial_pixels, 3u);
  EXPECT_EQ(m.below_blend, 0u);
  EXPECT_NE(std::string(m.words).find("matted on white"), std::string::npos);
  EXPECT_EQ(composite(o.doc, TESSARINE_RGBA8), kStraight);
  EXPECT_EQ(composite(o.doc, TESSARINE_RGBA8, true), flat(kMatted));

  // Every other form is made from the straight pixels.
  std::vector<uint8_t> wide = composite(o.doc, TESSARINE_RGBA16);
  for (size_t i = 0; i < kStraight.size(); ++i) {
    uint16_t v;
    std::memcpy(&v, wide.data() + 2 * i, 2);
    EXPECT_EQ(v, kStraight[i] * 257) << i;
  }
  const std::vector<uint8_t> premultiplied = composite(o.doc, TESSARINE_BGRA8_PREMULTIPLIED);
  EXPECT_EQ(std::vector<uint8_t>(premultiplied.begin() + 8, premultiplied.begin() + 12),
            (std::vector<uint8_t>{0, 0, 0, 0}));  // was white: 255 x 0 / 255 would be 0 too, so look at the next
  EXPECT_EQ(premultiplied[12 + 2], 1);  // red 255 at alpha 1 (the stored 255 gives 1 as well)
  EXPECT_EQ(premultiplied[12 + 1], 0);  // green 0: the stored 254 gave 1
  EXPECT_EQ(premultiplied[16 + 1], 32); // green 128 at 64: the stored 223 gave 56

  // The rows, the PNG and the best composite agree.
  std::vector<uint8_t> row(kStraight.size());
  ASSERT_EQ(tessarine_pixels_band(o.doc, -1, 0, 1, TESSARINE_RGBA8, row.data(), row.size(), row.size()),
            TESSARINE_OK);
  EXPECT_EQ(row, kStraight);
  ASSERT_EQ(tessarine_stored_composite_band(o.doc, 0, 1, TESSARINE_RGBA8, row.data(), row.size(), row.size()),
            TESSARINE_OK);
  EXPECT_EQ(row, flat(kMatted));
  int32_t rendered = -1;
  ASSERT_EQ(tessarine_best_composite(o.doc, TESSARINE_RGBA8, row.data(), row.size(), row.size(), &rendered, nullptr),
            TESSARINE_OK);
  EXPECT_EQ(rendered, 0);
  EXPECT_EQ(row, kStraight);
  const std::string path = fixture::tempDir() + "/matte-composite.png";
  ASSERT_EQ(tessarine_save_png(o.doc, -1, path.c_str()), TESSARINE_OK);
  const fixture::PngImage png = fixture::readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rgba, kStraight);
  std::remove(path.c_str());
  // The layerless document's one layer is its own channel data: as stored.
  ASSERT_EQ(tessarine_layer_pixels(o.doc, 0, TESSARINE_RGBA8, row.data(), row.size(), row.size()), TESSARINE_OK);
  EXPECT_EQ(row, flat(kMatted));

  // Read again from the file, the band is the same.
  const std::string file = fixture::writeTempFile(bytes, "matte-band.psd");
  Opened f(file, nullptr);
  ASSERT_EQ(f.status, TESSARINE_OK);
  ASSERT_EQ(tessarine_read_band(f.doc, -1, 0, 1, TESSARINE_RGBA8, row.data(), row.size(), row.size()), TESSARINE_OK);
  EXPECT_EQ(row, kStraight);

  // C++ and its stored form.
  tessarine::Document cpp = tessarine::Document::open(file);
  EXPECT_EQ(cpp.matte().matted, 1);
  EXPECT_EQ(cpp.composite().bytes, kStraight);
  EXPECT_EQ(cpp.storedComposite().bytes, flat(kMatted));
  EXPECT_EQ(cpp.storedBand(0, 1).bytes, flat(kMatted));
  std::remove(file.c_str());
}

// The rule on its cases: what the stored samples say, and whether the
// composite then changes.
TEST(Matte, TheStoredSamplesDecide) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> pixels;
    int evidence;
  } cases[] = {
      {"black where clear: straight", {{0, 0, 0, 0}, {200, 100, 0, 128}}, TESSARINE_MATTE_NOT_WHITE_WHERE_CLEAR},
      {"one clear pixel not white is enough", {{255, 255, 255, 0}, {255, 255, 254, 0}},
       TESSARINE_MATTE_NOT_WHITE_WHERE_CLEAR},
      {"darker than a blend over white", {{255, 255, 255, 0}, {10, 10, 10, 128}}, TESSARINE_MATTE_BELOW_WHITE_BLEND},
      {"no clear pixel, below the blend", {{10, 10, 10, 128}}, TESSARINE_MATTE_BELOW_WHITE_BLEND},
      {"no clear pixel, the partial ones fit", {{227, 177, 127, 128}, {1, 2, 3, 255}},
       TESSARINE_MATTE_FITS_WHITE_BLEND},
      {"one level of slack below the floor", {{126, 126, 126, 128}}, TESSARINE_MATTE_FITS_WHITE_BLEND},
      {"opaque", {{1, 2, 3, 255}}, TESSARINE_MATTE_OPAQUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(fixture::buildPsd(rgba8(c.pixels)));
    ASSERT_EQ(o.status, TESSARINE_OK);
    const tessarine_matte m = matteOf(o.doc);
    EXPECT_EQ(m.evidence, c.evidence);
    const bool matted = c.evidence == TESSARINE_MATTE_WHITE_WHERE_CLEAR || c.evidence == TESSARINE_MATTE_FITS_WHITE_BLEND;
    EXPECT_EQ(m.matted, matted ? 1 : 0);
    if (!matted) EXPECT_EQ(composite(o.doc, TESSARINE_RGBA8), flat(c.pixels));
    else EXPECT_NE(composite(o.doc, TESSARINE_RGBA8), flat(c.pixels));
  }
}

TEST(Matte, GrayIsJudgedOtherModesAreKeptAsStored) {
  Psd gray;
  gray.colorMode = 1;
  gray.channels = 2;
  gray.width = 2;
  gray.mergedPlanes = {{255, 191}, {0, 64}};  // clear white; 191 at 64 is black matted
  Opened g(fixture::buildPsd(gray));
  ASSERT_EQ(g.status, TESSARINE_OK);
  EXPECT_EQ(matteOf(g.doc).matted, 1);
  EXPECT_EQ(composite(g.doc, TESSARINE_RGBA8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 64}));

  Psd cmyk;
  cmyk.colorMode = 4;
  cmyk.channels = 5;
  cmyk.mergedPlanes = {{255}, {255}, {255}, {255}, {0}};
  Opened c(fixture::buildPsd(cmyk));
  ASSERT_EQ(c.status, TESSARINE_OK);
  const tessarine_matte m = matteOf(c.doc);
  EXPECT_EQ(m.matted, 0);
  EXPECT_EQ(m.evidence, TESSARINE_MATTE_MODE_KEPT);
  EXPECT_EQ(composite(c.doc, TESSARINE_RGBA8), composite(c.doc, TESSARINE_RGBA8, true));
}

// A document that keeps its 16-bit samples is un-matted in them, not in the
// 8-bit pixels: the two differ by far more than a level of 8 bits x 257.
TEST(Matte, SixteenBitSamplesAreUnmattedWhole) {
  Psd psd;
  psd.depth = 16;
  psd.channels = 4;
  psd.width = 2;
  // (0xC000, 0xFFFF, 0x8000) at 0x8000; clear white.
  psd.mergedPlanes = {{0xC0, 0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0xFF, 0xFF},
                      {0x80, 0x00, 0x00, 0x00}};
  const ByteVector bytes = fixture::buildPsd(psd);
  Opened kept(bytes);
  ASSERT_EQ(kept.status, TESSARINE_OK);
  EXPECT_EQ(matteOf(kept.doc).matted, 1);
  std::vector<uint8_t> raw = composite(kept.doc, TESSARINE_RGBA16);
  std::vector<uint16_t> px(8);
  std::memcpy(px.data(), raw.data(), 16);
  // (m + a - 65535) x 65535 / a, rounded: 16385 x 65535 / 32768 and 1 x 65535 / 32768.
  EXPECT_EQ(px, (std::vector<uint16_t>{32769, 65535, 2, 0x8000, 0, 0, 0, 0}));
  raw = composite(kept.doc, TESSARINE_RGBA32F);
  float f[4];
  std::memcpy(f, raw.data(), sizeof f);
  EXPECT_FLOAT_EQ(f[0], 32769 / 65535.0f);

  tessarine_options lean;
  tessarine_options_init(&lean);
  lean.keep_16bit = 0;
  Opened narrow(bytes, &lean);
  raw = composite(narrow.doc, TESSARINE_RGBA16);
  std::memcpy(px.data(), raw.data(), 16);
  EXPECT_EQ(px[0], 129 * 257);  // the 8-bit 192 at 128
}

// A document over its budget opens without its pixels: the matte is read
// from the file band by band, and its bands come out straight all the same.
TEST(Matte, ADocumentWithoutItsPixelsIsJudgedFromItsFile) {
  const int w = 1500, h = 1000;
  Psd psd;
  psd.width = w;
  psd.height = h;
  psd.channels = 4;
  psd.mergedCompression = fixture::Rle;
  psd.mergedPlanes.assign(4, ByteVector(static_cast<size_t>(w) * h));
  for (size_t i = 0; i < psd.mergedPlanes[0].size(); ++i) {
    const bool clear = (i / 7) % 3 == 0;
    psd.mergedPlanes[0][i] = clear ? 255 : 227;
    psd.mergedPlanes[1][i] = clear ? 255 : 177;
    psd.mergedPlanes[2][i] = clear ? 255 : 127;
    psd.mergedPlanes[3][i] = clear ? 0 : 128;
  }
  psd.layers = {fixture::Layer{}};
  psd.layers[0].right = 1;
  psd.layers[0].bottom = 1;
  psd.layers[0].channels = {{.id = 0, .plane = {1}}, {.id = 1, .plane = {2}}, {.id = 2, .plane = {3}}};
  const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "matte-without-pixels.psd");
  Opened whole(path, nullptr);
  ASSERT_EQ(whole.status, TESSARINE_OK);
  tessarine_options tight;
  tessarine_options_init(&tight);
  tight.memory_budget = 2u << 20;
  Opened small(path, &tight);
  ASSERT_EQ(small.status, TESSARINE_OK);
  ASSERT_EQ(small.report.without_pixels, 1);
  const tessarine_matte a = matteOf(whole.doc), b = matteOf(small.doc);
  EXPECT_EQ(b.matted, 1);
  EXPECT_EQ(a.clear_pixels, b.clear_pixels);
  EXPECT_EQ(a.partial_pixels, b.partial_pixels);
  const std::vector<uint8_t> all = composite(whole.doc, TESSARINE_RGBA8);
  std::vector<uint8_t> band(static_cast<size_t>(w) * 4 * 16);
  for (int y = 0; y < h; y += 250) {
    ASSERT_EQ(tessarine_read_band(small.doc, -1, y, 16, TESSARINE_RGBA8, band.data(), band.size(), w * 4),
              TESSARINE_OK);
    EXPECT_TRUE(std::equal(band.begin(), band.end(), all.begin() + static_cast<ptrdiff_t>(y) * w * 4)) << y;
  }
  ASSERT_EQ(tessarine_stored_composite_band(small.doc, 0, 1, TESSARINE_RGBA8, band.data(), band.size(), w * 4),
            TESSARINE_OK);
  EXPECT_EQ(band[0], 255);  // clear white, as stored
  EXPECT_EQ(band[7 * 4], 227);
  std::remove(path.c_str());
}

}  // namespace
