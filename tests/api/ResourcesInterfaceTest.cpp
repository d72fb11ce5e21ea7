// The resources through the C++ wrapper, on a real file with layer comps:
// the comps by name, the overrides that draw one, the thumbnail and XMP.
#include <gtest/gtest.h>

#include <filesystem>

#include "tessarine/tessarine.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ResourcesInterface, CompsThumbnailAndXmpOfARealFile) {
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  const fs::path file = fs::path(override != nullptr ? override : TESSARINE_CORPUS_DIR) / "files" /
                        "psdjs__examples__images__example.psd";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus file at " << file;
  const tessarine::Document doc = tessarine::Document::open(file.string());
  const std::vector<tessarine::LayerComp> comps = tessarine::layerComps(doc);
  ASSERT_EQ(comps.size(), 3u);
  EXPECT_EQ(comps[1].name, "Version B");
  EXPECT_TRUE(comps[1].visibility);
  EXPECT_FALSE(comps[1].position);
  const auto [hide, show] = tessarine::layerCompVisibility(doc, 1);
  EXPECT_FALSE(hide.empty());
  EXPECT_FALSE(show.empty());
  for (int32_t i : show) {
    // Version B's group and what it holds are shown; the other versions' groups are hidden.
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    ASSERT_EQ(tessarine_get_layer(doc.handle(), i, &layer), TESSARINE_OK);
    if (layer.kind == TESSARINE_LAYER_GROUP) {
      EXPECT_STREQ(layer.name, "Version B");
    }
  }
  int width = 0, height = 0;
  bool bgr = true;
  const std::span<const uint8_t> jpeg = tessarine::thumbnailJpeg(doc, &width, &height, &bgr);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ((std::pair<int, int>{width, height}), (std::pair<int, int>{160, 107}));
  EXPECT_FALSE(bgr);
  EXPECT_NE(tessarine::xmp(doc).find("xmpmeta"), std::string_view::npos);
}

}  // namespace
