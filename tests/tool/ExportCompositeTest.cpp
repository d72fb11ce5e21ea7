// Which composite `tessarine export` writes: the stored one straight where
// the file matted it on white, the render where the file stores a
// placeholder (with a warning; --stored keeps the file's own), and the
// older form's composite as stored, as it always was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/PngReader.h"
#include "support/PsdBuilder.h"

#ifndef _WIN32
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;

struct ToolRun {
  int exit = -1;
  std::string err;
};

ToolRun tool(const std::string& arguments, const fs::path& dir) {
  const fs::path err = dir / "stderr.txt";
  const std::string command =
      "'" + std::string(TESSARINE_CLI_PATH) + "' " + arguments + " >/dev/null 2>'" + err.string() + "'";
  ToolRun r;
  const int status = std::system(command.c_str());
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two pixels: a layer of (200, 100, 0) at alpha 128 and a clear one, over a
// composite the editor matted on white: (227, 177, 127, 128), (255, 255, 255, 0).
// Without real merged data the composite is the editor's white stand-in.
Psd matted(bool realMergedData) {
  Psd psd;
  psd.width = 2;
  psd.channels = 4;
  psd.mergedPlanes = {{227, 255}, {177, 255}, {127, 255}, {128, 0}};
  Layer l;
  l.name = "half";
  l.right = 2;
  l.channels = {{.id = -1, .plane = {128, 0}}, {.id = 0, .plane = {200, 0}}, {.id = 1, .plane = {100, 0}},
                {.id = 2, .plane = {0, 0}}};
  psd.layers = {l};
  if (!realMergedData) {
    psd.resources = {{1057, "", Bytes().u32(1).u8(0).unicode(u"W").unicode(u"R").u32(1)}};
    psd.mergedPlanes = {{255, 255}, {255, 255}, {255, 255}, {255, 255}};
  }
  return psd;
}

std::vector<uint8_t> png(const fs::path& path) {
  const fixture::PngImage image = fixture::readPng(path.string());
  EXPECT_TRUE(image.ok) << path;
  return image.rgba;
}

TEST(ExportComposite, StraightWhereMattedStoredInTheOlderForm) {
  const fs::path dir = fs::path(fixture::tempDir()) / "tool-export-matte";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = fixture::writeTempFile(fixture::buildPsd(matted(true)), "export-matte.psd");
  ASSERT_EQ(tool("export '" + file + "' -o '" + (dir / "new").string() + "'", dir).exit, 0);
  EXPECT_EQ(png(dir / "new/composite.png"), (std::vector<uint8_t>{199, 100, 0, 128, 0, 0, 0, 0}));
  ASSERT_EQ(tool("export '" + file + "' '" + (dir / "old").string() + "'", dir).exit, 0);
  EXPECT_EQ(png(dir / "old/composite.png"), (std::vector<uint8_t>{227, 177, 127, 128, 255, 255, 255, 0}));
  // 16-bit PNGs come from the same straight pixels.
  ASSERT_EQ(tool("export --depth 16 --composite-only '" + file + "' -o '" + (dir / "wide").string() + "'", dir).exit,
            0);
  EXPECT_TRUE(fs::exists(dir / "wide/composite.png"));
  std::remove(file.c_str());
}

TEST(ExportComposite, APlaceholderGivesWayToTheRenderUnlessStoredIsAsked) {
  const fs::path dir = fs::path(fixture::tempDir()) / "tool-export-placeholder";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = fixture::writeTempFile(fixture::buildPsd(matted(false)), "export-placeholder.psd");
  const ToolRun drawn = tool("export '" + file + "' -o '" + (dir / "drawn").string() + "'", dir);
  ASSERT_EQ(drawn.exit, 0);
  EXPECT_NE(drawn.err.find("warning: the stored composite is a placeholder"), std::string::npos) << drawn.err;
  EXPECT_NE(drawn.err.find("drawn from the layers instead (--stored writes the file's own)"), std::string::npos)
      << drawn.err;
  // The layer alone, as the render draws it: straight, its colour whole.
  EXPECT_EQ(png(dir / "drawn/composite.png"), (std::vector<uint8_t>{200, 100, 0, 128, 0, 0, 0, 0}));
  EXPECT_NE(readText(dir / "drawn/manifest.json").find("\"compositeRendered\":true"), std::string::npos);

  const ToolRun stored = tool("export --stored '" + file + "' -o '" + (dir / "stored").string() + "'", dir);
  ASSERT_EQ(stored.exit, 0);
  EXPECT_NE(stored.err.find("the file's own all the same (--stored)"), std::string::npos) << stored.err;
  EXPECT_EQ(png(dir / "stored/composite.png"), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255}));
  EXPECT_NE(readText(dir / "stored/manifest.json").find("\"compositeRendered\":false"), std::string::npos);

  // The older form writes what it always wrote, and says nothing of it.
  const ToolRun old = tool("export '" + file + "' '" + (dir / "old").string() + "'", dir);
  ASSERT_EQ(old.exit, 0);
  EXPECT_EQ(old.err.find("placeholder"), std::string::npos) << old.err;
  EXPECT_EQ(png(dir / "old/composite.png"), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255}));

  EXPECT_EQ(tool("export --stored --rendered '" + file + "' -o '" + (dir / "both").string() + "'", dir).exit, 2);
  std::remove(file.c_str());
}

}  // namespace

#endif
