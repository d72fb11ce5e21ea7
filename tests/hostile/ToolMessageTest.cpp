// What the command-line tool tells a user about a file it refuses: the
// limit in words when one was exceeded, otherwise the failure, with the
// status, and a non-zero exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/PsdBuilder.h"

#ifndef _WIN32
#include <sys/wait.h>

// The tool is run through a POSIX shell; the Windows build has none.
namespace {

struct RefusalCase {
  const char* name;
  fixture::Psd psd;
  std::size_t keepBytes;  // 0: the whole file
  const char* expectedWords;
};

fixture::Psd header(uint16_t channels, int32_t width, int32_t height) {
  fixture::Psd psd;
  psd.channels = channels;
  psd.width = width;
  psd.height = height;
  // Raw compression and no pixels: the limits are checked before any are read.
  psd.rawImageData = fixture::Bytes().u16(0);
  return psd;
}

std::string runTool(const std::string& file, int& exitCode) {
  const std::string command = std::string("'") + TESSARINE_CLI_PATH + "' info '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[512];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  const int status = pclose(pipe);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST(ToolMessage, NamesTheLimitOrTheFailure) {
  const RefusalCase cases[] = {
      {"width", header(3, 30001, 1), 0, "a width or height is above 30000 pixels"},
      {"height", header(3, 1, 30001), 0, "a width or height is above 30000 pixels"},
      {"channels", header(57, 1, 1), 0, "the channel count is outside 1 to 56"},
      {"truncated", header(3, 1, 1), 20,
       "the file is 20 bytes, shorter than the 26-byte header a PSD document starts with (status -5)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::ByteVector bytes = fixture::buildPsd(c.psd);
    if (c.keepBytes != 0) bytes.resize(c.keepBytes);
    const std::string file = fixture::writeTempFile(bytes, std::string("tool-message-") + c.name + ".psd");
    int exitCode = 0;
    const std::string output = runTool(file, exitCode);
    EXPECT_NE(exitCode, 0) << output;
    EXPECT_NE(output.find(c.expectedWords), std::string::npos) << output;
  }
}

// A document too large for the budget still opens with what fits, and says
// why its pictures are missing.
TEST(ToolMessage, WarnsWhenTheBudgetLeavesNoRoomForPixels) {
  const std::string file = fixture::writeTempFile(fixture::buildPsd(header(3, 30000, 30000)), "tool-message-budget.psd");
  int exitCode = -1;
  const std::string output = runTool(file, exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("warning: opened without its pixels: exceeds a limit: the document would need more than "
                        "the 4 GiB memory budget"),
            std::string::npos)
      << output;
}

TEST(ToolMessage, WarnsWhenOnlyTheCompositeIsRead) {
  fixture::Psd psd;
  fixture::Layer layer;
  layer.signature = "8BIX";
  layer.channels = {{0}, {1}, {2}};
  for (fixture::Channel& channel : layer.channels) channel.plane = {7};
  psd.layers = {layer};
  const std::string file = fixture::writeTempFile(fixture::buildPsd(psd), "tool-message-fallback.psd");
  int exitCode = -1;
  const std::string output = runTool(file, exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("warning: only the composite was read; the layers were not: "
                        "a layer record, or a legacy layer effect (lrFX), lacks its 8BIM signature, or a layer record "
                        "declares more channels than its data holds (status -500)"),
            std::string::npos)
      << output;
}

}  // namespace

#endif
