// With TESSARINE_WRITE_SEEDS=<folder> set, writes documents carrying the
// blocks of this suite that no small corpus file holds, as fuzzing seeds
// (scripts/fuzz/make-seeds.sh does this).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TypeToolBodies.h"

namespace {

TEST(Seeds, WriteBlockSeedsWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const std::filesystem::path folder = std::filesystem::path(target) / "load";
  std::filesystem::create_directories(folder);

  fixture::Layer layer;
  layer.channels = {{0}, {1}, {2}, {-1}};
  for (fixture::Channel& channel : layer.channels) channel.plane = {0x80};
  layer.name = "type";
  layer.blocks = {{"tySh", fixture::typeToolBody()}};
  fixture::Psd psd;
  psd.layers = {layer};
  fixture::writeFile((folder / "fixture-block-tySh.psd").string(), fixture::buildPsd(psd));
}

}  // namespace
