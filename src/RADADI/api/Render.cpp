// The renderer through the C interface: options to the renderer's terms,
// its rows into the caller's pixel format, the report of what it did not
// draw, and the provenance of the stored composite.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/CDocument.h"
#include "api/DocumentPng.h"
#include "api/PixelFormats.h"
#include "api/PngExport.h"
#include "layers/LayerRecord.h"
#include "layers/ResourceFacts.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "render/Provenance.h"
#include "render/RenderGaps.h"
#include "render/Renderer.h"
#include "tessarine/tessarine.h"

namespace {

constexpr int kArgument = TESSARINE_ERROR_ARGUMENT;

using radadi::guardedEntry;

// Rounds half up as std::lround does for the non-negative values here, but
// inline and vectorisable: the library call was a tenth of a render's time.
// x - i is exact, so the comparison decides as lround would.
inline int32_t roundScaled(float x) {
  // The cast drops the fraction: 254.6 gives 254 with 0.6 left over, which rounds to 255, and
  // 127.5 becomes 128.
  const int32_t i = static_cast<int32_t>(x);
  return i + (x - static_cast<float>(i) >= 0.5f ? 1 : 0);
}
// Clamping comes first, which keeps the product within what the integer cast can hold and what the
// result type can store.
uint8_t to8(float v) { return static_cast<uint8_t>(roundScaled(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
uint16_t to16(float v) { return static_cast<uint16_t>(roundScaled(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// Where the renderer's rows go: the caller's buffer in its format.
struct Target {
  // Borrowed: the target neither allocates nor frees it, so it must outlive the render.
  uint8_t* buffer;
  size_t stride;
  int format;
  int32_t width;
};

void writeRow(void* context, int32_t y, const float* rgba) {
  const Target& t = *static_cast<const Target*>(context);
  // The position follows from y alone, so rows may arrive in any order and different rows do not
  // touch each other's pixels.
  uint8_t* out = t.buffer + static_cast<size_t>(y) * t.stride;
  const int32_t w = t.width;
  switch (t.format) {
    case TESSARINE_RGBA8:
      for (int32_t i = 0; i < 4 * w; ++i) out[i] = to8(rgba[i]);
      return;
    case TESSARINE_RGBA8_PREMULTIPLIED:
    case TESSARINE_BGRA8_PREMULTIPLIED: {
      const bool bgr = t.format == TESSARINE_BGRA8_PREMULTIPLIED;
      for (int32_t x = 0; x < w; ++x, rgba += 4, out += 4) {
        // Alpha is clamped before it multiplies the colours, so a value above 1 cannot brighten
        // them. Red 1.0 and green 0.5 at alpha 0.5 are stored as 128 and 64, with alpha as 128.
        const float a = std::clamp(rgba[3], 0.0f, 1.0f);
        out[bgr ? 2 : 0] = to8(rgba[0] * a);
        out[1] = to8(rgba[1] * a);
        out[bgr ? 0 : 2] = to8(rgba[2] * a);
        out[3] = to8(a);
      }
      return;
    }
    case TESSARINE_RGBA16:
      for (int32_t i = 0; i < 4 * w; ++i) {
        const uint16_t v = to16(rgba[i]);
        // Copied bytewise because the caller's buffer need not be aligned for 16-bit values; the
        // sample keeps the host's byte order.
        std::memcpy(out + 2 * static_cast<size_t>(i), &v, 2);
      }
      return;
    case TESSARINE_RGBA32F:
      for (int32_t i = 0; i < 4 * w; ++i) {
        // Float output is held to 0..1 as well, so all formats show the same range.
        const float v = std::clamp(rgba[i], 0.0f, 1.0f);
        std::memcpy(out + 4 * static_cast<size_t>(i), &v, 4);
      }
      return;
    default:
      return;
  }
}

// BgraBuffer rows, for the PNG writer.
void writeBgraRow(void* context, int32_t y, const float* rgba) {
  // The target's format is not looked at here: blue goes first whatever it says, and a pixel takes
  // 4 bytes.
  const Target& t = *static_cast<const Target*>(context);
  uint8_t* out = t.buffer + static_cast<size_t>(y) * t.stride;
  for (int32_t x = 0; x < t.width; ++x, rgba += 4, out += 4) {
    out[0] = to8(rgba[2]);
    out[1] = to8(rgba[1]);
    out[2] = to8(rgba[0]);
    out[3] = to8(rgba[3]);
  }
}

// Rendering needs layer records whose pixels were decoded at load time. A document loaded for its
// composite or merged picture is refused even when its layer list is filled.
bool hasLayerPictures(const radadi::LoadedDocument& doc) {
  return doc.layers != nullptr && doc.layerCount > 0 && radadi::decodesLayerPixels(doc.loadMode) &&
         doc.loadMode != radadi::LoadComposite && doc.loadMode != radadi::LoadMergedOnly;
}

// The caller's options in the renderer's terms; kArgument for an index out
// of range.
int renderOptionsOf(const tessarine_document& d, const tessarine_render_options* given, radadi::RenderOptions& out) {
  tessarine_render_options o;
  tessarine_render_options_init(&o);
  if (!radadi::readSized(o, given)) return kArgument;
  const size_t layers = d.layers.size();
  // Translates the caller's layer index, a position in d.layers, into the record number that the
  // renderer's options use. A negative or too large index is refused.
  auto recordOf = [&](int32_t index, int32_t& record) {
    if (index < 0 || static_cast<size_t>(index) >= layers) return false;
    record = d.layers[static_cast<size_t>(index)].record;
    return true;
  };
  // -1 asks for the whole picture and leaves onlyRecord at its default.
  if (o.layer != -1 && !recordOf(o.layer, out.onlyRecord)) return kArgument;
  // A null list is accepted as long as its count is 0.
  if ((o.hide == nullptr && o.hide_count > 0) || (o.show == nullptr && o.show_count > 0)) return kArgument;
  // Sized by records, not by the caller's layers, as it is indexed by record number. Without
  // overrides it stays empty, which drawnInRender reads as stored visibility throughout.
  if (o.hide_count > 0 || o.show_count > 0)
    out.visibility.assign(static_cast<size_t>(std::max<int32_t>(d.doc->layerCount, 0)), radadi::Visibility::AsStored);
  for (size_t i = 0; i < o.hide_count; ++i) {
    int32_t record = 0;
    if (!recordOf(o.hide[i], record)) return kArgument;
    out.visibility[static_cast<size_t>(record)] = radadi::Visibility::Hidden;
  }
  // Applied after the hide list, so a layer named in both is shown.
  for (size_t i = 0; i < o.show_count; ++i) {
    int32_t record = 0;
    if (!recordOf(o.show[i], record)) return kArgument;
    out.visibility[static_cast<size_t>(record)] = radadi::Visibility::Shown;
  }
  out.threads = o.threads;
  out.flatten = o.flatten != 0;
  return TESSARINE_OK;
}

// Walks from the layer up through its parents to the top (parent below 0), so one hidden group on
// the way rules out everything within it.
bool drawnInRender(const tessarine_document& d, const radadi::RenderOptions& o, size_t index) {
  // A layer counts when it and its groups are shown, or it lies inside (or
  // is) the record drawn alone.
  const radadi::LoadedDocument& doc = *d.doc;
  bool insideAlone = o.onlyRecord < 0;
  for (int64_t i = static_cast<int64_t>(index); i >= 0; i = d.layers[static_cast<size_t>(i)].parent) {
    const int32_t record = d.layers[static_cast<size_t>(i)].record;
    // The walk ends at the record drawn alone, before its own visibility is looked at: neither
    // that nor its parents' counts. A layer inside it still has to be visible itself, along with
    // the groups between them.
    if (record == o.onlyRecord) {
      insideAlone = true;
      break;
    }
    const size_t r = static_cast<size_t>(record);
    // An override wins over the stored flag; the size check covers an empty list.
    const bool shown = r < o.visibility.size() && o.visibility[r] != radadi::Visibility::AsStored
                           ? o.visibility[r] == radadi::Visibility::Shown
                           : doc.layers[record].visible != 0;
    if (!shown) return false;
  }
  return insideAlone;
}

void fillReport(const tessarine_document& cd, const radadi::RenderOptions& o, tessarine_render_report* report) {
  // The words and the gap list are stored in the document because the report holds bare pointers
  // to them. They stay valid until the next report on the same document clears them.
  auto& d = const_cast<tessarine_document&>(cd);
  d.renderGapWords.clear();
  d.renderGaps.clear();
  std::vector<int32_t> layerOfGap;
  auto join = [](const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& w : words) all += (all.empty() ? "" : ", ") + w;
    return all;
  };
  const std::vector<std::string> whole = radadi::gapsOfDocument(*d.doc);
  if (!whole.empty()) {
    d.renderGapWords.push_back(join(whole));
    // -1 marks gaps that concern the whole document rather than one layer.
    layerOfGap.push_back(-1);
  }
  for (size_t i = 0; i < d.layers.size(); ++i) {
    if (!drawnInRender(d, o, i)) continue;
    const std::vector<std::string> gaps = radadi::gapsOfRecord(*d.doc, d.layers[i].record);
    if (gaps.empty()) continue;
    d.renderGapWords.push_back(join(gaps));
    layerOfGap.push_back(static_cast<int32_t>(i));
  }
  // Pointers are taken after the last word is added: a growing vector moves its strings, and a
  // short string keeps its characters inside itself, so earlier pointers would dangle.
  for (size_t k = 0; k < layerOfGap.size(); ++k)
    d.renderGaps.push_back({layerOfGap[k], d.renderGapWords[k].c_str()});
  if (radadi::holdsSize(report)) {
    tessarine_render_report filled;
    tessarine_render_report_init(&filled);
    filled.gap_count = static_cast<int32_t>(d.renderGaps.size());
    filled.approximate = filled.gap_count > 0 ? 1 : 0;
    filled.gaps = d.renderGaps.empty() ? nullptr : d.renderGaps.data();
    radadi::writeSized(report, filled);
  }
}

// Empties the caller's report before anything else; false when its size is
// too small to write even that.
bool clearReport(tessarine_render_report* report) {
  // No report is a valid wish, not an error.
  if (report == nullptr) return true;
  if (!radadi::holdsSize(report)) return false;
  tessarine_render_report whole;
  tessarine_render_report_init(&whole);
  radadi::writeSized(report, whole);
  return true;
}

int statusOf(radadi::StatusCode s) {
  // The limit status has a number of its own in the C interface; the others are passed on by
  // value, so both sets of codes have to agree on them.
  if (s == radadi::StatusLimitExceeded) return TESSARINE_ERROR_LIMIT;
  return static_cast<int>(s);
}

// Checks the buffer against the canvas in `format`; TESSARINE_OK or a status.
int checkBuffer(const radadi::LoadedDocument& doc, int format, const void* buffer, size_t size, size_t stride) {
  const size_t bpp = radadi::bytesPerPixel(format);
  // A format without a pixel size is unknown here, and grey is refused because the row writers
  // have no case for it.
  if (bpp == 0 || format == TESSARINE_GRAY8 || buffer == nullptr) return kArgument;
  if (doc.canvasWidth <= 0 || doc.canvasHeight <= 0) return TESSARINE_ERROR_NO_PICTURE;
  uint64_t row = 0, need = 0;
  // The last row needs its pixels but not the padding after them. For 100 by 10 pixels at 4 bytes
  // and a stride of 512, 9 * 512 + 400 = 5008 bytes suffice. The order of the tests matters: row
  // is computed before the stride is compared with it, and an overflow in any step counts as too
  // small a buffer.
  if (!radadi::checkedMul(static_cast<uint64_t>(doc.canvasWidth), bpp, row) || stride < row ||
      !radadi::checkedMul(static_cast<uint64_t>(stride), static_cast<uint64_t>(doc.canvasHeight - 1), need) ||
      !radadi::checkedAdd(need, row, need) || size < need)
    return TESSARINE_ERROR_BUFFER;
  return TESSARINE_OK;
}

// The path shared by all renders here: arguments, options, buffer and layer pictures are checked
// in turn before anything is drawn. A sink without a context of its own gets the Target built
// here.
int renderInto(const tessarine_document* d, const tessarine_render_options* options, int format, void* buffer,
               size_t size, size_t stride, tessarine_render_report* report, radadi::RowSink sink,
               void* sinkContext = nullptr) {
  if (!clearReport(report) || d == nullptr || d->doc == nullptr) return kArgument;
  radadi::RenderOptions o;
  if (const int s = renderOptionsOf(*d, options, o); s != TESSARINE_OK) return s;
  if (const int s = checkBuffer(*d->doc, format, buffer, size, stride); s != TESSARINE_OK) return s;
  if (!hasLayerPictures(*d->doc)) return TESSARINE_ERROR_NO_PICTURE;
  Target target{static_cast<uint8_t*>(buffer), stride, format, d->doc->canvasWidth};
  const radadi::StatusCode s =
      radadi::renderDocument(*d->doc, o, sink, sinkContext != nullptr ? sinkContext : &target);
  if (s != radadi::StatusOk) return statusOf(s);
  // Filled after success, so a failed render leaves the caller's report as clearReport made it.
  fillReport(*d, o, report);
  return TESSARINE_OK;
}

// The render as a whole BgraBuffer canvas, within the memory budget.
int renderBgra(const tessarine_document* d, const tessarine_render_options* options, std::vector<uint8_t>& bgra,
               tessarine_render_report* report) {
  if (d == nullptr || d->doc == nullptr) return kArgument;
  const radadi::LoadedDocument& doc = *d->doc;
  if (doc.canvasWidth <= 0 || doc.canvasHeight <= 0) return TESSARINE_ERROR_NO_PICTURE;
  uint64_t bytes = 0;
  // The size is compared with the budget first, so the subtraction after it cannot wrap below
  // zero. What the document already holds counts against the same budget.
  if (!radadi::checkedMul3(static_cast<uint64_t>(doc.canvasWidth), static_cast<uint64_t>(doc.canvasHeight), 4, bytes) ||
      bytes > doc.limits.memoryBudget || doc.bytesAllocated > doc.limits.memoryBudget - bytes)
    return TESSARINE_ERROR_LIMIT;
  bgra.resize(static_cast<size_t>(bytes));
  // RGBA8 serves the buffer check, having the same 4 bytes a pixel; the byte order comes from
  // writeBgraRow.
  return renderInto(d, options, TESSARINE_RGBA8, bgra.data(), bgra.size(), static_cast<size_t>(doc.canvasWidth) * 4,
                    report, writeBgraRow);
}

// Rows of a render as they are drawn, on any thread, for a PNG that waits
// for them: the rows above `drawn` are all there.
struct RowsAsDrawn {
  Target target{};
  std::mutex m;
  std::condition_variable more;
  // One mark per row, since rows may be finished out of order.
  std::vector<uint8_t> done;
  // Length of the unbroken run of finished rows from the top, not the number of finished rows.
  int32_t drawn = 0;
  bool finished = false;  // the render returned: no row comes any more
};

void writeRowAsDrawn(void* context, int32_t y, const float* rgba) {
  auto& rows = *static_cast<RowsAsDrawn*>(context);
  // The pixels are written before the lock is taken, so threads can draw side by side. The mark
  // set under the lock afterwards makes them visible to the waiting encoder.
  writeRow(&rows.target, y, rgba);
  std::lock_guard<std::mutex> hold(rows.m);
  rows.done[static_cast<size_t>(y)] = 1;
  const int32_t before = rows.drawn;
  // If rows 0 and 1 are there and row 3 arrives, drawn stays 2; when row 2 follows, it moves on to
  // 4 at once.
  while (rows.drawn < static_cast<int32_t>(rows.done.size()) && rows.done[static_cast<size_t>(rows.drawn)] != 0)
    ++rows.drawn;
  if (rows.drawn != before) rows.more.notify_all();
}

int waitForRows(void* user, int32_t endRow) {
  auto& rows = *static_cast<RowsAsDrawn*>(user);
  std::unique_lock<std::mutex> hold(rows.m);
  rows.more.wait(hold, [&] { return rows.drawn >= endRow || rows.finished; });
  // The render ended short of the wanted row: a nonzero status stops the encoder, and
  // renderPixelsPng then reports the render's own status when it has one.
  return rows.drawn >= endRow ? 0 : TESSARINE_ERROR_OUT_OF_MEMORY;
}

int renderPixelsPng(const tessarine_document* d, const tessarine_render_options* options, int format,
                    const tessarine_png_options* pngOptions, uint8_t** png, size_t* size,
                    tessarine_render_report* report) {
  if (png == nullptr || size == nullptr) return kArgument;
  *png = nullptr;
  *size = 0;
  if (!clearReport(report) || d == nullptr || d->doc == nullptr) return kArgument;
  if (format != TESSARINE_RGBA8 && format != TESSARINE_RGBA16) return kArgument;
  radadi::PngSettings settings;
  if (!radadi::pngSettingsOf(pngOptions, settings)) return kArgument;
  const radadi::LoadedDocument& doc = *d->doc;
  if (doc.canvasWidth <= 0 || doc.canvasHeight <= 0) return TESSARINE_ERROR_NO_PICTURE;
  if (!hasLayerPictures(doc)) return TESSARINE_ERROR_NO_PICTURE;
  const size_t stride = static_cast<size_t>(doc.canvasWidth) * radadi::bytesPerPixel(format);
  uint64_t bytes = 0;
  // The last test matters where size_t is narrower than 64 bits and the allocation below would be
  // cut short.
  if (!radadi::checkedMul(static_cast<uint64_t>(stride), static_cast<uint64_t>(doc.canvasHeight), bytes) ||
      bytes > doc.limits.memoryBudget || doc.bytesAllocated > doc.limits.memoryBudget - bytes || bytes > SIZE_MAX)
    return TESSARINE_ERROR_LIMIT;
  // The bytes are left unset, which saves a pass over the picture; the encoder waits for each part
  // to be drawn before it reads it.
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (pixels == nullptr) return TESSARINE_ERROR_OUT_OF_MEMORY;
  RowsAsDrawn rows;
  rows.target = Target{pixels.get(), stride, format, doc.canvasWidth};
  rows.done.assign(static_cast<size_t>(doc.canvasHeight), 0);
  int rendered = TESSARINE_OK;
  auto draw = [&] {
    // An exception leaving a thread's function would end the program, so it becomes a status here.
    try {
      rendered = renderInto(d, options, format, pixels.get(), static_cast<size_t>(bytes), stride, report,
                            writeRowAsDrawn, &rows);
    } catch (...) {
      rendered = TESSARINE_ERROR_OUT_OF_MEMORY;
    }
    std::lock_guard<std::mutex> hold(rows.m);
    // Set after success and failure alike, since an encoder waiting for a row that will not come
    // would otherwise wait for ever.
    rows.finished = true;
    rows.more.notify_all();
  };
  // The render on a thread of its own, the PNG's pieces on this one as the
  // rows come; without a thread to be had, one after the other.
  std::thread drawing;
  try {
    drawing = std::thread(draw);
  } catch (...) {
    // The render is complete before encoding starts, so waitForRows returns at once.
    draw();
  }
  bool encoded = false;
  // Caught here so that the join below is reached: destroying a thread that is still joinable ends
  // the program, and that thread uses the locals of this function.
  try {
    encoded = radadi::encodeRgbaPngAsDrawn(pixels.get(), doc.canvasWidth, doc.canvasHeight, stride,
                                           format == TESSARINE_RGBA16, settings, waitForRows, &rows, png, size);
  } catch (...) {
    encoded = false;
  }
  // rendered may be read after this, and pixels and rows released, as the drawing thread no longer
  // touches them.
  if (drawing.joinable()) drawing.join();
  if (rendered == TESSARINE_OK && encoded) return TESSARINE_OK;
  // Encoding can have succeeded although the render failed later, for instance while its report
  // was being made; such a PNG is not handed out.
  tessarine_free(*png);
  *png = nullptr;
  *size = 0;
  // The render's status comes first, because the encoder often fails merely as a result of it.
  return rendered != TESSARINE_OK ? rendered : TESSARINE_ERROR_OUT_OF_MEMORY;
}

}  // namespace

extern "C" {

void tessarine_render_options_init_size(tessarine_render_options* options, size_t size) {
  tessarine_render_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  // 0 is a valid layer index, so "no single layer" needs its own value after the zeroing above.
  o.layer = -1;
  o.threads = 1;
  radadi::initSized(options, size, o);
}

int tessarine_render(const tessarine_document* d, const tessarine_render_options* options, int format, void* buffer,
                     size_t size, size_t stride, tessarine_render_report* report) {
  return guardedEntry([&] { return renderInto(d, options, format, buffer, size, stride, report, writeRow); });
}

int tessarine_render_pixels_png(const tessarine_document* d, const tessarine_render_options* options, int format,
                                const tessarine_png_options* png_options, uint8_t** png, size_t* size,
                                tessarine_render_report* report) {
  return guardedEntry([&] { return renderPixelsPng(d, options, format, png_options, png, size, report); });
}

int tessarine_render_save_png(const tessarine_document* d, const tessarine_render_options* options, const char* path,
                              tessarine_render_report* report) {
  return guardedEntry([&] {
    // Cleared here as well as in renderInto, because renderBgra can return before it gets that
    // far, for example over the memory budget.
    if (!clearReport(report) || path == nullptr) return kArgument;
    std::vector<uint8_t> bgra;
    if (const int s = renderBgra(d, options, bgra, report); s != TESSARINE_OK) return s;
    // d is used without a check of its own, as renderBgra has refused a null document by now. The
    // casts give all of the lambda's returns the type int, which its deduced return type needs.
    return radadi::writePngFile(bgra.data(), d->doc->canvasWidth, d->doc->canvasHeight, path,
                                radadi::pngMetadataOf(*d->doc))
               ? static_cast<int>(TESSARINE_OK)
               : static_cast<int>(TESSARINE_ERROR_WRITE);
  });
}

int tessarine_render_encode_png(const tessarine_document* d, const tessarine_render_options* options, uint8_t** png,
                                size_t* size, tessarine_render_report* report) {
  return guardedEntry([&] {
    if (!clearReport(report) || png == nullptr || size == nullptr) return kArgument;
    *png = nullptr;
    *size = 0;
    // The whole canvas is drawn before encoding begins, unlike in renderPixelsPng, where both run
    // side by side.
    std::vector<uint8_t> bgra;
    if (const int s = renderBgra(d, options, bgra, report); s != TESSARINE_OK) return s;
    return radadi::encodePng(bgra.data(), d->doc->canvasWidth, d->doc->canvasHeight, png, size,
                             radadi::pngMetadataOf(*d->doc))
               ? static_cast<int>(TESSARINE_OK)
               : static_cast<int>(TESSARINE_ERROR_OUT_OF_MEMORY);
  });
}

int tessarine_composite_provenance(const tessarine_document* d, tessarine_provenance* provenance) {
  if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(provenance)) return kArgument;
  const radadi::CompositeProvenance p = radadi::assessComposite(*d->doc);
  tessarine_provenance whole;
  tessarine_provenance_init(&whole);
  // Passed on by number, so the verdict's values and those of the C interface have to stay equal.
  whole.state = static_cast<int32_t>(p.verdict);
  whole.evidence = static_cast<int32_t>(p.evidence);
  whole.words = radadi::compositeEvidenceWords(p.evidence);
  radadi::writeSized(provenance, whole);
  return TESSARINE_OK;
}

}  // extern "C"

namespace {

// Words into a fixed field, cut before a character that does not fit whole.
template <size_t N>
void copyWhole(char (&field)[N], const std::string& text) {
  // One byte is kept for the terminator. The loop steps back while the first byte left out is a
  // UTF-8 continuation byte: in a field of 5, "abc" followed by a two-byte character starts at n =
  // 4, sees its second byte cut off and ends at 3, leaving "abc".
  size_t n = std::min(text.size(), N - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

extern "C" {

int tessarine_color_management(const tessarine_document* d, tessarine_color_info* info) {
  if (d == nullptr || d->doc == nullptr || !radadi::holdsSize(info)) return kArgument;
  const radadi::Document& doc = *d->doc;
  tessarine_color_info whole;
  tessarine_color_info_init(&whole);
  whole.srgb = doc.srgb.active() ? 1 : 0;
  whole.intent = static_cast<int32_t>(doc.intent);
  std::string name;
  // The resource is taken as an ICC profile. Empty ones are skipped, the last one with data gives
  // the name, and without any the name stays empty.
  for (int32_t i = 0; i < doc.storedResourceCount && doc.storedResources != nullptr; ++i)
    if (doc.storedResources[i].id == 1039 && doc.storedResources[i].size > 0)
      name = radadi::iccProfileName(doc.storedResources[i].data.get(), static_cast<size_t>(doc.storedResources[i].size));
  copyWhole(whole.profile_name, name);
  copyWhole(whole.message,
                            doc.colorNote.empty() ? std::string("the colours are as stored") : doc.colorNote);
  radadi::writeSized(info, whole);
  return TESSARINE_OK;
}

int tessarine_best_composite(const tessarine_document* d, int format, void* buffer, size_t size, size_t stride,
                             int32_t* rendered, tessarine_render_report* report) {
  if (!clearReport(report)) return kArgument;
  // Set before the document is checked, so the caller reads 0 on every failure from here on.
  if (rendered != nullptr) *rendered = 0;
  if (d == nullptr || d->doc == nullptr) return kArgument;
  // The stored composite is also used when it was not judged usable but there are no layer
  // pictures to draw instead. The report then stays empty and rendered stays 0.
  if (radadi::assessComposite(*d->doc).verdict == radadi::CompositeVerdict::Usable || !hasLayerPictures(*d->doc))
    return tessarine_composite_pixels(d, format, buffer, size, stride);
  const int s = tessarine_render(d, nullptr, format, buffer, size, stride, report);
  // Set once the render has succeeded, so 1 means that the buffer holds a picture drawn from the
  // layers.
  if (s == TESSARINE_OK && rendered != nullptr) *rendered = 1;
  return s;
}

}  // extern "C"
