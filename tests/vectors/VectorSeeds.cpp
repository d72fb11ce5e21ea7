// With TESSARINE_WRITE_SEEDS=<folder> set, writes the vector blocks of the
// corpus and a few made here as seeds of the vectors fuzz target: the
// reader's selector, the canvas width and height, then the block
// (scripts/fuzz/make-seeds.sh does this).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/BlockLocator.h"
#include "VectorFixtures.h"

namespace {

// Puts a five-byte head of selector, width and height before a block and saves it as one file. The
// test below uses it first for two hand-made seeds, then for blocks that locateBlocks finds in the
// PSD and PSB files of the corpus. An unset or empty environment variable skips the test before
// any folder is created.
void writeSeed(const std::filesystem::path& path, uint8_t selector, int32_t width, int32_t height,
               const uint8_t* block, size_t length) {
  fixture::Bytes b;
  b.u8(selector).u16(static_cast<uint32_t>(width)).u16(static_cast<uint32_t>(height)).raw(block, length);
  fixture::writeFile(path.string(), b.data);
}

TEST(Seeds, WriteVectorSeedsWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const std::filesystem::path folder = std::filesystem::path(target) / "vectors";
  std::filesystem::create_directories(folder);

  using vectorfix::knotAt;
  using vectorfix::lengthRecord;
  // Both subpaths state more knots than follow, two of three and one of four, so these seeds start
  // out with counts that run too far.
  fixture::Bytes records;
  records.raw(vectorfix::record(6)).raw(vectorfix::record(8, 1)).raw(lengthRecord(true, 3, 1))
      .raw(knotAt(1, 0.1, 0.1)).raw(knotAt(2, 0.9, 0.1)).raw(lengthRecord(false, 4, -1)).raw(knotAt(4, 0.5, 0.9));
  const fixture::Bytes mask = vectorfix::maskBlock(1, records);
  writeSeed(folder / "made-vmsk", 0, 300, 200, mask.data.data(), mask.size());
  // Selector 4 takes the same records without the version and flags in front.
  writeSeed(folder / "made-records", 4, 300, 200, records.data.data(), records.size());

  // One block of each key and size from each corpus file.
  const std::map<std::string, uint8_t> selectors = {{"vmsk", 0}, {"vsms", 0}, {"vogk", 1}, {"vstk", 2}, {"vscg", 3}};
  const std::string corpus = TESSARINE_CORPUS_DIR;
  for (const char* dir : {"files", "beyond", "render"}) {
    const std::filesystem::path from = std::filesystem::path(corpus) / dir;
    if (!std::filesystem::is_directory(from)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".psd" && ext != ".psb")) continue;
      fixture::LocatedDocument doc;
      if (!fixture::locateBlocks(entry.path().string(), doc)) continue;
      // Declared inside the file loop, so a key and size seen in one file can be written again for
      // another.
      std::map<std::pair<std::string, int64_t>, bool> written;
      for (const fixture::LocatedBlock& b : doc.blocks) {
        const auto s = selectors.find(b.key);
        // Looking up a new pair inserts false, so the first block of that key and length passes
        // and later ones are dropped.
        if (s == selectors.end() || written[{b.key, b.length}]) continue;
        written[{b.key, b.length}] = true;
        // The record number keeps apart blocks of one key that differ in length and sit in
        // different layers.
        const std::string name = entry.path().stem().string() + "-" + b.key + "-" + std::to_string(b.record);
        writeSeed(folder / name, s->second, doc.width, doc.height, doc.bytes.data() + b.offset,
                  static_cast<size_t>(b.length));
      }
    }
  }
}

}  // namespace
