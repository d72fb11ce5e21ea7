// tessarine render: the document drawn from its layers, as a PNG file.
#ifndef TESSARINE_TOOL_RENDER_H
#define TESSARINE_TOOL_RENDER_H

#include <string>
#include <vector>

#include "Facts.h"
#include "tessarine/tessarine.h"

namespace tool {

struct RenderRequest {
  std::string file;
  std::string out;           // the PNG file
  std::vector<int> hide;     // --hide
  std::string comp;          // --comp: a layer comp's visibility, by name
  std::vector<int> show;     // --show
  int layer = -1;            // --layer: one layer or group alone
  bool flatten = false;      // --flatten: onto white
  int threads = 1;           // -j: decoding the layers, then drawing bands of rows
  uint64_t memoryBudget = 0; // --memory-budget: the bytes the document may hold (0: the library's)
  bool metadata = true;      // pHYs and iCCP from the document (--no-metadata: none)
  int color = TESSARINE_COLOR_AUTO;  // --srgb: SRGB, --no-srgb: STORED
  bool strict = false;       // --strict: a damaged document fails
  int pngLevel = -1;
  int depth = 8;
};

// Exit status: 0 written, 1 the document or the PNG failed.
int runRender(const RenderRequest& r);

// What a render met and did not draw, a line per layer, for warnings.
std::vector<std::string> renderGaps(const Document& d, const tessarine_render_report& report);

}  // namespace tool

#endif
