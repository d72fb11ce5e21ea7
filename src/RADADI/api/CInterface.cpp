// The C interface: every fact and picture of a loaded Document behind an
// opaque handle. Nothing throws across it: each entry point catches what the
// C++ side may raise (only allocation failures) and returns a status.
#include "tessarine/tessarine.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "adjustments/Patterns.h"
#include "adjustments/TypeTool.h"
#include "api/Bands.h"
#include "api/CDocument.h"
#include "api/DocumentPng.h"
#include "api/PixelFormats.h"
#include "composite/PixelConversion.h"
#include "api/PngExport.h"
#include "codecs/Zip.h"
#include "composite/Matte.h"
#include "json/AttachmentJson.h"
#include "json/DocumentJson.h"
#include "json/JsonWriter.h"
#include "layers/BlockTable.h"
#include "layers/LayerKind.h"
#include "layers/LayerRecord.h"
#include "layers/SmartObjectLayer.h"
#include "loader/Loader.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"

using radadi::LoadedDocument;
using radadi::LayerRecord;
using radadi::LayerType;

namespace {

// Typed as an integer so that the lambdas given to guardedEntry, whose returns must all have one
// type, can return it beside an int status without a cast.
constexpr int32_t kStatusArgument = TESSARINE_ERROR_ARGUMENT;

using radadi::guardedEntry;

// Turns a layer index of the interface into its record. The two differ once a group's end marker
// has been left out: with records marker, pixel, group, index 1 is record 2. Null comes back for a
// null document or an index out of range, so callers use it as their whole check of both.
const LayerRecord* recordOf(const tessarine_document* d, int index) {
  if (d == nullptr || d->doc == nullptr || index < 0 || static_cast<size_t>(index) >= d->layers.size())
    return nullptr;
  return &d->doc->layers[d->layers[static_cast<size_t>(index)].record];
}

// Zero bytes become spaces, so that the text does not end early when it is read as a C string.
std::string fourCharacters(uint32_t key) {
  std::string s = radadi::fourCCText(key);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// The array is taken by reference with its size, so a destination of another length does not
// compile; four characters and the closing zero fill it exactly.
void copyKey(char (&out)[5], uint32_t key) {
  const std::string s = fourCharacters(key);
  std::memcpy(out, s.data(), 4);
  out[4] = '\0';
}

// Groups are flat in the file: a group's end marker lies below its members
// and its own record above them. Walking from the top down, a group opens at
// its record and closes at its marker; the markers are no layers.
void buildLayerList(tessarine_document& d) {
  // Works in two passes: upwards through the records to number the layers and make their views,
  // then downwards to find each one's group. The second needs the finished numbering, because a
  // group's record lies above its members and so has a higher index than they have.
  const LoadedDocument& doc = *d.doc;
  // From record index to layer index; end markers keep -1. A negative layer count is taken as
  // none.
  std::vector<int32_t> layerOfRecord(static_cast<size_t>(std::max<int32_t>(doc.layerCount, 0)), -1);
  for (int32_t i = 0; i < doc.layerCount; ++i) {
    const LayerRecord& layer = doc.layers[i];
    if (layer.type == LayerType::SectionDivider) continue;
    layerOfRecord[static_cast<size_t>(i)] = static_cast<int32_t>(d.layers.size());
    LayerView view;
    view.record = i;
    // The length is bounded by the array, as a name that fills it has no closing zero.
    view.legacyName = radadi::latin1ToUtf8(layer.name, strnlen(layer.name, sizeof layer.name));
    if (layer.unicodeName != nullptr) {
      const std::vector<uint16_t> units = radadi::unicodeNameUnits(layer.unicodeName, layer.unicodeNameLength);
      view.name = radadi::utf16ToUtf8(units.data(), units.size());
    } else {
      // Without a Unicode name the legacy one stands in, so both names can be handed out for any
      // layer.
      view.name = view.legacyName;
    }
    for (int32_t c = 0; c < layer.channelCount && layer.channels != nullptr; ++c)
      view.channelIds.push_back(layer.channels[c].id);
    // Each attachment may name several effects or none; empty answers add no separator, so the
    // list never begins with a comma.
    for (int32_t a = 0; a < layer.attachmentCount; ++a) {
      const std::string more = radadi::effectNames(layer.attachments[a]);
      if (!more.empty()) view.effects += (view.effects.empty() ? "" : ", ") + more;
    }
    if (layer.attachments != nullptr)
      view.enabledEffects =
          radadi::enabledEffectNames(layer.attachments, layer.attachmentCount);
    d.layers.push_back(std::move(view));
  }
  // For example, records from the bottom are marker, A, group, B, giving layers A = 0, group = 1,
  // B = 2. Going down, B and the group find nothing open and get parent -1, the group is then
  // opened, A gets parent 1, and the marker closes the group.
  std::vector<int32_t> open;  // record indices of the groups we are inside
  for (int32_t i = doc.layerCount - 1; i >= 0; --i) {
    const LayerRecord& layer = doc.layers[i];
    if (layer.type == LayerType::SectionDivider) {
      // A marker without an open group is passed over, since popping an empty vector is undefined.
      if (!open.empty()) open.pop_back();
      continue;
    }
    const int32_t self = layerOfRecord[static_cast<size_t>(i)];
    d.layers[static_cast<size_t>(self)].parent = open.empty() ? -1 : layerOfRecord[static_cast<size_t>(open.back())];
    // Pushed only after its own parent is set, or the group would become its own parent.
    if (layer.type == LayerType::Group) open.push_back(i);
  }
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) d.resourceIds.push_back(doc.storedResources[i].id);
  d.writerName = radadi::utf8OfStoredUnits(doc.writerName.get(), doc.writerNameLength);
  d.readerName = radadi::utf8OfStoredUnits(doc.readerName.get(), doc.readerNameLength);
  for (int32_t i = 0; i < doc.patternCount; ++i) {
    const radadi::Pattern& p = doc.patterns[i];
    std::vector<uint16_t> units;
    // Units are loaded byte-wise as big-endian, and the name ends at its first zero or at its
    // stated length, whichever comes first.
    for (int32_t k = 0; p.name != nullptr && k < p.nameLength; ++k) {
      const uint16_t u = radadi::loadBE16(p.name + 2 * k);
      if (u == 0) break;
      units.push_back(u);
    }
    // Pushed for every pattern, even with an empty name: tessarine_get_pattern uses one index for
    // this list and for the document's patterns.
    d.patternNames.push_back(radadi::utf16ToUtf8(units.data(), units.size()));
  }
}

// Unknown values load everything. openSource makes the same choice when it notes the load in the
// document, so a new mode has to be added in both places.
radadi::LoadMode loadModeOf(int32_t load) {
  switch (load) {
    case TESSARINE_LOAD_HEADER: return radadi::LoadHeaderOnly;
    case TESSARINE_LOAD_COMPOSITE: return radadi::LoadComposite;
    case TESSARINE_LOAD_LAYERS: return radadi::LoadLayers;
    default: return radadi::LoadAll;
  }
}


// Takes a null report, so callers need not test for one. It clears without_pixels, which is why
// openSource sets that field after its last call here; the size fields are left to reportSizes.
void report(tessarine_open_report* r, int status, bool compositeOnly, int layersStatus, const std::string& words) {
  if (r == nullptr) return;
  r->status = status;
  r->composite_only = compositeOnly ? 1 : 0;
  r->without_pixels = 0;
  r->layers_status = layersStatus;
  // Words longer than the field are cut, with one byte held back for the closing zero.
  const size_t n = std::min(words.size(), sizeof r->message - 1);
  std::memcpy(r->message, words.data(), n);
  r->message[n] = '\0';
}

void reportSizes(tessarine_open_report* r, int64_t declared, int64_t present) {
  if (r == nullptr) return;
  r->declared_size = declared;
  r->file_size = present;
  // A file that declares 1000 bytes and holds 800 counts as truncated; one with bytes beyond its
  // declared end does not.
  r->truncated = declared > present ? 1 : 0;
}

// Checks the options, turns them into the loader's, opens the source and lists its layers. The new
// document belongs to a unique_ptr until the very end, so an early return or an exception frees
// it, and *out stays null unless the open succeeds.
int openSource(const radadi::Source& source, const tessarine_options* options, tessarine_document** out,
               tessarine_open_report* rep) {
  report(rep, TESSARINE_ERROR_ARGUMENT, false, 0, "");
  if (out == nullptr) {
    report(rep, kStatusArgument, false, 0, tessarine_status_text(kStatusArgument));
    return kStatusArgument;
  }
  *out = nullptr;
  // Defaults come first and the caller's bytes go over them, so fields a shorter struct does not
  // reach keep their defaults.
  tessarine_options o;
  tessarine_options_init(&o);
  if (options != nullptr) {
    // Only the fields the caller's version of the structure holds.
    const size_t n = std::min<size_t>(options->size, sizeof o);
    if (n >= sizeof(uint32_t)) std::memcpy(&o, options, n);
    // The copy has brought the caller's size along; it is set back to that of the whole struct now
    // held.
    o.size = sizeof o;
  }
  radadi::LoadOptions load(loadModeOf(o.load));
  // A limit that is not above 0 leaves the loader's own in place. The dimension is also held to
  // INT32_MAX.
  if (o.memory_budget > 0) load.limits.memoryBudget = o.memory_budget;
  if (o.max_dimension > 0) load.limits.maxDimension = std::min<int64_t>(o.max_dimension, INT32_MAX);
  if (o.max_descriptor_depth > 0) load.limits.maxDescriptorDepth = o.max_descriptor_depth;
  load.keepWidePixels = o.keep_16bit != 0;
  // Checked before the intent is cast to the loader's enumeration, so only values between the
  // named ends reach the cast.
  if (o.color < TESSARINE_COLOR_STORED || o.color > TESSARINE_COLOR_AUTO ||
      o.intent < TESSARINE_INTENT_PERCEPTUAL || o.intent > TESSARINE_INTENT_ABSOLUTE_COLORIMETRIC) {
    report(rep, kStatusArgument, false, 0, "unknown colour choice or rendering intent in the options");
    return kStatusArgument;
  }
  // The colour choice becomes two switches: SRGB sets the first, AUTO the second, and STORED
  // leaves both off.
  load.srgb = o.color == TESSARINE_COLOR_SRGB;
  load.srgbForInks = o.color == TESSARINE_COLOR_AUTO;
  load.intent = static_cast<radadi::RenderingIntent>(o.intent);
  load.keepModeSamples = o.keep_mode_samples != 0;
  // 0 asks for one thread per hardware thread. The library may answer 0 when it cannot tell, hence
  // the floor of 1. Other values are clamped: -3 becomes 1 and 1000 becomes 256.
  if (o.threads == 0) {
    load.threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  } else {
    load.threads = std::clamp<int32_t>(o.threads, 1, 256);
  }
  // The interface reads what PSDFile refuses: large and 32-bit documents.
  load.largeAndFloat = true;

  auto d = std::make_unique<tessarine_document>();
  d->load = o.load == TESSARINE_LOAD_HEADER || o.load == TESSARINE_LOAD_COMPOSITE || o.load == TESSARINE_LOAD_LAYERS
                ? o.load
                : TESSARINE_LOAD_ALL;
  const radadi::OpenResult opened = radadi::openDocument(source, &d->doc, load, o.composite_fallback != 0);
  if (opened.load.status != radadi::StatusOk) {
    // The destructor of d runs on this return and releases any document it finds; after a failed
    // open there is none for it to release.
    d->doc = nullptr;
    report(rep, opened.load.status, false, opened.cause.status, radadi::describeLoadFailure(opened.load));
    reportSizes(rep, opened.load.declared, opened.load.present);
    return opened.load.status;
  }
  const bool compositeOnly = opened.outcome == radadi::OpenOutcome::CompositeOnly;
  const bool withoutPixels = opened.outcome == radadi::OpenOutcome::WithoutPixels;
  // The cause can be set on a successful open too: it says why the layers or the pixels were left
  // out.
  const std::string why = opened.cause.status != radadi::StatusOk ? radadi::describeLoadFailure(opened.cause) : "";
  std::string words;
  if (compositeOnly) {
    words = "only the composite was read; the layers were not: " + why;
    d->compositeOnlyReason = why;
    // The load is noted as what was read, not as what was asked for, so that tessarine_get_info
    // tells the truth after a fallback.
    d->load = TESSARINE_LOAD_COMPOSITE;
  }
  if (withoutPixels) {
    words = "opened without its pixels: " + why;
    d->withoutPixelsReason = why;
  }
  buildLayerList(*d);
  // Band reads open the file again by this path, so it has to keep naming the same file while the
  // document is open. A source in memory leaves it empty.
  if (source.kind == radadi::Source::Kind::File && source.path != nullptr) d->path = source.path;
#if defined(_WIN32)
  if (source.widePath != nullptr) d->widePath = source.widePath;
#endif
  report(rep, TESSARINE_OK, compositeOnly, opened.cause.status, words);
  if (rep != nullptr) rep->without_pixels = withoutPixels ? 1 : 0;
  // The declared size is raised to the file's own when it is smaller, so only a declared end
  // beyond the file marks it as truncated.
  reportSizes(rep, std::max(d->doc->stream.declaredEnd, d->doc->stream.fileSize), d->doc->stream.fileSize);
  *out = d.release();
  return TESSARINE_OK;
}

// An open refused before any reading: no document, the status and its words.
int refuse(tessarine_document** out, tessarine_open_report* rep, int status, const char* words = nullptr) {
  // A null out is allowed here, because openSized may refuse a call before anything has checked
  // that pointer.
  if (out != nullptr) *out = nullptr;
  report(rep, status, false, 0, words != nullptr ? words : tessarine_status_text(status));
  return status;
}

// Every open reports into a whole report of this version, then hands over as
// much of it as the caller's holds; a caller's struct too small for its own
// size is refused before anything is read.
template <typename Open>
int openSized(const tessarine_options* options, tessarine_document** out, tessarine_open_report* rep, Open open) {
  // A report that cannot hold its own size cannot be written to, so the refusal goes out by the
  // status alone, with null passed as the report.
  if (rep != nullptr && !radadi::holdsSize(rep)) return refuse(out, nullptr, kStatusArgument);
  tessarine_open_report whole;
  tessarine_open_report_init(&whole);
  // A caller without a report passes null on, and the functions that fill reports then do nothing.
  tessarine_open_report* into = rep != nullptr ? &whole : nullptr;
  const int status =
      options != nullptr && !radadi::holdsSize(options)
          ? refuse(out, into, kStatusArgument,
                   "tessarine_options.size is 0 or too small to hold itself: call tessarine_options_init first")
          : open(into);
  // Handed over after a refusal or a failed open as well, which is when the caller needs its
  // words.
  if (rep != nullptr) radadi::writeSized(rep, whole);
  return status;
}

// A path names a file to read, or is refused: none, or a directory or a
// device (which may open for reading on some systems and then read as empty).
int openPath(bool given, bool notAFile, const radadi::Source& source, const tessarine_options* options,
             tessarine_document** out, tessarine_open_report* rep) {
  // The missing path is tested first; both refusals come before the source is opened.
  if (!given) return refuse(out, rep, TESSARINE_ERROR_CANNOT_OPEN);
  if (notAFile) return refuse(out, rep, TESSARINE_ERROR_NOT_A_FILE);
  return openSource(source, options, out, rep);
}

// Writes rows of a BgraBuffer picture into the caller's buffer; RGBA16 from
// the whole samples when the picture keeps them.
int copyUnmatted(const uint8_t* pixels, int32_t width, int32_t height, int format, uint8_t* dst, size_t row,
                 size_t stride, const uint16_t* widePixels, const float* floatPixels);

// `unmatte`: the picture is a composite stored matted on white, handed out
// straight (composite/Matte.h).
int copyPicture(const uint8_t* pixels, int32_t width, int32_t height, int format, void* buffer, size_t size,
                size_t stride, const uint16_t* widePixels = nullptr, const float* floatPixels = nullptr,
                bool unmatte = false) {
  // Gray is refused because pictures here have four samples a pixel; tessarine_layer_mask_pixels
  // is the entry that hands out gray.
  const size_t bpp = radadi::bytesPerPixel(format);
  if (bpp == 0 || format == TESSARINE_GRAY8 || buffer == nullptr) return kStatusArgument;
  // The 8-bit pixels must be there even when wider samples will be used: their absence means that
  // there is no picture.
  if (pixels == nullptr || width <= 0 || height <= 0) return TESSARINE_ERROR_NO_PICTURE;
  // The last row needs only its pixels, not a full stride: 10 pixels of 4 bytes in 3 rows with a
  // stride of 64 need 2 * 64 + 40 = 168 bytes. Each step is checked for overflow, so a huge stride
  // cannot wrap round to a small need.
  uint64_t row = 0, need = 0;
  if (!radadi::checkedMul(static_cast<uint64_t>(width), bpp, row) || stride < row ||
      !radadi::checkedMul(static_cast<uint64_t>(stride), static_cast<uint64_t>(height - 1), need) ||
      !radadi::checkedAdd(need, row, need) || size < need)
    return TESSARINE_ERROR_BUFFER;
  auto* dst = static_cast<uint8_t*>(buffer);
  // copyUnmatted calls back here one row at a time with unmatte left false, so the recursion ends
  // after one level.
  if (unmatte) return copyUnmatted(pixels, width, height, format, dst, row, stride, widePixels, floatPixels);
  const size_t rowSamples = static_cast<size_t>(width) * 4;
  // Held samples and format agree here, so whole rows are copied; row is exactly four samples of
  // two bytes a pixel.
  if (format == TESSARINE_RGBA16 && widePixels != nullptr) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * stride, widePixels + static_cast<size_t>(y) * rowSamples, row);
    return TESSARINE_OK;
  }
  if (format == TESSARINE_RGBA32F && floatPixels != nullptr) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * stride, floatPixels + static_cast<size_t>(y) * rowSamples, row);
    return TESSARINE_OK;
  }
  // The caller's rows need not be aligned to a sample (any stride, any
  // buffer): samples are stored byte-wise.
  if (format == TESSARINE_RGBA32F && widePixels != nullptr) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = dst + static_cast<size_t>(y) * stride;
      const uint16_t* in = widePixels + static_cast<size_t>(y) * rowSamples;
      for (size_t i = 0; i < rowSamples; ++i) {
        // Full scale maps to exactly 1: 65535 gives 1.0 and 32768 gives about 0.500008. No colour
        // curve is applied on this way.
        const float v = in[i] / 65535.0f;
        std::memcpy(out + i * sizeof v, &v, sizeof v);
      }
    }
    return TESSARINE_OK;
  }
  if (format == TESSARINE_RGBA16 && floatPixels != nullptr) {
    // The 16-bit form of floats: the sRGB curve for colour, alpha linear.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = dst + static_cast<size_t>(y) * stride;
      const float* in = floatPixels + static_cast<size_t>(y) * rowSamples;
      for (size_t i = 0; i < rowSamples; ++i) {
        // Every fourth sample is alpha. It is clamped to 0..1, and a NaN, the one value unequal to
        // itself, becomes opaque: 1.5 gives 65535, and 0.5 gives 32767.5, rounded to 32768.
        const double v = i % 4 == 3 ? (in[i] == in[i] ? std::clamp<double>(in[i], 0.0, 1.0) : 1.0)
                                    : radadi::srgbFromLinear(in[i]);
        const uint16_t sample = static_cast<uint16_t>(std::lround(v * 65535.0));
        std::memcpy(out + i * sizeof sample, &sample, sizeof sample);
      }
    }
    return TESSARINE_OK;
  }
  // The interface's format numbers are cast straight to PixelFormat, so the two lists must agree.
  // The wide formats also end up here when the picture holds only 8-bit samples.
  const auto f = static_cast<radadi::PixelFormat>(format);
  for (int32_t y = 0; y < height; ++y)
    radadi::convertBgraRow(f, pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4, width,
                           dst + static_cast<size_t>(y) * stride);
  return TESSARINE_OK;
}

// Row by row: the widest samples the format is made from (as copyPicture
// chooses them) are un-matted in a row of scratch, then converted as ever.
int copyUnmatted(const uint8_t* pixels, int32_t width, int32_t height, int format, uint8_t* dst, size_t row,
                 size_t stride, const uint16_t* widePixels, const float* floatPixels) {
  const size_t rowSamples = static_cast<size_t>(width) * 4;
  const bool wideForm = format == TESSARINE_RGBA16 || format == TESSARINE_RGBA32F;
  // Floats serve RGBA32F first, and RGBA16 only when there are no 16-bit samples. This has to
  // match the order of choice in copyPicture, or matted and plain pictures would come from
  // different samples.
  const bool useFloat = wideForm && floatPixels != nullptr && (format == TESSARINE_RGBA32F || widePixels == nullptr);
  const bool useWide = wideForm && !useFloat && widePixels != nullptr;
  try {
    std::vector<uint8_t> narrow;
    std::vector<uint16_t> wide;
    std::vector<float> floats;
    // Only the row of scratch that will be used gets memory; the other two stay empty.
    if (useFloat) floats.resize(rowSamples);
    else if (useWide) wide.resize(rowSamples);
    else narrow.resize(rowSamples);
    for (int32_t y = 0; y < height; ++y) {
      const size_t at = static_cast<size_t>(y) * rowSamples;
      int status = TESSARINE_OK;
      if (useFloat) {
        // Un-matting changes samples in place, so it works on a copy and the held picture stays as
        // stored.
        std::memcpy(floats.data(), floatPixels + at, rowSamples * sizeof(float));
        radadi::unmatteRgbaFloat(floats.data(), width);
        // The pixels argument only gets past the test for a picture here; the samples come from
        // the scratch row. Each call is a picture of one row, so the row length serves as both
        // size and stride.
        status = copyPicture(pixels, width, 1, format, dst + static_cast<size_t>(y) * stride, row, row, nullptr,
                             floats.data());
      } else if (useWide) {
        std::memcpy(wide.data(), widePixels + at, rowSamples * sizeof(uint16_t));
        radadi::unmatteRgba16(wide.data(), width);
        status = copyPicture(pixels, width, 1, format, dst + static_cast<size_t>(y) * stride, row, row, wide.data());
      } else {
        std::memcpy(narrow.data(), pixels + at, rowSamples);
        radadi::unmatteBgra8(narrow.data(), width);
        status = copyPicture(narrow.data(), width, 1, format, dst + static_cast<size_t>(y) * stride, row, row);
      }
      if (status != TESSARINE_OK) return status;
    }
  } catch (const std::bad_alloc&) {
    return TESSARINE_ERROR_OUT_OF_MEMORY;
  }
  return TESSARINE_OK;
}

// Declared early because matteOf reads bands before the definition is reached. It passes unmatte
// as false: the judgement needs the stored samples, and tessarine_read_band in turn needs the
// judgement.
int readBandRows(const tessarine_document* d, int layer, int first_row, int row_count, int format, void* buffer,
                 size_t size, size_t stride, bool unmatte);

// What the composite's samples say of its matte, found once: from the
// picture the document holds, or from its file band by band when it holds
// none.
int matteOf(const tessarine_document* d, const radadi::MatteFacts** facts) {
  // The answer is kept in the document although the handle is const, so the first call for a
  // document must not be made from two threads at once.
  auto& self = const_cast<tessarine_document&>(*d);
  if (!self.matteKnown) {
    const radadi::Document& doc = *d->doc;
    // assessMatte answers from the document alone when the pixels are held, and also when the
    // canvas is empty, the mode is not judged or there is no transparency plane. Only the
    // remaining case is worth reading the file for.
    if (doc.mergedPixels != nullptr || doc.canvasWidth <= 0 || doc.canvasHeight <= 0 ||
        !radadi::matteJudgedMode(doc.colorMode) || radadi::mergedTransparencyPlane(doc) < 0) {
      self.matte = radadi::assessMatte(doc);
    } else {
      // The samples a band is made from: floats, 16-bit, else 8-bit.
      const int format = radadi::bandHasFloatSamples(doc)  ? TESSARINE_RGBA32F
                         : radadi::bandHasWideSamples(doc) ? TESSARINE_RGBA16
                                                           : TESSARINE_RGBA8;
      const size_t row = tessarine_buffer_size(format, doc.canvasWidth, 1);
      // A size of 0 means that the row's byte count does not fit, as the width was found to be
      // positive above.
      if (row == 0) return TESSARINE_ERROR_LIMIT;
      // Small bands: each takes its planes from the document's budget, which
      // may hold little more than the caller's own bands.
      const int32_t rows =
          static_cast<int32_t>(std::clamp<size_t>((size_t{64} << 10) / row, 1, size_t(doc.canvasHeight)));
      // Rows of 4000 bytes give bands of 65536 / 4000 = 16 rows. Where a row is longer than 64 KiB
      // the division gives 0, and the clamp makes it one row at a time.
      std::vector<uint8_t> band(row * static_cast<size_t>(rows));
      std::vector<float> floatRow(format == TESSARINE_RGBA32F ? static_cast<size_t>(doc.canvasWidth) * 4 : 0);
      std::vector<uint16_t> wideRow(format == TESSARINE_RGBA16 ? static_cast<size_t>(doc.canvasWidth) * 4 : 0);
      radadi::MatteTally tally;
      int32_t first = 0;
      for (; first < doc.canvasHeight; first += rows) {
        // The last band is cut to the rows left: 100 rows in bands of 16 end with one of 4.
        const int32_t count = std::min(rows, doc.canvasHeight - first);
        const int status = readBandRows(d, -1, first, count, format, band.data(), band.size(), row, false);
        // A document read from memory has no file to read its rows from:
        // no composite to judge, as for a load that kept none.
        if (status == TESSARINE_ERROR_NO_PICTURE) break;
        if (status != TESSARINE_OK) return status;
        for (int32_t r = 0; r < count; ++r) {
          const uint8_t* at = band.data() + static_cast<size_t>(r) * row;
          // The caller's rows need no alignment: samples come over byte-wise.
          if (format == TESSARINE_RGBA32F) {
            std::memcpy(floatRow.data(), at, row);
            tally.addRgbaFloat(floatRow.data(), doc.canvasWidth);
          } else if (format == TESSARINE_RGBA16) {
            std::memcpy(wideRow.data(), at, row);
            tally.addRgba16(wideRow.data(), doc.canvasWidth);
          } else {
            tally.addRgba8(at, doc.canvasWidth);
          }
        }
      }
      self.matte = tally.facts();
      // The loop was left early, so a tally of part of the rows is replaced by empty facts.
      if (first < doc.canvasHeight) self.matte = radadi::MatteFacts();
    }
    // Reached only after a full answer; a read that failed returns before this and is tried again
    // on the next call.
    self.matteKnown = true;
  }
  *facts = &self.matte;
  return TESSARINE_OK;
}

// A judgement that fails counts as not matted. Callers ask only when the composite's pixels are
// held, so the answer comes from memory and no file is read.
bool compositeMatted(const tessarine_document* d) {
  const radadi::MatteFacts* facts = nullptr;
  return matteOf(d, &facts) == TESSARINE_OK && facts->matted;
}

// The held composite's 8-bit pixels un-matted into `straight` when it is
// matted; left empty when it is not. False when memory ran out.
bool unmattedComposite(const tessarine_document* d, std::vector<uint8_t>& straight) {
  // True with an empty vector tells the caller to use the held pixels as they are.
  const radadi::Document& doc = *d->doc;
  if (doc.mergedPixels == nullptr || !compositeMatted(d)) return true;
  const size_t rowBytes = static_cast<size_t>(doc.canvasWidth) * 4;
  try {
    straight.assign(doc.mergedPixels, doc.mergedPixels + rowBytes * static_cast<size_t>(doc.canvasHeight));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < doc.canvasHeight; ++y)
    radadi::unmatteBgra8(straight.data() + static_cast<size_t>(y) * rowBytes, doc.canvasWidth);
  return true;
}

// The picture of layer `layer`, or of the composite for -1.
bool pictureOf(const tessarine_document* d, int layer, const uint8_t** pixels, int32_t* width, int32_t* height) {
  // True means only that the layer exists. The pixels may still be null and the sizes 0, which
  // callers test for themselves, so as to tell a bad index from a missing picture.
  if (d == nullptr || d->doc == nullptr) return false;
  if (layer == -1) {
    *pixels = d->doc->mergedPixels;
    *width = d->doc->canvasWidth;
    *height = d->doc->canvasHeight;
    return true;
  }
  const LayerRecord* r = recordOf(d, layer);
  if (r == nullptr) return false;
  *pixels = r->pixels;
  *width = r->width;
  *height = r->height;
  return true;
}

// The counterpart of recordOf for patterns: one null result covers a null document and an index
// out of range.
const radadi::Pattern* patternOf(const tessarine_document* d, int index) {
  if (d == nullptr || d->doc == nullptr || index < 0 || index >= d->doc->patternCount) return nullptr;
  return &d->doc->patterns[index];
}

}  // namespace

extern "C" {

const char* tessarine_version(void) { return TESSARINE_VERSION_STRING; }

// Only the codes the interface adds have words here. All others go to the library's own table, so
// the two sets of codes share one range of numbers and must not overlap.
const char* tessarine_status_text(int status) {
  switch (status) {
    case TESSARINE_ERROR_ARGUMENT:
      return "a null handle or pointer, an index out of range, or a struct whose size is 0 or too small to hold "
             "itself (its _init function sets it)";
    case TESSARINE_ERROR_BUFFER: return "the buffer or its row stride is too small for the picture";
    case TESSARINE_ERROR_NO_PICTURE: return "there is no such picture or resource";
    case TESSARINE_ERROR_WRITE: return "the PNG file could not be written whole";
    case TESSARINE_ERROR_NOT_A_FILE: return "the path names a directory or a device, not a file";
    default: return radadi::describeStatus(status);
  }
}

// Builds the full defaults here and copies as many bytes as the caller's struct has, so a program
// built with a shorter struct gets valid defaults for the fields it knows.
void tessarine_options_init_size(tessarine_options* options, size_t size) {
  tessarine_options o;
  // Zeroes the padding and whatever is not set below, since initSized copies the struct as raw
  // bytes.
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.load = TESSARINE_LOAD_ALL;
  // The limits come from the loader's own defaults, so both interfaces start from the same values.
  const radadi::Limits defaults;
  o.memory_budget = defaults.memoryBudget;
  o.max_dimension = defaults.maxDimension;
  o.max_descriptor_depth = defaults.maxDescriptorDepth;
  o.composite_fallback = 1;
  o.keep_16bit = 1;
  o.threads = 1;
  o.color = TESSARINE_COLOR_STORED;
  o.intent = TESSARINE_INTENT_RELATIVE_COLORIMETRIC;
  o.keep_mode_samples = 1;
  radadi::initSized(options, size, o);
}

int tessarine_open_file(const char* path, const tessarine_options* options, tessarine_document** out,
                        tessarine_open_report* rep) {
#if defined(_WIN32)
  // UTF-8 as the header promises: Windows names files in UTF-16.
  if (path != nullptr) {
    // The first call only asks for the length, closing zero included, and the second converts.
    // Bytes that are not valid UTF-8 give 0, and the path then goes on unchanged to the narrow
    // open below.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units > 0) {
      std::wstring wide(static_cast<size_t>(units), L'\0');
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
      return tessarine_open_file_w(wide.c_str(), options, out, rep);
    }
  }
#endif
  return guardedEntry([&] {
    struct stat info {};
    // Only a path that exists and is no regular file is refused here. When stat fails, as for a
    // missing file, the open goes ahead and its own status gives the reason.
    const bool notAFile = path != nullptr && stat(path, &info) == 0 && (info.st_mode & S_IFMT) != S_IFREG;
    return openSized(options, out, rep, [&](tessarine_open_report* into) {
      return openPath(path != nullptr, notAFile, radadi::Source::file(path), options, out, into);
    });
  });
}

#if defined(_WIN32)
int tessarine_open_file_w(const wchar_t* path, const tessarine_options* options, tessarine_document** out,
                          tessarine_open_report* rep) {
  return guardedEntry([&] {
    struct _stat64 info {};
    const bool notAFile = path != nullptr && _wstat64(path, &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
    return openSized(options, out, rep, [&](tessarine_open_report* into) {
      return openPath(path != nullptr, notAFile, radadi::Source::wideFile(path), options, out, into);
    });
  });
}
#endif

int tessarine_open_memory(const void* data, size_t size, const tessarine_options* options, tessarine_document** out,
                          tessarine_open_report* rep) {
  return guardedEntry([&] {
    return openSized(options, out, rep, [&](tessarine_open_report* into) {
      // Null data is accepted with a size of 0 and goes to the loader as an empty source.
      if (data == nullptr && size != 0) return refuse(out, into, kStatusArgument);
      return openSource(radadi::Source::memory(static_cast<const uint8_t*>(data), size), options, out, into);
    });
  });
}

// Ends the life of every string and array handed out for the document. Null is allowed, since
// delete does nothing with it.
void tessarine_close(tessarine_document* document) { delete document; }

// Like the other getters, fills a whole struct of this version and then copies as much as the
// caller's holds. On an error the caller's struct is left untouched.
int tessarine_get_info(const tessarine_document* d, tessarine_info* out) {
  if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(out)) return kStatusArgument;
  const LoadedDocument& doc = *d->doc;
  tessarine_info whole;
  tessarine_info_init(&whole);
  tessarine_info* info = &whole;
  info->width = doc.canvasWidth;
  info->height = doc.canvasHeight;
  info->depth = doc.depth;
  info->color_mode = doc.colorMode;
  info->channels = doc.channelCount;
  info->base_channels = doc.baseChannelCount;
  info->extra_channels = doc.extraChannelCount;
  // Counts the listed layers without the groups' end markers, so it is the upper bound for every
  // layer index of the interface.
  info->layer_count = static_cast<int32_t>(d->layers.size());
  info->pattern_count = doc.patternCount;
  info->load = d->load;
  info->version = doc.largeDocument ? 2 : 1;
  info->file_size = doc.stream.fileSize;
  info->declared_size = doc.stream.declaredEnd > doc.stream.fileSize ? doc.stream.declaredEnd : doc.stream.fileSize;
  // Bitmap documents are judged by their depth alone; all other modes ask the conversion table,
  // with the depth it files them under.
  info->converts = doc.colorMode == radadi::Bitmap
                       ? doc.depth == 1
                       : radadi::hasPixelConversion(doc.colorMode, radadi::conversionDepth(doc.depth));
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_get_resolution(const tessarine_document* d, tessarine_resolution* resolution) {
  if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(resolution)) return kStatusArgument;
  // The status for a missing picture also stands for a document that states no resolution.
  if (d->doc->hasResolutionInfo == 0) return TESSARINE_ERROR_NO_PICTURE;
  tessarine_resolution whole;
  tessarine_resolution_init(&whole);
  whole.horizontal = d->doc->horizontalResolution;
  whole.vertical = d->doc->verticalResolution;
  whole.horizontal_unit = d->doc->horizontalResolutionUnit;
  whole.vertical_unit = d->doc->verticalResolutionUnit;
  radadi::writeSized(resolution, whole);
  return TESSARINE_OK;
}

// Gives out a pointer into the document's own copy, valid until it is closed. Both outputs are
// cleared before the search, so they are null and 0 for an id that is not found.
int tessarine_get_resource(const tessarine_document* d, int id, const uint8_t** data, size_t* size) {
  if (d == nullptr || d->doc == nullptr || data == nullptr || size == nullptr) return kStatusArgument;
  *data = nullptr;
  *size = 0;
  const LoadedDocument& doc = *d->doc;
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) {
    // The first resource with the id wins when the file holds several.
    if (doc.storedResources[i].id != id) continue;
    *data = doc.storedResources[i].data.get();
    *size = static_cast<size_t>(doc.storedResources[i].size);
    return TESSARINE_OK;
  }
  return TESSARINE_ERROR_NO_PICTURE;
}

int tessarine_layer_count(const tessarine_document* d) {
  return d != nullptr ? static_cast<int>(d->layers.size()) : 0;
}

// Gathers one layer from its record and from the view made at open. The strings are pointers into
// that view, so they stay valid until the document is closed and the caller must not free them.
int tessarine_get_layer(const tessarine_document* d, int index, tessarine_layer* caller) {
  const LayerRecord* r = recordOf(d, index);
  if (r == nullptr || !radadi::holdsSize(caller)) return kStatusArgument;
  tessarine_layer whole;
  tessarine_layer_init(&whole);
  tessarine_layer* out = &whole;
  const size_t i = static_cast<size_t>(index);
  out->index = index;
  const LayerView& view = d->layers[i];
  out->record = view.record;
  out->parent = view.parent;
  // Every type without a case of its own is reported as an adjustment.
  switch (r->type) {
    case LayerType::Pixel: out->kind = TESSARINE_LAYER_PIXEL; break;
    case LayerType::Group: out->kind = TESSARINE_LAYER_GROUP; break;
    case LayerType::SolidColorFill: out->kind = TESSARINE_LAYER_SOLID_COLOR_FILL; break;
    case LayerType::GradientFill: out->kind = TESSARINE_LAYER_GRADIENT_FILL; break;
    case LayerType::PatternFill: out->kind = TESSARINE_LAYER_PATTERN_FILL; break;
    default: out->kind = TESSARINE_LAYER_ADJUSTMENT; break;
  }
  // Type and smart object layers are recognised by a test of their own, which overrides the kind
  // set just above; a layer that passes both tests is reported as type.
  if (radadi::isTypeLayer(*r)) {
    out->kind = TESSARINE_LAYER_TYPE;
    out->is_type = 1;
  } else if (radadi::isSmartObjectLayer(*r)) {
    out->kind = TESSARINE_LAYER_SMART_OBJECT;
  }
  for (int32_t a = 0; a < r->attachmentCount; ++a) {
    const radadi::BlockRow* row = radadi::blockRowOfKind(r->attachments[a].kind);
    if (row == nullptr) continue;
    // The first attachment that sets this layer's type gives the key; the test for an empty key
    // keeps later ones from replacing it. Kinds without a table row were skipped before.
    if (row->setsLayerType && row->layerType == r->type && out->kind_key[0] == '\0') copyKey(out->kind_key, row->key);
    // This can set is_type while the kind stays another one, when a layer has the attachment but
    // does not pass isTypeLayer.
    if (r->attachments[a].kind == radadi::AttachmentKind::TypeTool) out->is_type = 1;
  }
  // blend_mode is the key in effect and blend_key the one in the record; the two may differ.
  copyKey(out->blend_mode, radadi::effectiveBlendKey(*r));
  copyKey(out->blend_key, r->blendKey);
  out->kind_name = radadi::layerKindName(*r);
  out->effects = view.effects.c_str();
  out->name = view.name.c_str();
  out->legacy_name = view.legacyName.c_str();
  out->bounds = {r->left, r->top, r->right, r->bottom};
  out->width = r->width;
  out->height = r->height;
  out->opacity = r->opacity;
  out->fill_opacity = r->fillOpacity;
  out->visible = r->visible != 0;
  out->clipping = r->clipping != 0;
  // Only a group can pass through; the same key on another layer leaves this at 0.
  out->pass_through = r->type == LayerType::Group && radadi::effectiveBlendKey(*r) == radadi::fourCC("pass");
  out->attachment_count = r->attachmentCount;
  out->channel_count = r->channelCount;
  // A mask counts as present when its channel is listed, whatever its bounds say. The channel's id
  // depends on the layer, so it is asked for.
  for (int32_t c = 0; c < r->channelCount && r->channels != nullptr; ++c)
    if (r->channels[c].id == radadi::pixelMaskChannelId(*r)) out->mask_present = 1;
  out->mask_bounds = {r->maskLeft, r->maskTop, r->maskRight, r->maskBottom};
  out->mask_default_color = r->maskDefaultColor;
  out->mask_disabled = r->maskDisabled != 0;
  out->mask_relative = r->maskRelative != 0;
  out->mask_inverted = r->maskInvert != 0;
  out->layer_id = r->layerId;
  out->color_tag = r->colorTag;
  out->locks = r->protectionFlags;
  out->knockout = r->knockout != 0;
  out->blend_clipped = r->blendClippedElements != 0;
  out->vector_raster_present = r->vectorMaskPresent;
  out->vector_raster_bounds = {r->vectorMaskLeft, r->vectorMaskTop, r->vectorMaskRight, r->vectorMaskBottom};
  out->vector_raster_default_color = r->vectorMaskDefaultColor;
  // One flag byte holds three answers: a value of 5 is 1 + 4, so relative and inverted are set and
  // disabled is not.
  out->vector_raster_relative = (r->vectorMaskFlags & 1) != 0;
  out->vector_raster_disabled = (r->vectorMaskFlags & 2) != 0;
  out->vector_raster_inverted = (r->vectorMaskFlags & 4) != 0;
  radadi::writeSized(caller, whole);
  return TESSARINE_OK;
}

int tessarine_get_layer_channels(const tessarine_document* d, int index, const int16_t** ids, size_t* count) {
  if (recordOf(d, index) == nullptr || ids == nullptr || count == nullptr) return kStatusArgument;
  // recordOf has already shown the index to be in range. The array belongs to the document, and
  // for a layer without channels its count is 0.
  const std::vector<int16_t>& kept = d->layers[static_cast<size_t>(index)].channelIds;
  *ids = kept.data();
  *count = kept.size();
  return TESSARINE_OK;
}

int tessarine_get_resource_ids(const tessarine_document* d, const uint16_t** ids, size_t* count) {
  if (d == nullptr || d->doc == nullptr || ids == nullptr || count == nullptr) return kStatusArgument;
  *ids = d->resourceIds.data();
  *count = d->resourceIds.size();
  return TESSARINE_OK;
}

// The text is written on the first request and kept in the layer's view, so later calls return the
// same pointer. That first request changes the document behind its const handle.
int tessarine_layer_attachments_json(const tessarine_document* d, int index, const char** json) {
  return guardedEntry([&] {
    if (recordOf(d, index) == nullptr || json == nullptr) return kStatusArgument;
    auto& self = const_cast<tessarine_document&>(*d);
    const size_t i = static_cast<size_t>(index);
    LayerView& view = self.layers[i];
    if (!view.attachmentsMade) {
      radadi::JsonWriter writer(view.attachmentsJson);
      // The writer wants the position among the records, not the interface's index, as the two
      // part ways after the first end marker.
      radadi::writeAttachmentsJson(writer, *d->doc, view.record);
      view.attachmentsMade = true;
    }
    *json = view.attachmentsJson.c_str();
    return static_cast<int>(TESSARINE_OK);
  });
}

// One text for all patterns, kept like a layer's attachments and valid until the document is
// closed.
int tessarine_patterns_json(const tessarine_document* d, const char** json) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || json == nullptr) return kStatusArgument;
    auto& self = const_cast<tessarine_document&>(*d);
    if (!self.patternsMade) {
      radadi::JsonWriter writer(self.patternsJson);
      radadi::writePatterns(writer, *d->doc);
      self.patternsMade = true;
    }
    *json = self.patternsJson.c_str();
    return static_cast<int>(TESSARINE_OK);
  });
}

int tessarine_document_json(const tessarine_document* d, const char** json) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || json == nullptr) return kStatusArgument;
    auto& self = const_cast<tessarine_document&>(*d);
    if (!self.documentMade) {
      radadi::JsonWriter writer(self.documentJson);
      // An empty reason is passed as null: the open did not fall back, or did not leave out the
      // pixels.
      radadi::writeDocumentJson(writer, *d->doc,
                                d->compositeOnlyReason.empty() ? nullptr : d->compositeOnlyReason.c_str(),
                                d->withoutPixelsReason.empty() ? nullptr : d->withoutPixelsReason.c_str());
      self.documentMade = true;
    }
    *json = self.documentJson.c_str();
    return static_cast<int>(TESSARINE_OK);
  });
}

size_t tessarine_buffer_size(int format, int width, int height) {
  const size_t bpp = radadi::bytesPerPixel(format);
  uint64_t n = 0;
  // 0 stands for an unknown format, a negative size or a product that does not fit, and also for
  // an empty picture. Rows are counted without padding, so a larger stride needs more than this:
  // 10 x 3 pixels of 4 bytes give 120.
  if (bpp == 0 || width < 0 || height < 0 ||
      !radadi::checkedMul3(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bpp, n) || n > SIZE_MAX)
    return 0;
  return static_cast<size_t>(n);
}

// Gives the composite with its matte taken out where it has one. The judgement is asked for only
// when pixels are held, so a document without them gets its missing-picture status at once instead
// of a pass over the file.
int tessarine_composite_pixels(const tessarine_document* d, int format, void* buffer, size_t size, size_t stride) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr) return kStatusArgument;
    return copyPicture(d->doc->mergedPixels, d->doc->canvasWidth, d->doc->canvasHeight, format, buffer, size,
                       stride, d->doc->mergedWidePixels, d->doc->mergedFloatPixels,
                       d->doc->mergedPixels != nullptr && compositeMatted(d));
  });
}

// The composite as the file has it: unmatte keeps its default of false, so a matted picture stays
// matted.
int tessarine_stored_composite_pixels(const tessarine_document* d, int format, void* buffer, size_t size,
                                      size_t stride) {
  if (d == nullptr || d->doc == nullptr) return kStatusArgument;
  return copyPicture(d->doc->mergedPixels, d->doc->canvasWidth, d->doc->canvasHeight, format, buffer, size, stride,
                     d->doc->mergedWidePixels, d->doc->mergedFloatPixels);
}

int tessarine_composite_matte(const tessarine_document* d, tessarine_matte* matte) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(matte)) return kStatusArgument;
    const radadi::MatteFacts* facts = nullptr;
    // Unlike compositeMatted, this passes a failed judgement on to the caller instead of counting
    // it as not matted. For a document without held pixels it may read the whole composite from
    // the file.
    const int status = matteOf(d, &facts);
    if (status != TESSARINE_OK) return status;
    tessarine_matte whole;
    tessarine_matte_init(&whole);
    whole.matted = facts->matted ? 1 : 0;
    whole.evidence = static_cast<int32_t>(facts->evidence);
    whole.words = radadi::matteEvidenceWords(facts->evidence);
    whole.clear_pixels = facts->clearPixels;
    whole.clear_white = facts->clearWhite;
    whole.partial_pixels = facts->partialPixels;
    whole.below_blend = facts->belowBlend;
    radadi::writeSized(matte, whole);
    return static_cast<int>(TESSARINE_OK);
  });
}

int tessarine_layer_pixels(const tessarine_document* d, int index, int format, void* buffer, size_t size,
                           size_t stride) {
  const LayerRecord* r = recordOf(d, index);
  if (r == nullptr) return kStatusArgument;
  // A layer's picture is handed out without un-matting, which is for the composite alone.
  return copyPicture(r->pixels, r->width, r->height, format, buffer, size, stride, r->widePixels, r->floatPixels);
}

namespace {

// Cuts rows out of a picture already in memory. It takes document and layer pointers unchecked
// where the composite is concerned, so callers must have tested d and d->doc first.
int pixelsBand(const tessarine_document* d, int layer, int first_row, int row_count, int format, void* buffer,
               size_t size, size_t stride, bool unmatte) {
  const uint8_t* pixels = d->doc->mergedPixels;
  const uint16_t* wide = d->doc->mergedWidePixels;
  const float* floats = d->doc->mergedFloatPixels;
  int32_t width = d->doc->canvasWidth, height = d->doc->canvasHeight;
  if (layer != -1) {
    const LayerRecord* r = recordOf(d, layer);
    if (r == nullptr) return kStatusArgument;
    pixels = r->pixels;
    wide = r->widePixels;
    floats = r->floatPixels;
    width = r->width;
    height = r->height;
  }
  if (pixels == nullptr || width <= 0 || height <= 0) return TESSARINE_ERROR_NO_PICTURE;
  // Added in 64 bits, so that two large row numbers cannot overflow an int and slip past the test.
  if (first_row < 0 || row_count <= 0 || int64_t{first_row} + row_count > height) return kStatusArgument;
  // Every held form has four samples a pixel.
  const size_t skip = static_cast<size_t>(first_row) * static_cast<size_t>(width) * 4;
  // The offset counts samples, so one number serves all three forms: row 10 of a picture 100 wide
  // starts at sample 4000, and each pointer scales it by its own sample size.
  return copyPicture(pixels + skip, width, row_count, format, buffer, size, stride,
                     wide != nullptr ? wide + skip : nullptr, floats != nullptr ? floats + skip : nullptr, unmatte);
}

}  // namespace

int tessarine_pixels_band(const tessarine_document* d, int layer, int first_row, int row_count, int format,
                          void* buffer, size_t size, size_t stride) {
  // Works only on held pixels, unlike tessarine_read_band, which decodes from the file.
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr) return kStatusArgument;
    return pixelsBand(d, layer, first_row, row_count, format, buffer, size, stride,
                      layer == -1 && d->doc->mergedPixels != nullptr && compositeMatted(d));
  });
}

int tessarine_layer_mask_pixels(const tessarine_document* d, int index, int format, void* buffer, size_t size,
                                size_t stride) {
  const LayerRecord* r = recordOf(d, index);
  if (r == nullptr || format != TESSARINE_GRAY8 || buffer == nullptr) return kStatusArgument;
  if (r->maskPixels == nullptr || r->maskWidth <= 0 || r->maskHeight <= 0) return TESSARINE_ERROR_NO_PICTURE;
  const size_t w = static_cast<size_t>(r->maskWidth);
  const size_t h = static_cast<size_t>(r->maskHeight);
  // The held mask has one byte a pixel and no padding, so its rows lie w apart while the caller's
  // lie stride apart. The last row needs only its w bytes.
  if (stride < w || size < stride * (h - 1) + w) return TESSARINE_ERROR_BUFFER;
  auto* dst = static_cast<uint8_t*>(buffer);
  for (size_t y = 0; y < h; ++y) std::memcpy(dst + y * stride, r->maskPixels + y * w, w);
  return TESSARINE_OK;
}

int tessarine_save_png(const tessarine_document* d, int layer, const char* path) {
  return guardedEntry([&] {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    if (path == nullptr || !pictureOf(d, layer, &pixels, &width, &height)) return kStatusArgument;
    if (pixels == nullptr || width <= 0 || height <= 0) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    std::vector<uint8_t> straight;
    if (layer == -1 && !unmattedComposite(d, straight)) return static_cast<int>(TESSARINE_ERROR_OUT_OF_MEMORY);
    // straight stays empty when nothing had to be un-matted, and the held pixels are then written
    // as they are. It is declared outside the test because it must outlive the write.
    if (!straight.empty()) pixels = straight.data();
    return static_cast<int>(radadi::writePngFile(pixels, width, height, path, radadi::pngMetadataOf(*d->doc))
                                ? TESSARINE_OK
                                : TESSARINE_ERROR_WRITE);
  });
}

// Both outputs are cleared before anything else can fail, so after an error the caller finds null
// and 0. On success the caller owns the bytes and gives them back with tessarine_free.
int tessarine_encode_png(const tessarine_document* d, int layer, uint8_t** png, size_t* size) {
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  if (png == nullptr || size == nullptr) return kStatusArgument;
  *png = nullptr;
  *size = 0;
  if (!pictureOf(d, layer, &pixels, &width, &height)) return kStatusArgument;
  if (pixels == nullptr || width <= 0 || height <= 0) return TESSARINE_ERROR_NO_PICTURE;
  return guardedEntry([&] {
    std::vector<uint8_t> straight;
    if (layer == -1 && !unmattedComposite(d, straight)) return static_cast<int>(TESSARINE_ERROR_OUT_OF_MEMORY);
    return static_cast<int>(radadi::encodePng(straight.empty() ? pixels : straight.data(), width, height, png, size,
                                              radadi::pngMetadataOf(*d->doc))
                                ? TESSARINE_OK
                                : TESSARINE_ERROR_OUT_OF_MEMORY);
  });
}

int tessarine_get_pattern(const tessarine_document* d, int index, tessarine_pattern* out) {
  const radadi::Pattern* p = patternOf(d, index);
  if (p == nullptr || !radadi::holdsSize(out)) return kStatusArgument;
  tessarine_pattern whole;
  tessarine_pattern_init(&whole);
  whole.width = p->width;
  whole.height = p->height;
  whole.color_mode = static_cast<int32_t>(p->mode);
  // Reports whether the pattern has a picture without handing it out; a size of 0 in either
  // direction counts as none.
  whole.has_picture = p->pixelsDefined != 0 && p->width > 0 && p->height > 0;
  whole.name = d->patternNames[static_cast<size_t>(index)].c_str();
  whole.id = p->id;
  radadi::writeSized(out, whole);
  return TESSARINE_OK;
}

int tessarine_pattern_pixels(const tessarine_document* d, int index, int format, void* buffer, size_t size,
                             size_t stride) {
  const radadi::Pattern* p = patternOf(d, index);
  if (p == nullptr) return kStatusArgument;
  // Patterns are passed without wide samples, so the 16-bit and float formats are made from their
  // 8-bit pixels.
  return copyPicture(p->pixels, p->width, p->height, format, buffer, size, stride);
}

int tessarine_save_pattern_png(const tessarine_document* d, int index, const char* path) {
  const radadi::Pattern* p = patternOf(d, index);
  if (p == nullptr || path == nullptr) return kStatusArgument;
  if (p->pixels == nullptr || p->width <= 0 || p->height <= 0) return TESSARINE_ERROR_NO_PICTURE;
  // No metadata goes with it, unlike a layer's or the composite's PNG, which carry the document's.
  return radadi::writePngFile(p->pixels, p->width, p->height, path) ? TESSARINE_OK : TESSARINE_ERROR_WRITE;
}

}  // extern "C"

namespace {

// Reads rows from the file rather than from memory: checks the request, opens the file, takes
// scratch from the document's budget, has readBandBgra decode into it, and lets copyPicture
// convert the result into the caller's buffer. The decoders stay in bandState, so bands read in
// order go on where the last one ended.
int readBandRows(const tessarine_document* d, int layer, int first_row, int row_count, int format, void* buffer,
                 size_t size, size_t stride, bool unmatte) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || buffer == nullptr || row_count <= 0 || first_row < 0)
      return kStatusArgument;
    const size_t bpp = radadi::bytesPerPixel(format);
    if (bpp == 0 || format == TESSARINE_GRAY8) return kStatusArgument;
    // A null record stands for the composite from here on, for the sizes, the decoding and the
    // un-matting alike.
    const LayerRecord* record = nullptr;
    if (layer != -1) {
      record = recordOf(d, layer);
      if (record == nullptr) return kStatusArgument;
      // A layerless document's one layer is its composite: no channels of
      // its own stand in the file.
      if (record->pixelsShared != 0) record = nullptr;
    }
    const int64_t width = record != nullptr ? record->width : d->doc->canvasWidth;
    const int64_t height = record != nullptr ? record->height : d->doc->canvasHeight;
    if (width <= 0 || height <= 0) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    if (int64_t{first_row} + row_count > height) return kStatusArgument;
    uint64_t row = 0, need = 0;
    // The same rule as in copyPicture, applied before the file is opened, so a buffer too small
    // costs no decoding.
    if (!radadi::checkedMul(static_cast<uint64_t>(width), bpp, row) || stride < row ||
        !radadi::checkedMul(static_cast<uint64_t>(stride), static_cast<uint64_t>(row_count - 1), need) ||
        !radadi::checkedAdd(need, row, need) || size < need)
      return static_cast<int>(TESSARINE_ERROR_BUFFER);
#if defined(_WIN32)
    FILE* file = !d->widePath.empty() ? _wfopen(d->widePath.c_str(), L"rb")
                                      : (d->path.empty() ? nullptr : std::fopen(d->path.c_str(), "rb"));
#else
    FILE* file = d->path.empty() ? nullptr : std::fopen(d->path.c_str(), "rb");
#endif
    if (file == nullptr) return static_cast<int>(d->path.empty() ? TESSARINE_ERROR_NO_PICTURE : TESSARINE_ERROR_CANNOT_OPEN);
    // The band is the picture a load would hold, cut to its rows: 8-bit
    // pixels, and the whole samples beside them when a wide form is asked
    // for and the document keeps them; all of it within the budget.
    radadi::Document& doc = *d->doc;
    // Four samples a pixel. The 8-bit block is always taken, because copyPicture treats a picture
    // without it as missing; the wider ones only for the two formats that can use them.
    const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(row_count) * 4;
    const bool wantWide = format == TESSARINE_RGBA16 || format == TESSARINE_RGBA32F;
    // Remembered because an allocation refused by the budget marks the document, and a failed band
    // must not leave that mark behind.
    const radadi::Limit limitBefore = doc.limitHit;
    struct Budgeted {
      radadi::Document& doc;
      void* block = nullptr;
      uint64_t bytes = 0;
      // Gives the block back to the budget on every way out, the early returns below included. The
      // blocks hold a reference to the document, which outlives them.
      ~Budgeted() { radadi::docFree(doc, block, bytes); }
      bool take(uint64_t count, uint64_t size) {
        block = radadi::docAlloc(doc, count, size);
        bytes = count * size;
        return block != nullptr;
      }
    } bgra{doc}, wide{doc}, floats{doc};
    bool allocated = bgra.take(samples, 1);
    // Each block is asked for only when those before it were granted; a refusal leaves the status
    // at out of memory and nothing is decoded.
    if (allocated && wantWide && radadi::bandHasWideSamples(doc)) allocated = wide.take(samples, sizeof(uint16_t));
    if (allocated && wantWide && radadi::bandHasFloatSamples(doc)) allocated = floats.take(samples, sizeof(float));
    radadi::StatusCode status = radadi::StatusOutOfMemory;
    if (allocated)
      status = radadi::readBandBgra(doc, record, file, first_row, row_count, static_cast<uint8_t*>(bgra.block),
                                    static_cast<uint16_t*>(wide.block), static_cast<float*>(floats.block),
                                    &d->bandState);
    // Closed before the status is looked at. Decoders kept in bandState still know this handle,
    // and the next band gives them its own through setFile before they read.
    std::fclose(file);
    // A band refused by the budget is the band's failure, not the document's.
    const bool overBudget = status == radadi::StatusOutOfMemory && doc.limitHit == radadi::Limit::MemoryBudget &&
                            limitBefore != radadi::Limit::MemoryBudget;
    doc.limitHit = limitBefore;
    // Running out of budget in this band is told apart from running out of memory. If the budget
    // had already been hit when the call began, the plain out-of-memory status is returned
    // instead.
    if (overBudget) return static_cast<int>(TESSARINE_ERROR_LIMIT);
    if (status != radadi::StatusOk) return static_cast<int>(status);
    // The scratch is passed as a picture of row_count rows, so it starts at row 0 whatever
    // first_row was.
    return copyPicture(static_cast<uint8_t*>(bgra.block), static_cast<int32_t>(width), row_count, format, buffer,
                       size, stride, static_cast<uint16_t*>(wide.block), static_cast<float*>(floats.block),
                       unmatte && record == nullptr);
  });
}

}  // namespace

extern "C" {

// Decodes rows from the file even when the picture is held in memory. A failed matte judgement
// ends the call, since the rows could not be given out in a known form.
int tessarine_read_band(const tessarine_document* d, int layer, int first_row, int row_count, int format,
                        void* buffer, size_t size, size_t stride) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr) return kStatusArgument;
    bool unmatte = false;
    if (layer == -1) {
      const radadi::MatteFacts* facts = nullptr;
      // The matte is judged over the whole composite, not over the band, so all bands of a picture
      // are treated alike. The first call may therefore read every row of the file once; later
      // ones use the kept answer.
      const int status = matteOf(d, &facts);
      if (status != TESSARINE_OK) return status;
      unmatte = facts->matted;
    }
    // Any layer is passed with unmatte false, including one that shares the composite's pixels, so
    // its rows come out as stored.
    return readBandRows(d, layer, first_row, row_count, format, buffer, size, stride, unmatte);
  });
}

int tessarine_stored_composite_band(const tessarine_document* d, int first_row, int row_count, int format,
                                    void* buffer, size_t size, size_t stride) {
  if (d == nullptr || d->doc == nullptr) return kStatusArgument;
  // Held pixels are used when there are any; only a document without them goes back to its file.
  // Both ways leave the matte in.
  if (d->doc->mergedPixels != nullptr)
    return pixelsBand(d, -1, first_row, row_count, format, buffer, size, stride, false);
  return readBandRows(d, -1, first_row, row_count, format, buffer, size, stride, false);
}

// Takes only memory that came from malloc and its kin, as std::free receives it. Null does
// nothing.
void tessarine_free(void* memory) { std::free(memory); }

// This and the next function name the library that is linked in, which may differ from the headers
// used to build.
const char* tessarine_zlib_version(void) { return zlibVersion(); }
const char* tessarine_libpng_version(void) { return png_get_libpng_ver(nullptr); }

const char* tessarine_libraries(void) {
  // Put together on the first call and kept until the program ends, so the pointer stays valid and
  // callers must not free it. Initialising a local static is thread-safe in C++.
  static const std::string words = [] {
    std::string w = std::string("zlib ") + zlibVersion() + ", libpng " + png_get_libpng_ver(nullptr);
    // An empty text means that there is nothing to add, and the separator is then left out too.
    if (radadi::fastInflaterVersions()[0] != '\0') w += std::string(", ") + radadi::fastInflaterVersions();
    return w;
  }();
  return words.c_str();
}

// Works like tessarine_options_init_size: whole defaults, of which the caller's struct receives as
// many bytes as it holds.
void tessarine_png_options_init_size(tessarine_png_options* options, size_t size) {
  tessarine_png_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.level = -1;
  o.strategy = -1;
  o.filters = 0;
  o.threads = 1;
  radadi::initSized(options, size, o);
}

}  // extern "C"

namespace {


}  // namespace

extern "C" {

// Adds what the document knows to options the caller may already have filled: they are read first,
// overlaid, then written back, so settings such as level or threads survive.
int tessarine_png_metadata(const tessarine_document* d, tessarine_png_options* options) {
  return guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || options == nullptr) return kStatusArgument;
    tessarine_png_options whole;
    tessarine_png_options_init(&whole);
    if (!radadi::readSized(whole, options)) return kStatusArgument;
    const radadi::PngMetadata m = radadi::pngMetadataOf(*d->doc);
    if (m.icc != nullptr) {
      // The profile is pointed to, not copied, so its bytes must last until the options have been
      // used.
      whole.icc_profile = m.icc;
      whole.icc_profile_size = m.iccSize;
    }
    // Set only as a pair; with one of them missing the caller's own values stay.
    if (m.pixelsPerMeterX > 0 && m.pixelsPerMeterY > 0) {
      whole.pixels_per_meter_x = m.pixelsPerMeterX;
      whole.pixels_per_meter_y = m.pixelsPerMeterY;
    }
    // Comes last because it wins over a profile: the sRGB mark is set and any profile is removed,
    // one the caller had put in included.
    if (m.srgb) {
      whole.srgb = 1;
      whole.icc_profile = nullptr;
      whole.icc_profile_size = 0;
    }
    radadi::writeSized(options, whole);
    return static_cast<int>(TESSARINE_OK);
  });
}

int tessarine_encode_pixels_png(const void* pixels, int format, int width, int height, size_t stride,
                                const tessarine_png_options* options, uint8_t** png, size_t* size) {
  return guardedEntry([&] {
    if (png == nullptr || size == nullptr) return kStatusArgument;
    *png = nullptr;
    *size = 0;
    // The encoder takes RGBA rows of 8 or 16 bits and tells them apart by one flag, so every other
    // format is refused here.
    if (pixels == nullptr || (format != TESSARINE_RGBA8 && format != TESSARINE_RGBA16) || width <= 0 || height <= 0)
      return kStatusArgument;
    const size_t bpp = radadi::bytesPerPixel(format);
    uint64_t row = 0;
    // The call has no buffer size to test against: the caller must hold height rows, each stride
    // apart. The outputs were cleared above, so they are null and 0 after this refusal.
    if (!radadi::checkedMul(static_cast<uint64_t>(width), bpp, row) || stride < row) return kStatusArgument;
    radadi::PngSettings settings;
    if (!radadi::pngSettingsOf(options, settings)) return kStatusArgument;
    return radadi::encodeRgbaPng(static_cast<const uint8_t*>(pixels), width, height, stride,
                                 format == TESSARINE_RGBA16, settings, png, size)
               ? static_cast<int>(TESSARINE_OK)
               : static_cast<int>(TESSARINE_ERROR_OUT_OF_MEMORY);
  });
}

// Encodes a picture that never has to be in memory whole: rows asks the caller for a band at a
// time and write receives the PNG's bytes as they are made.
int tessarine_stream_pixels_png(int format, int width, int height, const tessarine_png_options* options,
                                tessarine_png_rows_fn rows, tessarine_png_write_fn write, void* user) {
  return guardedEntry([&] {
    if (rows == nullptr || write == nullptr || (format != TESSARINE_RGBA8 && format != TESSARINE_RGBA16) ||
        width <= 0 || height <= 0)
      return kStatusArgument;
    // A row must fit in memory; the band of rows asked for is never much more.
    uint64_t row = 0;
    if (!radadi::checkedMul(static_cast<uint64_t>(width), radadi::bytesPerPixel(format), row) || row > SIZE_MAX)
      return kStatusArgument;
    radadi::PngSettings settings;
    if (!radadi::pngSettingsOf(options, settings)) return kStatusArgument;
    // The encoder passes one pointer to both callbacks, so the two functions and the user's
    // pointer travel together. It lies on the stack and lives until streamRgbaPng has returned.
    struct Caller {
      tessarine_png_rows_fn rows;
      tessarine_png_write_fn write;
      void* user;
    } caller{rows, write, user};
    const radadi::PngStreamResult result = radadi::streamRgbaPng(
        width, height, format == TESSARINE_RGBA16, settings,
        [](void* c, int32_t first, int32_t count, uint8_t* band, size_t stride) {
          auto* self = static_cast<Caller*>(c);
          return self->rows(self->user, first, count, band, stride);
        },
        [](void* c, const uint8_t* data, size_t size) {
          auto* self = static_cast<Caller*>(c);
          return self->write(self->user, data, size);
        },
        &caller);
    if (result.ok) return static_cast<int>(TESSARINE_OK);
    // What the caller's rows function reported comes back unchanged, so a 7 returned there is a 7
    // here. It is looked at before the sink; a failure of neither kind is taken as lack of memory.
    if (result.sourceStatus != 0) return result.sourceStatus;
    return static_cast<int>(result.sinkFailed ? TESSARINE_ERROR_WRITE : TESSARINE_ERROR_OUT_OF_MEMORY);
  });
}

int tessarine_layer_enabled_effects(const tessarine_document* d, int index, const char** effects) {
  // A layer without enabled effects gives an empty text, not null. The text was made at open, so
  // nothing is built here, and it lasts as long as the document.
  if (d == nullptr || d->doc == nullptr || effects == nullptr || index < 0 ||
      static_cast<size_t>(index) >= d->layers.size())
    return kStatusArgument;
  *effects = d->layers[static_cast<size_t>(index)].enabledEffects.c_str();
  return TESSARINE_OK;
}

}  // extern "C"
