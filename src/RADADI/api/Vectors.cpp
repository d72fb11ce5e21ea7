// Vector masks and strokes through the C interface: each layer's records as
// the interface's structs, made once per document on first request and kept
// until its close (the arrays handed out point into them).
#include <cstring>
#include <memory>
#include <vector>

#include "api/CDocument.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "tessarine/tessarine.h"
#include "vectors/VectorPaths.h"
#include "reader/CheckedMath.h"
#include "vectors/VectorStroke.h"

struct VectorMaskView {
  tessarine_vector_mask mask;
  std::vector<tessarine_vector_subpath> subpaths;
  std::vector<tessarine_vector_knot> knots;
};

struct VectorStrokeView {
  tessarine_vector_stroke stroke;
  std::vector<double> dashes;
};

// One view of each per layer index; empty until asked for.
struct VectorViews {
  std::vector<std::unique_ptr<VectorMaskView>> masks;
  std::vector<std::unique_ptr<VectorStrokeView>> strokes;
};

namespace {

// The mask of a layer: its "vmsk", else its "vsms" (the first of each).
const radadi::VectorMaskRecord* vectorMaskOf(const radadi::LayerRecord& layer, uint32_t* key) {
  using radadi::AttachmentKind;
  const radadi::VectorMaskRecord* found = nullptr;
  for (const radadi::Attachment& a : radadi::attachmentsOf(layer)) {
    if (a.kind != AttachmentKind::VectorMask && a.kind != AttachmentKind::VectorShapeMask) continue;
    const auto* mask = a.as<radadi::VectorMaskRecord>();
    if (mask == nullptr) continue;
    if (a.kind == AttachmentKind::VectorMask) {
      if (key != nullptr) *key = radadi::fourCC("vmsk");
      return mask;
    }
    if (found == nullptr) {
      found = mask;
      if (key != nullptr) *key = radadi::fourCC("vsms");
    }
  }
  return found;
}

// A shape: a vector mask and a fill, that of a fill layer or, as newer
// editors write it beside "vsms", a "vscg" block on a layer that stays a
// pixel layer (its stored pixels are the shape drawn).
bool isShapeLayer(const radadi::LayerRecord& layer) {
  using radadi::LayerType;
  bool fill = layer.type == LayerType::SolidColorFill || layer.type == LayerType::GradientFill ||
              layer.type == LayerType::PatternFill;
  for (const radadi::Attachment& a : radadi::attachmentsOf(layer))
    fill = fill || a.kind == radadi::AttachmentKind::VectorContent;
  return fill && vectorMaskOf(layer, nullptr) != nullptr;
}

void copyCode(char (&out)[5], uint32_t code) {
  std::memset(out, 0, sizeof out);
  for (int i = 0; i < 4 && code != 0; ++i) out[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
}

std::unique_ptr<VectorMaskView> maskViewOf(const radadi::LayerRecord& layer, const radadi::VectorMaskRecord& r,
                                           uint32_t key) {
  auto view = std::make_unique<VectorMaskView>();
  tessarine_vector_mask& m = view->mask;
  tessarine_vector_mask_init(&m);
  copyCode(m.block, key);
  m.version = static_cast<int32_t>(r.version);
  m.flags = r.flags;
  m.inverted = r.inverted != 0;
  m.not_linked = r.notLinked != 0;
  m.disabled = r.disabled != 0;
  m.shape = isShapeLayer(layer);
  const radadi::VectorPaths& p = r.paths;
  m.initial_fill_rule = p.hasInitialFillRule != 0 ? int32_t{p.initialFillRule} : -1;
  m.path_fill_rule = p.hasPathFillRule != 0;
  m.has_clipboard = p.hasClipboard != 0;
  m.clipboard[0] = p.clipboardTop;
  m.clipboard[1] = p.clipboardLeft;
  m.clipboard[2] = p.clipboardBottom;
  m.clipboard[3] = p.clipboardRight;
  m.canvas_width = p.canvasWidth;
  m.canvas_height = p.canvasHeight;
  m.cut = p.cut != 0;
  for (int32_t i = 0; p.knots != nullptr && i < p.knotCount; ++i) {
    const radadi::VectorKnot& k = p.knots[i];
    tessarine_vector_knot knot{};
    knot.size = sizeof knot;
    knot.linked = k.linked != 0;
    knot.x = k.x;
    knot.y = k.y;
    knot.in_x = k.inX;
    knot.in_y = k.inY;
    knot.out_x = k.outX;
    knot.out_y = k.outY;
    for (int j = 0; j < 6; ++j) knot.stored[j] = k.stored[j];
    view->knots.push_back(knot);
  }
  for (int32_t i = 0; p.subpaths != nullptr && i < p.subpathCount; ++i) {
    const radadi::VectorSubpath& s = p.subpaths[i];
    tessarine_vector_subpath sub{};
    sub.size = sizeof sub;
    sub.closed = s.closed != 0;
    sub.operation = s.operation;
    sub.shape_operation = s.combinedOperation;
    sub.fill_rule = s.fillRule;
    sub.origin_index = s.originIndex;
    sub.declared_knots = s.declaredKnots;
    // The reader keeps each subpath's knots inside the array; a range that
    // is not is handed out empty rather than past the end.
    const bool inside = s.firstKnot >= 0 && s.knotCount >= 0 &&
                        int64_t{s.firstKnot} + s.knotCount <= static_cast<int64_t>(view->knots.size());
    sub.first_knot = inside ? s.firstKnot : 0;
    sub.knot_count = inside ? s.knotCount : 0;
    view->subpaths.push_back(sub);
  }
  // The vectors no longer grow: their storage stays where it is.
  m.subpath_count = static_cast<int32_t>(view->subpaths.size());
  m.subpaths = view->subpaths.empty() ? nullptr : view->subpaths.data();
  m.knot_count = static_cast<int32_t>(view->knots.size());
  m.knots = view->knots.empty() ? nullptr : view->knots.data();
  return view;
}

std::unique_ptr<VectorStrokeView> strokeViewOf(const radadi::VectorStrokeRecord& r) {
  auto view = std::make_unique<VectorStrokeView>();
  tessarine_vector_stroke& s = view->stroke;
  tessarine_vector_stroke_init(&s);
  s.enabled = r.enabled != 0;
  s.fill_enabled = r.fillEnabled != 0;
  s.width = r.width;
  copyCode(s.width_unit, r.widthUnit);
  s.dash_offset = r.dashOffset;
  s.miter_limit = r.miterLimit;
  s.line_cap = r.lineCap;
  s.line_join = r.lineJoin;
  s.alignment = r.alignment;
  s.scale_lock = r.scaleLock != 0;
  s.stroke_adjust = r.strokeAdjust != 0;
  copyCode(s.blend_mode, radadi::blendModeKey(r.blendMode));
  s.opacity = r.opacity;
  s.resolution = r.resolution;
  s.content_kind = r.content.kind;
  if (r.content.kind == radadi::VectorFillSolid) s.color = r.content.solid.color;
  if (r.dashes != nullptr && r.dashCount > 0) view->dashes.assign(r.dashes, r.dashes + r.dashCount);
  s.dash_count = static_cast<int32_t>(view->dashes.size());
  s.dashes = view->dashes.empty() ? nullptr : view->dashes.data();
  return view;
}

// The document's views, made on first request. They belong to the document,
// which the caller holds as const: a cache of what it already holds, as its
// JSON texts are.
VectorViews& viewsOf(const tessarine_document* d) {
  auto& doc = const_cast<tessarine_document&>(*d);
  if (doc.vectorViews == nullptr) {
    auto views = std::make_shared<VectorViews>();
    views->masks.resize(doc.layers.size());
    views->strokes.resize(doc.layers.size());
    doc.vectorViews = std::move(views);
  }
  return *doc.vectorViews;
}

bool validLayer(const tessarine_document* d, int index) {
  return d != nullptr && d->doc != nullptr && index >= 0 && static_cast<size_t>(index) < d->layers.size();
}

}  // namespace

extern "C" {

int tessarine_layer_vector_mask(const tessarine_document* d, int index, tessarine_vector_mask* out) {
  return radadi::guardedEntry([&] {
    if (!validLayer(d, index) || !radadi::holdsSize(out)) return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    const radadi::LayerRecord& layer = d->doc->layers[d->layers[static_cast<size_t>(index)].record];
    uint32_t key = 0;
    const radadi::VectorMaskRecord* mask = vectorMaskOf(layer, &key);
    if (mask == nullptr) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    std::unique_ptr<VectorMaskView>& view = viewsOf(d).masks[static_cast<size_t>(index)];
    if (view == nullptr) view = maskViewOf(layer, *mask, key);
    radadi::writeSized(out, view->mask);
    return static_cast<int>(TESSARINE_OK);
  });
}

int tessarine_layer_vector_stroke(const tessarine_document* d, int index, tessarine_vector_stroke* out) {
  return radadi::guardedEntry([&] {
    if (!validLayer(d, index) || !radadi::holdsSize(out)) return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    const radadi::LayerRecord& layer = d->doc->layers[d->layers[static_cast<size_t>(index)].record];
    const radadi::VectorStrokeRecord* stroke = nullptr;
    for (const radadi::Attachment& a : radadi::attachmentsOf(layer))
      if (stroke == nullptr && a.kind == radadi::AttachmentKind::VectorStroke) stroke = a.as<radadi::VectorStrokeRecord>();
    if (stroke == nullptr) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    std::unique_ptr<VectorStrokeView>& view = viewsOf(d).strokes[static_cast<size_t>(index)];
    if (view == nullptr) view = strokeViewOf(*stroke);
    radadi::writeSized(out, view->stroke);
    return static_cast<int>(TESSARINE_OK);
  });
}

}  // extern "C"
