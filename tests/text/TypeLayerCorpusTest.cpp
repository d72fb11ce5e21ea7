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

// The environment variable wins over the path built into the test, so a corpus elsewhere can be
// used without rebuilding. Only an unset variable falls back.
fs::path corpusDir() {
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  return override != nullptr ? override : TESSARINE_CORPUS_DIR;
}

// A file that cannot be opened gives an empty string and no error, so the caller checks that the
// path exists first.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks the three folders and pairs each file with its JSON by name, then each block with a JSON
// layer by record number. Files without a JSON are passed over. An ASSERT that fails ends the
// whole walk, while an EXPECT lets the remaining blocks be compared.
TEST(TypeLayerCorpus, EveryTypeLayerAgreesWithTheIndependentReading) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus / "content")) GTEST_SKIP() << "no corpus at " << corpus;
  int blocks = 0;
  int files = 0;
  for (const char* folder : {"files", "beyond", "render"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      // The extension stays in the name: a.psd is looked up as a.psd.json.
      const fs::path contentPath = corpus / "content" / (name + ".json");
      if (!fs::exists(contentPath)) continue;
      const Json content = Json::parse(slurp(contentPath));
      // The pointers lead into `content`, which must stay alive and unchanged until this file's
      // blocks are compared.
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
        // Must come before the copy below, whose iterators would otherwise run past the end of the
        // file.
        ASSERT_LE(b.offset + b.length, static_cast<int64_t>(file.size()));
        fixture::TypeLayerRun run(fixture::ByteVector(file.begin() + b.offset, file.begin() + b.offset + b.length));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.record.versionsKnown, 1);
        // Checked before the lookup below, because operator[] on a missing record would insert a
        // null pointer that is then dereferenced.
        ASSERT_TRUE(typeLayers.count(b.record)) << "psd-tools lists no type layer there";
        const Json& expected = *typeLayers[b.record];
        EXPECT_EQ(run.text(), expected["text"].text);
        std::vector<std::string> fonts;
        for (const Json& f : expected["fonts"].items) fonts.push_back(f.text);
        // Both lists must agree in order too: runFonts() names each font once, at the first run
        // that uses it.
        EXPECT_EQ(run.runFonts(), fonts);
        // runs[0] is read next, so an empty run list has to stop the test here.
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
  // Without this, a corpus in which no file matched a JSON would pass with nothing compared.
  EXPECT_GT(blocks, 0);
}

// A real block cut short anywhere, its engine data included, is read inside
// what is left, and the text read so far is whole.
TEST(TypeLayerCorpus, ARealBlockCutAnywhereReadsInsideIt) {
  const fs::path path = corpusDir() / "files" / "psdjs__examples__images__example.psd";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus file " << path;
  const fixture::ByteVector file = fixture::readWholeFile(path.string());
  for (const fixture::LayerBlock& b : fixture::layerBlocks(file)) {
    if (b.key != "TySh") continue;
    // Starts with an empty block and goes up in steps of 7, always short of the full length: a
    // block of 20 bytes would be cut to 0, 7 and 14.
    for (int64_t n = 0; n < b.length; n += 7) {
      fixture::TypeLayerRun run(fixture::ByteVector(file.begin() + b.offset, file.begin() + b.offset + n));
      // A cut block is no failure to the reader: it reports success and keeps what it could read.
      ASSERT_EQ(run.status, 0) << n;
      EXPECT_LE(run.consumed, n);
      const std::string text = run.text();
      // rfind with position 0 can match only at the start, so this is a prefix test: "Make a"
      // passes, "a change" does not.
      EXPECT_TRUE(text.empty() || std::string("Make a change and save.").rfind(text, 0) == 0) << n;
      // Runs may be read although the text is cut, so each one must still end within the bytes of
      // text there are.
      for (int32_t i = 0; i < run.record.engine.runCount; ++i) {
        EXPECT_LE(run.record.engine.runs[i].range.start + run.record.engine.runs[i].range.length,
                  run.record.textLength);
      }
    }
    // The expected sentence belongs to the first type layer, so later blocks are not tried.
    break;
  }
}

// Runs and paragraphs of three layers, as their bytes hold them (and as
// psd-tools reads their engine data): ranges in units and in UTF-8 bytes,
// and the values the runs state.
TEST(TypeLayerCorpus, RunsAndParagraphsOfChosenLayers) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "no corpus at " << corpus;
  // Units count the final return and bytes stop at the text. "Make a change and save." is 23
  // bytes, and with its return 24 units, hence {0, 24, 0, 23} in the first case.
  struct Run {
    int startUnits, lengthUnits, start, length;
    double size;
    uint8_t autoKerning;
    double leading;
    int caps;
    double fill[4];
  };
  // `fonts` is the document's whole font table, in order, including fonts that no run uses.
  struct Case {
    const char* file;
    int record;
    std::vector<Run> runs;
    int justification;
    int paragraphUnits;
    std::vector<std::string> fonts;
  } cases[] = {
      {"files/psdjs__examples__images__example.psd", 3,
       {{0, 24, 0, 23, 33, 1, 27.6, 0, {1, 0.33334, 0.37646, 0.43137}}}, 2, 24,
       {"HelveticaNeue-Light", "AdobeInvisFont", "MyriadPro-Regular"}},
      // Two runs over "text replaced" and its final return; the second is cut
      // to the text.
      {"beyond/psdtools__tests__psd_files__masks.psb", 18,
       {{0, 1, 0, 1, 22, 0, 0, 0, {1, 0.23922, 0.23922, 0.23922}},
        {1, 13, 1, 12, 22, 1, 0, 0, {1, 0.23922, 0.23922, 0.23922}}},
       2, 14, {"ProximaNova-Regular", "AdobeInvisFont", "MyriadPro-Regular"}},
      // An ellipsis (one unit, three bytes) first, all caps.
      {"beyond/agpsd__test__read__psb-test__src.psb", 9, {{0, 11, 0, 12, 39.09927, 1, 0, 2, {1, 0, 0, 0}}}, 2, 11,
       {"GargleRg-Italic", "AdobeInvisFont", "MyriadPro-Regular"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fixture::ByteVector file = fixture::readWholeFile((corpus / c.file).string());
    const fixture::LayerBlock* block = nullptr;
    // Kept in a named vector because `block` points into it and is used after the loop.
    const std::vector<fixture::LayerBlock> blocks = fixture::layerBlocks(file);
    for (const fixture::LayerBlock& b : blocks) {
      if (b.key == "TySh" && b.record == c.record) block = &b;
    }
    ASSERT_NE(block, nullptr);
    fixture::TypeLayerRun run(
        fixture::ByteVector(file.begin() + block->offset, file.begin() + block->offset + block->length));
    const radadi::EngineText& e = run.record.engine;
    // The loop below indexes the reader's runs by the expected count, so the counts must match
    // first.
    ASSERT_EQ(e.runCount, static_cast<int32_t>(c.runs.size()));
    for (size_t i = 0; i < c.runs.size(); ++i) {
      const Run& want = c.runs[i];
      const radadi::EngineStyleRun& got = e.runs[i];
      EXPECT_EQ(got.range.startUnits, want.startUnits) << i;
      EXPECT_EQ(got.range.lengthUnits, want.lengthUnits) << i;
      EXPECT_EQ(got.range.start, want.start) << i;
      EXPECT_EQ(got.range.length, want.length) << i;
      EXPECT_DOUBLE_EQ(got.fontSize, want.size) << i;
      EXPECT_EQ(got.autoKerning, want.autoKerning) << i;
      EXPECT_DOUBLE_EQ(got.leading, want.leading) << i;
      EXPECT_EQ(got.fontCaps, want.caps) << i;
      // Every run here uses entry 0 of the font table, the first name in the case's `fonts`.
      EXPECT_EQ(got.font, 0) << i;
      for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(got.fillColor.values[k], want.fill[k]) << i;
    }
    // One paragraph spans all the runs: in the second case, runs of 1 and 13 units make its 14.
    ASSERT_EQ(e.paragraphCount, 1);
    EXPECT_EQ(e.paragraphs[0].justification, c.justification);
    EXPECT_EQ(e.paragraphs[0].range.lengthUnits, c.paragraphUnits);
    EXPECT_EQ(e.writingDirection, 0);
    std::vector<std::string> fonts;
    // Reads the table itself rather than runFonts(), which would leave out the unused fonts.
    for (int32_t i = 0; i < e.fontCount; ++i) fonts.push_back(e.fonts[i].name);
    EXPECT_EQ(fonts, c.fonts);
  }
}

}  // namespace
