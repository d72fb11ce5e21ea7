// What the C interface gives the tool: PNG files of caller pixels with the
// compression it chooses, and the effects a layer shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

struct Doc {
  tessarine_document* doc = nullptr;
  explicit Doc(const std::string& path) { tessarine_open_file(path.c_str(), nullptr, &doc, nullptr); }
  ~Doc() { tessarine_close(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
};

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
  ASSERT_EQ(tessarine_get_info(d.doc, &info), TESSARINE_OK);
  std::vector<uint8_t> rgba(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  ASSERT_EQ(tessarine_composite_pixels(d.doc, TESSARINE_RGBA8, rgba.data(), rgba.size(), size_t(info.width) * 4),
            TESSARINE_OK);
  uint8_t* png = nullptr;
  size_t size = 0;
  ASSERT_EQ(tessarine_encode_png(d.doc, -1, &png, &size), TESSARINE_OK);
  const std::vector<uint8_t> library(png, png + size);
  tessarine_free(png);
  tessarine_png_options defaults;
  tessarine_png_options_init(&defaults);
  EXPECT_EQ(encodeWith(rgba, info.width, info.height, nullptr), library);
  EXPECT_EQ(encodeWith(rgba, info.width, info.height, &defaults), library);
  tessarine_png_options fast = defaults;
  fast.strategy = 3;
  fast.filters = TESSARINE_PNG_FILTER_UP;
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
  const Case cases[] = {
      {"gray format", TESSARINE_GRAY8, 2, 2, 8, -1, -1, 0},   {"zero width", TESSARINE_RGBA8, 0, 2, 8, -1, -1, 0},
      {"short stride", TESSARINE_RGBA8, 2, 2, 7, -1, -1, 0},  {"level 10", TESSARINE_RGBA8, 2, 2, 8, 10, -1, 0},
      {"strategy 5", TESSARINE_RGBA8, 2, 2, 8, -1, 5, 0},     {"filter bit 32", TESSARINE_RGBA8, 2, 2, 8, -1, -1, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tessarine_png_options_init(&bad);
    bad.level = c.level;
    bad.strategy = c.strategy;
    bad.filters = c.filters;
    EXPECT_EQ(tessarine_encode_pixels_png(rgba.data(), c.format, c.width, c.height, c.stride, &bad, &png, &size),
              TESSARINE_ERROR_ARGUMENT);
    EXPECT_EQ(png, nullptr);
  }
  EXPECT_EQ(tessarine_encode_pixels_png(nullptr, TESSARINE_RGBA8, 2, 2, 8, nullptr, &png, &size),
            TESSARINE_ERROR_ARGUMENT);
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
      ASSERT_EQ(tessarine_get_layer(d.doc, i, &l), TESSARINE_OK);
      if (std::string(l.name) != c.layer) continue;
      found = true;
      const char* shown = nullptr;
      ASSERT_EQ(tessarine_layer_enabled_effects(d.doc, i, &shown), TESSARINE_OK);
      EXPECT_STREQ(shown, c.shown) << "stored: " << l.effects;
      EXPECT_NE(std::string(l.effects), "");
    }
    EXPECT_TRUE(found);
  }
  const char* shown = nullptr;
  EXPECT_EQ(tessarine_layer_enabled_effects(nullptr, 0, &shown), TESSARINE_ERROR_ARGUMENT);
}

}  // namespace
