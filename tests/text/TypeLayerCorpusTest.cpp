// Every "TySh" block of the real files, read by the type layer reader, against
// what psd-tools 1.18 reads of the same layers (content/<name>.json): the
// text, the fonts of its runs, the first run's size and the transform.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/LayerBlocks.h"
#include "support/MiniJson.h"
#include "text/TypeLayerRun.h"

namespace {

namespace fs = std::filesystem;
using fixture::Json;

fs::path corpusDir() {
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  return override != nullptr ? override : TESSARINE_CORPUS_DIR;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TypeLayerCorpus, EveryTypeLayerAgreesWithTheIndependentReading) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus / "content")) GTEST_SKIP() << "no corpus at " << corpus;
  int blocks = 0;
  int files = 0;
  for (const char* folder : {"files", "beyond", "render"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      const fs::path contentPath = corpus / "content" / (name + ".json");
      if (!fs::exists(contentPath)) continue;
      const Json content = Json::parse(slurp(contentPath));
      std::map<int, const Json*> typeLayers;
      for (const Json& layer : content["layers"].items) {
        if (layer.has("text")) typeLayers[static_cast<int>(layer["record"].number)] = &layer;
      }
      const fixture::ByteVector file = fixture::readWholeFile(entry.path().string());
      int found = 0;
      for (const fixture::LayerBlock& b : fixture::layerBlocks(file)) {
        if (b.key != "TySh") continue;
        ++found;
        ++blocks;
        SCOPED_TRACE(name + " record " + std::to_string(b.record));
        ASSERT_LE(b.offset + b.length, static_cast<int64_t>(file.size()));
        fixture::TypeLayerRun run(fixture::ByteVector(file.begin() + b.offset, file.begin() + b.offset + b.length));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.record.versionsKnown, 1);
        ASSERT_TRUE(typeLayers.count(b.record)) << "psd-tools lists no type layer there";
        const Json& expected = *typeLayers[b.record];
        EXPECT_EQ(run.text(), expected["text"].text);
        std::vector<std::string> fonts;
        for (const Json& f : expected["fonts"].items) fonts.push_back(f.text);
        EXPECT_EQ(run.runFonts(), fonts);
        ASSERT_GT(run.record.engine.runCount, 0);
        EXPECT_NEAR(run.record.engine.runs[0].fontSize, expected["first_font_size"].number, 1e-9);
        ASSERT_EQ(expected["transform"].items.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(run.record.transform[i], expected["transform"].items[i].number, 1e-9);
      }
      // A legacy "tySh" layer is a type layer there too, without its text.
      EXPECT_EQ(found, static_cast<int>(typeLayers.size())) << name;
      if (found > 0) ++files;
    }
  }
  std::printf("type layers: %d blocks in %d files agree\n", blocks, files);
  EXPECT_GT(blocks, 0);
}

}  // namespace
