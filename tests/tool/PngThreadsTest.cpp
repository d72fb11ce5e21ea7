// Every PNG the tool writes of the real files decodes to the same pixels on
// several threads (large pictures deflated in pieces) as on one (libpng's
// one stream): export of every corpus file, render of the render corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PngReader.h"
#include "support/PsdBuilder.h"

#ifndef _WIN32
namespace {

namespace fs = std::filesystem;

// The single quotes keep the shell from splitting a path at spaces or expanding characters such as
// `$` and `*`.
std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += "'";
  return q;
}

// True only for exit status 0, so a refusal and a crash look the same to the caller. The tool's
// output is thrown away.
bool run(const std::string& arguments) {
  std::string line = quoted(TESSARINE_CLI_PATH);
  line += ' ';
  line += arguments;
  line += " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

TEST(PngThreads, ToolPngsOfTheCorpusDecodeAlikeOnAnyThreads) {
  const fs::path corpus = TESSARINE_CORPUS_DIR;
  if (!fs::is_directory(corpus / "files")) GTEST_SKIP() << "the corpus is not beside the project";
  std::vector<fs::path> documents;
  for (const char* folder : {"files", "render"})
    for (const auto& entry : fs::directory_iterator(corpus / folder))
      if (entry.is_regular_file() && entry.path().extension() == ".psd") documents.push_back(entry.path());
  const fs::path root = fs::path(fixture::tempDir()) / "png-threads";
  int compared = 0, large = 0;
  // A failed ASSERT_TRUE leaves only this lambda, so the loops go on to the next picture, and one
  // that did not decode is not counted.
  auto compare = [&](const fs::path& one, const fs::path& many, const std::string& what) {
    const fixture::PngImage a = fixture::readPng(one.string());
    const fixture::PngImage b = fixture::readPng(many.string());
    ASSERT_TRUE(a.ok && b.ok) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_TRUE(a.rgba == b.rgba) << what;
    ++compared;
    // The 64-bit factor comes first so that the whole product is computed in 64 bits. The bound is
    // 1048576 bytes of RGBA: 512 x 512 pixels just reach it, 512 x 511 do not.
    if (int64_t{a.width} * a.height * 4 >= (int64_t{1} << 20)) ++large;
  };
  for (const fs::path& document : documents) {
    const std::string name = document.filename().string();
    const fs::path one = root / "one", many = root / "many";
    // Cleared for each document, or the walk below would also find PNGs left by the one before.
    fs::remove_all(root);
    if (!run("export -j 1 " + quoted(document) + " -o " + quoted(one))) continue;  // a file the tool refuses
    // The one-thread run has just accepted this document, so a failure here is a difference
    // between thread counts and ends the test.
    ASSERT_TRUE(run("export -j 4 " + quoted(document) + " -o " + quoted(many))) << name;
    // The relative path pairs the two trees: `one/a.png` is compared with `many/a.png`.
    for (const auto& entry : fs::recursive_directory_iterator(one))
      if (entry.path().extension() == ".png") compare(entry.path(), many / fs::relative(entry.path(), one), name);
    if (document.parent_path().filename() == "render" &&
        run("render -j 1 " + quoted(document) + " -o " + quoted(root / "one.png"))) {
      ASSERT_TRUE(run("render -j 4 " + quoted(document) + " -o " + quoted(root / "many.png"))) << name;
      compare(root / "one.png", root / "many.png", name + " render");
    }
  }
  fs::remove_all(root);
  // Refused documents are passed over above, so these floors keep the test from succeeding with
  // little or nothing compared.
  EXPECT_GT(compared, 100);
  EXPECT_GT(large, 10);  // pictures large enough for pieces
}

}  // namespace
#endif
