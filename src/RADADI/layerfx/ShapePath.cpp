/*
 * Builds the alpha plane that effects are drawn around when a layer is shaped by a vector path,
 * and tells how closely such effects can be drawn. shapeOfPath either copies the masked coverage
 * it is handed, for a fill without pixels, or rasterises the path and merges it with the layer's
 * alpha. Both routes check the plane's bytes against the allowance before making it, then add them
 * to `used`. An empty plane with StatusOk means that no path shape was made.
 */
#include "layerfx/ShapePath.h"

#include <algorithm>
#include <new>

#include "effects/LayerEffects.h"
#include "layerfx/EffectDrawing.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "render/VectorMaskRaster.h"
#include "vectors/VectorPaths.h"

namespace radadi {

namespace {

StatusCode fillPathShape(const LoadedDocument& doc, const LayerRecord& layer, const CoveragePlane& path,
                         uint64_t allowance, uint64_t& used, Plane& out) {
  if (path.outside > 0.0f) return StatusOk;
  const LayerEffects* fx = drawnEffectsOf(layer);
  const int32_t reach = fx != nullptr ? effectsReach(*fx) : 0;
  // The sums are made in 64 bits and capped, since a left of 2147483000 plus a width of 1000 would
  // overflow 32 bits.
  const PlaneRect pathRect{path.left, path.top,
                           static_cast<int32_t>(std::min<int64_t>(int64_t{path.left} + path.width, INT32_MAX)),
                           static_cast<int32_t>(std::min<int64_t>(int64_t{path.top} + path.height, INT32_MAX))};
  // Coverage farther from the canvas than the effects reach is cut off, which bounds the plane
  // however large the path is.
  const PlaneRect rect = intersectRect(pathRect, grownRect(canvasRect(doc), reach));
  if (rect.empty()) return StatusOk;
  uint64_t bytes = 0;
  // Testing `bytes` first keeps the unsigned subtraction from wrapping. With an allowance of 100
  // and 40 bytes, a `used` of 60 passes and 61 fails.
  if (!planeBytes(rect, bytes) || bytes > allowance || used > allowance - bytes) return StatusLimitExceeded;
  used += bytes;
  resetPlane(out, rect);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    float* o = out.rowAt(y);
    for (int32_t x = rect.left; x < rect.right; ++x) o[x - rect.left] = path.at(x, y);
  }
  return StatusOk;
}

}  // namespace

bool fillFollowsPath(const LayerRecord& layer) {
  return layer.type == LayerType::SolidColorFill && layerRect(layer).empty() && activeVectorMask(layer) != nullptr;
}

StatusCode shapeOfPath(const LoadedDocument& doc, const LayerRecord& layer, const CoveragePlane* masked,
                       uint64_t allowance, uint64_t& used, Plane& out) {
  out = Plane{};
  if (fillFollowsPath(layer))
    return masked != nullptr ? fillPathShape(doc, layer, *masked, allowance, used, out) : StatusOk;
  CoveragePlane coverage;
  // The rasteriser gets only what is left of the allowance, and 0 once that is spent.
  if (!shapePathCoverage(doc, layer, allowance > used ? allowance - used : 0, coverage)) return StatusOk;
  const PlaneRect path{coverage.left, coverage.top, coverage.left + coverage.width, coverage.top + coverage.height};
  const PlaneRect pixels = layerRect(layer);
  const PlaneRect rect{std::min(path.left, pixels.left), std::min(path.top, pixels.top),
                       std::max(path.right, pixels.right), std::max(path.bottom, pixels.bottom)};
  uint64_t bytes = 0;
  if (!planeBytes(rect, bytes)) return StatusLimitExceeded;
  bytes += coverage.bytes();  // held while the plane is made
  if (bytes > allowance || used > allowance - bytes) return StatusLimitExceeded;
  // Only the plane stays counted, as the coverage ends with this call. With 20 used, a plane of 50
  // and coverage of 30 need an allowance of 100, yet leave `used` at 70.
  used += bytes - coverage.bytes();
  resetPlane(out, rect);
  fillLayerAlpha(layer, out);
  for (int32_t y = path.top; y < path.bottom; ++y) {
    float* row = out.rowAt(y);
    for (int32_t x = path.left; x < path.right; ++x) {
      float& v = row[x - rect.left];
      // A pixel of alpha 0.2 under full coverage becomes 1, so a faded fill still has its path's
      // edge.
      v = std::max(v, coverage.at(x, y));
    }
  }
  return StatusOk;
}

bool effectsFollowPath(const LoadedDocument& doc, const LayerRecord& layer) {
  const uint64_t room =
      doc.limits.memoryBudget > doc.bytesAllocated ? doc.limits.memoryBudget - doc.bytesAllocated : 0;
  CoveragePlane coverage;
  // Running out of memory here counts as not following the path, instead of failing the caller.
  try {
    return shapePathCoverage(doc, layer, room, coverage);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const char* pathEffectsApproximation(const LoadedDocument& doc, const LayerRecord& layer) {
  if (!effectsFollowPath(doc, layer)) return "layer effects of a vector shape (drawn around its pixels, not its path)";
  // Around the corpus's shapes of one outline a stroke lands within a level
  // or two of the editor's; around its shape of a ring and a bar (three
  // subpaths) one pixel wide it does not, along the bar and the ring's
  // inner edge.
  const VectorMaskRecord* vm = activeVectorMask(layer);
  const LayerEffects* fx = drawnEffectsOf(layer);
  if (vm == nullptr || fx == nullptr || vm->paths.subpathCount <= 1) return nullptr;
  bool stroked = false;
  // One enabled stroke among the layer's entries is enough.
  forEachEntry(*fx, EffectStroke, [&](const LayerEffects& e) {
    stroked = stroked || (e.present[EffectStroke] != 0 && e.stroke.enabled != 0);
  });
  return stroked ? "stroke approximated (along a compound path)" : nullptr;
}

}  // namespace radadi
