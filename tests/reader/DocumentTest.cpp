// Loading: the header, the colour mode data, load modes and the state machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::ByteVector;

namespace {

// Builds the 26 header bytes in file order: 4 for the signature, 2 version, 6 zeros, 2 channels, 4
// height, 4 width, 2 depth, 2 mode. Height comes before width, in the parameters as well, so
// swapping the two arguments still compiles. Values go in unchecked, which is what lets the
// rejection rows carry bad ones.
ByteVector header(const std::string& sig, uint16_t version, uint16_t channels, uint32_t height,
                  uint32_t width, uint16_t depth, uint16_t mode) {
  Bytes b;
  b.key(sig).u16(version).zeros(6).u16(channels).u32(height).u32(width).u16(depth).u16(mode);
  return b.data;
}

// Takes its own copy and cuts it to n bytes. An n above the size would pad with zeros instead,
// since resize grows as well as shrinks.
ByteVector truncated(ByteVector v, size_t n) {
  v.resize(n);
  return v;
}

}  // namespace

// Height 3 and width 2 differ on purpose: with equal sides, a reader that took width first would
// still pass.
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
  // The input is let go of after a successful load.
  EXPECT_EQ(loaded.doc->stream.memory, nullptr);
  // With both the file handle and the read buffer gone, the document has to answer later queries
  // from its own fields.
  EXPECT_EQ(loaded.doc->stream.file, nullptr);
  EXPECT_EQ(loaded.doc->stream.readBuffer, nullptr);
}

// Each row from the signature on spoils one field of an otherwise valid 1 x 1, 3-channel, 8-bit,
// mode 3 header, so the status can be tied to that field. The limit tells apart refusals that
// share StatusLimitExceeded: 30001 pixels reports Dimension, 57 channels reports Channels.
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
  // Header-only mode is needed because the rows hold nothing after the header; a load that went on
  // would find no further sections. A width of 0xFFFFFFFF would be -1 as a signed 32-bit number,
  // so the row also requires that it is refused as too large and does not slip under an upper
  // bound.
  for (const Row& row : rows) {
    auto loaded = fixture::load(row.bytes, LoadHeaderOnly);
    EXPECT_EQ(loaded.status, row.status) << row.what;
    // A failed load hands out no document, so there is nothing to query or release.
    EXPECT_EQ(loaded.doc, nullptr) << row.what;
    EXPECT_EQ(loaded.limit, row.limit) << row.what;
  }
}

// Modes 5, 6 and 10 are missing from the list because the rejection rows expect StatusBadColorMode
// for them. Mode 0 is paired with depth 1 and the others with depth 8.
TEST(Header, EveryColourModeOfTheFormatIsAccepted) {
  for (uint16_t mode : {0, 1, 2, 3, 4, 7, 8, 9}) {
    auto loaded = fixture::load(header("8BPS", 1, 1, 2, 2, mode == 0 ? 1 : 8, mode), LoadHeaderOnly);
    EXPECT_EQ(loaded.status, StatusOk) << mode;
  }
}

// The input carries a full 768-byte palette, which a complete load turns into 256 entries. A count
// of 0 and a null palette therefore show that parsing stopped before that section, not that there
// was nothing to find.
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

// The 768 bytes are three planes of 256: reds, then greens, then blues. Entry i takes bytes i, 256
// + i and 512 + i, with 0xFF on top as alpha. For entry 0 these are 0x12, 0x34 and 0x56, giving
// 0xFF123456.
TEST(ColorModeData, IndexedPaletteFromThreePlanes) {
  fixture::Psd psd;
  psd.colorMode = 2;
  psd.channels = 1;
  Bytes planes;
  planes.zeros(768);
  planes.data[0] = 0x12;
  planes.data[256] = 0x34;
  planes.data[512] = 0x56;
  // Offset 255 is the last red, next to the first green at 256. Only entry 255 may pick it up, as
  // 0xFFAA0000; an index off by one would move it to another entry or channel.
  planes.data[255] = 0xAA;
  psd.colorModeData = planes;
  auto loaded = fixture::load(fixture::buildPsd(psd));
  ASSERT_EQ(loaded.status, StatusOk);
  ASSERT_EQ(loaded.doc->paletteCount, 256);
  EXPECT_EQ(loaded.doc->palette[0], 0xFF123456u);
  EXPECT_EQ(loaded.doc->palette[255], 0xFFAA0000u);
}

// The palette count is the section length divided by three, rounded down: 13 bytes make 4 entries
// with one byte over, and 2 bytes make none. A leftover byte is no error, as the load must still
// end with StatusOk.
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
    // The palette pointer is null exactly when the count is 0, so callers may test either one.
    EXPECT_EQ(loaded.doc->palette == nullptr, row.paletteCount == 0) << row.length;
  }
}

// The section claims 0x7FFFFFF0 bytes while 30 follow. StatusTruncated together with Limit::None
// says the load ended on the missing bytes and not on a limit that the claimed size ran into.
TEST(ColorModeData, LengthBeyondTheFileAllocatesOnlyWhatIsThere) {
  Bytes b;
  b.raw(header("8BPS", 1, 1, 1, 1, 8, 2)).u32(0x7FFFFFF0).zeros(30);
  auto loaded = fixture::load(b.data);
  EXPECT_EQ(loaded.status, StatusTruncated);
  EXPECT_EQ(loaded.limit, Limit::None);
}

TEST(LoadDocument, NoSlotOrNoInputLeavesTheSlotAlone) {
  const ByteVector bytes = fixture::buildPsd(fixture::Psd{});
  // A marker address that is compared but never dereferenced. Unlike null, it shows whether the
  // loader wrote to the slot at all.
  LoadedDocument* const untouched = reinterpret_cast<LoadedDocument*>(0x1);
  const struct {
    const char* what;
    Source source;
    bool withSlot;
    StatusCode status;
    int systemError;
  } rows[] = {
      {"null path", Source::file(nullptr), true, StatusCannotOpen, 0},
      {"missing file", Source::file("/nonexistent/file.psd"), true, StatusCannotOpen, ENOENT},
      {"memory without bytes", Source::memory(nullptr, 10), true, StatusCannotOpen, 0},
      {"no slot, file", Source::file("x.psd"), false, StatusNoSlot, 0},
      {"no slot, memory", Source::memory(bytes), false, StatusNoSlot, 0},
  };
  for (const auto& row : rows) {
    LoadedDocument* slot = untouched;
    // Rows without a slot pass null and must get StatusNoSlot for either kind of source. The
    // system error is set just for the missing file, where the operating system gave a reason
    // (ENOENT); a null path or null memory is refused with 0.
    const LoadResult result = loadDocument(row.source, row.withSlot ? &slot : nullptr);
    EXPECT_EQ(result.status, row.status) << row.what;
    EXPECT_EQ(result.systemError, row.systemError) << row.what;
    EXPECT_EQ(result.limitHit, Limit::None) << row.what;
    EXPECT_EQ(slot, untouched) << row.what;
  }
  EXPECT_EQ(releaseDocument(nullptr), StatusNoSlot);
}

// Empty input counts as opened but too short, so here the slot is set to null, whereas input that
// cannot be opened leaves it alone. Null memory falls on either side by its length: 10 bytes gives
// StatusCannotOpen, 0 bytes gives StatusTruncated.
TEST(LoadDocument, EmptyInputsAreTruncated) {
  const ByteVector none;
  const std::string path = fixture::writeTempFile(none, "empty.psd");
  for (const Source& source : {Source::memory(none), Source::memory(nullptr, 0), Source::file(path.c_str())}) {
    LoadedDocument* slot = reinterpret_cast<LoadedDocument*>(0x1);
    EXPECT_EQ(loadDocument(source, &slot).status, StatusTruncated);
    EXPECT_EQ(slot, nullptr);
  }
  std::filesystem::remove(path);
}

TEST(LoadDocument, InputsAbove2GiBAreRefusedAtOpen) {
  // Refused from the size alone: none of the span is read.
  const ByteVector header = fixture::buildPsd(fixture::Psd{});
  // The span claims 2147483648 bytes, one more than INT32_MAX, while the vector holds a small
  // document. The marker start value makes the null written by the failed load visible.
  LoadedDocument* doc = reinterpret_cast<LoadedDocument*>(0x1);
  EXPECT_EQ(loadDocument(Source::memory(header.data(), size_t{1} << 31), &doc).status, StatusTruncated);
  EXPECT_EQ(doc, nullptr);
  // Exactly 2 GiB - 1 is within the format; only the 26 real bytes are valid,
  // so the load goes on to fail elsewhere, not at open.
  LoadedDocument* probe = createDocument();
  // Opening is tested on its own because the vector does not back the claimed 2147483647 bytes,
  // and a full load could read outside it.
  EXPECT_EQ(openStream(probe->stream, Source::memory(header.data(), size_t{INT32_MAX})), StatusOk);
  releaseDocument(probe);

#if !defined(_WIN32)
  // A sparse file of 2 GiB takes no disk space.
  const std::string path = fixture::writeTempFile(header, "huge.psd");
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, so a file system that cannot make
  // a file this large skips the check and does not fail the test.
  std::filesystem::resize_file(path, uintmax_t{1} << 31, ec);
  if (!ec) {
    doc = reinterpret_cast<LoadedDocument*>(0x1);
    EXPECT_EQ(loadDocument(Source::file(path.c_str()), &doc).status, StatusTruncated);
    EXPECT_EQ(doc, nullptr);
  }
  std::filesystem::remove(path);
#endif
}

// Removing the file before the queries shows that they need neither the file nor its path: both
// stream fields are already null.
TEST(LoadDocument, TheFileMayBeDeletedWhileTheDocumentIsQueried) {
  fixture::Psd psd;
  psd.width = 5;
  const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "deleted.psd");
  LoadedDocument* doc = nullptr;
  ASSERT_EQ(loadDocument(Source::file(path.c_str()), &doc).status, StatusOk);
  std::filesystem::remove(path);
  EXPECT_EQ(doc->canvasWidth, 5);
  EXPECT_EQ(doc->stream.file, nullptr);
  EXPECT_EQ(doc->stream.path, nullptr);
  releaseDocument(doc);
}

TEST(LoadDocument, TheMemoryMayBeReusedAfterTheLoad) {
  fixture::Psd psd;
  psd.width = 3;
  psd.mergedPlanes = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  ByteVector bytes = fixture::buildPsd(psd);
  LoadedDocument* doc = nullptr;
  ASSERT_EQ(loadDocument(Source::memory(bytes), &doc).status, StatusOk);
  // Overwriting comes before freeing: if the document still pointed into this buffer, its pixels
  // would read 0xEE here and not 30.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0xEE});
  bytes.clear();
  bytes.shrink_to_fit();
  ASSERT_NE(doc->mergedPixels, nullptr);
  // Pixels take four bytes each with red at offset 2, so index 10 is the third pixel's red, the
  // third value of the first plane.
  EXPECT_EQ(doc->mergedPixels[4 * 2 + 2], 30);  // red of the third pixel
  EXPECT_EQ(doc->stream.memory, nullptr);
  releaseDocument(doc);
}

// The same 40 x 30 document goes through every row, so the options alone decide the outcome. The
// composite needs 40 x 30 x 4 = 4800 bytes, above the budget of 1024, yet header-only mode passes
// with that budget because it builds no composite. A maxDimension of 39 refuses the width of 40
// while the height of 30 would fit.
TEST(LoadDocument, TheHostsLimitsAndModeComeFromTheOptions) {
  fixture::Psd psd;
  psd.width = 40;
  psd.height = 30;
  const ByteVector bytes = fixture::buildPsd(psd);
  Limits narrow;
  narrow.maxDimension = 39;
  Limits smallBudget;
  smallBudget.memoryBudget = 1024;  // below the 40 x 30 x 4 bytes of the composite
  Limits fewChannels;
  fewChannels.maxChannels = 2;
  const struct {
    const char* what;
    LoadOptions options;
    StatusCode status;
    Limit limit;
  } rows[] = {
      {"defaults", LoadOptions{}, StatusOk, Limit::None},
      {"width above the host's limit", LoadOptions(LoadAll, narrow), StatusLimitExceeded, Limit::Dimension},
      {"budget below the composite", LoadOptions(LoadAll, smallBudget), StatusLimitExceeded, Limit::MemoryBudget},
      {"header only: no composite to pay for", LoadOptions(LoadHeaderOnly, smallBudget), StatusOk, Limit::None},
      {"channels above the host's limit", LoadOptions(LoadHeaderOnly, fewChannels), StatusLimitExceeded,
       Limit::Channels},
  };
  for (const auto& row : rows) {
    LoadedDocument* doc = nullptr;
    const LoadResult result = loadDocument(Source::memory(bytes), &doc, row.options);
    EXPECT_EQ(result.status, row.status) << row.what;
    EXPECT_EQ(result.limitHit, row.limit) << row.what;
    // Rows that are refused leave the pointer null. The others must find their mode and budget
    // copied into the document.
    if (doc != nullptr) {
      EXPECT_EQ(doc->loadMode, row.options.mode) << row.what;
      EXPECT_EQ(doc->limits.memoryBudget, row.options.limits.memoryBudget) << row.what;
      releaseDocument(doc);
    }
  }
}

namespace {

// A null pointer gives the start value whatever n is, so pixels that were not loaded can be
// summarized without being read. Both sources then agree if both lack them.
uint64_t hashBytes(const uint8_t* p, uint64_t n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint64_t i = 0; p != nullptr && i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// What a load made of a document, as text: equal texts for the two sources
// mean the same status, fields and pixels.
std::string summary(const LoadResult& result, const LoadedDocument* doc) {
  std::string s = "status " + std::to_string(result.status) + " limit " +
                  std::to_string(static_cast<int>(result.limitHit));
  // Without a document the status and limit are the whole summary, so two failed loads compare
  // equal when they fail in the same way.
  if (doc == nullptr) return s;
  // Widened before multiplying: a 30000 x 30000 canvas at 4 bytes a pixel is 3600000000 bytes, too
  // many for a signed 32-bit number.
  const auto canvas = static_cast<uint64_t>(doc->canvasWidth) * static_cast<uint64_t>(doc->canvasHeight);
  s += " canvas " + std::to_string(doc->canvasWidth) + "x" + std::to_string(doc->canvasHeight) + " depth " +
       std::to_string(doc->depth) + " mode " + std::to_string(doc->colorMode) + " palette " +
       std::to_string(doc->paletteCount) + " extra " + std::to_string(doc->extraChannelCount) + " thumbnail " +
       std::to_string(doc->thumbnailDataLength) + " patterns " + std::to_string(doc->patternCount) + " merged " +
       std::to_string(hashBytes(doc->mergedPixels, canvas * 4)) + " layers " + std::to_string(doc->layerCount);
  for (int32_t i = 0; i < doc->layerCount; ++i) {
    const LayerRecord& layer = doc->layers[i];
    // Layer pixels are hashed at four bytes each, but masks at one byte a pixel, hence the
    // separate area without the factor.
    const auto area = static_cast<uint64_t>(layer.width) * static_cast<uint64_t>(layer.height);
    const auto maskArea = static_cast<uint64_t>(layer.maskWidth) * static_cast<uint64_t>(layer.maskHeight);
    s += " [" + std::string(layer.name) + " " + std::to_string(static_cast<int>(layer.type)) + " " +
         std::to_string(layer.width) + "x" + std::to_string(layer.height) + " " +
         std::to_string(layer.attachmentCount) + " " + std::to_string(hashBytes(layer.pixels, area * 4)) + " " +
         std::to_string(hashBytes(layer.maskPixels, maskArea)) + "]";
  }
  return s;
}

// The text is built before the release, because the summary reads the pixels through the document.
// Returning a string lets two loads be compared with neither document alive.
std::string loadAndSummarize(const Source& source, LoadMode mode) {
  LoadedDocument* doc = nullptr;
  const LoadResult result = loadDocument(source, &doc, mode);
  std::string s = summary(result, doc);
  if (doc != nullptr) releaseDocument(doc);
  return s;
}

}  // namespace

TEST(LoadDocument, MemoryAndFileSourcesLoadAlike) {
  // The seeds hold real files of many writers, cut and damaged ones among
  // them, and the crashers hold inputs that once broke a reader.
  namespace fs = std::filesystem;
  const fs::path root(TESSARINE_SOURCE_DIR);
  int compared = 0;
  for (const fs::path& dir : {root / "fuzz" / "seeds" / "load", root / "tests" / "data" / "crashers"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".psd") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // Stream-buffer iterators copy raw bytes, where istream_iterator would drop whitespace. The
      // extra parentheses around the first argument keep this from being parsed as a function
      // declaration.
      const ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string path = entry.path().string();
      // Both modes are compared, since each may take a different path through the sections and so
      // read or skip differently.
      for (LoadMode mode : {LoadAll, LoadMergedOnly}) {
        EXPECT_EQ(loadAndSummarize(Source::memory(bytes), mode), loadAndSummarize(Source::file(path.c_str()), mode))
            << path << " mode " << mode;
      }
      ++compared;
    }
  }
  // Counts files, not loads. Without this floor, directories with no .psd files would let the test
  // pass having compared nothing.
  EXPECT_GT(compared, 50);
}

// Sets the parser state by hand: 9 must be refused, and Done must return StatusOk. Both calls use
// one document, so the refusal may not leave anything behind that spoils the second.
TEST(LoadDocument, RunSectionsRefusesAnUnknownState) {
  fixture::StreamOver doc(fixture::buildPsd(fixture::Psd{}));
  doc->parseState = 9;
  EXPECT_EQ(runSections(*doc), StatusBadState);
  doc->parseState = Done;
  EXPECT_EQ(runSections(*doc), StatusOk);
}

TEST(LoadDocument, FileSizeIsMeasuredWithoutMovingTheStream) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite("0123456789", 1, 10, f);
  // Position 3 is neither the start nor the end, so measuring that rewound the file or left it at
  // its end would show up in ftell.
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(measureFileSize(f), 10);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
}
