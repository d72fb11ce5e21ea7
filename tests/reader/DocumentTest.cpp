// Loading: the header, the colour mode data, load modes and the state machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::ByteVector;

namespace {

ByteVector header(const std::string& sig, uint16_t version, uint16_t channels, uint32_t height,
                  uint32_t width, uint16_t depth, uint16_t mode) {
  Bytes b;
  b.key(sig).u16(version).zeros(6).u16(channels).u32(height).u32(width).u16(depth).u16(mode);
  return b.data;
}

ByteVector truncated(ByteVector v, size_t n) {
  v.resize(n);
  return v;
}

}  // namespace

TEST(Header, ValidHeaderIsStoredHeightFirst) {
  fixture::Psd psd;
  psd.channels = 3;
  psd.height = 3;
  psd.width = 2;
  auto loaded = fixture::load(fixture::buildPsd(psd));
  ASSERT_EQ(loaded.status, StatusOk);
  EXPECT_EQ(loaded.doc->canvasHeight, 3);
  EXPECT_EQ(loaded.doc->canvasWidth, 2);
  EXPECT_EQ(loaded.doc->channelCount, 3);
  EXPECT_EQ(loaded.doc->baseChannelCount, 3);
  EXPECT_EQ(loaded.doc->depth, 8);
  EXPECT_EQ(loaded.doc->colorMode, RGB);
  EXPECT_EQ(loaded.doc->file, nullptr);  // input closed after a successful load
  EXPECT_EQ(loaded.doc->readBuffer, nullptr);
}

TEST(Header, RejectionsByField) {
  struct Row {
    const char* what;
    ByteVector bytes;
    StatusCode status;
    Limit limit;
  } rows[] = {
      {"empty file", {}, StatusTruncated, Limit::None},
      {"25 bytes", truncated(header("8BPS", 1, 3, 1, 1, 8, 3), 25), StatusTruncated, Limit::None},
      {"signature", header("8BPX", 1, 3, 1, 1, 8, 3), StatusBadSignature, Limit::None},
      {"version 2", header("8BPS", 2, 3, 1, 1, 8, 3), StatusBadVersion, Limit::None},
      {"depth 32", header("8BPS", 1, 3, 1, 1, 32, 3), StatusBadDepth, Limit::None},
      {"depth 4", header("8BPS", 1, 3, 1, 1, 4, 3), StatusBadDepth, Limit::None},
      {"mode 5", header("8BPS", 1, 3, 1, 1, 8, 5), StatusBadColorMode, Limit::None},
      {"mode 6", header("8BPS", 1, 3, 1, 1, 8, 6), StatusBadColorMode, Limit::None},
      {"mode 10", header("8BPS", 1, 3, 1, 1, 8, 10), StatusBadColorMode, Limit::None},
      {"width 30001", header("8BPS", 1, 3, 1, 30001, 8, 3), StatusLimitExceeded, Limit::Dimension},
      {"height 2^31-1", header("8BPS", 1, 3, 0x7FFFFFFF, 1, 8, 3), StatusLimitExceeded, Limit::Dimension},
      {"width 2^32-1", header("8BPS", 1, 3, 1, 0xFFFFFFFF, 8, 3), StatusLimitExceeded, Limit::Dimension},
      {"channels 0", header("8BPS", 1, 0, 1, 1, 8, 3), StatusLimitExceeded, Limit::Channels},
      {"channels 57", header("8BPS", 1, 57, 1, 1, 8, 3), StatusLimitExceeded, Limit::Channels},
  };
  for (const Row& row : rows) {
    auto loaded = fixture::load(row.bytes, LoadHeaderOnly);
    EXPECT_EQ(loaded.status, row.status) << row.what;
    EXPECT_EQ(loaded.doc, nullptr) << row.what;
    EXPECT_EQ(loaded.limit, row.limit) << row.what;
  }
}

TEST(Header, EveryColourModeOfTheFormatIsAccepted) {
  for (uint16_t mode : {0, 1, 2, 3, 4, 7, 8, 9}) {
    auto loaded = fixture::load(header("8BPS", 1, 1, 2, 2, mode == 0 ? 1 : 8, mode), LoadHeaderOnly);
    EXPECT_EQ(loaded.status, StatusOk) << mode;
  }
}

TEST(Header, HeaderOnlyStopsAfterTheHeader) {
  fixture::Psd psd;
  psd.colorMode = 2;
  psd.channels = 1;
  psd.colorModeData.zeros(768);
  auto loaded = fixture::load(fixture::buildPsd(psd), LoadHeaderOnly);
  ASSERT_EQ(loaded.status, StatusOk);
  EXPECT_EQ(loaded.doc->paletteCount, 0);
  EXPECT_EQ(loaded.doc->palette, nullptr);
  EXPECT_EQ(loaded.doc->layerCount, 0);
  EXPECT_EQ(loaded.doc->mergedPixels, nullptr);
}

TEST(ColorModeData, IndexedPaletteFromThreePlanes) {
  fixture::Psd psd;
  psd.colorMode = 2;
  psd.channels = 1;
  Bytes planes;
  planes.zeros(768);
  planes.data[0] = 0x12;
  planes.data[256] = 0x34;
  planes.data[512] = 0x56;
  planes.data[255] = 0xAA;
  psd.colorModeData = planes;
  auto loaded = fixture::load(fixture::buildPsd(psd));
  ASSERT_EQ(loaded.status, StatusOk);
  ASSERT_EQ(loaded.doc->paletteCount, 256);
  EXPECT_EQ(loaded.doc->palette[0], 0xFF123456u);
  EXPECT_EQ(loaded.doc->palette[255], 0xFFAA0000u);
}

TEST(ColorModeData, LengthsAndWhatFollows) {
  struct Row {
    size_t length;
    int32_t paletteCount;
  } rows[] = {{0, 0}, {13, 4}, {2, 0}, {768, 256}};
  for (const Row& row : rows) {
    fixture::Psd psd;
    psd.colorMode = 8;
    psd.channels = 1;
    psd.colorModeData.zeros(row.length);
    // A resource after the section shows the reader ended exactly at its end.
    psd.resources.push_back({1037, "", Bytes().u32(77)});
    auto loaded = fixture::load(fixture::buildPsd(psd));
    ASSERT_EQ(loaded.status, StatusOk) << row.length;
    EXPECT_EQ(loaded.doc->paletteCount, row.paletteCount) << row.length;
    EXPECT_EQ(loaded.doc->palette == nullptr, row.paletteCount == 0) << row.length;
  }
}

TEST(ColorModeData, LengthBeyondTheFileAllocatesOnlyWhatIsThere) {
  Bytes b;
  b.raw(header("8BPS", 1, 1, 1, 1, 8, 2)).u32(0x7FFFFFF0).zeros(30);
  auto loaded = fixture::load(b.data);
  EXPECT_EQ(loaded.status, StatusTruncated);
  EXPECT_EQ(loaded.limit, Limit::None);
}

TEST(LoadDocument, MissingPathAndSlot) {
  Document* slot = reinterpret_cast<Document*>(0x1);
  EXPECT_EQ(loadDocument(nullptr, &slot, LoadAll), StatusCannotOpen);
  EXPECT_EQ(slot, reinterpret_cast<Document*>(0x1));
  EXPECT_EQ(loadDocument("/nonexistent/file.psd", &slot, LoadAll), StatusCannotOpen);
  EXPECT_EQ(slot, reinterpret_cast<Document*>(0x1));
  EXPECT_EQ(loadDocument("x.psd", nullptr, LoadAll), StatusNoSlot);
  EXPECT_EQ(releaseDocument(nullptr), StatusNoSlot);
}

TEST(LoadDocument, TheFileMayBeDeletedWhileTheDocumentIsQueried) {
  fixture::Psd psd;
  psd.width = 5;
  const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "deleted.psd");
  Document* doc = nullptr;
  ASSERT_EQ(loadDocument(path.c_str(), &doc, LoadAll), StatusOk);
  std::filesystem::remove(path);
  EXPECT_EQ(doc->canvasWidth, 5);
  EXPECT_EQ(doc->file, nullptr);
  releaseDocument(doc);
}

TEST(LoadDocument, RunSectionsRefusesAnUnknownState) {
  Document* doc = fixture::streamOver(fixture::buildPsd(fixture::Psd{}));
  doc->parseState = 9;
  EXPECT_EQ(runSections(*doc), StatusBadState);
  doc->parseState = Done;
  EXPECT_EQ(runSections(*doc), StatusOk);
  releaseDocument(doc);
}

TEST(LoadDocument, FileSizeIsMeasuredWithoutMovingTheStream) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite("0123456789", 1, 10, f);
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(measureFileSize(f), 10);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
}
