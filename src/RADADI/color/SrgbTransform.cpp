#include "color/SrgbTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "color/InkBytesWalk.h"

#ifdef TESSARINE_HAVE_LCMS
#include <lcms2.h>
#include <lcms2_plugin.h>
#endif

namespace radadi {
namespace {

#ifdef TESSARINE_HAVE_LCMS
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// ---- The engine, inside a budget ----

// Every allocation of the engine carries its size in front, so that what it
// holds can be counted against the limit the document gives it.
struct EngineMemory {
  uint64_t limit = 0;
  uint64_t held = 0;
  bool refused = false;
  std::string words;
};

constexpr size_t kHeader = 16;

void* engineMalloc(cmsContext context, cmsUInt32Number size) {
  auto* memory = static_cast<EngineMemory*>(cmsGetContextUserData(context));
  if (memory != nullptr && (size > memory->limit || memory->held > memory->limit - size)) {
    memory->refused = true;
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(std::malloc(size_t{size} + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  if (memory != nullptr) memory->held += size;
  return block + kHeader;
}

void engineFree(cmsContext context, void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<uint8_t*>(pointer) - kHeader;
  cmsUInt32Number size = 0;
  std::memcpy(&size, block, sizeof size);
  auto* memory = static_cast<EngineMemory*>(cmsGetContextUserData(context));
  if (memory != nullptr) memory->held -= std::min<uint64_t>(memory->held, size);
  std::free(block);
}

void* engineRealloc(cmsContext context, void* pointer, cmsUInt32Number size) {
  void* fresh = engineMalloc(context, size);
  if (fresh == nullptr || pointer == nullptr) return fresh;
  cmsUInt32Number old = 0;
  std::memcpy(&old, static_cast<uint8_t*>(pointer) - kHeader, sizeof old);
  std::memcpy(fresh, pointer, std::min(old, size));
  engineFree(context, pointer);
  return fresh;
}

void engineError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* memory = static_cast<EngineMemory*>(cmsGetContextUserData(context));
  if (memory != nullptr && memory->words.empty() && text != nullptr) memory->words = text;
}

cmsPluginMemHandler engineMemoryPlugin() {
  cmsPluginMemHandler plugin{};
  plugin.base.Magic = cmsPluginMagicNumber;
  plugin.base.ExpectedVersion = 2060;
  plugin.base.Type = cmsPluginMemHandlerSig;
  plugin.base.Next = nullptr;
  plugin.MallocPtr = engineMalloc;
  plugin.FreePtr = engineFree;
  plugin.ReallocPtr = engineRealloc;
  return plugin;
}

}  // namespace

// The engine's objects, freed whatever way the build leaves; an RGB or Lab
// document keeps them (two transforms: its depth's, and 16 bits for floats).
struct EngineTransform {
  EngineMemory memory;
  cmsPluginMemHandler plugin = engineMemoryPlugin();
  cmsContext context = nullptr;
  cmsHPROFILE input = nullptr, output = nullptr;
  cmsHTRANSFORM transform = nullptr;  // the samples' depth to the same depth
  cmsHTRANSFORM wide = nullptr;       // 16 bits to 16 bits
  bool bytes = false;                 // transform is 8-bit

  void closeProfiles() {
    if (input != nullptr) cmsCloseProfile(input);
    if (output != nullptr) cmsCloseProfile(output);
    input = output = nullptr;
  }
  ~EngineTransform() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (wide != nullptr) cmsDeleteTransform(wide);
    closeProfiles();
    if (context != nullptr) cmsDeleteContext(context);
  }
};

namespace {

cmsColorSpaceSignature signatureOf(SampleSpace space) {
  switch (space) {
    case SampleSpace::Gray: return cmsSigGrayData;
    case SampleSpace::Rgb: return cmsSigRgbData;
    case SampleSpace::Lab: return cmsSigLabData;
    case SampleSpace::Cmyk: return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

// The engine's 16-bit form of the samples as the format stores them: CMYK
// reversed (0 is full ink), the rest as they stand.
cmsUInt32Number inputFormat(SampleSpace space) {
  switch (space) {
    case SampleSpace::Gray: return TYPE_GRAY_16;
    case SampleSpace::Rgb: return TYPE_RGB_16;
    case SampleSpace::Lab: return TYPE_Lab_16;
    case SampleSpace::Cmyk: return TYPE_CMYK_16_REV;
  }
  return TYPE_RGB_16;
}

const char* spaceWords(uint32_t s) {
  if (s == cmsSigGrayData) return "grayscale";
  if (s == cmsSigRgbData) return "RGB";
  if (s == cmsSigCmykData) return "CMYK";
  if (s == cmsSigLabData) return "Lab";
  return "another colour space";
}

// Points along each input: enough that the table lands within a level or two
// of the engine, few enough to stay in the caches. 8-bit CMYK takes 17 an ink
// (a third of a megabyte of bytes: the walk one pixel at a time is bound by
// the memory it touches, 0.7 s for 8000 x 6000 against 1.0 s with 33; the
// AVX2 lanes take 0.2 s and up to 31 points), within 1 of the
// engine's own transform on 99 % of random colours and within 2 on 99.7 %;
// 16-bit CMYK takes 33 (7 MB), within 1 everywhere, as its samples deserve.
int32_t pointsFor(SampleSpace space, bool wide) {
  switch (space) {
    case SampleSpace::Gray: return wide ? 65536 : 256;  // every sample: no interpolation
    case SampleSpace::Cmyk: return wide ? 33 : 17;
    default: return 33;
  }
}

#else
}  // namespace

struct EngineTransform {};

namespace {
#endif

// ---- Interpolation over the table ----

// Where a sample falls among the points: the lower point's offset in the
// table and the fraction past it, in 1/4096ths.
constexpr int32_t kOne = 4096;

struct Cell {
  int32_t offset;
  int32_t fraction;
};

inline Cell cellOf(uint32_t sample, uint32_t maximum, int32_t points, int32_t step) {
  const uint64_t x = uint64_t{sample} * static_cast<uint64_t>(points - 1) * kOne / maximum;
  int32_t i = static_cast<int32_t>(x / kOne);
  if (i > points - 2) i = points - 2;
  return {i * step, static_cast<int32_t>(x - static_cast<uint64_t>(i) * kOne)};
}

inline Cell cellOfFloat(float v, int32_t points, int32_t step) {
  if (!(v > 0.0f)) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return cellOf(static_cast<uint32_t>(v * 65535.0f + 0.5f), 65535, points, step);
}

// Simplex interpolation: from the cell's lowest corner, one input at a time
// in the order of their fractions, the largest first; the weights are the
// differences of the sorted fractions. Exact at the points, no more than
// inputs + 1 corners a pixel, and no branches: each input is a key of its
// fraction above its step, sorted by a network of min/max.
// Fractions run to kOne itself (the last point), 13 bits above 19 of a step.
constexpr uint32_t kStepBits = 19;

inline uint32_t keyOf(const Cell& cell, int32_t step) {
  return (static_cast<uint32_t>(cell.fraction) << kStepBits) | static_cast<uint32_t>(step);
}

template <int N>
[[gnu::always_inline]] inline void interpolateKeys(const uint16_t* table, int32_t at, uint32_t (&key)[N],
                                                   int32_t (&rgb)[3]) {
  const auto order = [&](int a, int b) {
    const uint32_t hi = std::max(key[a], key[b]), lo = std::min(key[a], key[b]);
    key[a] = hi, key[b] = lo;
  };
  if constexpr (N == 3) {
    order(0, 1), order(1, 2), order(0, 1);
  } else {
    order(0, 1), order(2, 3), order(0, 2), order(1, 3), order(1, 2);
  }
  const uint16_t* v = table + 3 * static_cast<size_t>(at);
  int32_t previous = kOne;
  int32_t r = 0, g = 0, b = 0;
  for (int k = 0; k < N; ++k) {
    const int32_t f = static_cast<int32_t>(key[k] >> kStepBits);
    const int32_t w = previous - f;
    r += w * v[0], g += w * v[1], b += w * v[2];
    previous = f;
    at += static_cast<int32_t>(key[k] & ((1u << kStepBits) - 1));
    v = table + 3 * static_cast<size_t>(at);
  }
  r += previous * v[0], g += previous * v[1], b += previous * v[2];
  rgb[0] = (r + kOne / 2) >> 12, rgb[1] = (g + kOne / 2) >> 12, rgb[2] = (b + kOne / 2) >> 12;
}

template <int N>
[[gnu::always_inline]] inline void interpolate(const uint16_t* table, const Cell (&cells)[N],
                                               const int32_t (&steps)[N], int32_t (&rgb)[3]) {
  uint32_t key[N];
  int32_t at = 0;
  for (int k = 0; k < N; ++k) {
    key[k] = keyOf(cells[k], steps[k]);
    at += cells[k].offset;
  }
  interpolateKeys<N>(table, at, key, rgb);
}

// A plane of stride 0 is one byte standing in for a missing plane, at any
// depth.
inline uint32_t sampleAt(const SrgbPlanes& planes, int k, int64_t i) {
  const uint8_t* s = planes.data[k] + i * planes.stride[k];
  if (!planes.wide) return s[0];
  return planes.stride[k] == 0 ? s[0] * 257u : (uint32_t{s[0]} << 8) | s[1];
}

inline uint8_t toByte(int32_t v16) { return static_cast<uint8_t>((static_cast<uint32_t>(v16) * 255u + 32767u) / 65535u); }

template <int N>
void transformPixels(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra,
                     uint16_t* wide) {
  int32_t steps[N];
  steps[N - 1] = 1;
  for (int k = N - 2; k >= 0; --k) steps[k] = steps[k + 1] * t.points;
  const uint16_t* table = t.table.data();
  // At 8 bits every sample's cell is looked up, not worked out; and a pixel
  // like the one before it (flat areas) is not worked out again.
  int32_t offsets[N][256];
  uint32_t keys[N][256];
  if (!planes.wide)
    for (int k = 0; k < N; ++k)
      for (uint32_t s = 0; s < 256; ++s) {
        const Cell c = cellOf(s, 255, t.points, steps[k]);
        offsets[k][s] = c.offset;
        keys[k][s] = keyOf(c, steps[k]);
      }
  uint32_t last = 0;
  int32_t rgb[3] = {-1, -1, -1};
  for (int64_t i = 0; i < pixels; ++i) {
    if (!planes.wide) {
      uint32_t s[N];
      uint32_t packed = 0;
      for (int k = 0; k < N; ++k) {
        s[k] = planes.data[k][i * planes.stride[k]];
        packed = packed << 8 | s[k];
      }
      if (packed != last || rgb[0] < 0) {
        uint32_t key[N];
        int32_t at = 0;
        for (int k = 0; k < N; ++k) {
          key[k] = keys[k][s[k]];
          at += offsets[k][s[k]];
        }
        interpolateKeys<N>(table, at, key, rgb);
        last = packed;
      }
    } else {
      Cell cells[N];
      for (int k = 0; k < N; ++k) cells[k] = cellOf(sampleAt(planes, k, i), 65535u, t.points, steps[k]);
      interpolate<N>(table, cells, steps, rgb);
    }
    if (bgra != nullptr) {
      uint8_t* p = bgra + 4 * i;
      p[0] = toByte(rgb[2]), p[1] = toByte(rgb[1]), p[2] = toByte(rgb[0]);
    }
    if (wide != nullptr) {
      uint16_t* w = wide + 4 * i;
      w[0] = static_cast<uint16_t>(rgb[0]), w[1] = static_cast<uint16_t>(rgb[1]), w[2] = static_cast<uint16_t>(rgb[2]);
    }
  }
}

template <int N>
void transformFloats(const SrgbTransform& t, const float* samples, int32_t perPixel, int64_t pixels, float* rgba) {
  int32_t steps[N];
  steps[N - 1] = 1;
  for (int k = N - 2; k >= 0; --k) steps[k] = steps[k + 1] * t.points;
  for (int64_t i = 0; i < pixels; ++i) {
    const float* s = samples + i * perPixel;
    Cell cells[N];
    for (int k = 0; k < N; ++k) cells[k] = cellOfFloat(s[k], t.points, steps[k]);
    int32_t rgb[3];
    interpolate<N>(t.table.data(), cells, steps, rgb);
    float* o = rgba + 4 * i;
    for (int c = 0; c < 3; ++c) o[c] = static_cast<float>(rgb[c]) * (1.0f / 65535.0f);
  }
}

}  // namespace

bool makeSrgbTransform(SampleSpace space, bool wide, const uint8_t* icc, size_t iccSize, RenderingIntent intent,
                       uint64_t memoryLimit, SrgbTransform& out, std::string& why) {
  out = SrgbTransform{};
#ifndef TESSARINE_HAVE_LCMS
  (void)space, (void)wide, (void)icc, (void)iccSize, (void)intent, (void)memoryLimit;
  why = "this build of tessarine has no colour engine (lcms2)";
  return false;
#else
  try {
    auto owned = std::make_unique<EngineTransform>();
    EngineTransform& engine = *owned;
    engine.memory.limit = memoryLimit;
    engine.context = cmsCreateContext(&engine.plugin, &engine.memory);
    if (engine.context == nullptr) {
      why = "the colour engine could not start";
      return false;
    }
    cmsSetLogErrorHandlerTHR(engine.context, engineError);
    const auto refused = [&](const std::string& words) {
      why = words;
      if (!engine.memory.words.empty()) why += ": " + engine.memory.words;
      if (engine.memory.refused) why += " (the colour engine asked for more memory than the document may take)";
      return false;
    };
    if (space == SampleSpace::Lab) {
      engine.input = cmsCreateLab4ProfileTHR(engine.context, nullptr);
    } else {
      if (icc == nullptr || iccSize < 132 || iccSize > 0xFFFFFFFFu) return refused("the profile is too short");
      engine.input = cmsOpenProfileFromMemTHR(engine.context, icc, static_cast<cmsUInt32Number>(iccSize));
    }
    if (engine.input == nullptr) return refused("the colour engine refused the profile");
    // From the header's bytes: the engine's enumeration does not cover every
    // value a file may hold.
    const uint32_t has = space == SampleSpace::Lab ? uint32_t{cmsSigLabData} : be32(icc + 16);
    if (has != static_cast<uint32_t>(signatureOf(space)))
      return refused(std::string("the profile describes ") + spaceWords(has) + " colours, not the document's");
    engine.output = cmsCreate_sRGBProfileTHR(engine.context);
    if (engine.output == nullptr) return refused("the colour engine could not make sRGB");
    // No cache: the transforms are used by several threads at once.
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | (intent != RenderingIntent::AbsoluteColorimetric ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
    if (space == SampleSpace::Rgb || space == SampleSpace::Lab) {
      const bool lab = space == SampleSpace::Lab;
      engine.bytes = !wide;
      engine.wide = cmsCreateTransformTHR(engine.context, engine.input, lab ? TYPE_Lab_16 : TYPE_RGB_16,
                                          engine.output, TYPE_RGB_16, static_cast<cmsUInt32Number>(intent), flags);
      engine.transform = wide ? nullptr
                              : cmsCreateTransformTHR(engine.context, engine.input, lab ? TYPE_Lab_8 : TYPE_RGB_8,
                                                      engine.output, TYPE_RGB_8, static_cast<cmsUInt32Number>(intent),
                                                      flags);
      if (engine.wide == nullptr || (!wide && engine.transform == nullptr))
        return refused("the colour engine could not join the profile to sRGB");
      engine.closeProfiles();
      out.space = space;
      out.inputs = 3;
      out.engineBytes = engine.memory.held;
      out.engine.reset(owned.release());
      return true;
    }
    engine.transform = cmsCreateTransformTHR(engine.context, engine.input, inputFormat(space), engine.output,
                                             TYPE_RGB_16, static_cast<cmsUInt32Number>(intent), flags);
    if (engine.transform == nullptr) return refused("the colour engine could not join the profile to sRGB");

    SrgbTransform t;
    t.space = space;
    t.inputs = space == SampleSpace::Gray ? 1 : (space == SampleSpace::Cmyk ? 4 : 3);
    t.points = pointsFor(space, wide);
    size_t count = 1;
    for (int32_t k = 0; k < t.inputs; ++k) count *= static_cast<size_t>(t.points);
    if (count * 3 * sizeof(uint16_t) > memoryLimit) return refused("the colour table does not fit the memory budget");
    t.table.resize(count * 3);
    // The points a row at a time: the last input varies fastest.
    std::vector<uint16_t> row(static_cast<size_t>(t.points) * 4);
    const auto level = [&](int32_t i) {
      return static_cast<uint16_t>((int64_t{i} * 65535 + (t.points - 1) / 2) / (t.points - 1));
    };
    for (size_t first = 0; first < count; first += static_cast<size_t>(t.points)) {
      size_t rest = first / static_cast<size_t>(t.points);
      uint16_t fixed[4] = {0, 0, 0, 0};
      for (int32_t k = t.inputs - 2; k >= 0; --k) {
        fixed[k] = level(static_cast<int32_t>(rest % static_cast<size_t>(t.points)));
        rest /= static_cast<size_t>(t.points);
      }
      for (int32_t i = 0; i < t.points; ++i) {
        uint16_t* p = row.data() + static_cast<size_t>(i) * static_cast<size_t>(t.inputs);
        for (int32_t k = 0; k + 1 < t.inputs; ++k) p[k] = fixed[k];
        p[t.inputs - 1] = level(i);
      }
      cmsDoTransform(engine.transform, row.data(), t.table.data() + first * 3, static_cast<cmsUInt32Number>(t.points));
    }
    if (space == SampleSpace::Cmyk && !wide) {
      if (t.table.size() / 3 * 4 * sizeof(uint32_t) > memoryLimit - std::min(memoryLimit, t.bytes()))
        return refused("the colour table does not fit the memory budget");
      t.bytesTable.resize(t.table.size() / 3);
      for (size_t i = 0; i < t.bytesTable.size(); ++i) {
        const auto byte = [&](int c) { return (uint32_t{t.table[3 * i + static_cast<size_t>(c)]} * 255u + 32767u) / 65535u; };
        t.bytesTable[i] = byte(2) | byte(1) << 8 | byte(0) << 16;
      }
    }
    out = std::move(t);
    return true;
  } catch (const std::bad_alloc&) {
    why = "out of memory for the colour table";
    out = SrgbTransform{};
    return false;
  }
#endif
}

void EngineTransformDeleter::operator()(EngineTransform* engine) const { delete engine; }

namespace {

#ifdef TESSARINE_HAVE_LCMS
// The engine over a run of pixels, a piece at a time through interleaved
// buffers on the stack.
void engineToSrgb(const EngineTransform& e, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra, uint16_t* wide) {
  constexpr int64_t kPiece = 1024;
  uint16_t in[kPiece * 3], out[kPiece * 3];
  uint8_t in8[kPiece * 3], out8[kPiece * 3];
  const bool eight = e.bytes && !planes.wide && wide == nullptr;
  for (int64_t first = 0; first < pixels; first += kPiece) {
    const int64_t n = std::min(kPiece, pixels - first);
    for (int64_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        const uint32_t s = sampleAt(planes, k, first + i);
        if (eight) in8[3 * i + k] = static_cast<uint8_t>(s);
        else in[3 * i + k] = static_cast<uint16_t>(planes.wide ? s : s * 257u);
      }
    if (eight) cmsDoTransform(e.transform, in8, out8, static_cast<cmsUInt32Number>(n));
    else cmsDoTransform(e.wide, in, out, static_cast<cmsUInt32Number>(n));
    for (int64_t i = 0; i < n; ++i) {
      if (bgra != nullptr) {
        uint8_t* p = bgra + 4 * (first + i);
        for (int k = 0; k < 3; ++k)
          p[2 - k] = eight ? out8[3 * i + k] : toByte(out[3 * i + k]);
      }
      if (wide != nullptr) {
        uint16_t* w = wide + 4 * (first + i);
        for (int k = 0; k < 3; ++k) w[k] = out[3 * i + k];
      }
    }
  }
}

void engineFloatsToSrgb(const EngineTransform& e, const float* samples, int32_t perPixel, int64_t pixels,
                        float* rgba) {
  constexpr int64_t kPiece = 1024;
  uint16_t in[kPiece * 3], out[kPiece * 3];
  for (int64_t first = 0; first < pixels; first += kPiece) {
    const int64_t n = std::min(kPiece, pixels - first);
    for (int64_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        float v = samples[(first + i) * perPixel + k];
        if (!(v > 0.0f)) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        in[3 * i + k] = static_cast<uint16_t>(v * 65535.0f + 0.5f);
      }
    cmsDoTransform(e.wide, in, out, static_cast<cmsUInt32Number>(n));
    for (int64_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) rgba[4 * (first + i) + k] = out[3 * i + k] * (1.0f / 65535.0f);
  }
}
#endif

}  // namespace

void transformToSrgb(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra,
                     uint16_t* wide) {
#ifdef TESSARINE_HAVE_LCMS
  if (t.engine != nullptr && pixels > 0) {
    engineToSrgb(*t.engine, planes, pixels, bgra, wide);
    return;
  }
#endif
  if (t.table.empty() || pixels <= 0) return;
  if (t.inputs == 1) {
    // Every sample is a point of the table.
    for (int64_t i = 0; i < pixels; ++i) {
      uint32_t s = sampleAt(planes, 0, i);
      if (!planes.wide && t.points == 65536) s *= 257;
      if (planes.wide && t.points == 256) s >>= 8;
      const uint16_t* v = t.table.data() + 3 * size_t{s};
      if (bgra != nullptr) {
        uint8_t* p = bgra + 4 * i;
        p[0] = toByte(v[2]), p[1] = toByte(v[1]), p[2] = toByte(v[0]);
      }
      if (wide != nullptr) {
        uint16_t* w = wide + 4 * i;
        w[0] = v[0], w[1] = v[1], w[2] = v[2];
      }
    }
    return;
  }
  if (t.inputs == 3) transformPixels<3>(t, planes, pixels, bgra, wide);
  if (t.inputs == 4 && !planes.wide && wide == nullptr && !t.bytesTable.empty() && bgra != nullptr) {
    inkBytesToBgra(t, planes, pixels, bgra);
    return;
  }
  if (t.inputs == 4) transformPixels<4>(t, planes, pixels, bgra, wide);
}

void transformFloatsToSrgb(const SrgbTransform& t, const float* samples, int32_t perPixel, int64_t pixels,
                           float* rgba) {
#ifdef TESSARINE_HAVE_LCMS
  if (t.engine != nullptr && pixels > 0) {
    engineFloatsToSrgb(*t.engine, samples, perPixel, pixels, rgba);
    return;
  }
#endif
  if (t.table.empty() || pixels <= 0) return;
  if (t.inputs == 1) {
    for (int64_t i = 0; i < pixels; ++i) {
      float v = samples[i * perPixel];
      if (!(v > 0.0f)) v = 0.0f;
      if (v > 1.0f) v = 1.0f;
      const uint16_t* e = t.table.data() + 3 * static_cast<size_t>(std::lround(v * static_cast<float>(t.points - 1)));
      float* o = rgba + 4 * i;
      for (int c = 0; c < 3; ++c) o[c] = e[c] * (1.0f / 65535.0f);
    }
    return;
  }
  if (t.inputs == 3) transformFloats<3>(t, samples, perPixel, pixels, rgba);
  if (t.inputs == 4) transformFloats<4>(t, samples, perPixel, pixels, rgba);
}

}  // namespace radadi
