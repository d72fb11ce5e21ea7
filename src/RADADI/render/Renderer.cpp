#include "render/Renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adjustments/FillLayers.h"
#include "adjustments/Patterns.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "adjustments/Artboards.h"
#include "layerfx/EffectDrawing.h"
#include "layerfx/EffectThreads.h"
#include "layerfx/ShapePath.h"
#include "render/AdjustmentPipeline.h"
#include "render/BlendModes.h"
#include "render/ChannelRestrictions.h"
#include "render/CompositeKernels.h"
#include "render/DocumentSpace.h"
#include "render/Gradients.h"
#include "render/LayerTree.h"
#include "render/PatternLookup.h"
#include "render/VectorMaskRaster.h"

namespace radadi {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv65535 = 1.0f / 65535.0f;

// One end of a "blend if" range in 8-bit levels: fully out below blackLow
// (above whiteHigh), fully in from blackHigh to whiteLow, feathered between.
struct Range {
  float blackLow = 0, blackHigh = 0, whiteLow = 255, whiteHigh = 255;

  float weight(float v) const {
    if (v < blackLow || v > whiteHigh) return 0.0f;
    float w = 1.0f;
    if (v < blackHigh) w = (v - blackLow) / (blackHigh - blackLow);
    if (v > whiteLow) w = std::min(w, (whiteHigh - v) / (whiteHigh - whiteLow));
    return w;
  }
};

// A stored pair of levels: the first byte and the second, as one number.
Range rangeOf(uint16_t black, uint16_t white) {
  Range r;
  const float b0 = static_cast<float>(black >> 8), b1 = static_cast<float>(black & 0xFF);
  const float w0 = static_cast<float>(white >> 8), w1 = static_cast<float>(white & 0xFF);
  r.blackLow = std::min(b0, b1);
  r.blackHigh = std::max(b0, b1);
  r.whiteLow = std::min(w0, w1);
  r.whiteHigh = std::max(w0, w1);
  return r;
}

bool isFullRange(uint16_t black, uint16_t white) { return black == 0 && white == 0xFFFF; }

// A record as the renderer draws it.
struct Paint {
  bool group = false;
  bool passThrough = false;
  bool visible = true;
  bool clipping = false;
  bool clipsAsGroup = true;  // "blend clipped layers as group"
  bool drawn = true;  // an adjustment the renderer cannot draw is not
  std::shared_ptr<const PixelAdjustment> adjustment;
  Blend blend = Blend::Normal;
  float opacity = 1.0f;  // opacity times fill opacity
  float fill = 1.0f;     // fill opacity alone
  float clipOpacity = 1.0f;  // what its clipped layers see of it: opacity alone
  // Its picture: BgraBuffer pixels, or 16-bit R, G, B, A.
  const uint8_t* pixels = nullptr;
  const uint16_t* wide = nullptr;
  // Drawn in the document's space: its samples as stored.
  const uint16_t* mode = nullptr;
  uint8_t knockout = 0;  // 1 shallow, 2 deep
  int32_t left = 0, top = 0, width = 0, height = 0;
  // A fill layer without pixels covers the canvas with its colour, its
  // gradient, or its pattern tiled from the canvas origin.
  bool fillsCanvas = false;
  float fillColor[4] = {0, 0, 0, 0};
  std::shared_ptr<const GradientPaint> gradient;
  const Pattern* pattern = nullptr;
  // An artboard's background, beneath its members inside its rectangle.
  bool artboard = false;
  bool artboardOpaque = false;  // a background colour; transparent: none
  float artboardColor[3] = {0, 0, 0};
  int32_t artboardLeft = 0, artboardTop = 0, artboardRight = 0, artboardBottom = 0;
  // Its layer mask.
  bool masked = false;
  const uint8_t* mask = nullptr;
  int32_t maskLeft = 0, maskTop = 0, maskWidth = 0, maskHeight = 0;
  float maskDefault = 1.0f;
  bool maskInvert = false;
  float maskDensity = 1.0f;
  // The pixel mask feathered (in place of `mask`), and the vector mask.
  std::shared_ptr<const CoveragePlane> maskPlane, vectorMask;
  // A shape's stroke drawn from its path (vectorMask is then its fill and
  // stroke together): its coverage, opacity and colour.
  std::shared_ptr<const CoveragePlane> stroke;
  float strokeOpacity = 1.0f;
  float strokeColor[4] = {0, 0, 0, 0};
  uint64_t maskBytes = 0;
  bool maskOverBudget = false;
  // "Blend if": the composite gray and up to three colour channels.
  bool blendIf = false;
  int32_t rangeChannels = 0;
  Range source[4], backdrop[4];  // [0] gray, [1..] channels
  // Its layer effects, prepared with their planes; null without any.
  std::shared_ptr<const LayerEffectsPaint> effects;
  // The row channels it may not change (bit k: float k of a pixel).
  uint32_t restricted = 0;

  // Effects that follow a fill's path style the fill inside its masks (the
  // editor's masks shape a layer and its effects go around that shape): the
  // styled layer is not masked again (shape false).
  bool styledPath() const { return effects != nullptr && effects->fromPath; }

  float maskAt(int32_t x, int32_t y, bool shape = true) const {
    if (artboard && (x < artboardLeft || x >= artboardRight || y < artboardTop || y >= artboardBottom)) return 0.0f;
    if (!shape) return 1.0f;
    float m = maskDefault;
    const int64_t mx = int64_t{x} - maskLeft, my = int64_t{y} - maskTop;
    if (maskPlane != nullptr) m = maskPlane->at(x, y);
    else if (mask != nullptr && mx >= 0 && my >= 0 && mx < maskWidth && my < maskHeight)
      m = mask[my * maskWidth + mx] * kInv255;
    if (maskInvert) m = 1.0f - m;
    if (maskDensity < 1.0f) m = 1.0f - maskDensity * (1.0f - m);
    return vectorMask != nullptr ? m * vectorMask->at(x, y) : m;
  }
};

// Where a shape's stroke covers s of its fill and stroke's v, s / v of the
// colour is the stroke's.
// rgba: stride floats a pixel, the colour channels then alpha.
void tintWithStroke(const Paint& p, int32_t y, int32_t x0, int32_t x1, float* rgba, int32_t stride) {
  for (int32_t x = x0; x < x1; ++x) {
    const float v = p.vectorMask->at(x, y);
    if (v <= 0.0f) continue;
    const float t = std::min(1.0f, p.stroke->at(x, y) * p.strokeOpacity / v);
    float* c = rgba + static_cast<size_t>(stride) * static_cast<size_t>(x);
    for (int k = 0; k + 1 < stride; ++k) c[k] += t * (p.strokeColor[k] - c[k]);
  }
}

// An RGB colour of [0, 1] floats in the document's space, taken back
// through the conversion (a shape's colours reach the renderer as RGB).
void toDocumentSpace(const LoadedDocument& doc, float color[4]) {
  auto byte = [](float v) { return static_cast<RgbColor>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const RgbColor rgb = 0xFF000000u | (byte(color[0]) << 16) | (byte(color[1]) << 8) | byte(color[2]);
  documentColor(doc, StoredColor{}, rgb, color);
}

// A fill shaped by its vector mask shows nothing beyond the mask's plane:
// the columns [x0, x1) of row y it may cover, false where none.
bool shapeSpan(const Paint& p, int32_t y, int32_t& x0, int32_t& x1) {
  const CoveragePlane* v = p.vectorMask.get();
  if (v == nullptr || v->outside > 0.0f || p.pixels != nullptr) return true;
  if (y < v->top || int64_t{y} >= int64_t{v->top} + v->height) return false;
  x0 = std::max(x0, v->left);
  x1 = static_cast<int32_t>(std::min<int64_t>(x1, int64_t{v->left} + v->width));
  return x0 < x1;
}

// storedRgb: the document blends its RGB or gray samples as stored
// (blendsStoredRgb).
Paint paintOf(const LoadedDocument& doc, const LayerRecord& r, bool space, bool storedRgb) {
  Paint p;
  p.group = r.type == LayerType::Group;
  p.blend = blendOfKey(r.blendKey);
  // A group's own blend is the section divider's key when it stores one (the
  // editor writes "norm" in the record of a pass-through group).
  if (p.group && r.sectionBlendKey != 0) p.blend = blendOfKey(r.sectionBlendKey);
  p.passThrough = p.group && p.blend == Blend::PassThrough;
  if (!p.group && p.blend == Blend::PassThrough) p.blend = Blend::Normal;
  p.visible = r.visible != 0;
  p.clipping = r.clipping != 0;
  p.clipsAsGroup = r.blendClippedElements != 0;
  p.drawn = r.type != LayerType::SectionDivider;
  if (isAdjustmentLayer(r)) {
    p.adjustment = prepareAdjustment(doc, r);
    p.drawn = p.adjustment != nullptr;
  }
  bool unrepresentable = false;  // named among the render's gaps
  p.restricted = restrictedRowChannels(doc, r, space, unrepresentable);
  p.clipOpacity = r.opacity * kInv255;
  p.fill = r.fillOpacity * kInv255;
  p.opacity = p.clipOpacity * p.fill;
  if (r.pixels != nullptr && r.width > 0 && r.height > 0) {
    p.pixels = storedRgb && r.storedPixels != nullptr ? r.storedPixels : r.pixels;
    p.wide = r.widePixels;
    if (space || storedRgb) p.mode = r.modeSamples;
    p.left = r.left;
    p.top = r.top;
    p.width = r.width;
    p.height = r.height;
  } else if (r.type == LayerType::SolidColorFill) {
    for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
      const auto* fill = r.attachments[a].as<SolidColorFillRecord>();
      if (fill == nullptr) continue;
      p.fillsCanvas = true;
      p.fillColor[0] = ((fill->color >> 16) & 0xFF) * kInv255;
      p.fillColor[1] = ((fill->color >> 8) & 0xFF) * kInv255;
      p.fillColor[2] = (fill->color & 0xFF) * kInv255;
      if (space) documentColor(doc, fill->stored, fill->color, p.fillColor);
    }
  }
  if (r.pixels == nullptr && r.type == LayerType::GradientFill) {
    for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
      const auto* fill = r.attachments[a].as<GradientFillRecord>();
      if (fill == nullptr) continue;
      // Aligned with the layer, the gradient spans the layer's rectangle; a
      // fill without one spans the canvas, as an unaligned one does.
      GradientBox box{0, 0, static_cast<double>(doc.canvasWidth), static_cast<double>(doc.canvasHeight)};
      if (fill->align != 0 && r.width > 0 && r.height > 0)
        box = {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
               static_cast<double>(r.bottom)};
      auto gradient = std::make_shared<GradientPaint>();
      std::vector<float> stops;
      if (space && fill->gradient.colorStops != nullptr && fill->gradient.colorStopCount > 0) {
        stops.resize(4 * static_cast<size_t>(fill->gradient.colorStopCount));
        for (size_t i = 0; 4 * i < stops.size(); ++i)
          documentColor(doc, fill->gradient.colorStops[i].stored, fill->gradient.colorStops[i].color, &stops[4 * i]);
      }
      if (!prepareGradient(*fill, box, *gradient, stops.empty() ? nullptr : stops.data(), rowStride(doc, space) - 1))
        continue;
      p.gradient = std::move(gradient);
      p.fillsCanvas = true;
    }
  }
  // A fill shaped by a vector mask and storing no pixels is drawn inside
  // its path (the vector mask below); one whose mask is disabled fills the
  // canvas.
  if (r.pixels == nullptr && r.type == LayerType::PatternFill) {
    for (int32_t a = 0; a < r.attachmentCount && r.attachments != nullptr; ++a) {
      const auto* fill = r.attachments[a].as<PatternFillRecord>();
      // Drawn at its own size only: a scaled pattern is resampled by rules
      // of the editor's this renderer does not know.
      if (fill == nullptr || (fill->scale != 0 && fill->scale != 100)) continue;
      const Pattern* found = patternOf(doc, fill->pattern.id);
      if (found == nullptr) continue;
      p.pattern = found;
      p.fillsCanvas = true;
    }
  }
  for (int32_t a = 0; p.group && a < r.attachmentCount && r.attachments != nullptr; ++a) {
    const auto* board = r.attachments[a].as<ArtboardRecord>();
    if (board == nullptr) continue;
    const RgbColor color = artboardBackground(*board);
    const double sides[4] = {board->left, board->top, board->right, board->bottom};
    int32_t edge[4];
    bool finite = true;
    for (int k = 0; k < 4; ++k) {
      finite = finite && std::isfinite(sides[k]);
      edge[k] = finite ? static_cast<int32_t>(std::clamp(std::round(sides[k]), -2147483648.0, 2147483647.0)) : 0;
    }
    p.artboard = finite && edge[0] < edge[2] && edge[1] < edge[3];
    p.artboardOpaque = (color >> 24) != 0;
    if (!p.artboard) continue;
    p.artboardLeft = edge[0];
    p.artboardTop = edge[1];
    p.artboardRight = edge[2];
    p.artboardBottom = edge[3];
    p.artboardColor[0] = ((color >> 16) & 0xFF) * kInv255;
    p.artboardColor[1] = ((color >> 8) & 0xFF) * kInv255;
    p.artboardColor[2] = (color & 0xFF) * kInv255;
  }
  // An artboard shows its members only inside its rectangle: the rectangle
  // masks the group as a layer mask would.
  if (p.artboard) p.masked = true;
  const uint64_t room = doc.limits.memoryBudget > doc.bytesAllocated ? doc.limits.memoryBudget - doc.bytesAllocated : 0;
  MaskPlan plan = planMasks(doc, r, room);
  p.maskBytes = plan.bytes;
  p.maskOverBudget = plan.overBudget;
  p.vectorMask = std::move(plan.vector);
  if (p.vectorMask != nullptr) p.masked = true;
  p.stroke = std::move(plan.stroke);
  p.strokeOpacity = plan.strokeOpacity;
  std::copy(plan.strokeColor, plan.strokeColor + 3, p.strokeColor);
  if (space) toDocumentSpace(doc, p.strokeColor);
  if (plan.shapeFill) {
    p.fillsCanvas = true;
    std::copy(plan.shapeFillColor, plan.shapeFillColor + 3, p.fillColor);
    if (space) toDocumentSpace(doc, p.fillColor);
  }
  if (plan.pixelMask) {
    p.masked = true;
    p.maskDensity = plan.pixelDensity;
    p.maskPlane = std::move(plan.pixelPlane);
    if (r.maskPixels != nullptr && r.maskWidth > 0 && r.maskHeight > 0) {
      p.mask = r.maskPixels;
      p.maskLeft = r.maskLeft;
      p.maskTop = r.maskTop;
      p.maskWidth = r.maskWidth;
      p.maskHeight = r.maskHeight;
    }
    p.maskDefault = r.maskDefaultColor * kInv255;
    p.maskInvert = r.maskInvert != 0;
  }
  const int32_t colors = doc.colorMode == Grayscale || doc.colorMode == Duotone ? 1 : 3;
  p.rangeChannels = std::min(colors, r.sourceBlack != nullptr ? r.rangeCount : 0);
  bool any = !isFullRange(r.graySourceBlack, r.graySourceWhite) || !isFullRange(r.grayDestBlack, r.grayDestWhite);
  p.source[0] = rangeOf(r.graySourceBlack, r.graySourceWhite);
  p.backdrop[0] = rangeOf(r.grayDestBlack, r.grayDestWhite);
  for (int32_t c = 0; c < p.rangeChannels; ++c) {
    const auto sb = static_cast<uint16_t>(r.sourceBlack[c]), sw = static_cast<uint16_t>(r.sourceWhite[c]);
    const auto db = static_cast<uint16_t>(r.destBlack[c]), dw = static_cast<uint16_t>(r.destWhite[c]);
    any = any || !isFullRange(sb, sw) || !isFullRange(db, dw);
    p.source[c + 1] = rangeOf(sb, sw);
    p.backdrop[c + 1] = rangeOf(db, dw);
  }
  // Writers that store no ranges at all leave them zero: no "blend if" then,
  // whatever the zeros would say.
  p.blendIf = any && !p.group && r.rangeCount > 0;
  p.knockout = p.group ? 0 : r.knockout;
  return p;
}

// How much of source colour c over backdrop colour b the "blend if" ranges
// let through.
float rangeWeight(const Paint& p, const float* c, const float* b) {
  float a = p.source[0].weight(255.0f * luminosity(c[0], c[1], c[2])) *
            p.backdrop[0].weight(255.0f * luminosity(b[0], b[1], b[2]));
  for (int32_t k = 0; k < p.rangeChannels; ++k)
    a *= p.source[k + 1].weight(255.0f * c[k]) * p.backdrop[k + 1].weight(255.0f * b[k]);
  return a;
}

// A per-pixel threshold for dissolve, the same for a pixel whatever band or
// thread draws it.
float dissolveThreshold(int32_t x, int32_t y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Source over the backdrop, the blend mixed in by the backdrop's alpha:
//   mixed = (1 - ab) cs + ab B(cb, cs), co = as mixed + (1 - as) ab cb.
// N colour channels and alpha a pixel: R, G, B, or a document's own (the
// non-separable modes take its first three and the rest as normal).
#if defined(__SSE2__)
// Normal over RGBA without branches, a pixel a register: most of a render
// of plain layers is this loop, and the scalar one's branches on alpha
// mispredict on soft or noisy edges. Each lane does the scalar loop's
// operations in its order, so the results are the same to the bit.
void normalOverRgba(float* d, const float* s, int32_t n) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
    const __m128 vs = _mm_loadu_ps(s), vd = _mm_loadu_ps(d);
    const __m128 as = _mm_shuffle_ps(vs, vs, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 ab = _mm_shuffle_ps(vd, vd, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 ao = _mm_sub_ps(_mm_add_ps(as, ab), _mm_mul_ps(as, ab));
    const __m128 keep = _mm_mul_ps(_mm_sub_ps(one, as), ab);
    const __m128 colour = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(as, vs), _mm_mul_ps(keep, vd)), _mm_div_ps(one, ao));
    const __m128 mixed = _mm_or_ps(_mm_and_ps(alphaLane, ao), _mm_andnot_ps(alphaLane, colour));
    const __m128 copy = _mm_or_ps(_mm_cmple_ps(ab, zero), _mm_cmpge_ps(as, one));
    const __m128 over = _mm_or_ps(_mm_and_ps(copy, vs), _mm_andnot_ps(copy, mixed));
    const __m128 skip = _mm_cmple_ps(as, zero);
    _mm_storeu_ps(d, _mm_or_ps(_mm_and_ps(skip, vd), _mm_andnot_ps(skip, over)));
  }
}
#endif

template <Blend M, int32_t N>
void compositeSpan(float* d, const float* s, int32_t n) {
#if defined(__SSE2__)
  if constexpr (M == Blend::Normal && N == 3) return normalOverRgba(d, s, n);
#endif
#ifdef RADADI_COMPOSITE_KERNELS
  if constexpr (N == 3 && hasRgbaKernel(M)) return compositeRgbaSpan<M>(d, s, n);
#endif
  for (int32_t i = 0; i < n; ++i, d += N + 1, s += N + 1) {
    const float as = s[N];
    if (as <= 0.0f) continue;
    const float ab = d[N];
    if (ab <= 0.0f) {
      std::memcpy(d, s, (N + 1) * sizeof(float));
      continue;
    }
    float b[N];
    if constexpr (M == Blend::Normal) {
      for (int c = 0; c < N; ++c) b[c] = s[c];
      if (as >= 1.0f) {
        std::memcpy(d, s, (N + 1) * sizeof(float));
        continue;
      }
    } else if constexpr (M == Blend::DarkerColor || M == Blend::LighterColor || M == Blend::Hue ||
                         M == Blend::Saturation || M == Blend::Color || M == Blend::Luminosity) {
      blendColor(M, d, s, b);
      for (int c = 3; c < N; ++c) b[c] = s[c];
    } else {
      for (int c = 0; c < N; ++c) b[c] = blendChannel(M, d[c], s[c]);
    }
    const float ao = as + ab - as * ab;
    const float keep = (1.0f - as) * ab;
    const float inv = 1.0f / ao;
    for (int c = 0; c < N; ++c) {
      const float mixed = s[c] + ab * (b[c] - s[c]);
      d[c] = (as * mixed + keep * d[c]) * inv;
    }
    d[N] = ao;
  }
}

using SpanFn = void (*)(float*, const float*, int32_t);

template <int32_t N, int32_t... I>
constexpr auto makeSpanTable(std::integer_sequence<int32_t, I...>) {
  return std::array<SpanFn, sizeof...(I)>{&compositeSpan<static_cast<Blend>(I), N>...};
}
constexpr auto kSpans = makeSpanTable<3>(std::make_integer_sequence<int32_t, kBlendCount>{});
constexpr auto kInkSpans = makeSpanTable<4>(std::make_integer_sequence<int32_t, kBlendCount>{});

// Over rows of stride floats a pixel: 4 (three colour channels and alpha,
// what effects and adjustments draw on), or 5 (a CMYK document's own).
void compositeRows(Blend blend, float* d, const float* s, int32_t n, int32_t stride) {
  if (blend == Blend::Dissolve || blend == Blend::PassThrough) blend = Blend::Normal;
  (stride == 5 ? kInkSpans : kSpans)[static_cast<size_t>(blend)](d, s, n);
}

void composite(Blend blend, float* d, const float* s, int32_t n) { compositeRows(blend, d, s, n, 4); }
void compositeInks(Blend blend, float* d, const float* s, int32_t n) { compositeRows(blend, d, s, n, 5); }

// The bottom layer, opaque by its lack of a transparency channel.
bool isBackground(const LoadedDocument& doc, int32_t record) {
  if (record != 0 || doc.layers == nullptr || doc.layers[0].type != LayerType::Pixel) return false;
  const LayerRecord& r = doc.layers[0];
  for (int32_t c = 0; c < r.channelCount && r.channels != nullptr; ++c)
    if (r.channels[c].id == -1) return false;
  return true;
}

// What one thread draws with: rows of working memory by nesting level.
struct Context {
  const LoadedDocument& doc;
  const LayerTree& tree;
  const std::vector<Paint>& paints;
  const RenderOptions& options;
  int32_t width;
  int32_t levels;
  std::vector<float> rows;      // levels x width x 4
  std::vector<float> coverage;  // levels x width
  std::vector<float> source;    // width x 4
  std::vector<float> alphas;    // levels x 2 x width: alpha-only passes and their coverage
  std::vector<float> fxFade;    // width: what scales a layer's effects
  std::vector<float> fxScratch; // effectsScratchFloats(width)
  std::vector<float> held;      // width: the backdrop's alpha under an adjustment
  // Floats a pixel of rows and source: 4, or the document's own channels
  // and alpha when it blends in its space (space), whose finished rows are
  // converted through converted and bytes.
  int32_t stride = 4;
  bool space = false;
  std::vector<float> converted;  // width x 4
  std::vector<uint8_t> bytes;    // width x stride
  // Knockout: the rows below a list's first member by depth of lists, the
  // background alone, and the rows below the layers clipped to a base (by
  // depth of lists again); the floors a knocking-out layer reveals (null:
  // transparency).
  std::vector<float> floors;  // (2 levels + 1) x width x stride, when the document knocks out
  int32_t listDepth = 0;
  const float* shallowFloor = nullptr;
  const float* deepFloor = nullptr;
  // Channel restrictions: the row as it was before each restricted record
  // being drawn, by depth of such records (levels rows, when the document
  // restricts any), and the record drawn now.
  std::vector<float> kept;
  int32_t keptDepth = 0;
  int32_t restrictedRecord = -1;
  // Finished rows of stored RGB or gray samples go through the profile.
  bool storedRgb = false;

  size_t rowFloats() const { return static_cast<size_t>(width) * static_cast<size_t>(stride); }
  float* row(int32_t level) { return rows.data() + static_cast<size_t>(level) * rowFloats(); }
  float* knockoutFloor(int32_t index) { return floors.data() + static_cast<size_t>(index) * rowFloats(); }
  void composite(Blend blend, float* d, const float* s, int32_t n) const { compositeRows(blend, d, s, n, stride); }
  // What the effects composite their parts with on these rows.
  CompositeFn effectsComposite() const { return stride == 5 ? compositeInks : radadi::composite; }
  float* cover(int32_t level) { return coverage.data() + static_cast<size_t>(level) * static_cast<size_t>(width); }

  bool visible(int32_t record) const {
    const size_t r = static_cast<size_t>(record);
    if (record == options.onlyRecord) return true;
    if (r < options.visibility.size() && options.visibility[r] != Visibility::AsStored)
      return options.visibility[r] == Visibility::Shown;
    return paints[r].visible;
  }

  void drawList(const std::vector<int32_t>& list, float* surface, int32_t level, int32_t y);
  void drawNode(int32_t record, float* surface, int32_t level, int32_t y, const float* cov);
  void drawLayer(const Paint& p, float* surface, int32_t y, const float* cov);
  void drawPixels(const Paint& p, float* surface, int32_t y, const float* cov);
  void drawAdjustment(const Paint& p, float* surface, int32_t y, const float* cov);
  void drawEffectsBeneath(const Paint& p, float* surface, int32_t y, const float* cov);
  void drawIsolated(int32_t record, float* into, int32_t level, int32_t y);
  void drawArtboard(const Paint& p, float* surface, int32_t y);
  bool artboardSpan(const Paint& p, int32_t y, int32_t& x0, int32_t& x1) const;
  void baseCoverage(int32_t record, float* cov, int32_t y);
  void drawGroupBase(int32_t record, float* surface, float* cov, int32_t level, int32_t y);
  void drawClipBase(int32_t record, float* t, float* cov, int32_t level, int32_t y, int32_t& x0, int32_t& x1);
  void groupAlpha(int32_t record, float* alpha, int32_t level, int32_t y);
  void alphaOfList(const std::vector<int32_t>& list, float* alpha, int32_t level, int32_t y);
  float* alphaRow(int32_t level) { return alphas.data() + static_cast<size_t>(level) * 2 * static_cast<size_t>(width); }
  void drawRow(int32_t y, RowSink sink, void* context);
  void drawKnockout(int32_t record, float* surface, int32_t level, int32_t y, const float* cov);
  // Draws (draw()) over the row, then gives the channels back their values.
  template <typename Draw>
  void keeping(uint32_t channels, float* surface, Draw draw) {
    if (channels == 0 || kept.empty() || keptDepth >= levels) return draw();
    float* before = kept.data() + static_cast<size_t>(keptDepth) * rowFloats();
    std::memcpy(before, surface, rowFloats() * sizeof(float));
    ++keptDepth;
    draw();
    --keptDepth;
    keepRestrictedChannels(channels, before, surface, width, stride);
  }
};

void Context::drawList(const std::vector<int32_t>& list, float* surface, int32_t level, int32_t y) {
  const size_t n = list.size();
  // A shallow knockout reveals the list's backdrop: kept while it is drawn.
  const float* const outerFloor = shallowFloor;
  const bool knocks = !floors.empty() && listDepth < levels;
  if (knocks) {
    std::memcpy(knockoutFloor(listDepth), surface, rowFloats() * sizeof(float));
    shallowFloor = knockoutFloor(listDepth);
  }
  ++listDepth;
  for (size_t i = 0; i < n;) {
    const int32_t base = list[i];
    // A clipping set: the base and the clipped layers right above it.
    size_t end = i + 1;
    while (end < n && paints[static_cast<size_t>(list[end])].clipping) ++end;
    const bool shown = visible(base);
    bool clipped = false;
    for (size_t k = i + 1; k < end && shown; ++k) clipped = clipped || visible(list[k]);
    if (!shown) {
      i = end;  // a hidden base hides what is clipped to it
      continue;
    }
    if (!clipped) {
      drawNode(base, surface, level, y, nullptr);
    } else {
      float* cov = cover(level);
      const Paint& b = paints[static_cast<size_t>(base)];
      // Without "blend clipped layers as group" a set in normal mode
      // throughout draws the same as with it.
      bool apart = !b.clipsAsGroup && b.blend != Blend::Normal;
      for (size_t k = i + 1; k < end && !b.clipsAsGroup; ++k)
        apart = apart || (visible(list[k]) && paints[static_cast<size_t>(list[k])].blend != Blend::Normal);
      if (!apart && !b.passThrough && !b.blendIf && b.effects == nullptr) {
        // The clipped layers are drawn onto the base's colour, inside its
        // shape, and the result goes over the backdrop with the base's alpha
        // and blend: drawing the base and then each clipped layer with
        // alpha times the base's would darken the base's soft edges twice.
        // (A base with "blend if" ranges needs the backdrop as it draws, and
        // one with effects draws beyond its shape: those are drawn layer by
        // layer.)
        float* t = row(level + 1);
        int32_t x0 = 0, x1 = 0;
        drawClipBase(base, t, cov, level, y, x0, x1);
        if (x0 < x1) {
          // What is clipped knocks out no deeper than its base.
          const float* const listFloor = shallowFloor;
          if (knocks) {
            std::memcpy(knockoutFloor(levels + listDepth), t, rowFloats() * sizeof(float));
            shallowFloor = knockoutFloor(levels + listDepth);
          }
          for (size_t k = i + 1; k < end; ++k)
            if (visible(list[k])) drawNode(list[k], t, level + 1, y, nullptr);
          shallowFloor = listFloor;
          for (int32_t x = x0; x < x1; ++x) t[stride * x + stride - 1] *= cov[x];
          keeping(b.restricted, surface, [&] {
            composite(b.blend, surface + static_cast<size_t>(stride) * static_cast<size_t>(x0),
                      t + static_cast<size_t>(stride) * static_cast<size_t>(x0), x1 - x0);
          });
        }
        i = end;
        continue;
      }
      if (b.group && !b.passThrough) {
        keeping(b.restricted, surface, [&] { drawGroupBase(base, surface, cov, level, y); });
      } else if (b.group) {
        // A pass-through base blends its members into the backdrop; what is
        // clipped to it takes the alpha those members have by themselves.
        groupAlpha(base, cov, level, y);
        drawNode(base, surface, level, y, nullptr);
      } else {
        baseCoverage(base, cov, y);
        drawNode(base, surface, level, y, nullptr);
      }
      const float* const listFloor = shallowFloor;
      if (knocks) {
        std::memcpy(knockoutFloor(levels + listDepth), surface, rowFloats() * sizeof(float));
        shallowFloor = knockoutFloor(levels + listDepth);
      }
      for (size_t k = i + 1; k < end; ++k)
        if (visible(list[k])) drawNode(list[k], surface, level, y, cov);
      shallowFloor = listFloor;
    }
    i = end;
  }
  --listDepth;
  shallowFloor = outerFloor;
}

// The alpha a clipping base lends the layers clipped to it: its pixels, its
// mask and its opacity (its fill opacity is its own).
void Context::baseCoverage(int32_t record, float* cov, int32_t y) {
  const Paint& p = paints[static_cast<size_t>(record)];
  std::fill(cov, cov + width, 0.0f);
  if (!p.drawn) return;
  if (p.gradient != nullptr) {
    // The source row is free here: coverage is taken before any layer of
    // the set is drawn into it.
    float* g = source.data();
    drawGradientRow(*p.gradient, y, width, g);
    for (int32_t x = 0; x < width; ++x)
      cov[x] = g[stride * x + stride - 1] * p.clipOpacity * (p.masked ? p.maskAt(x, y) : 1.0f);
    return;
  }
  if (p.fillsCanvas) {
    const Pattern* t = p.pattern;
    const uint8_t* tileRow =
        t != nullptr ? t->pixels + static_cast<size_t>(y % t->height) * static_cast<size_t>(t->width) * 4 : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      const float a = tileRow != nullptr ? tileRow[static_cast<size_t>(x % t->width) * 4 + 3] * kInv255 : 1.0f;
      cov[x] = a * p.clipOpacity * (p.masked ? p.maskAt(x, y) : 1.0f);
    }
    return;
  }
  if (p.pixels == nullptr || y < p.top || int64_t{y} >= int64_t{p.top} + p.height) return;
  const int32_t x0 = std::max(p.left, 0);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{p.left} + p.width, width));
  const size_t rowStart = static_cast<size_t>(y - p.top) * static_cast<size_t>(p.width);
  for (int32_t x = x0; x < x1; ++x) {
    const size_t i = rowStart + static_cast<size_t>(x - p.left);
    const float a = p.mode != nullptr   ? p.mode[stride * i + stride - 1] * kInv65535
                    : p.wide != nullptr ? p.wide[4 * i + 3] * kInv65535
                                        : p.pixels[4 * i + 3] * kInv255;
    cov[x] = a * p.clipOpacity * (p.masked ? p.maskAt(x, y) : 1.0f);
  }
}

// A group with layers clipped to it is drawn once, on its own row (a
// pass-through group too: what is clipped needs the alpha of its members
// alone), and lends that alpha, its opacity and its mask.
void Context::drawGroupBase(int32_t record, float* surface, float* cov, int32_t level, int32_t y) {
  const Paint& p = paints[static_cast<size_t>(record)];
  float* t = row(level + 1);
  drawIsolated(record, t, level + 1, y);
  for (int32_t x = 0; x < width; ++x) {
    const float m = p.masked ? p.maskAt(x, y) : 1.0f;
    cov[x] = t[stride * x + stride - 1] * p.clipOpacity * m;
    t[stride * x + stride - 1] *= p.opacity * m;
  }
  composite(p.blend, surface, t, width);
}

// A clipping base alone on the row t (of level + 1), its alpha taken
// relative to its shape (its fill opacity, where it covers anything), and
// in cov its shape times its opacity and mask: what the set it founds is
// laid over the backdrop with.
void Context::drawClipBase(int32_t record, float* t, float* cov, int32_t level, int32_t y, int32_t& x0,
                           int32_t& x1) {
  const Paint& p = paints[static_cast<size_t>(record)];
  x0 = width;
  x1 = 0;
  if (p.group) {
    drawIsolated(record, t, level + 1, y);
    const float fill = p.clipOpacity > 0.0f ? p.opacity / p.clipOpacity : 0.0f;
    for (int32_t x = 0; x < width; ++x) {
      float* a = t + stride * x + stride - 1;
      cov[x] = *a * p.clipOpacity * (p.masked ? p.maskAt(x, y) : 1.0f);
      *a = *a > 0.0f ? fill : 0.0f;
      if (cov[x] > 0.0f) {
        x0 = std::min(x0, x);
        x1 = x + 1;
      }
    }
    return;
  }
  baseCoverage(record, cov, y);
  // Only the columns the base covers are drawn and laid over the backdrop.
  if (p.fillsCanvas || p.gradient != nullptr) {
    x0 = 0;
    x1 = width;
  } else if (p.pixels != nullptr && y >= p.top && int64_t{y} < int64_t{p.top} + p.height) {
    x0 = std::max(p.left, 0);
    x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{p.left} + p.width, width));
  }
  if (x0 >= x1) return;
  std::fill(t + static_cast<size_t>(stride) * static_cast<size_t>(x0), t + static_cast<size_t>(stride) * static_cast<size_t>(x1), 0.0f);
  if (p.drawn) drawLayer(p, t, y, nullptr);
  for (int32_t x = x0; x < x1; ++x) {
    float* a = t + stride * x + stride - 1;
    *a = cov[x] > 0.0f ? std::min(1.0f, *a / cov[x]) : 0.0f;
  }
}

// The alpha a group's members make by themselves, opacity and mask
// included; alpha composites the same way whatever the blend mode, so no
// colour is drawn for it.
void Context::groupAlpha(int32_t record, float* alpha, int32_t level, int32_t y) {
  const Paint& p = paints[static_cast<size_t>(record)];
  std::fill(alpha, alpha + width, 0.0f);
  int32_t x0 = 0, x1 = 0;
  if (artboardSpan(p, y, x0, x1)) std::fill(alpha + x0, alpha + x1, 1.0f);
  alphaOfList(tree.members[static_cast<size_t>(record)], alpha, level + 1, y);
  for (int32_t x = 0; x < width; ++x) alpha[x] *= p.clipOpacity * (p.masked ? p.maskAt(x, y) : 1.0f);
}

void Context::alphaOfList(const std::vector<int32_t>& list, float* alpha, int32_t level, int32_t y) {
  float* own = alphaRow(level);
  float* cov = own + width;
  const size_t n = list.size();
  for (size_t i = 0; i < n;) {
    const int32_t base = list[i];
    size_t end = i + 1;
    while (end < n && paints[static_cast<size_t>(list[end])].clipping) ++end;
    if (!visible(base)) {
      i = end;
      continue;
    }
    for (size_t k = i; k < end; ++k) {
      const int32_t record = list[k];
      if (k > i && !visible(record)) continue;
      const Paint& p = paints[static_cast<size_t>(record)];
      if (p.group) {
        groupAlpha(record, own, level, y);
        if (p.opacity != p.clipOpacity)
          for (int32_t x = 0; x < width; ++x) own[x] *= p.opacity / std::max(p.clipOpacity, 1e-6f);
      } else {
        baseCoverage(record, own, y);
        if (p.clipOpacity > 0.0f)
          for (int32_t x = 0; x < width; ++x) own[x] *= p.opacity / p.clipOpacity;
      }
      if (k == i) {
        if (end > i + 1) std::memcpy(cov, own, static_cast<size_t>(width) * sizeof(float));
      } else {
        for (int32_t x = 0; x < width; ++x) own[x] *= cov[x];
      }
      for (int32_t x = 0; x < width; ++x) alpha[x] = own[x] + alpha[x] * (1.0f - own[x]);
    }
    i = end;
  }
}

// The columns [x0, x1) of row y an artboard's background covers; false
// where it covers none.
bool Context::artboardSpan(const Paint& p, int32_t y, int32_t& x0, int32_t& x1) const {
  if (!p.artboard || !p.artboardOpaque || y < p.artboardTop || y >= p.artboardBottom) return false;
  x0 = std::max(p.artboardLeft, 0);
  x1 = std::min(p.artboardRight, width);
  return x0 < x1;
}

// The background goes first, opaque: the members are drawn over it (and,
// in a pass-through artboard, blend with it, not with what lies below).
void Context::drawArtboard(const Paint& p, float* surface, int32_t y) {
  int32_t x0 = 0, x1 = 0;
  if (!artboardSpan(p, y, x0, x1)) return;
  for (int32_t x = x0; x < x1; ++x) {
    float* d = surface + static_cast<size_t>(stride) * static_cast<size_t>(x);
    d[0] = p.artboardColor[0];
    d[1] = p.artboardColor[1];
    d[2] = p.artboardColor[2];
    d[stride - 1] = 1.0f;
  }
}

// A group's members on a transparent row.
void Context::drawIsolated(int32_t record, float* into, int32_t level, int32_t y) {
  std::fill(into, into + rowFloats(), 0.0f);
  drawArtboard(paints[static_cast<size_t>(record)], into, y);
  // A deep knockout inside reaches no further than this row.
  const float* const outerDeep = deepFloor;
  deepFloor = nullptr;
  drawList(tree.members[static_cast<size_t>(record)], into, level, y);
  deepFloor = outerDeep;
}

void Context::drawNode(int32_t record, float* surface, int32_t level, int32_t y, const float* cov) {
  const Paint& p = paints[static_cast<size_t>(record)];
  if (p.restricted != 0 && restrictedRecord != record) {
    const int32_t outer = restrictedRecord;
    restrictedRecord = record;
    keeping(p.restricted, surface, [&] { drawNode(record, surface, level, y, cov); });
    restrictedRecord = outer;
    return;
  }
  if (!p.group) {
    if (p.drawn && p.knockout != 0 && !floors.empty()) drawKnockout(record, surface, level, y, cov);
    else if (p.drawn) drawLayer(p, surface, y, cov);
    return;
  }
  if (p.effects != nullptr) drawEffectsBeneath(p, surface, y, cov);
  const bool alone = record == options.onlyRecord;
  if (p.passThrough && !alone) {
    const bool faded = p.opacity < 1.0f || p.masked || cov != nullptr;
    if (!faded) {
      drawArtboard(p, surface, y);
      drawList(tree.members[static_cast<size_t>(record)], surface, level, y);
      return;
    }
    // The members straight into the backdrop; then the group's opacity and
    // mask choose between that and the backdrop as it was. A fill opacity
    // below full chooses through the members' own alpha as well: the
    // editor's soft edges come out near lerp(beneath, colour, fill x alpha^2).
    const float fill = p.clipOpacity > 0.0f ? p.opacity / p.clipOpacity : 1.0f;
    float* shape = nullptr;
    if (fill < 1.0f) {
      shape = alphaRow(level);
      std::fill(shape, shape + width, 0.0f);
      alphaOfList(tree.members[static_cast<size_t>(record)], shape, level + 1, y);
    }
    float* before = row(level + 1);
    std::memcpy(before, surface, rowFloats() * sizeof(float));
    drawArtboard(p, surface, y);
    drawList(tree.members[static_cast<size_t>(record)], surface, level + 1, y);
    for (int32_t x = 0; x < width; ++x) {
      float k = (shape != nullptr ? p.opacity * shape[x] : p.opacity) * (p.masked ? p.maskAt(x, y) : 1.0f) *
                (cov != nullptr ? cov[x] : 1.0f);
      if (k >= 1.0f) continue;
      float* d = surface + stride * x;
      const float* b = before + stride * x;
      const int32_t ai = stride - 1;
      const float a = b[ai] + k * (d[ai] - b[ai]);
      if (a <= 0.0f) {
        std::fill(d, d + stride, 0.0f);
        continue;
      }
      for (int c = 0; c < ai; ++c) d[c] = (b[c] * b[ai] + k * (d[c] * d[ai] - b[c] * b[ai])) / a;
      d[ai] = a;
    }
    return;
  }
  float* t = row(level + 1);
  drawIsolated(record, t, level + 1, y);
  for (int32_t x = 0; x < width; ++x)
    t[stride * x + stride - 1] *= p.opacity * (p.masked ? p.maskAt(x, y) : 1.0f) * (cov != nullptr ? cov[x] : 1.0f);
  composite(p.blend, surface, t, width);
}

// A knocking-out layer: where its shape k (its pixels' alpha, mask and
// opacity) lies, the layers below it down to the floor are cut away, and
// the layer, at its fill opacity, is drawn over the floor instead. With the
// layer drawn over the floor as t, premultiplied and for every mode (each
// is affine in the source's alpha): out = t + (1 - k) (surface - floor).
void Context::drawKnockout(int32_t record, float* surface, int32_t level, int32_t y, const float* cov) {
  const Paint& p = paints[static_cast<size_t>(record)];
  const float* floor = p.knockout == 2 ? deepFloor : shallowFloor;
  float* k = alphaRow(level);
  baseCoverage(record, k, y);
  float* t = row(level + 1);
  if (floor != nullptr) std::memcpy(t, floor, rowFloats() * sizeof(float));
  else std::fill(t, t + rowFloats(), 0.0f);
  drawLayer(p, t, y, cov);
  // Effects that follow a path knock out where they cover beside the shape
  // too (an outside stroke): the styled alpha (the source row's over the
  // effects' span) less the shape's at fill opacity, which is exact where
  // the interior blends as a group or has no effects.
  int32_t fx0 = 0, fx1 = 0;
  if (p.styledPath() && effectsRowSpan(*p.effects, y, width, fx0, fx1))
    for (int32_t x = fx0; x < fx1; ++x)
      k[x] = std::min(1.0f, k[x] + std::max(0.0f, source[static_cast<size_t>(stride) * x + stride - 1] - k[x] * p.fill));
  const int32_t ai = stride - 1;
  for (int32_t x = 0; x < width; ++x) {
    const float keep = 1.0f - k[x] * (cov != nullptr ? cov[x] : 1.0f);
    float* d = surface + stride * x;
    const float* o = t + stride * x;
    const float* f = floor != nullptr ? floor + stride * x : nullptr;
    const float fa = f != nullptr ? f[ai] : 0.0f;
    const float a = o[ai] + keep * (d[ai] - fa);
    if (a <= 1e-7f) {
      std::fill(d, d + stride, 0.0f);
      continue;
    }
    for (int32_t c = 0; c < ai; ++c)
      d[c] = (o[c] * o[ai] + keep * (d[c] * d[ai] - (f != nullptr ? f[c] * fa : 0.0f))) / a;
    d[ai] = std::min(a, 1.0f);
  }
}

// The row drawn so far, adjusted, laid over itself with the layer's
// opacity, mask, blend mode and clipping; the row keeps its alpha, as an
// adjustment changes colour only.
void Context::drawAdjustment(const Paint& p, float* surface, int32_t y, const float* cov) {
  // At full strength in normal mode the adjusted row is the row: no copy,
  // no mixing (the colour of a transparent pixel counts for nothing).
  if (p.blend == Blend::Normal && p.opacity >= 1.0f && !p.masked && cov == nullptr && !p.blendIf) {
    p.adjustment->apply(surface, width);
    return;
  }
  float* s = source.data();
  int32_t x0 = width, x1 = 0;
  for (int32_t x = 0; x < width; ++x) {
    float k = surface[4 * x + 3] > 0.0f ? p.opacity : 0.0f;
    if (p.masked && k > 0.0f) k *= p.maskAt(x, y);
    if (cov != nullptr) k *= cov[x];
    s[4 * x + 3] = k;
    if (k > 0.0f) x0 = std::min(x0, x), x1 = x + 1;
  }
  if (x0 >= x1) return;
  const int32_t n = x1 - x0;
  float* span = s + 4 * static_cast<size_t>(x0);
  float* dst = surface + 4 * static_cast<size_t>(x0);
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(span + 4 * i, dst + 4 * i, 3 * sizeof(float));
    held[static_cast<size_t>(i)] = dst[4 * i + 3];
    dst[4 * i + 3] = 1.0f;  // the blend then mixes by the layer's weight alone
  }
  p.adjustment->apply(span, n);
  if (p.blendIf)
    for (int32_t i = 0; i < n; ++i) span[4 * i + 3] *= rangeWeight(p, span + 4 * i, dst + 4 * i);
  composite(p.blend, dst, span, n);
  for (int32_t i = 0; i < n; ++i) dst[4 * i + 3] = held[static_cast<size_t>(i)];
}

// Effects beneath the layer's pixels, the pixels, effects above them.
// The effects beneath the layer go first, each faded by the layer's
// opacity, mask and clipping; the layer's pixels follow with the effects
// drawn over them (drawPixels).
void Context::drawLayer(const Paint& p, float* surface, int32_t y, const float* cov) {
  if (p.adjustment != nullptr) {
    drawAdjustment(p, surface, y, cov);
    return;
  }
  if (p.effects != nullptr) drawEffectsBeneath(p, surface, y, cov);
  drawPixels(p, surface, y, cov);
}

void Context::drawEffectsBeneath(const Paint& p, float* surface, int32_t y, const float* cov) {
  int32_t x0 = 0, x1 = 0;
  if (!effectsRowSpan(*p.effects, y, width, x0, x1)) return;
  float* fade = fxFade.data();
  for (int32_t x = x0; x < x1; ++x)
    fade[x] = p.clipOpacity * (p.masked ? p.maskAt(x, y, !p.styledPath()) : 1.0f) * (cov != nullptr ? cov[x] : 1.0f);
  drawEffectsBelow(*p.effects, y, width, x0, x1, surface, fade, fxScratch.data(), effectsComposite());
}

void Context::drawPixels(const Paint& p, float* surface, int32_t y, const float* cov) {
  int32_t x0 = 0, x1 = width;
  const bool path = p.styledPath();
  if (!path && !shapeSpan(p, y, x0, x1)) return;
  float* s = source.data();
  if (p.gradient != nullptr) {
    drawGradientRow(*p.gradient, y, width, s);
  } else if (p.pattern != nullptr) {
    const Pattern& t = *p.pattern;
    const uint8_t* tileRow = t.pixels + static_cast<size_t>(y % t.height) * static_cast<size_t>(t.width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* b = tileRow + static_cast<size_t>(x % t.width) * 4;
      s[4 * x] = b[2] * kInv255;
      s[4 * x + 1] = b[1] * kInv255;
      s[4 * x + 2] = b[0] * kInv255;
      s[4 * x + 3] = b[3] * kInv255;
    }
  } else if (path) {
    // The fill's colour in its masks, styled over the effects' span.
    if (!effectsRowSpan(*p.effects, y, width, x0, x1)) return;
    for (int32_t x = x0; x < x1; ++x) {
      float* o = s + stride * x;
      for (int32_t c = 0; c + 1 < stride; ++c) o[c] = p.fillColor[c];
      o[stride - 1] = p.maskAt(x, y);
    }
    styleLayerRow(*p.effects, y, width, x0, x1, p.fill, s, fxScratch.data(), effectsComposite());
  } else if (p.fillsCanvas) {
    for (int32_t x = 0; x < width; ++x) {
      float* o = s + stride * x;
      for (int32_t c = 0; c + 1 < stride; ++c) o[c] = p.fillColor[c];
      o[stride - 1] = 1.0f;
    }
  } else {
    // A layer with effects is drawn over their span, its pixels styled by
    // them (they hold its fill opacity then).
    int32_t fx0 = 0, fx1 = 0;
    const bool styled = p.effects != nullptr && effectsRowSpan(*p.effects, y, width, fx0, fx1);
    if (p.effects != nullptr && !styled) return;
    x0 = std::max(p.left, 0);
    x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{p.left} + p.width, width));
    if (p.pixels == nullptr || y < p.top || int64_t{y} >= int64_t{p.top} + p.height) x1 = x0;
    if (styled) {
      // Zeros where the effects reach beyond the layer's own pixels.
      const int32_t a = std::clamp(x0, fx0, fx1), b = x0 < x1 ? std::clamp(x1, a, fx1) : a;
      const auto st = static_cast<size_t>(stride);
      std::fill(s + st * static_cast<size_t>(fx0), s + st * static_cast<size_t>(a), 0.0f);
      std::fill(s + st * static_cast<size_t>(b), s + st * static_cast<size_t>(fx1), 0.0f);
    }
    if (x0 >= x1 && !styled) return;
    if (x0 < x1) {
      const size_t first = static_cast<size_t>(y - p.top) * static_cast<size_t>(p.width) + static_cast<size_t>(x0 - p.left);
      float* o = s + static_cast<size_t>(stride) * static_cast<size_t>(x0);
      const size_t n = static_cast<size_t>(x1 - x0);
      if (p.mode != nullptr) {
        const uint16_t* m = p.mode + static_cast<size_t>(stride) * first;
        for (size_t i = 0; i < static_cast<size_t>(stride) * n; ++i) o[i] = m[i] * kInv65535;
      } else if (p.wide != nullptr) {
        const uint16_t* w = p.wide + 4 * first;
        for (size_t i = 0; i < 4 * n; ++i) o[i] = w[i] * kInv65535;
      } else {
        const uint8_t* b = p.pixels + 4 * first;
        for (size_t i = 0; i < n; ++i, b += 4, o += 4) {
          o[0] = b[2] * kInv255;
          o[1] = b[1] * kInv255;
          o[2] = b[0] * kInv255;
          o[3] = b[3] * kInv255;
        }
      }
    }
    if (styled) {
      x0 = fx0;
      x1 = fx1;
      styleLayerRow(*p.effects, y, width, x0, x1, p.fill, s, fxScratch.data(), effectsComposite());
    }
  }
  if (p.stroke != nullptr) tintWithStroke(p, y, x0, x1, s, stride);
  const float opacity = p.effects != nullptr ? p.clipOpacity : p.opacity;
  const bool perPixel = p.masked || cov != nullptr || p.blendIf || p.blend == Blend::Dissolve;
  float* span = s + static_cast<size_t>(stride) * static_cast<size_t>(x0);
  float* dst = surface + static_cast<size_t>(stride) * static_cast<size_t>(x0);
  const int32_t n = x1 - x0;
  const int32_t ai = stride - 1;
  if (opacity < 1.0f || perPixel) {
    for (int32_t i = 0; i < n; ++i) {
      float a = span[stride * i + ai] * opacity;
      if (a <= 0.0f) {
        span[stride * i + ai] = 0.0f;
        continue;
      }
      const int32_t x = x0 + i;
      if (p.masked) a *= p.maskAt(x, y, !path);
      if (cov != nullptr) a *= cov[x];
      if (p.blendIf && a > 0.0f) a *= rangeWeight(p, span + stride * i, dst + stride * i);
      if (p.blend == Blend::Dissolve) a = dissolveThreshold(x, y) < a ? 1.0f : 0.0f;
      span[stride * i + ai] = a;
    }
  }
  composite(p.blend, dst, span, n);
}

void Context::drawRow(int32_t y, RowSink sink, void* context) {
  float* out = row(0);
  std::fill(out, out + rowFloats(), 0.0f);
  deepFloor = nullptr;
  if (!floors.empty() && options.onlyRecord < 0 && !tree.top.empty() && isBackground(doc, tree.top.front())) {
    // A deep knockout reveals the background layer alone.
    float* background = knockoutFloor(levels);
    std::fill(background, background + rowFloats(), 0.0f);
    drawNode(tree.top.front(), background, 0, y, nullptr);
    deepFloor = background;
  }
  if (options.onlyRecord >= 0) {
    const std::vector<int32_t> alone{options.onlyRecord};
    drawList(alone, out, 0, y);
  } else {
    drawList(tree.top, out, 0, y);
  }
  if (options.flatten) {
    float paper[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (space) documentPaper(doc, paper);
    const int32_t ai = stride - 1;
    for (int32_t x = 0; x < width; ++x) {
      float* d = out + stride * x;
      for (int c = 0; c < ai; ++c) d[c] = d[c] * d[ai] + paper[c] * (1.0f - d[ai]);
      d[ai] = 1.0f;
    }
  }
  if (space) {
    documentRowToRgba(doc, out, width, bytes.data(), converted.data());
    out = converted.data();
  } else if (storedRgb) {
    storedRowToSrgb(doc, out, width);
  }
  sink(context, y, out);
}

// A clipping set takes a row of its own and the groups in it one more each.
int32_t levelsOf(const LayerTree& tree) { return 2 * tree.depth + 3; }

bool knocksOut(const LoadedDocument& doc) {
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr; ++i)
    if (doc.layers[i].knockout != 0 && doc.layers[i].type != LayerType::Group) return true;
  return false;
}

// What a thread's rows take beyond their 4 floats a pixel.
struct RowShape {
  int32_t stride = 4;
  bool space = false;
  bool storedRgb = false;
  bool knockout = false;
  bool restricts = false;
};

RowShape rowShapeOf(const LoadedDocument& doc) {
  RowShape shape;
  shape.space = blendsInDocumentSpace(doc);
  shape.stride = rowStride(doc, shape.space);
  shape.storedRgb = blendsStoredRgb(doc);
  shape.knockout = knocksOut(doc);
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr && !shape.restricts; ++i) {
    bool unrepresentable = false;
    shape.restricts = restrictedRowChannels(doc, doc.layers[i], shape.space, unrepresentable) != 0;
  }
  return shape;
}

uint64_t bytesPerThread(int32_t width, int32_t levels, const RowShape& shape) {
  // levels rows of stride floats, levels coverage rows, two alpha rows a
  // level, one source row, the effects' fade row and scratch, one row of the
  // alpha held under an adjustment; a converted row and its bytes; the
  // knockout floors.
  const auto stride = static_cast<uint64_t>(shape.stride);
  uint64_t floats = static_cast<uint64_t>(levels) * (stride + 3) + stride + 1 + 1;
  if (shape.space) floats += 4 + (stride + 3) / 4;
  if (shape.knockout) floats += (2 * static_cast<uint64_t>(levels) + 1) * stride;
  if (shape.restricts) floats += static_cast<uint64_t>(levels) * stride;
  return static_cast<uint64_t>(width) * sizeof(float) * floats + effectsScratchFloats(width) * sizeof(float);
}

// The planes every layer's effects take, prepared before the rows.
uint64_t effectsBytes(const LoadedDocument& doc) {
  uint64_t total = 0;
  for (int32_t i = 0; i < doc.layerCount && doc.layers != nullptr; ++i)
    if (!checkedAdd(total, layerEffectsBytes(doc, doc.layers[i]), total)) return UINT64_MAX;
  return total;
}

// The shape a fill's effects follow (fillFollowsPath): its vector mask's
// plane, times its pixel mask where it has one (then made into `made`).
const CoveragePlane* pathShapeOf(const LayerRecord& r, const Paint& p, CoveragePlane& made) {
  const CoveragePlane* path = p.vectorMask.get();
  if (path == nullptr || !fillFollowsPath(r)) return nullptr;
  if (p.mask == nullptr && p.maskPlane == nullptr) return path;
  made.left = path->left;
  made.top = path->top;
  made.width = path->width;
  made.height = path->height;
  made.outside = path->outside;
  made.values.resize(path->values.size());
  for (int32_t y = 0; y < path->height; ++y)
    for (int32_t x = 0; x < path->width; ++x)
      made.values[static_cast<size_t>(y) * static_cast<size_t>(path->width) + static_cast<size_t>(x)] =
          static_cast<uint16_t>(std::lround(std::clamp(p.maskAt(path->left + x, path->top + y), 0.0f, 1.0f) * 65535.0f));
  return &made;
}

int32_t threadCount(const RenderOptions& options, int32_t height) {
  int32_t n = options.threads;
  if (n <= 0) n = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::clamp(n, 1, std::max(1, std::min(height, 256)));
}

}  // namespace

uint64_t renderWorkingBytes(const LoadedDocument& doc, const RenderOptions& options) {
  const LayerTree tree = buildLayerTree(doc);
  uint64_t rows = bytesPerThread(std::max(doc.canvasWidth, 0), levelsOf(tree), rowShapeOf(doc)) *
                  static_cast<uint64_t>(threadCount(options, std::max(doc.canvasHeight, 1)));
  return checkedAdd(rows, effectsBytes(doc), rows) ? rows : UINT64_MAX;
}

StatusCode renderDocument(const LoadedDocument& doc, const RenderOptions& options, RowSink sink, void* context) {
  try {
    const int32_t width = doc.canvasWidth, height = doc.canvasHeight;
    if (width <= 0 || height <= 0 || sink == nullptr) return StatusOk;
    const LayerTree tree = buildLayerTree(doc);
    // Each level of nesting is a level of recursion per row and a working row.
    if (tree.depth > kMaxGroupDepth) return StatusLimitExceeded;
    const int32_t count = static_cast<int32_t>(tree.parent.size());
    if (options.onlyRecord >= count) return StatusOk;
    std::vector<Paint> paints;
    paints.reserve(static_cast<size_t>(count));
    const uint64_t budget = doc.limits.memoryBudget;
    // Gradient tables are counted as they are made: a file of many gradient
    // fills stops at the budget, not past it.
    uint64_t tables = 0;
    const RowShape shape = rowShapeOf(doc);
    for (int32_t i = 0; i < count; ++i) {
      paints.push_back(paintOf(doc, doc.layers[i], shape.space, shape.storedRgb));
      if (paints.back().gradient != nullptr) tables += paints.back().gradient->table.size() * sizeof(float);
      if (paints.back().adjustment != nullptr) tables += kPreparedAdjustmentBytes;
      tables += paints.back().maskBytes;
      if (paints.back().maskOverBudget) return StatusLimitExceeded;
      if (tables > budget || doc.bytesAllocated > budget - tables) return StatusLimitExceeded;
    }
    const int32_t threads = threadCount(options, height);
    // Effects on threads first where the render has them, within what the
    // budget leaves; in order below what they did not take.
    std::vector<PreparedEffects> early(static_cast<size_t>(count));
    std::vector<int32_t> styled;
    // (A fill's path comes from its paint: prepared below.)
    for (int32_t i = 0; i < count && threads > 1; ++i)
      if (!paints[static_cast<size_t>(i)].group && drawnEffectsOf(doc.layers[i]) != nullptr &&
          !fillFollowsPath(doc.layers[i]))
        styled.push_back(i);
    if (styled.size() > 1) {
      prepareEffectsOnThreads(doc, styled, budget - doc.bytesAllocated - tables, threads, shape.space, early);
      for (const PreparedEffects& e : early) tables += e.used;
    }
    for (int32_t i = 0; i < count; ++i) {
      Paint& p = paints[static_cast<size_t>(i)];
      if (early[static_cast<size_t>(i)].ready) {
        p.effects = std::move(early[static_cast<size_t>(i)].paint);
        continue;
      }
      // The masked shape lives while the effects are prepared, counted meanwhile.
      CoveragePlane masked;
      const uint64_t maskedBytes =
          p.vectorMask != nullptr && fillFollowsPath(doc.layers[i]) ? p.vectorMask->bytes() : 0;
      if (tables > budget - doc.bytesAllocated || maskedBytes > budget - doc.bytesAllocated - tables)
        return StatusLimitExceeded;
      tables += maskedBytes;
      const StatusCode fx =
          p.group ? prepareGroupEffects(doc, tree, i, budget - doc.bytesAllocated, tables, p.effects, shape.space)
                  : prepareLayerEffects(doc, doc.layers[i], budget - doc.bytesAllocated, tables, p.effects, shape.space,
                                        pathShapeOf(doc.layers[i], p, masked));
      tables -= maskedBytes;
      if (fx != StatusOk) return fx;
    }
    const int32_t levels = levelsOf(tree);
    // The rows of every thread, and a prepared record and a place in the
    // tree for each layer.
    const uint64_t need = bytesPerThread(width, levels, shape) * static_cast<uint64_t>(threads) +
                          static_cast<uint64_t>(count) * (sizeof(Paint) + 4 * sizeof(int32_t)) + tables;
    if (need > budget || doc.bytesAllocated > budget - need) return StatusLimitExceeded;

    auto makeContext = [&] {
      Context c{doc, tree, paints, options, width, levels, {}, {}, {}, {}, {}, {}, {}, shape.stride, shape.space,
                {}, {}, {}, 0, nullptr, nullptr, {}, 0, -1, shape.storedRgb};
      c.rows.assign(static_cast<size_t>(levels) * c.rowFloats(), 0.0f);
      c.coverage.assign(static_cast<size_t>(levels) * static_cast<size_t>(width), 0.0f);
      c.source.assign(c.rowFloats(), 0.0f);
      if (shape.space) {
        c.converted.assign(static_cast<size_t>(width) * 4, 0.0f);
        c.bytes.assign(c.rowFloats(), 0);
      }
      if (shape.knockout) c.floors.assign(static_cast<size_t>(2 * levels + 1) * c.rowFloats(), 0.0f);
      if (shape.restricts) c.kept.assign(static_cast<size_t>(levels) * c.rowFloats(), 0.0f);
      c.alphas.assign(static_cast<size_t>(levels) * 2 * static_cast<size_t>(width), 0.0f);
      c.fxFade.assign(static_cast<size_t>(width), 0.0f);
      c.fxScratch.assign(effectsScratchFloats(width), 0.0f);
      c.held.assign(static_cast<size_t>(width), 0.0f);
      return c;
    };
    if (threads == 1) {
      Context c = makeContext();
      for (int32_t y = 0; y < height; ++y) c.drawRow(y, sink, context);
      return StatusOk;
    }
    // Small bands of rows taken in turn, top down: layers cover the canvas
    // unevenly, so one fixed band a thread left most threads idle at the end.
    // Each thread has its own working rows; a row's pixels do not depend on
    // which thread draws it.
    std::atomic<int32_t> failed{0};
    std::atomic<int32_t> next{0};
    const int32_t band = std::clamp(height / (threads * 16), 1, 16);
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int32_t t = 0; t < threads; ++t) {
      try {
        pool.emplace_back([&] {
          try {
            Context c = makeContext();
            for (;;) {
              const int32_t first = next.fetch_add(band);
              if (first >= height) break;
              const int32_t last = std::min(height, first + band);
              for (int32_t y = first; y < last && failed.load() == 0; ++y) c.drawRow(y, sink, context);
            }
          } catch (...) {
            failed.store(1);
          }
        });
      } catch (...) {
        // No thread to be had: the bands started so far stop, and the render fails.
        failed.store(1);
        break;
      }
    }
    for (std::thread& th : pool) th.join();
    return failed.load() != 0 ? StatusOutOfMemory : StatusOk;
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  } catch (...) {
    return StatusOutOfMemory;
  }
}

}  // namespace radadi
