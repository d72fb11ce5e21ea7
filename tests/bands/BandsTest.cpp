// Pictures read in bands (tessarine_read_band, decoded again from the file;
// tessarine_pixels_band, cut from the loaded picture) are the whole picture's
// rows, on real files and on damaged ones alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::ByteVector;

const int kFormats[] = {TESSARINE_RGBA8, TESSARINE_RGBA8_PREMULTIPLIED, TESSARINE_BGRA8_PREMULTIPLIED,
                        TESSARINE_RGBA16, TESSARINE_RGBA32F};

// How many band rows differ from the whole picture, for both band reads, in
// every format and band height; "" when none.
std::string bandsAgainstWhole(const tessarine_document* doc, int layer, int width, int height) {
  std::string faults;
  for (int format : kFormats) {
    const size_t size = tessarine_buffer_size(format, width, height);
    const size_t stride = size / static_cast<size_t>(height);
    std::vector<uint8_t> whole(size);
    const int wholeStatus = layer < 0 ? tessarine_composite_pixels(doc, format, whole.data(), size, stride)
                                      : tessarine_layer_pixels(doc, layer, format, whole.data(), size, stride);
    if (wholeStatus != TESSARINE_OK) continue;  // no picture: nothing a band could equal
    for (int rows : {1, 7, 64}) {
      for (int from : {0, 1}) {  // 0: read_band, 1: pixels_band
        std::vector<uint8_t> bands(size, 0xA5);
        int differing = 0;
        int failed = 0;
        for (int y = 0; y < height; y += rows) {
          const int n = std::min(rows, height - y);
          uint8_t* at = bands.data() + static_cast<size_t>(y) * stride;
          const int status = from == 0 ? tessarine_read_band(doc, layer, y, n, format, at, n * stride, stride)
                                       : tessarine_pixels_band(doc, layer, y, n, format, at, n * stride, stride);
          if (status != TESSARINE_OK) {
            ++failed;
            continue;
          }
          for (int r = 0; r < n; ++r)
            if (!std::equal(at + r * stride, at + (r + 1) * stride, whole.begin() + (y + r) * stride)) ++differing;
        }
        if (differing > 0 || failed > 0)
          faults += std::string(from == 0 ? " read_band" : " pixels_band") + " format " + std::to_string(format) +
                    " bands of " + std::to_string(rows) + ": " + std::to_string(differing) + " rows differ, " +
                    std::to_string(failed) + " bands fail;";
      }
    }
  }
  return faults;
}

// Every picture of the file: "" when all bands equal them, or the faults.
std::string checkFile(const std::string& path, const tessarine_options* options = nullptr) {
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path.c_str(), options, &doc, nullptr) != TESSARINE_OK) return "";
  std::string faults;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  if (info.width > 0 && info.height > 0) {
    const std::string f = bandsAgainstWhole(doc, -1, info.width, info.height);
    if (!f.empty()) faults += " composite:" + f;
  }
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    if (layer.width <= 0 || layer.height <= 0) continue;
    const std::string f = bandsAgainstWhole(doc, i, layer.width, layer.height);
    if (!f.empty()) faults += " layer " + std::to_string(i) + ":" + f;
  }
  tessarine_close(doc);
  return faults;
}

std::string writeFixture(const std::string& name, const ByteVector& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / ("tessarine-bands-" + name)).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

ByteVector plane(size_t n, int seed) {
  ByteVector v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed * 31 + (i >> 3));
  return v;
}

void put16(ByteVector& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// PackBits rows of width samples whose rows decode to width + delta[row]
// bytes (a literal run of that many), with honest byte counts.
ByteVector unevenRows(int width, const std::vector<int>& deltas, int seed) {
  ByteVector table, rows;
  for (size_t r = 0; r < deltas.size(); ++r) {
    const int n = width + deltas[r];
    ByteVector row;
    if (n > 0) {
      for (int at = 0; at < n; at += 128) {
        const int run = std::min(128, n - at);
        row.push_back(static_cast<uint8_t>(run - 1));
        for (int k = 0; k < run; ++k) row.push_back(static_cast<uint8_t>(seed * 40 + r * 9 + at + k));
      }
    }
    put16(table, static_cast<uint32_t>(row.size()));
    rows.insert(rows.end(), row.begin(), row.end());
  }
  table.insert(table.end(), rows.begin(), rows.end());
  return table;
}

fixture::Layer rgbaLayer(int width, int height) {
  fixture::Layer layer;
  layer.right = width;
  layer.bottom = height;
  layer.name = "band";
  for (int16_t id : {-1, 0, 1, 2}) {
    fixture::Channel c;
    c.id = id;
    c.plane = plane(static_cast<size_t>(width) * height, id + 2);
    layer.channels.push_back(c);
  }
  return layer;
}

TEST(Bands, EqualTheWholePictureOnEveryCorpusFile) {
  const std::string root = TESSARINE_CORPUS_DIR;
  if (!std::filesystem::is_directory(root + "/files")) GTEST_SKIP() << "no corpus at " << root;
  int files = 0;
  for (const char* folder : {"files", "beyond", "malformed"}) {
    const std::string dir = root + "/" + folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext == ".tsv" || ext == ".json" || ext == ".md" || ext == ".txt") continue;
      EXPECT_EQ(checkFile(entry.path().string()), "") << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

// The damage the band reads once took by rules of their own.
TEST(Bands, EqualTheWholePictureOnDamagedData) {
  const int w = 24, h = 6;
  struct Case {
    std::string name;
    ByteVector bytes;
  };
  std::vector<Case> cases;
  {
    // Composite rows that overflow into the next, one short, one long, one of 0 bytes.
    fixture::Psd psd;
    psd.width = w;
    psd.height = h;
    ByteVector data;
    put16(data, fixture::Rle);
    ByteVector rows;
    for (int k = 0; k < 3; ++k) {
      const ByteVector one = unevenRows(w, {3, 0, -1, 1, -w, 5}, k);
      rows.insert(rows.end(), one.begin(), one.end());
    }
    // One table of every plane's rows, then every plane's packed rows.
    ByteVector table, packed;
    for (int k = 0; k < 3; ++k) {
      const ByteVector one = unevenRows(w, {3, 0, -1, 1, -w, 5}, k);
      table.insert(table.end(), one.begin(), one.begin() + 2 * h);
      packed.insert(packed.end(), one.begin() + 2 * h, one.end());
    }
    data.insert(data.end(), table.begin(), table.end());
    data.insert(data.end(), packed.begin(), packed.end());
    psd.rawImageData = fixture::Bytes();
    psd.rawImageData->raw(data);
    cases.push_back({"composite-uneven.psd", fixture::buildPsd(psd)});
  }
  {
    // A layer whose PackBits rows run on, and one of 0 bytes in its transparency.
    fixture::Psd psd;
    psd.width = w;
    psd.height = h;
    psd.mergedPlanes = {plane(w * h, 1), plane(w * h, 2), plane(w * h, 3)};
    fixture::Layer layer = rgbaLayer(w, h);
    layer.channels[0].compression = fixture::Rle;
    layer.channels[0].rawData = unevenRows(w, {0, -w, 0, -w, 0, -w}, 0);
    layer.channels[1].compression = fixture::Rle;
    layer.channels[1].rawData = unevenRows(w, {2, -1, 0, 1, -2, 7}, 1);
    psd.layers.push_back(layer);
    cases.push_back({"layer-uneven.psd", fixture::buildPsd(psd)});
  }
  {
    // A ZIP transparency that ends early (the rest is opaque) and short
    // 16-bit raw data.
    fixture::Psd psd;
    psd.width = w;
    psd.height = h;
    psd.depth = 16;
    psd.mergedPlanes = {plane(w * h * 2, 1), plane(w * h * 2, 2), plane(w * h * 2, 3)};
    fixture::Layer layer = rgbaLayer(w, h);
    for (auto& c : layer.channels) c.plane = plane(static_cast<size_t>(w) * h * 2, c.id + 4);
    layer.channels[0].compression = fixture::Zip;
    layer.channels[0].rawData = fixture::zlibCompress(ByteVector(layer.channels[0].plane.begin(),
                                                                 layer.channels[0].plane.begin() + w * 5));
    layer.channels[2].rawData = ByteVector(layer.channels[2].plane.begin(), layer.channels[2].plane.begin() + 77);
    psd.layers.push_back(layer);
    cases.push_back({"layer-short-16.psd", fixture::buildPsd(psd)});
    // The same with its composite in PackBits, cut in its rows.
    psd.mergedCompression = fixture::Rle;
    ByteVector cut = fixture::buildPsd(psd);
    cut.resize(cut.size() - 40);
    cases.push_back({"cut.psd", cut});
  }
  {
    // The header and nothing else.
    fixture::Psd psd;
    psd.width = w;
    psd.height = h;
    ByteVector header = fixture::buildPsd(psd);
    header.resize(26);
    cases.push_back({"header-only.psd", header});
  }
  for (const Case& c : cases) {
    const std::string path = writeFixture(c.name, c.bytes);
    tessarine_document* doc = nullptr;
    EXPECT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, nullptr), TESSARINE_OK) << c.name;
    tessarine_close(doc);
    EXPECT_EQ(checkFile(path), "") << c.name;
    std::remove(path.c_str());
  }
}

// A band read takes its scratch memory from the document's budget: one
// that leaves less than a band's planes refuses it, one with room reads it.
TEST(Bands, StayInsideTheDocumentsBudget) {
  const int w = 2000, h = 300;
  fixture::Psd psd;
  psd.width = w;
  psd.height = h;
  psd.mergedCompression = fixture::Zip;
  psd.mergedPlanes = {plane(w * h, 1), plane(w * h, 2), plane(w * h, 3)};
  const std::string path = writeFixture("budget.psd", fixture::buildPsd(psd));
  tessarine_options options;
  tessarine_options_init(&options);
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, nullptr), TESSARINE_OK);
  std::vector<uint8_t> whole(static_cast<size_t>(w) * h * 4);
  ASSERT_EQ(tessarine_composite_pixels(doc, TESSARINE_RGBA8, whole.data(), whole.size(), w * 4), TESSARINE_OK);
  tessarine_close(doc);
  // Room for a band of 16 rows and the decoders, not for a whole plane.
  options.memory_budget = 2 * 1024 * 1024;
  ASSERT_EQ(tessarine_open_file(path.c_str(), &options, &doc, nullptr), TESSARINE_OK);
  std::vector<uint8_t> band(static_cast<size_t>(w) * 16 * 4);
  for (int y = 0; y < h; y += 16) {
    const int n = std::min(16, h - y);
    ASSERT_EQ(tessarine_read_band(doc, -1, y, n, TESSARINE_RGBA8, band.data(), band.size(), w * 4), TESSARINE_OK)
        << y;
    ASSERT_TRUE(std::equal(band.begin(), band.begin() + n * w * 4, whole.begin() + y * w * 4)) << y;
  }
  // A band whose planes alone pass the budget is refused.
  std::vector<uint8_t> big(static_cast<size_t>(w) * h * 4);
  EXPECT_EQ(tessarine_read_band(doc, -1, 0, h, TESSARINE_RGBA8, big.data(), big.size(), w * 4), TESSARINE_ERROR_LIMIT);
  tessarine_close(doc);
  std::remove(path.c_str());
}

}  // namespace
