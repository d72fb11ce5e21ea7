// The smart-object readers on every corpus file that holds their blocks,
// against what psd-tools reads of the same files (content/<name>.json): each
// smart object's unique id, kind, file name and type, and for embedded files
// the size and SHA-256 of the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "CorpusSupport.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/Sha256.h"
#include "placed/SmartObject.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

namespace {

using placedtest::FoundBlock;
using placedtest::Json;

const std::string kCorpus = TESSARINE_CORPUS_DIR;

// "SoLd" and "SoLE" share one reader and "PlLd" has its own, so a key added here also needs a
// branch in ReadDocument's constructor, or its blocks are found but not read.
bool isSmartKey(const std::string& key) { return key == "SoLd" || key == "SoLE" || key == "PlLd"; }
bool isLinkKey(const std::string& key) { return key == "lnk2" || key == "lnkD" || key == "lnk3" || key == "lnkE"; }

// Packs the first four characters with the first in the top byte, so "8BIM" becomes 0x3842494D.
// The key must hold at least four characters. The casts to uint8_t keep a character above 0x7F
// from being sign-extended over the bytes beside it.
uint32_t fourCC(const std::string& key) {
  return (uint32_t(uint8_t(key[0])) << 24) | (uint32_t(uint8_t(key[1])) << 16) | (uint32_t(uint8_t(key[2])) << 8) |
         uint8_t(key[3]);
}

// psd-tools gives a file type in lower case without its padding spaces.
std::string fileTypeAsContent(uint32_t type) {
  std::string s;
  // The shift runs 24, 16, 8, 0, which undoes fourCC's order: 0x706E6720 gives "png " here, and
  // the loop below trims it to "png". A type of four spaces ends as an empty string.
  for (int i = 0; i < 4; ++i) s += static_cast<char>(std::tolower((type >> (24 - 8 * i)) & 0xFF));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The strings are the values of "smart_kind" in the content files, so they have to match those
// exactly. A kind outside the three cases becomes "none".
std::string kindAsContent(radadi::SmartObjectKind kind) {
  switch (kind) {
    case radadi::SmartObjectKind::Embedded: return "data";
    case radadi::SmartObjectKind::External: return "external";
    case radadi::SmartObjectKind::Linked: return "alias";
    default: return "none";
  }
}

// One document's smart-object blocks, read by the library's readers over
// the file's bytes, each inside its own block as the record loop confines it.
struct ReadDocument {
  // Owns the bytes and the stream over them. The readers and releaseLinkedFiles both work through
  // it, so it has to outlive the records and the file list.
  fixture::StreamOver over;
  radadi::LinkedFileList files{};
  // Both maps are keyed by the layer record's index, the same number the content files give as
  // "record", which lets the tests pair the two kinds of block on one layer.
  std::map<int32_t, radadi::SmartObjectRecord> smart;
  std::map<int32_t, radadi::PlacedLayerRecord> placed;
  radadi::StatusCode status = radadi::StatusOk;

  // Works in two passes: first each block is read into its map or the file list, then the records
  // are linked to the files. Linking waits for the whole list because a layer's block can come
  // before the block that holds its file.
  ReadDocument(std::vector<uint8_t> bytes, const std::vector<FoundBlock>& blocks) : over(std::move(bytes)) {
    for (const FoundBlock& b : blocks) {
      radadi::seekInMemory(over->stream, b.offset);
      // The region is given a length but no start, so the seek has to come first. It lives until
      // the end of the iteration, which confines one reader call to one block.
      radadi::StreamRegion region(over->stream, b.length);
      // A negative record marks a block that belongs to no layer. A linked-file block found inside
      // a layer record matches none of the branches and is passed over.
      if (isLinkKey(b.key) && b.record < 0) {
        // Each linked-file block is read into the same list, so linkedFile indices count across
        // all of a document's blocks. The key goes along as a number because four keys share this
        // reader.
        keep(radadi::readLinkedFiles(*over, files, fourCC(b.key)));
      } else if (b.key == "SoLd" || b.key == "SoLE") {
        keep(radadi::readSmartObject(*over, smart[b.record]));
      } else if (b.key == "PlLd") {
        keep(radadi::readPlacedLayer(*over, placed[b.record]));
      }
    }
    for (auto& [record, r] : smart) radadi::linkSmartObject(r, files);
    for (auto& [record, r] : placed) radadi::linkPlacedLayer(r, files);
  }
  // The body runs before the members are destroyed, so the document behind "over" still exists
  // when releaseLinkedFiles needs it.
  ~ReadDocument() {
    for (auto& [record, r] : smart) radadi::releaseContents(r);
    for (auto& [record, r] : placed) radadi::releaseContents(r);
    radadi::releaseLinkedFiles(*over, files);
  }
  // Keeps the first failure, and a later success can't hide it. Reading goes on after a failure,
  // so a test has to look at the status before it relies on the records.
  void keep(radadi::StatusCode s) {
    if (status == radadi::StatusOk) status = s;
  }
};

// Picks files by their content: one block with a smart-object or linked-file key is enough. The
// extension test is case-sensitive, so a name ending in ".PSD" is left out.
std::vector<std::string> corpusFilesWithBlocks() {
  std::vector<std::string> found;
  for (const char* folder : {"files", "beyond", "render"}) {
    const std::filesystem::path dir = std::filesystem::path(kCorpus) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".psd" && ext != ".psb") continue;
      const std::vector<FoundBlock> blocks = placedtest::findBlocks(placedtest::readWholeFile(entry.path().string()));
      if (std::any_of(blocks.begin(), blocks.end(),
                      [](const FoundBlock& b) { return isSmartKey(b.key) || isLinkKey(b.key); }))
        found.push_back(entry.path().string());
    }
  }
  // Directory iteration has no set order; sorting makes the tests visit the files in the same
  // order on each run.
  std::sort(found.begin(), found.end());
  return found;
}

// The content file keeps the document's full name and adds to it: "a.psd" is described by
// "content/a.psd.json". The folder the document came from plays no part, so names have to be
// unique across the three folders.
Json contentOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::ifstream in(std::filesystem::path(kCorpus) / "content" / (name + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return placedtest::parseJson(text.str());
}

TEST(PlacedCorpus, EverySmartObjectMatchesContent) {
  if (!std::filesystem::is_directory(std::filesystem::path(kCorpus) / "content"))
    GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::vector<std::string> paths = corpusFilesWithBlocks();
  ASSERT_GE(paths.size(), 4u) << "the corpus holds four documents with smart objects";
  int objects = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = placedtest::readWholeFile(path);
    // The blocks are found before the next line moves the bytes away. They refer to the data by
    // offset and length, so they still fit once the reader owns it.
    const std::vector<FoundBlock> blocks = placedtest::findBlocks(bytes);
    ReadDocument read(std::move(bytes), blocks);
    ASSERT_EQ(read.status, radadi::StatusOk);
    const Json content = contentOf(path);

    // Collects the records the content lists, so that the check after the loop can run the other
    // way and catch objects only the library reports.
    std::set<int32_t> expected;
    for (const Json& layer : content["layers"].items) {
      if (!layer.has("smart_kind")) continue;
      const int32_t record = static_cast<int32_t>(layer["record"].number);
      expected.insert(record);
      SCOPED_TRACE("record " + std::to_string(record) + " " + layer["name"].string);
      ASSERT_EQ(read.smart.count(record), 1u);
      const radadi::SmartObjectRecord& so = read.smart.at(record);
      ASSERT_EQ(so.recognised, 1);
      ASSERT_NE(so.uniqueId.utf8, nullptr);
      EXPECT_EQ(std::string(so.uniqueId.utf8), layer["unique_id"].string);
      EXPECT_EQ(kindAsContent(so.kind), layer["smart_kind"].string);
      // An unlinked object would have a negative index here, so this must stop the test before the
      // index is used on the next line.
      ASSERT_GE(so.linkedFile, 0);
      const radadi::LinkedFile& file = read.files.files[so.linkedFile];
      ASSERT_NE(file.fileName.utf8, nullptr);
      EXPECT_EQ(std::string(file.fileName.utf8), layer["filename"].string);
      EXPECT_EQ(fileTypeAsContent(file.fileType), layer["filetype"].string);
      if (layer.has("size")) {
        EXPECT_EQ(file.dataLength, static_cast<uint64_t>(layer["size"].number));
        EXPECT_EQ(file.dataCut, 0);
        // A SHA-256 digest is 32 bytes, hence 64 hex digits and the terminating zero.
        char hex[65];
        radadi::sha256Hex(file.data, file.dataLength, hex);
        EXPECT_EQ(std::string(hex), layer["sha256"].string);
      }
      // The older record names the same file and places it at the same
      // corners, where the document has one: the corners as distorted
      // ("nonAffineTransform"), which "Trnf" holds only when the placement
      // is affine (the werps file's "distort" and "perspective" differ).
      if (read.placed.count(record) != 0) {
        const radadi::PlacedLayerRecord& pl = read.placed.at(record);
        EXPECT_EQ(pl.recognised, 1);
        EXPECT_STREQ(pl.uniqueId, so.uniqueId.utf8);
        EXPECT_EQ(pl.kind, so.kind);
        // Eight numbers are four corners of x and y. The count is checked before the loop compares
        // them one by one.
        EXPECT_EQ(so.nonAffineTransformCount, 8);
        for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(pl.transform[i], so.nonAffineTransform[i]) << i;
      }
      ++objects;
    }
    // No smart object psd-tools does not list.
    for (const auto& [record, so] : read.smart) EXPECT_EQ(expected.count(record), 1u) << "record " << record;
  }
  // 6 + 1 + 1 + 54 smart objects in the four documents.
  EXPECT_EQ(objects, 62);
}

// The warps of the real files: a custom envelope of 4 x 4 points spanning
// the placed picture's bounds, and the quilt warp of a 13 x 13 mesh.
TEST(PlacedCorpus, WarpMeshesSpanTheirBounds) {
  const std::string path = kCorpus + "/files/agpsd__read-write__werps__src.psd";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::vector<uint8_t> bytes = placedtest::readWholeFile(path);
  const std::vector<FoundBlock> blocks = placedtest::findBlocks(bytes);
  ReadDocument read(std::move(bytes), blocks);
  ASSERT_EQ(read.status, radadi::StatusOk);
  ASSERT_EQ(read.smart.size(), 6u);
  // Counted so that the test can't pass with the quilt checks below never having run.
  int quilts = 0;
  for (const auto& [record, so] : read.smart) {
    SCOPED_TRACE("record " + std::to_string(record));
    EXPECT_DOUBLE_EQ(so.width, 999);
    EXPECT_DOUBLE_EQ(so.height, 999);
    EXPECT_DOUBLE_EQ(so.resolution, 72);
    EXPECT_EQ(so.transformCount, 8);
    EXPECT_EQ(so.nonAffineTransformCount, 8);
    ASSERT_EQ(so.warp.present, 1);
    EXPECT_EQ(so.warp.cut, 0);
    // An object without a custom envelope has no points, and the pointer arithmetic below would
    // then start before the array.
    if (so.warp.meshPointCount > 0) {
      EXPECT_EQ(so.warp.meshPointCount, so.warp.uOrder * so.warp.vOrder);
      // Points are stored as x, y pairs, so the last of 16 starts at index 2 * 15 = 30. Bounds run
      // top, left, bottom, right, which is why x is compared with bounds[1] and bounds[3], and y
      // with bounds[2].
      const double* last = so.warp.meshPoints + 2 * (so.warp.meshPointCount - 1);
      EXPECT_DOUBLE_EQ(so.warp.meshPoints[0], so.warp.bounds[1]);
      EXPECT_DOUBLE_EQ(last[0], so.warp.bounds[3]);
      EXPECT_DOUBLE_EQ(last[1], so.warp.bounds[2]);
    }
    if (so.quiltWarp.present != 0) {
      ++quilts;
      EXPECT_STREQ(so.quiltWarp.style, "warpCustom");
      EXPECT_EQ(so.quiltWarp.meshPointCount, so.quiltWarp.deformRows * so.quiltWarp.deformColumns);
      EXPECT_GT(so.quiltWarp.sliceXCount, 1);
      EXPECT_GT(so.quiltWarp.sliceYCount, 1);
    }
    // The lookup throws when the record has no "PlLd" block, so this also requires each smart
    // object in the file to have its older counterpart.
    const radadi::PlacedLayerRecord& pl = read.placed.at(record);
    EXPECT_EQ(pl.version, 3);
    EXPECT_EQ(pl.warp.present, 1);
  }
  EXPECT_GE(quilts, 1);
  // The embedded document is itself a large document.
  ASSERT_EQ(read.files.count, 1);
  EXPECT_EQ(read.files.files[0].version, 7);
  EXPECT_EQ(read.files.files[0].fileCreator, fourCC("8BIM"));
  EXPECT_EQ(read.files.files[0].compId, -1);
  // "8BPS" is the signature that opens both PSD and PSB files. Only four bytes are taken because
  // the data is not a terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.files.files[0].data), 4), "8BPS");
}

// A smart object of the old linked-file version 2 and its placement.
TEST(PlacedCorpus, SmartFilterDocumentPlacesItsPng) {
  const std::string path = kCorpus + "/files/agpsd__read__smart-filter__src.psd";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::vector<uint8_t> bytes = placedtest::readWholeFile(path);
  const std::vector<FoundBlock> blocks = placedtest::findBlocks(bytes);
  ReadDocument read(std::move(bytes), blocks);
  ASSERT_EQ(read.smart.size(), 1u);
  const radadi::SmartObjectRecord& so = read.smart.begin()->second;
  // The corners go round from the top left: (18, 1), (237, 1), (237, 257), (18, 257), a box 219
  // wide and 256 high.
  const double corners[8] = {18, 1, 237, 1, 237, 257, 18, 257};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(so.transform[i], corners[i]);
  EXPECT_STREQ(so.placedId.utf8, "63636563-4b61-11ef-9627-e36f428e4240");
  EXPECT_EQ(so.frameStepDenominator, 600);
  EXPECT_EQ(so.antiAlias, 16);
  EXPECT_EQ(so.placedType, 2);
  EXPECT_STREQ(so.warp.style, "warpCustom");
  EXPECT_STREQ(so.warp.rotate, "Hrzn");
  EXPECT_DOUBLE_EQ(so.warp.bounds[2], 613);
  EXPECT_DOUBLE_EQ(so.warp.bounds[3], 525);
  ASSERT_EQ(so.warp.meshPointCount, 16);
  // Index 2 is the x of the second point. With four evenly spaced columns from 0 to the right
  // bound of 525, the step is 525 / 3 = 175.
  EXPECT_DOUBLE_EQ(so.warp.meshPoints[2], 175);  // the second point's x
  ASSERT_EQ(read.files.count, 1);
  const radadi::LinkedFile& file = read.files.files[0];
  EXPECT_EQ(file.version, 2);
  EXPECT_EQ(file.hasOpenDescriptor, 0);
  // The stored type is four spaces, 0x20202020, and the reader has to keep it as it is; trimming
  // happens only in fileTypeAsContent.
  EXPECT_EQ(file.fileType, fourCC("    "));
  EXPECT_EQ(file.childDocumentId.utf8, nullptr);
  const radadi::PlacedLayerRecord& pl = read.placed.begin()->second;
  EXPECT_EQ(pl.page, 1);
  EXPECT_EQ(pl.totalPages, 1);
  EXPECT_EQ(pl.antiAlias, 16);
  EXPECT_EQ(pl.placedType, 2);
  EXPECT_EQ(pl.warpDescriptorVersion, 16);
  EXPECT_EQ(pl.warp.meshPointCount, 16);
}

}  // namespace
