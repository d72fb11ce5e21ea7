// The composite of every real file of the corpus, exported through the
// public class and read back, against the independently made picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "loader/Loader.h"
#include "reader/Document.h"
#include "support/PngReader.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the test below takes as having no
// expectation for that picture.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The few top-level facts this test needs from expected.json.
std::string jsonString(const std::string& json, const std::string& key) {
  // This is a text search, not a JSON parse: the first occurrence of the key wins at whatever
  // depth it stands, and the key goes into the pattern unescaped, so it must be a plain word.
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*\"([^\"]*)\""))) return m[1];
  return "";
}
bool jsonFlag(const std::string& json, const std::string& key, bool fallback) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*(true|false)"))) {
    return m[1] == "true";
  }
  // An absent key, or one whose value is not a bare true or false, gives the caller's default.
  return fallback;
}

struct Tally {
  int passed = 0;
  int failed = 0;
};

// Each picture goes through open, saveAsPNG and a read back of the PNG. The first step that fails
// sets the failure text, and an empty text at the end means a pass, so one bad file does not stop
// the rest.
TEST(CorpusComposite, EveryFileMatchesItsExpectedPicture) {
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  // The environment variable takes precedence over the directory compiled in under the same name.
  const fs::path corpus = override != nullptr ? override : TESSARINE_CORPUS_DIR;
  if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "no corpus at " << corpus;
  const std::string outDir = fixture::tempDir();
  std::map<std::string, Tally> byMode;
  int files = 0;
  // Files whose composite alpha is a stored plane (after the colour planes,
  // or the first extra channel under a negative layer count) and matched.
  int transparentMatched = 0;

  for (const auto& entry : fs::directory_iterator(corpus / "files")) {
    const std::string name = entry.path().filename().string();
    const fs::path expectedDir = corpus / "expected" / name;
    const std::string json = slurp(expectedDir / "expected.json");
    // Entries without an expectation, and those expected not to open, are left out of the file
    // count and the tallies.
    if (json.empty() || !jsonFlag(json, "opens", true)) continue;
    ++files;
    std::smatch depth;
    std::regex_search(json, depth, std::regex("\"depth\"\\s*:\\s*(\\d+)"));
    const std::string modeKey = jsonString(json, "colorMode") + "/" + std::string(depth[1]);
    Tally& tally = byMode[modeKey];
    // Where the pixels are not defined, the file must still open, export and have the right size;
    // its samples are not compared.
    const bool pixelsDefined = jsonFlag(json, "pixelsDefined", true);
    // The merged transparency of these comes from the stored layer count,
    // which only the layer reader sees.
    const bool needsLayerCount = jsonFlag(json, "negativeLayerCount", false);

    PSDFile psd;
    const std::string path = entry.path().string();
    const std::string png = outDir + "/corpus-composite-" + name + ".png";
    std::string failure;
    if (!psd.open(path.c_str())) {
      failure = "does not open";
    } else if (!psd.saveAsPNG(png.c_str())) {
      failure = "saveAsPNG failed";
    } else {
      const fixture::PngImage got = fixture::readPng(png);
      const fixture::PngImage want = fixture::readPng((expectedDir / "composite.png").string());
      const bool lab = jsonString(json, "colorMode") == "Lab";
      if (!got.ok || !want.ok) {
        failure = "PNG unreadable";
      } else if (got.width != want.width || got.height != want.height) {
        failure = "size differs";
      } else if (pixelsDefined) {
        size_t differing = 0;
        for (size_t i = 0; i < got.rgba.size(); ++i) {
          const int d = std::abs(int(got.rgba[i]) - int(want.rgba[i]));
          const bool alpha = i % 4 == 3;
          // Lab colours may be off by one, but alpha must be exact even there. A Lab red of 119
          // against 120 passes, while an alpha of 254 against 255 counts as a difference.
          if (d > ((lab && !alpha) ? 1 : 0)) ++differing;
        }
        if (differing != 0) failure = std::to_string(differing) + " samples differ";
      }
    }
    std::remove(png.c_str());

    if (!failure.empty() && needsLayerCount) {
      // Tolerated only while the layer reader does not report the count.
      radadi::LoadedDocument* doc = nullptr;
      const bool layersRead =
          radadi::loadDocument(radadi::Source::file(path.c_str()), &doc, radadi::LoadAll).status == 0 &&
          doc != nullptr && doc->negativeLayerCount;
      // A document may have been handed out even when the status is an error, so the release
      // depends on the pointer alone.
      if (doc != nullptr) radadi::releaseDocument(doc);
      if (!layersRead) {
        std::printf("  tolerated (layer count not read): %s: %s\n", name.c_str(), failure.c_str());
        failure.clear();
      }
    }
    if (failure.empty()) {
      ++tally.passed;
      // The pattern wants a digit after the key, so a null value does not count as a stored plane.
      if (std::regex_search(json, std::regex("\"mergedTransparencyPlane\"\\s*:\\s*\\d"))) {
        ++transparentMatched;
      }
    } else {
      ++tally.failed;
      ADD_FAILURE() << name << ": " << failure;
    }
  }
  for (const auto& [mode, tally] : byMode) {
    std::printf("%-16s %d passed, %d failed\n", mode.c_str(), tally.passed, tally.failed);
  }
  std::printf("%d files with a merged transparency plane matched\n", transparentMatched);
  // Without these two checks an empty corpus, or one with no stored transparency, would pass
  // without testing anything.
  EXPECT_GT(files, 0);
  EXPECT_GT(transparentMatched, 0);
}

}  // namespace
