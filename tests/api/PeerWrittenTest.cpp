// Files other writers made (tests/data/writers, with the scripts that made
// them): ag-psd's layered document and psd-tools' flat ones, each written as
// a version-1 file and as a large document. Both forms read as the pictures
// the scripts put in, through the C interface; PSDFile refuses the large ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"

namespace {

std::string writerFile(const std::string& name) {
  return std::string(TESSARINE_SOURCE_DIR) + "/tests/data/writers/" + name;
}

struct Opened {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_info info;
  explicit Opened(const std::string& path) {
    tessarine_open_report_init(&report);
    tessarine_info_init(&info);
    if (tessarine_open_file(path.c_str(), nullptr, &doc, &report) == TESSARINE_OK) tessarine_get_info(doc, &info);
  }
  ~Opened() { tessarine_close(doc); }
};

template <typename T>
std::vector<T> picture(const tessarine_document* doc, int layer, int format, int width, int height) {
  std::vector<T> out(tessarine_buffer_size(format, width, height) / sizeof(T));
  const size_t size = out.size() * sizeof(T);
  const int status = layer < 0 ? tessarine_composite_pixels(doc, format, out.data(), size, size / height)
                               : tessarine_layer_pixels(doc, layer, format, out.data(), size, size / height);
  EXPECT_EQ(status, TESSARINE_OK);
  return out;
}

// make_agpsd.js's picture(k): straight RGBA.
std::vector<uint8_t> agPicture(int k, int width, int height, bool alpha) {
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>((x * 7 + k * 40) & 255));
      out.push_back(static_cast<uint8_t>((y * 9 + k * 13) & 255));
      out.push_back(static_cast<uint8_t>((x * y + k) & 255));
      out.push_back(static_cast<uint8_t>(alpha ? 255 - ((x + y) * 5) % 200 : 255));
    }
  return out;
}

bool refusedByPSDFile(const std::string& path) {
  PSDFile psd;
  return !psd.open(path.c_str());
}

TEST(PeerWritten, AgPsdLayersReadTheSameInBothVersionsAndCompressions) {
  struct Expected {
    const char* name;
    int k, left, top, width, height;
    bool alpha;
  };
  const Expected layers[] = {{"ground", 0, 0, 0, 48, 32, false},
                             {"disc", 1, 5, 6, 20, 14, true},
                             {"off the edge", 2, -4, 20, 16, 16, true},
                             {"masked", 3, 30, 2, 12, 10, true}};
  for (const char* file : {"agpsd-layers-rle.psd", "agpsd-layers-rle.psb", "agpsd-layers-zip.psd",
                           "agpsd-layers-zip.psb"}) {
    const std::string path = writerFile(file);
    const bool large = path.back() == 'b';
    Opened opened(path);
    ASSERT_NE(opened.doc, nullptr) << file << ": " << opened.report.message;
    EXPECT_EQ(opened.info.version, large ? 2 : 1) << file;
    EXPECT_LE(opened.info.declared_size, opened.info.file_size) << file;
    EXPECT_EQ(opened.report.composite_only, 0) << file;
    EXPECT_EQ(picture<uint8_t>(opened.doc, -1, TESSARINE_RGBA8, 48, 32), agPicture(9, 48, 32, false)) << file;
    ASSERT_EQ(tessarine_layer_count(opened.doc), 5) << file;
    for (int i = 0; i < 4; ++i) {
      const Expected& e = layers[i];
      tessarine_layer layer;
      tessarine_layer_init(&layer);
      ASSERT_EQ(tessarine_get_layer(opened.doc, i, &layer), TESSARINE_OK);
      EXPECT_STREQ(layer.name, e.name) << file;
      EXPECT_EQ(layer.bounds.left, e.left) << file << " " << e.name;
      EXPECT_EQ(layer.bounds.top, e.top) << file << " " << e.name;
      ASSERT_EQ(layer.width, e.width) << file << " " << e.name;
      ASSERT_EQ(layer.height, e.height) << file << " " << e.name;
      EXPECT_EQ(picture<uint8_t>(opened.doc, i, TESSARINE_RGBA8, e.width, e.height),
                agPicture(e.k, e.width, e.height, e.alpha))
          << file << " " << e.name;
    }
    tessarine_layer masked;
    tessarine_layer_init(&masked);
    tessarine_get_layer(opened.doc, 3, &masked);
    EXPECT_EQ(masked.visible, 0) << file;
    EXPECT_EQ(masked.mask_present, 1) << file;
    EXPECT_EQ(masked.parent, 4) << file;
    if (large) {
      EXPECT_TRUE(refusedByPSDFile(path)) << file;
    }
  }
}

// make_psdtools.py's sample(c, x, y).
double psdToolsSample(int c, int x, int y) { return ((x * (3 + c) + y * (5 - c)) % 64) / 63.0; }

TEST(PeerWritten, PsdToolsFlatDocumentsReadTheirSamplesInBothVersions) {
  constexpr int kWidth = 53, kHeight = 37;
  for (const char* stem : {"psdtools-flat-raw", "psdtools-flat-zip", "psdtools-flat-16bit", "psdtools-flat-32bit"}) {
    for (const char* suffix : {".psd", ".psb"}) {
      const std::string file = std::string(stem) + suffix;
      Opened opened(writerFile(file));
      ASSERT_NE(opened.doc, nullptr) << file << ": " << opened.report.message;
      EXPECT_EQ(opened.info.version, suffix[3] == 'b' ? 2 : 1) << file;
      EXPECT_LE(opened.info.declared_size, opened.info.file_size) << file;
      int misses = 0;
      if (opened.info.depth == 32) {
        const std::vector<float> f = picture<float>(opened.doc, -1, TESSARINE_RGBA32F, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
              misses += f[(y * kWidth + x) * 4 + c] != static_cast<float>(psdToolsSample(c, x, y));
      } else if (opened.info.depth == 16) {
        const std::vector<uint16_t> s = picture<uint16_t>(opened.doc, -1, TESSARINE_RGBA16, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
              misses += s[(y * kWidth + x) * 4 + c] != std::lround(psdToolsSample(c, x, y) * 65535);
      } else {
        const std::vector<uint8_t> s = picture<uint8_t>(opened.doc, -1, TESSARINE_RGBA8, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
              misses += s[(y * kWidth + x) * 4 + c] != std::lround(psdToolsSample(c, x, y) * 255);
      }
      EXPECT_EQ(misses, 0) << file;
      if (opened.info.version == 2 || opened.info.depth == 32) {
        EXPECT_TRUE(refusedByPSDFile(writerFile(file))) << file;
      }
    }
  }
}

// psd-tools writes a large document's PackBits row counts in 2 bytes, not
// the 4 the version has (its own reader refuses the file). Read by the
// version's rule the counts declare far more than the file holds: the open
// says the file is cut, it does not guess another layout.
TEST(PeerWritten, TwoByteRowCountsInALargeDocumentAreReportedAsACut) {
  Opened opened(writerFile("psdtools-flat-rle-2byte-counts.psb"));
  ASSERT_NE(opened.doc, nullptr) << opened.report.message;
  EXPECT_EQ(opened.info.version, 2);
  EXPECT_GT(opened.info.declared_size, opened.info.file_size);
}

}  // namespace
