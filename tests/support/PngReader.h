// Reads a PNG file back as 8-bit RGBA for comparisons.
#ifndef TESSARINE_TESTS_PNGREADER_H
#define TESSARINE_TESTS_PNGREADER_H

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct PngImage {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

PngImage readPng(const std::string& path);

}  // namespace fixture

#endif
