// tessarine info names a layer's vector mask, disabled or not, and a shape
// (a vector mask with a fill) among its facts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"

// The tool is run through a POSIX shell; the Windows build has none.
#ifndef _WIN32

namespace {

using fixture::Bytes;

Bytes vectorMask(uint32_t flags) {
  Bytes b;
  b.u32(3).u32(flags).u16(0).u16(1).i16(1).u16(1).zeros(18);  // one closed subpath of one knot
  b.u16(1).i32(0).i32(0).i32(1 << 23).i32(1 << 23).i32(0).i32(0);
  return b;
}

fixture::Layer layer(const std::string& name, std::vector<fixture::TaggedBlock> blocks) {
  fixture::Layer l;
  l.name = name;
  l.blocks = std::move(blocks);
  return l;
}

std::string infoOf(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("'" + std::string(TESSARINE_CLI_PATH) + "' info '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
  pclose(pipe);
  return out;
}

}  // namespace

TEST(ToolVectorFacts, InfoNamesVectorMasksAndShapes) {
  fixture::Desc fill("null");
  fill.object("Clr ", fixture::rgbColor(0, 0, 255));
  fixture::Psd psd;
  psd.width = psd.height = 8;
  psd.layers = {layer("Masked", {{.key = "vmsk", .data = vectorMask(0)}}),
                layer("Switched off", {{.key = "vmsk", .data = vectorMask(4)}}),
                layer("Shape", {{.key = "SoCo", .data = fill.block()}, {.key = "vmsk", .data = vectorMask(0)}}),
                layer("Plain", {})};
  const std::string out = infoOf(fixture::writeTempFile(fixture::buildPsd(psd), "tool-vectors.psd"));
  EXPECT_NE(out.find("Pixel \"Masked\"  0,0 1x1, vector mask\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Pixel \"Switched off\"  0,0 1x1, vector mask (disabled)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SolidColorFill \"Shape\"  0,0 1x1, shape, vector mask\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Pixel \"Plain\"  0,0 1x1\n"), std::string::npos) << out;
}

#endif
