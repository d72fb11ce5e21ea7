// With TESSARINE_WRITE_SEEDS=<folder> set, writes the blocks of this suite,
// and the smart-object blocks of the small corpus files, as seeds of the
// descriptor fuzz target (scripts/fuzz/make-seeds.sh does this): four bytes
// the target reads as a value type (here also the linked-file block's key),
// then the block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CorpusSupport.h"
#include "PlacedFixtures.h"

namespace {

void writeSeed(const std::filesystem::path& folder, const std::string& name, const std::string& prefix,
               const fixture::ByteVector& block) {
  fixture::Bytes seed;
  seed.key(prefix).raw(block);
  fixture::writeFile((folder / name).string(), seed.data);
}

TEST(Seeds, WritePlacedSeedsWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const std::filesystem::path folder = std::filesystem::path(target) / "descriptor";
  std::filesystem::create_directories(folder);

  const fixture::Desc warp = placedtest::customWarp(2, 2);
  writeSeed(folder, "placed-PlLd", "Objc", placedtest::placedLayerBlock("id", {0, 0, 1, 0, 1, 1, 0, 1}, &warp).data);
  fixture::Desc so("null");
  so.text("Idnt", u"id").object(fixture::textKey("warp"), warp);
  writeSeed(folder, "placed-SoLd", "Objc", placedtest::smartObjectBlock(so).data);
  placedtest::LinkedRecord data;
  data.id = "id";
  data.name = u"f.png";
  data.data = {1, 2, 3};
  data.openDescriptor = true;
  data.tail.unicode(u"c").f64(0).u8(0);
  placedtest::LinkedRecord external;
  external.type = "liFE";
  external.version = 4;
  external.id = "ext";
  fixture::Desc link(fixture::textKey("ExternalFileLink"));
  link.text(fixture::textKey("fullPath"), u"/f.png");
  external.externalPart.raw(link.block(16)).i32(2024).u32(0).f64(0).u64(3);
  writeSeed(folder, "placed-lnk2", "lnk2",
            fixture::Bytes().raw(placedtest::linkedRecord(data)).raw(placedtest::linkedRecord(external)).data);

  // The real blocks of the smaller corpus files.
  const std::string corpus = TESSARINE_CORPUS_DIR;
  const std::filesystem::path files = std::filesystem::path(corpus) / "files";
  for (const std::string name : {"psdtools__blend-modes__gray-blend-modes", "agpsd__read__smart-filter__src"}) {
    const std::vector<uint8_t> bytes = placedtest::readWholeFile((files / (name + ".psd")).string());
    int kept = 0;
    for (const placedtest::FoundBlock& b : placedtest::findBlocks(bytes)) {
      // One of each kind per document is enough.
      if ((b.key != "PlLd" && b.key != "SoLd") || b.length > 4096 || kept >= 2) continue;
      const fixture::ByteVector block(bytes.begin() + b.offset, bytes.begin() + b.offset + b.length);
      writeSeed(folder, "corpus-" + name + "-" + b.key, "Objc", block);
      ++kept;
    }
  }
}

}  // namespace
