// What the C interface gives the tool: PNG files of caller pixels with the
// compression it chooses, and the effects a layer shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.hpp"

namespace {

// Checks the C interface and its C++ wrapper mostly by reaching one result along two routes and
// comparing bytes: a PNG encoded whole against one streamed, a whole picture against its bands.
// Doc holds an open document for a test's scope, and encodeWith turns caller pixels into PNG
// bytes. For streaming, streamRows and streamWrite share one Streamed object through the user
// pointer; it supplies the pixels, records what was asked for and can make either callback fail.
// Cases that read corpus files are skipped when the corpus is absent.
struct Doc {
  tessarine_document* doc = nullptr;
  // The status is dropped, so a failed open shows only as a null doc; a test has to check for that
  // before it uses the document.
  explicit Doc(const std::string& path) { tessarine_open_file(path.c_str(), nullptr, &doc, nullptr); }
  ~Doc() { tessarine_close(doc); }
  // A copy would close the same document a second time.
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
};

// Takes rows without padding, so rgba must hold width * height * 4 bytes. The library's buffer is
// copied before it goes back through tessarine_free, and the caller owns only the vector.
std::vector<uint8_t> encodeWith(const std::vector<uint8_t>& rgba, int width, int height,
                                const tessarine_png_options* options) {
  uint8_t* png = nullptr;
  size_t size = 0;
  EXPECT_EQ(tessarine_encode_pixels_png(rgba.data(), TESSARINE_RGBA8, width, height, size_t(width) * 4, options,
                                        &png, &size),
            TESSARINE_OK);
  std::vector<uint8_t> out(png, png + size);
  tessarine_free(png);
  return out;
}

// The defaults write byte for byte what tessarine_encode_png (and so
// PSDFile::saveAsPNG) writes; other settings change the bytes, not the picture.
TEST(ToolInterface, DefaultPngOptionsWriteWhatEncodePngWrites) {
  Doc d(std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd");
  ASSERT_NE(d.doc, nullptr);
  tessarine_info info;
  tessarine_info_init(&info);
  ASSERT_EQ(tessarine_get_info(d.doc, &info), TESSARINE_OK);
  std::vector<uint8_t> rgba(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  ASSERT_EQ(tessarine_composite_pixels(d.doc, TESSARINE_RGBA8, rgba.data(), rgba.size(), size_t(info.width) * 4),
            TESSARINE_OK);
  uint8_t* png = nullptr;
  size_t size = 0;
  // Picture -1 is the composite, the same picture the pixels above were taken from.
  ASSERT_EQ(tessarine_encode_png(d.doc, -1, &png, &size), TESSARINE_OK);
  const std::vector<uint8_t> library(png, png + size);
  tessarine_free(png);
  tessarine_png_options defaults;
  tessarine_png_options_init(&defaults);
  // Null options and a freshly initialised struct must both mean the defaults.
  EXPECT_EQ(encodeWith(rgba, info.width, info.height, nullptr), library);
  EXPECT_EQ(encodeWith(rgba, info.width, info.height, &defaults), library);
  tessarine_png_options fast = defaults;
  fast.strategy = 3;
  fast.filters = TESSARINE_PNG_FILTER_UP;
  // Different bytes show that the options reach the encoder; if they were ignored, this would
  // equal the library's output.
  EXPECT_NE(encodeWith(rgba, info.width, info.height, &fast), library);
}

TEST(ToolInterface, PngArgumentsOutOfRangeAreRefused) {
  const std::vector<uint8_t> rgba(16, 7);
  uint8_t* png = nullptr;
  size_t size = 0;
  tessarine_png_options bad;
  struct Case {
    const char* name;
    int format, width, height;
    size_t stride;
    int level, strategy, filters;
  };
  // Each case departs in one value from a good call (RGBA8, 2 x 2, stride 8, -1, -1, 0), so a
  // refusal can only come from that value. The short stride is 7 where a row needs 2 * 4 = 8
  // bytes.
  const Case cases[] = {
      {"gray format", TESSARINE_GRAY8, 2, 2, 8, -1, -1, 0},   {"zero width", TESSARINE_RGBA8, 0, 2, 8, -1, -1, 0},
      {"short stride", TESSARINE_RGBA8, 2, 2, 7, -1, -1, 0},  {"level 10", TESSARINE_RGBA8, 2, 2, 8, 10, -1, 0},
      {"strategy 5", TESSARINE_RGBA8, 2, 2, 8, -1, 5, 0},     {"filter bit 32", TESSARINE_RGBA8, 2, 2, 8, -1, -1, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Initialised anew for each case, so nothing set for the case before remains.
    tessarine_png_options_init(&bad);
    bad.level = c.level;
    bad.strategy = c.strategy;
    bad.filters = c.filters;
    EXPECT_EQ(tessarine_encode_pixels_png(rgba.data(), c.format, c.width, c.height, c.stride, &bad, &png, &size),
              TESSARINE_ERROR_ARGUMENT);
    // png is set to null only once, before the loop, so a refused call that stored a pointer would
    // be seen here.
    EXPECT_EQ(png, nullptr);
  }
  EXPECT_EQ(tessarine_encode_pixels_png(nullptr, TESSARINE_RGBA8, 2, 2, 8, nullptr, &png, &size),
            TESSARINE_ERROR_ARGUMENT);
}

// The state both callbacks work on. pixels, stride and rowBytes must be set before streaming; the
// failure switches start out off, since no band begins at row -1 and no PNG reaches SIZE_MAX
// bytes.
struct Streamed {
  std::vector<uint8_t> png;
  std::vector<std::pair<int, int>> bands;  // first row, row count
  // Borrowed: the vector must outlive the streaming call.
  const std::vector<uint8_t>* pixels = nullptr;
  size_t stride = 0, rowBytes = 0;
  int failRowsAt = -1;    // the band starting at this row fails
  // Compared with the bytes already held, so the write that crosses the limit is still taken
  // whole. With a limit of 100 and 90 bytes held, a write of 50 is stored, and the next one is
  // refused.
  size_t failWritesAfter = SIZE_MAX;
  // Counts refused writes including the first, so 1 means the sink was not called again.
  size_t writesAfterFailure = 0;
  size_t bandsAtFailure = 0;
};

int streamRows(void* user, int first, int count, void* rows, size_t stride) {
  auto* s = static_cast<Streamed*>(user);
  // Recorded before the failure check, so a band that fails is counted too.
  s->bands.emplace_back(first, count);
  if (first == s->failRowsAt) return TESSARINE_ERROR_NO_PICTURE;
  // Source and target strides may differ, so rows are copied one at a time, and only rowBytes of
  // each; the padding stays behind.
  for (int r = 0; r < count; ++r)
    std::memcpy(static_cast<uint8_t*>(rows) + size_t(r) * stride, s->pixels->data() + size_t(first + r) * s->stride,
                s->rowBytes);
  return TESSARINE_OK;
}

int streamWrite(void* user, const uint8_t* data, size_t size) {
  auto* s = static_cast<Streamed*>(user);
  if (s->png.size() >= s->failWritesAfter) {
    // The post-increment makes this true for the first refusal only, which fixes the band count at
    // that moment.
    if (s->writesAfterFailure++ == 0) s->bandsAtFailure = s->bands.size();
    return 1;
  }
  s->png.insert(s->png.end(), data, data + size);
  return 0;
}

// Streamed, a PNG has the bytes it has made whole, for either depth, any
// options and a stride with padding; the rows are asked for top-down in
// bands that cover each row once.
TEST(ToolInterface, AStreamedPngIsTheWholeOneByteForByte) {
  const int width = 300, height = 400;
  tessarine_png_options fast;
  tessarine_png_options_init(&fast);
  fast.strategy = 3;
  fast.filters = TESSARINE_PNG_FILTER_UP;
  for (const int format : {TESSARINE_RGBA8, TESSARINE_RGBA16}) {
    // The casts give both entries one type; a bare nullptr beside a pointer would not let the
    // list's type be deduced.
    for (const tessarine_png_options* options : {static_cast<const tessarine_png_options*>(nullptr), static_cast<const tessarine_png_options*>(&fast)}) {
      SCOPED_TRACE(std::to_string(format) + (options == nullptr ? " defaults" : " fast"));
      // The 12 padding bytes get the pattern as well, so padding taken for pixels would alter the
      // PNG.
      const size_t rowBytes = tessarine_buffer_size(format, width, 1), stride = rowBytes + 12;
      std::vector<uint8_t> pixels(stride * height);
      // The product alone repeats every 256 bytes; the shifted term changes every 512, so
      // misplaced rows do not look alike. Byte 0 gives 0, byte 512 gives 1.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
      uint8_t* png = nullptr;
      size_t size = 0;
      ASSERT_EQ(tessarine_encode_pixels_png(pixels.data(), format, width, height, stride, options, &png, &size),
                TESSARINE_OK);
      const std::vector<uint8_t> whole(png, png + size);
      tessarine_free(png);
      Streamed s;
      s.pixels = &pixels;
      s.stride = stride;
      s.rowBytes = rowBytes;
      ASSERT_EQ(tessarine_stream_pixels_png(format, width, height, options, streamRows, streamWrite, &s), TESSARINE_OK);
      EXPECT_EQ(s.png, whole);
      // Proves the picture was really split. An RGBA8 row is 1200 bytes, so a band of at most
      // 131072 bytes holds 109 rows, and 400 rows need at least four bands.
      ASSERT_GT(s.bands.size(), 2u);
      int next = 0;
      for (const auto& [first, count] : s.bands) {
        // Each band must start where the last one ended; with the final check against height this
        // rules out gaps and overlaps.
        EXPECT_EQ(first, next);
        EXPECT_LE(size_t(count) * rowBytes, size_t{128} << 10);
        next = first + count;
      }
      EXPECT_EQ(next, height);
    }
  }
}

// A failing source ends the PNG with its status, a failing sink with
// TESSARINE_ERROR_WRITE, and gets nothing more once it failed.
TEST(ToolInterface, AStreamedPngStopsWhereItsCallbacksFail) {
  const int width = 300, height = 400;
  const std::vector<uint8_t> pixels(size_t(width) * height * 4, 9);
  Streamed s;
  s.pixels = &pixels;
  s.stride = s.rowBytes = size_t(width) * 4;
  s.failRowsAt = 0;
  EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, nullptr, streamRows, streamWrite, &s),
            TESSARINE_ERROR_NO_PICTURE);
  EXPECT_EQ(s.bands.size(), 1u);
  // A fresh object, because s still carries its failing row and its recorded band.
  Streamed w;
  w.pixels = &pixels;
  w.stride = w.rowBytes = s.stride;
  w.failWritesAfter = 100;
  EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, nullptr, streamRows, streamWrite, &w),
            TESSARINE_ERROR_WRITE);
  EXPECT_EQ(w.writesAfterFailure, 1u);
  // Allows for one more band being requested after the refused write, but no further ones.
  EXPECT_LE(w.bands.size(), w.bandsAtFailure + 1);
  EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, nullptr, nullptr, streamWrite, &w),
            TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, nullptr, streamRows, nullptr, &w),
            TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_GRAY8, width, height, nullptr, streamRows, streamWrite, &w),
            TESSARINE_ERROR_ARGUMENT);
}

// Bands of the pictures a document holds are the rows of the whole copy, in
// every colour format, from the 8-bit pixels and from kept 16-bit samples.
TEST(ToolInterface, PixelBandsAreTheRowsOfTheWholePicture) {
  struct Case {
    std::string file;
    bool keep16;
  };
  const Case cases[] = {{std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd", false},
                        {std::string(TESSARINE_CORPUS_DIR) + "/files/psdjs__examples__images__example16.psd", true}};
  for (const Case& c : cases) {
    // rfind at position 0 is a prefix test: only a corpus file may be absent, while a missing
    // sample goes on to fail at the open.
    if (c.file.rfind(TESSARINE_CORPUS_DIR, 0) == 0 && !std::filesystem::exists(c.file)) {
      std::printf("skipped %s: the corpus is not beside the checkout\n", c.file.c_str());
      continue;
    }
    tessarine_options options;
    tessarine_options_init(&options);
    options.keep_16bit = c.keep16;
    tessarine_document* doc = nullptr;
    if (tessarine_open_file(c.file.c_str(), &options, &doc, nullptr) != TESSARINE_OK) {
      ADD_FAILURE() << "cannot open " << c.file;
      continue;
    }
    tessarine_info info;
    tessarine_info_init(&info);
    ASSERT_EQ(tessarine_get_info(doc, &info), TESSARINE_OK);
    std::vector<int> pictures = {-1};
    for (int i = 0; i < tessarine_layer_count(doc); ++i) {
      tessarine_layer l;
      tessarine_layer_init(&l);
      // Layers without area have no rows to compare.
      if (tessarine_get_layer(doc, i, &l) == TESSARINE_OK && l.width > 0 && l.height > 0) pictures.push_back(i);
    }
    for (const int layer : pictures)
      for (const int format : {TESSARINE_RGBA8, TESSARINE_RGBA8_PREMULTIPLIED, TESSARINE_RGBA16, TESSARINE_RGBA32F}) {
        SCOPED_TRACE(c.file + " layer " + std::to_string(layer) + " format " + std::to_string(format));
        // A layer's bands count rows of the layer itself, so its own size replaces the document's.
        int width = info.width, height = info.height;
        if (layer >= 0) {
          tessarine_layer l;
          tessarine_layer_init(&l);
          ASSERT_EQ(tessarine_get_layer(doc, layer, &l), TESSARINE_OK);
          width = l.width;
          height = l.height;
        }
        const size_t row = tessarine_buffer_size(format, width, 1);
        // The filler differs from the zeros in whole, so rows a band call leaves unwritten stand
        // out.
        std::vector<uint8_t> whole(row * height), bands(whole.size(), 0xAB);
        ASSERT_EQ(layer < 0 ? tessarine_composite_pixels(doc, format, whole.data(), whole.size(), row)
                            : tessarine_layer_pixels(doc, layer, format, whole.data(), whole.size(), row),
                  TESSARINE_OK);
        for (int y = 0; y < height; y += 7) {
          // The last band takes what is left: 120 rows make 17 bands of 7 and one of 1.
          const int n = std::min(7, height - y);
          ASSERT_EQ(tessarine_pixels_band(doc, layer, y, n, format, bands.data() + y * row, n * row, row),
                    TESSARINE_OK);
        }
        EXPECT_EQ(bands, whole);
        uint8_t px[64];
        // Starts on the last row and runs one past it.
        EXPECT_EQ(tessarine_pixels_band(doc, layer, height - 1, 2, format, bands.data(), bands.size(), row),
                  TESSARINE_ERROR_ARGUMENT);
        EXPECT_EQ(tessarine_pixels_band(doc, layer, -1, 1, format, bands.data(), bands.size(), row),
                  TESSARINE_ERROR_ARGUMENT);
        // 64 bytes hold 16 RGBA8 pixels, so this check needs pictures wider than that.
        EXPECT_EQ(tessarine_pixels_band(doc, layer, 0, 1, format, px, sizeof px, row), TESSARINE_ERROR_BUFFER);
      }
    // The buffer is null and empty too, yet the bad format has to be what is reported, not the
    // buffer.
    EXPECT_EQ(tessarine_pixels_band(doc, -1, 0, 1, TESSARINE_GRAY8, nullptr, 0, 0), TESSARINE_ERROR_ARGUMENT);
    EXPECT_EQ(tessarine_pixels_band(doc, tessarine_layer_count(doc), 0, 1, TESSARINE_RGBA8, nullptr, 0, 0),
              TESSARINE_ERROR_ARGUMENT);
    tessarine_close(doc);
  }
}

// Effects switched off, or under an effects record that is hidden, are not
// among those a layer shows; the object-based record wins over the legacy one.
TEST(ToolInterface, EnabledEffectsLeaveOutTheSwitchedOff) {
  const std::string corpus = std::string(TESSARINE_CORPUS_DIR) + "/files/";
  struct Case {
    const char* file;
    const char* layer;
    const char* shown;
  };
  const Case cases[] = {
      {"psdtools__effects__shape-fx.psd", "Rectangle 1", ""},
      {"psdtools__effects__shape-fx.psd", "Group 1", "colour overlay"},
      {"psdtools__layer_effects.psd", "Satin", "satin"},
      {"psdtools__layer_effects.psd", "Drop Shadow", "drop shadow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.layer);
    Doc d(corpus + c.file);
    if (d.doc == nullptr) GTEST_SKIP() << "no corpus at " << corpus;
    bool found = false;
    for (int i = 0; i < tessarine_layer_count(d.doc); ++i) {
      tessarine_layer l;
      tessarine_layer_init(&l);
      ASSERT_EQ(tessarine_get_layer(d.doc, i, &l), TESSARINE_OK);
      if (std::string(l.name) != c.layer) continue;
      found = true;
      const char* shown = nullptr;
      ASSERT_EQ(tessarine_layer_enabled_effects(d.doc, i, &shown), TESSARINE_OK);
      EXPECT_STREQ(shown, c.shown) << "stored: " << l.effects;
      // The layer must have stored effects; otherwise an empty shown list would prove nothing
      // about switched-off ones.
      EXPECT_NE(std::string(l.effects), "");
    }
    // Without this, a layer name that matches nothing would pass unchecked.
    EXPECT_TRUE(found);
  }
  const char* shown = nullptr;
  EXPECT_EQ(tessarine_layer_enabled_effects(nullptr, 0, &shown), TESSARINE_ERROR_ARGUMENT);
}

}  // namespace

// The C++ wrapper's band copy and streamed PNG give what the C functions
// give, and an exception thrown in a callback comes out of the call.
TEST(ToolInterface, TheWrapperStreamsAndCopiesBands) {
  const tessarine::Document doc = tessarine::Document::open(std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd");
  const tessarine::Picture whole = doc.composite();
  const tessarine::Picture rows = doc.pixelsBand(-1, 5, 4);
  const size_t row = size_t(whole.width) * 4;
  // Stops the test on a wrong size, before the comparison walks that many bytes of the whole
  // picture.
  ASSERT_EQ(rows.bytes.size(), row * 4);
  EXPECT_TRUE(std::equal(rows.bytes.begin(), rows.bytes.end(), whole.bytes.begin() + 5 * row));

  std::vector<uint8_t> streamed;
  tessarine::streamPng(
      tessarine::Format::Rgba8, whole.width, whole.height,
      [&](int first, int count, uint8_t* out, size_t stride) {
        // y counts within the band, so the source row is first + y, while the target starts at 0
        // and steps by the given stride.
        for (int y = 0; y < count; ++y) std::memcpy(out + y * stride, whole.bytes.data() + (first + y) * row, row);
      },
      [&](const uint8_t* data, size_t size) {
        streamed.insert(streamed.end(), data, data + size);
        return true;
      });
  EXPECT_EQ(streamed, tessarine::encodePng(whole, tessarine::Format::Rgba8));
  EXPECT_THROW(tessarine::streamPng(
                   tessarine::Format::Rgba8, whole.width, whole.height,
                   [](int, int, uint8_t*, size_t) { throw std::runtime_error("no rows"); },
                   [](const uint8_t*, size_t) { return true; }),
               std::runtime_error);
  // The rows are only zeroed because their content does not matter: the sink returns false at
  // once, and that must surface as the wrapper's own error.
  EXPECT_THROW(tessarine::streamPng(
                   tessarine::Format::Rgba8, whole.width, whole.height,
                   [&](int, int count, uint8_t* out, size_t stride) { std::memset(out, 0, count * stride); },
                   [](const uint8_t*, size_t) { return false; }),
               tessarine::Error);
}

namespace {

// The C++ wrapper checks a band's rows and layer before it has memory for
// them: a request far beyond the picture is a tessarine::Error at once, never
// gigabytes allocated first nor a std::bad_alloc.
TEST(CppWrapper, BandsOutsideThePictureAreRefusedBeforeAnyMemory) {
  const tessarine::Document doc =
      tessarine::Document::open(std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd");
  struct Case {
    // The sample is 160 x 120. Rows 100 to 120 reach one past the end, and 1 << 30 rows of 640
    // bytes would take 640 GiB. The last two name a layer beyond the list and one below -1.
    int layer, first, rows;
  } const cases[] = {{-1, 0, 1000000}, {-1, 0, 1 << 30}, {-1, -1, 10}, {-1, 100, 21}, {-1, 0, 0}, {99, 0, 1}, {-2, 0, 1}};
  for (const Case& c : cases) {
    try {
      (void)doc.band(c.layer, c.first, c.rows);
      // Reached only when the call returns. A std::bad_alloc would not match the handler below and
      // would fail the test.
      ADD_FAILURE() << "band(" << c.layer << ", " << c.first << ", " << c.rows << ") was read";
    } catch (const tessarine::Error& e) {
      EXPECT_EQ(e.status(), TESSARINE_ERROR_ARGUMENT) << e.what();
    }
  }
  // The counterpart to the refused 21 rows: 100 + 20 ends exactly at the last row and must be
  // read.
  EXPECT_EQ(doc.band(-1, 100, 20).bytes.size(), size_t{160 * 20 * 4});
}

}  // namespace
