// The "TySh" reader over blocks built as the editor writes them: every
// field, the versions it stops at, and blocks cut or lying about their sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reader/CheckedMath.h"
#include "support/DescriptorBuilder.h"
#include "support/LayerBlocks.h"
#include "text/EngineSamples.h"
#include "text/TypeLayerRun.h"

namespace {

using fixture::Bytes;
using fixture::Desc;
using fixture::textKey;
using fixture::TypeLayerRun;
using namespace radadi;

struct Versions {
  int16_t type = 1;
  int16_t text = 50;
  uint32_t textDescriptor = 16;
  int16_t warp = 1;
  uint32_t warpDescriptor = 16;
};

Desc sides(double left, double top, double right, double bottom) {
  Desc d(textKey("bounds"));
  d.unitFloat("Left", "#Pnt", left).unitFloat("Top ", "#Pnt", top).unitFloat("Rght", "#Pnt", right);
  d.unitFloat("Btom", "#Pnt", bottom);
  return d;
}

Desc textDescriptor(const std::string& engine = fixture::sampleEngineData()) {
  Desc d("TxLr");
  // The stored text ends with a zero unit, as the editor writes it.
  d.text("Txt ", std::u16string(u"Hello\rworld!") + u'\0');
  d.enumerated(textKey("textGridding"), textKey("textGridding"), "None");
  d.enumerated("Ornt", "Ornt", "Vrtc");
  d.enumerated("AntA", "Annt", "AnCr");
  d.object(textKey("bounds"), sides(-180, -28, 180, 10));
  d.object(textKey("boundingBox"), sides(-178, -24, 179, 7));
  d.integer(textKey("TextIndex"), 3);
  d.item(textKey("EngineData"), "tdta", Bytes().u32(static_cast<uint32_t>(engine.size())).text(engine));
  return d;
}

Desc warpDescriptor() {
  Desc d("warp");
  d.enumerated(textKey("warpStyle"), textKey("warpStyle"), textKey("warpArcLower"));
  d.dbl(textKey("warpValue"), 25);
  d.dbl(textKey("warpPerspective"), -10);
  d.dbl(textKey("warpPerspectiveOther"), 5);
  d.enumerated(textKey("warpRotate"), "Ornt", "Hrzn");
  return d;
}

Bytes typeBlock(const Versions& v = {}, const Desc& text = textDescriptor()) {
  Bytes b;
  b.i16(v.type);
  for (double t : {2.0, 0.0, 0.0, 2.0, 456.0, 459.5}) b.f64(t);
  b.i16(v.text).raw(text.block(v.textDescriptor));
  b.i16(v.warp).raw(warpDescriptor().block(v.warpDescriptor));
  b.i32(-3).i32(4).i32(300).i32(80);
  b.zeros(2);  // the padding the editor leaves
  return b;
}

TEST(TypeLayer, ReadsEveryPartOfTheBlock) {
  TypeLayerRun run(typeBlock().data);
  ASSERT_EQ(run.status, StatusOk);
  const TypeLayerRecord& r = run.record;
  EXPECT_EQ(r.versionsKnown, 1);
  EXPECT_EQ(r.version, 1);
  EXPECT_DOUBLE_EQ(r.transform[0], 2.0);
  EXPECT_DOUBLE_EQ(r.transform[3], 2.0);
  EXPECT_DOUBLE_EQ(r.transform[4], 456.0);
  EXPECT_DOUBLE_EQ(r.transform[5], 459.5);
  EXPECT_EQ(run.text(), "Hello\nworld!");
  EXPECT_EQ(r.textLength, 12);
  EXPECT_EQ(r.orientation, fourCC("Vrtc"));
  EXPECT_EQ(r.antiAlias, fourCC("AnCr"));
  EXPECT_DOUBLE_EQ(r.textBounds[0], -180);
  EXPECT_DOUBLE_EQ(r.textBounds[3], 10);
  EXPECT_DOUBLE_EQ(r.boundingBox[2], 179);
  EXPECT_EQ(r.textIndex, 3);
  EXPECT_EQ(r.hasEngineData, 1);
  EXPECT_STREQ(r.warpStyle, "warpArcLower");
  EXPECT_DOUBLE_EQ(r.warpValue, 25);
  EXPECT_DOUBLE_EQ(r.warpPerspective, -10);
  EXPECT_DOUBLE_EQ(r.warpPerspectiveOther, 5);
  EXPECT_EQ(r.warpRotate, fourCC("Hrzn"));
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 80);

  // The runs of the engine data placed in the text: 6 and 7 units of
  // "Hello\rworld!\r", the last one's final return past the text.
  ASSERT_EQ(r.engine.runCount, 2);
  EXPECT_EQ(r.engine.runs[0].range.start, 0);
  EXPECT_EQ(r.engine.runs[0].range.length, 6);
  EXPECT_EQ(r.engine.runs[1].range.start, 6);
  EXPECT_EQ(r.engine.runs[1].range.length, 6);
  ASSERT_EQ(r.engine.paragraphCount, 1);
  EXPECT_EQ(r.engine.paragraphs[0].range.length, 12);
  EXPECT_EQ(run.runFonts(), (std::vector<std::string>{"HelveticaNeue-Light", "Caf\xC3\xA9(Bold)"}));
}

TEST(TypeLayer, AnUnknownVersionStopsTheReadingThere) {
  struct Case {
    const char* what;
    Versions versions;
    bool text;  // the text descriptor was read
  } cases[] = {
      {"type version 2", {.type = 2}, false},
      {"text version 51", {.text = 51}, false},
      {"text descriptor version 15", {.textDescriptor = 15}, false},
      {"warp version 0", {.warp = 0}, true},
      {"warp descriptor version 17", {.warpDescriptor = 17}, true},
  };
  for (const Case& c : cases) {
    TypeLayerRun run(typeBlock(c.versions).data);
    EXPECT_EQ(run.status, StatusOk) << c.what;
    EXPECT_EQ(run.record.versionsKnown, 0) << c.what;
    EXPECT_EQ(run.text(), c.text ? "Hello\nworld!" : "") << c.what;
    EXPECT_EQ(run.record.warpStyle[0], '\0') << c.what;
    EXPECT_EQ(run.record.right, 0) << c.what;
  }
}

TEST(TypeLayer, CountsBeyondTheBlockTakeWhatIsThere) {
  // A text count of 2^32 - 1 units and an engine data length of 2^32 - 1
  // bytes, each the last item of its descriptor, in a block of a few
  // hundred bytes.
  Desc text("TxLr");
  text.item(textKey("EngineData"), "tdta", Bytes().u32(0xFFFFFFFFu).text(fixture::sampleEngineData()));
  TypeLayerRun engine(typeBlock({}, text).data);
  EXPECT_EQ(engine.status, StatusOk);
  EXPECT_EQ(engine.record.engine.found, 1);  // the engine data swallowed the rest of the block
  EXPECT_EQ(engine.record.engine.runCount, 2);
  EXPECT_EQ(engine.record.versionsKnown, 0);

  Desc huge("TxLr");
  huge.item("Txt ", "TEXT", Bytes().u32(0xFFFFFFFFu).u16('H').u16('i'));
  TypeLayerRun hugeText(typeBlock({}, huge).data);
  EXPECT_EQ(hugeText.status, StatusOk);
  EXPECT_EQ(hugeText.text().substr(0, 2), "Hi");
  EXPECT_LT(hugeText.stream->bytesAllocated, 64u * 1024);

  // A descriptor item count far beyond its items.
  Desc many = textDescriptor();
  many.countOverride(0xFFFFFFFFu);
  TypeLayerRun manyItems(typeBlock({}, many).data);
  EXPECT_EQ(manyItems.status, StatusOk);
  EXPECT_EQ(manyItems.text(), "Hello\nworld!");
}

TEST(TypeLayer, EveryCutOfTheBlockReadsInsideIt) {
  const fixture::ByteVector full = typeBlock().data;
  for (size_t n = 0; n <= full.size(); ++n) {
    TypeLayerRun run(fixture::ByteVector(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_EQ(run.status, StatusOk) << n;
    EXPECT_LE(run.consumed, static_cast<int64_t>(n)) << n;
    // The block's last 18 bytes are the bounds and the padding: cut before
    // the bounds' end, the bounds cannot all be there.
    if (n < full.size() - 2) {
      EXPECT_EQ(run.record.bottom, 0) << n;
    }
    if (run.record.text != nullptr) {
      EXPECT_EQ(run.record.text[run.record.textLength], '\0') << n;
    }
  }
}

TEST(TypeLayer, ABudgetTooSmallFailsAsALimit) {
  fixture::StreamOver stream(typeBlock().data);
  stream->limits.memoryBudget = stream->bytesAllocated + 1024;
  TypeLayerRecord record{};
  {
    StreamRegion region(stream->stream, static_cast<int64_t>(stream.bytes.size()));
    EXPECT_EQ(readTypeLayer(*stream, record, static_cast<int64_t>(stream.bytes.size())), StatusOutOfMemory);
  }
  EXPECT_EQ(stream->limitHit, Limit::MemoryBudget);
  releaseContents(record);
  releaseContents(record);
  EXPECT_EQ(record.text, nullptr);
  EXPECT_EQ(record.engine.runs, nullptr);
}

}  // namespace

namespace {

// With TESSARINE_WRITE_SEEDS=<folder> set, writes seeds for the text fuzz
// target (scripts/fuzz/make-seeds.sh does this): the built block and engine
// data of this suite.
TEST(Seeds, WriteTextSeedsWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const std::filesystem::path folder = std::filesystem::path(target) / "text";
  std::filesystem::create_directories(folder);
  fixture::writeFile((folder / "fixture-TySh.bin").string(), typeBlock().data);
  const std::string engine = fixture::sampleEngineData();
  fixture::writeFile((folder / "fixture-engine-data.bin").string(), fixture::ByteVector(engine.begin(), engine.end()));

  const std::filesystem::path corpus = TESSARINE_CORPUS_DIR;
  for (const char* sub : {"files", "beyond", "render"}) {
    if (!std::filesystem::is_directory(corpus / sub)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / sub)) {
      if (!entry.is_regular_file()) continue;
      const fixture::ByteVector file = fixture::readWholeFile(entry.path().string());
      for (const fixture::LayerBlock& b : fixture::layerBlocks(file)) {
        if (b.key != "TySh" || b.offset + b.length > static_cast<int64_t>(file.size())) continue;
        const fixture::ByteVector block(file.begin() + b.offset, file.begin() + b.offset + b.length);
        const std::string name = "corpus-" + entry.path().filename().string();
        fixture::writeFile((folder / (name + "-TySh.bin")).string(), block);
        // The engine data alone: the raw data after its key and type.
        static const std::string marker = "EngineDatatdta";
        const auto at = std::search(block.begin(), block.end(), marker.begin(), marker.end());
        if (at + static_cast<std::ptrdiff_t>(marker.size() + 4) <= block.end()) {
          const auto p = at + static_cast<std::ptrdiff_t>(marker.size());
          const size_t length = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
          if (length <= static_cast<size_t>(block.end() - p - 4)) {
            fixture::writeFile((folder / (name + "-engine-data.bin")).string(),
                               fixture::ByteVector(p + 4, p + 4 + static_cast<std::ptrdiff_t>(length)));
          }
        }
        break;
      }
    }
  }
}

}  // namespace
