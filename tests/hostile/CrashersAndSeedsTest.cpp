// Regression inputs and seed output.
//
// Every file under tests/data/crashers/ once made a reader crash, hang or
// misbehave; the README there names the fault and the outcome fixed for it.
// Each is replayed through the full load and every output.
//
// With TESSARINE_WRITE_SEEDS=<folder> set, the fixtures of this suite are
// written there as fuzzing seeds (scripts/fuzz/make-seeds.sh does this).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "HostileFixtures.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

namespace {

namespace fs = std::filesystem;

TEST(Crashers, EveryRegressionFileLoadsSafely) {
  const fs::path dir = fs::path(TESSARINE_SOURCE_DIR) / "tests" / "data" / "crashers";
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const fixture::ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    { fixture::Loaded loaded = fixture::load(bytes); }
    PSDFile file;
    if (file.open(entry.path().string().c_str())) {
      for (int k = 0; k < file.layerCount(); ++k)
        if (HBITMAP b = file.layerBitmap(k)) DeleteObject(b);
      if (HBITMAP m = file.merged()) DeleteObject(m);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << entry.path();
    ++replayed;
  }
  std::printf("replayed %d crasher files\n", replayed);
}

TEST(Seeds, WriteWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const fs::path root(target);
  fs::create_directories(root / "load");
  fs::create_directories(root / "descriptor");
  for (int id = 0; id < hostile::FixtureCount; ++id) {
    const auto fixtureId = static_cast<hostile::FixtureId>(id);
    // The deeply nested descriptor is megabytes of repetition: the fuzzer
    // grows depth from the small descriptor seeds instead.
    if (fixtureId == hostile::DeepDescriptor) continue;
    fixture::writeFile((root / "load" / (std::string("fixture-") + hostile::fixtureName(fixtureId) + ".psd")).string(),
              hostile::buildFixture(fixtureId));
  }
  int n = 0;
  for (const auto& seed : hostile::descriptorSeeds())
    fixture::writeFile((root / "descriptor" / ("fixture-" + std::to_string(n++) + ".bin")).string(), seed);
}

}  // namespace
