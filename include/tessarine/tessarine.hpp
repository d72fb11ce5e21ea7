// tessarine: the C++ face of the C interface (tessarine.h), header-only.
// It needs C++20 (std::span): -std=c++20, or link the CMake target
// tessarine::tessarine, which asks for cxx_std_20 itself. The C header alone
// needs only C99.
//
//   tessarine::Document doc = tessarine::Document::open("picture.psd");
//   for (const tessarine::Layer& layer : doc.layers())
//     std::cout << layer.name() << (layer.isGroup() ? " (group)" : "") << '\n';
//   tessarine::Picture rgba = doc.composite(tessarine::Format::Rgba8);
//   // rgba.width x rgba.height pixels, 4 bytes each, in rgba.bytes
//   doc.savePng("composite.png");
//
// Errors are exceptions: every call that fails throws tessarine::Error, which
// carries the status and the words of the C interface. A Document owns its C
// handle (move-only); Layer and Pattern are views that live as long as their
// Document. The thread rules are the C interface's: distinct documents on
// distinct threads at once, one document used by one thread at a time.
#ifndef TESSARINE_TESSARINE_HPP
#define TESSARINE_TESSARINE_HPP

// Said once here, and the rest left out, rather than a page of errors about
// std::span further down.
#if defined(_MSVC_LANG) ? _MSVC_LANG < 202002L : __cplusplus < 202002L
#error "tessarine.hpp needs C++20: compile with -std=c++20 (MSVC: /std:c++20), or link tessarine::tessarine"
#else

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessarine/tessarine.h"

namespace tessarine {

class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& words) : std::runtime_error(words), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

inline void check(int status) {
  if (status != TESSARINE_OK) throw Error(status, tessarine_status_text(status));
}

// Room for a picture the library fills: a refusal of memory is an Error as
// the library's own refusals are, not a std::bad_alloc.
inline void makeRoom(std::vector<uint8_t>& bytes, size_t size) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw Error(TESSARINE_ERROR_OUT_OF_MEMORY, "out of memory for the " + std::to_string(size) + " bytes of a picture");
  } catch (const std::length_error&) {
    throw Error(TESSARINE_ERROR_OUT_OF_MEMORY, "out of memory for the " + std::to_string(size) + " bytes of a picture");
  }
}

inline std::string_view version() noexcept { return tessarine_version(); }

enum class Format : int {
  Rgba8 = TESSARINE_RGBA8,
  Rgba8Premultiplied = TESSARINE_RGBA8_PREMULTIPLIED,
  Bgra8Premultiplied = TESSARINE_BGRA8_PREMULTIPLIED,
  Rgba16 = TESSARINE_RGBA16,
  Gray8 = TESSARINE_GRAY8,
  Rgba32F = TESSARINE_RGBA32F,
};

enum class Load : int {
  All = TESSARINE_LOAD_ALL,
  Header = TESSARINE_LOAD_HEADER,
  Composite = TESSARINE_LOAD_COMPOSITE,
  Layers = TESSARINE_LOAD_LAYERS,
};

struct Options {
  tessarine_options c;
  Options() { tessarine_options_init(&c); }
  Options& load(Load what) {
    c.load = static_cast<int32_t>(what);
    return *this;
  }
  Options& memoryBudget(uint64_t bytes) {
    c.memory_budget = bytes;
    return *this;
  }
  Options& maxDimension(int64_t pixels) {
    c.max_dimension = pixels;
    return *this;
  }
  Options& compositeFallback(bool on) {
    c.composite_fallback = on ? 1 : 0;
    return *this;
  }
  Options& maxDescriptorDepth(int32_t levels) {
    c.max_descriptor_depth = levels;
    return *this;
  }
  Options& keep16Bit(bool on) {
    c.keep_16bit = on ? 1 : 0;
    return *this;
  }
  // Threads the layers may be decoded on; 0: one per processor.
  Options& threads(int32_t count) {
    c.threads = count;
    return *this;
  }
  // A tessarine_color: pictures in sRGB through the embedded profile, or as stored.
  Options& color(int32_t choice) {
    c.color = choice;
    return *this;
  }
  // A tessarine_intent for that conversion.
  Options& intent(int32_t intent) {
    c.intent = intent;
    return *this;
  }
  // CMYK and Lab layers (and RGB and gray ones converted to sRGB) keep their
  // samples, for a render in their own space.
  Options& keepModeSamples(bool on) {
    c.keep_mode_samples = on ? 1 : 0;
    return *this;
  }
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // packed rows, top-down
};

// What a render draws: the document or one layer alone, with visibility
// overrides by layer index (tessarine_render_options).
struct RenderOptions {
  int layer = -1;
  std::vector<int32_t> hide;
  std::vector<int32_t> show;
  int threads = 1;
  bool flatten = false;

  RenderOptions& only(int index) {
    layer = index;
    return *this;
  }
  RenderOptions& hideLayer(int index) {
    hide.push_back(index);
    return *this;
  }
  RenderOptions& showLayer(int index) {
    show.push_back(index);
    return *this;
  }
  RenderOptions& onThreads(int count) {
    threads = count;
    return *this;
  }
  RenderOptions& flattened(bool on) {
    flatten = on;
    return *this;
  }
  tessarine_render_options c() const {
    tessarine_render_options o;
    tessarine_render_options_init(&o);
    o.layer = layer;
    o.hide = hide.data();
    o.hide_count = hide.size();
    o.show = show.data();
    o.show_count = show.size();
    o.threads = threads;
    o.flatten = flatten ? 1 : 0;
    return o;
  }
};

// One layer the render did not draw whole, and what it lacks.
struct RenderGap {
  int layer;              // -1: the document as a whole
  std::string features;   // "drop shadow, vector mask"
};

// A render and what it met and did not draw: approximate when gaps is not empty.
struct Render {
  Picture picture;
  std::vector<RenderGap> gaps;
  bool rendered = true;  // bestComposite: false when the stored composite was given
};

class Document;

// One layer of a document: a view, valid while its Document lives.
class Layer {
 public:
  Layer(const tessarine_document* doc, int index) : doc_(doc) {
    tessarine_layer_init(&facts_);
    check(tessarine_get_layer(doc, index, &facts_));
  }

  int index() const noexcept { return facts_.index; }
  int record() const noexcept { return facts_.record; }
  int parent() const noexcept { return facts_.parent; }  // -1 at the top level
  int kind() const noexcept { return facts_.kind; }
  std::string_view kindName() const noexcept { return facts_.kind_name; }
  std::string_view kindKey() const noexcept { return facts_.kind_key; }
  bool isGroup() const noexcept { return facts_.kind == TESSARINE_LAYER_GROUP; }
  bool isPixel() const noexcept { return facts_.kind == TESSARINE_LAYER_PIXEL; }
  std::string_view name() const noexcept { return facts_.name; }
  std::string_view legacyName() const noexcept { return facts_.legacy_name; }
  std::string_view blendMode() const noexcept { return facts_.blend_mode; }
  tessarine_rect bounds() const noexcept { return facts_.bounds; }
  int width() const noexcept { return facts_.width; }
  int height() const noexcept { return facts_.height; }
  int opacity() const noexcept { return facts_.opacity; }
  int fillOpacity() const noexcept { return facts_.fill_opacity; }
  bool visible() const noexcept { return facts_.visible != 0; }
  bool clipping() const noexcept { return facts_.clipping != 0; }
  bool passThrough() const noexcept { return facts_.pass_through != 0; }
  bool isType() const noexcept { return facts_.is_type != 0; }
  std::string_view effects() const noexcept { return facts_.effects; }
  // The effects switched on and shown (effects() lists every one stored).
  std::string_view enabledEffects() const {
    const char* text = nullptr;
    check(tessarine_layer_enabled_effects(doc_, facts_.index, &text));
    return text;
  }
  bool hasMask() const noexcept { return facts_.mask_present != 0; }
  // The record's key as stored; blendMode() is the key it is drawn with.
  std::string_view blendKey() const noexcept { return facts_.blend_key; }
  uint32_t layerId() const noexcept { return facts_.layer_id; }
  int colorTag() const noexcept { return facts_.color_tag; }
  uint32_t locks() const noexcept { return facts_.locks; }
  bool knockout() const noexcept { return facts_.knockout != 0; }
  bool blendClipped() const noexcept { return facts_.blend_clipped != 0; }
  bool hasVectorRaster() const noexcept { return facts_.vector_raster_present != 0; }
  // Its colour lookup ("clrL") as the file holds it; present is 0 when it has
  // none. Strings and bytes live as long as the document.
  tessarine_color_lookup colorLookup() const {
    tessarine_color_lookup lookup;
    tessarine_color_lookup_init(&lookup);
    check(tessarine_layer_color_lookup(doc_, facts_.index, &lookup));
    return lookup;
  }
  const tessarine_layer& facts() const noexcept { return facts_; }

  std::span<const int16_t> channels() const {
    const int16_t* ids = nullptr;
    size_t count = 0;
    check(tessarine_get_layer_channels(doc_, facts_.index, &ids, &count));
    return {ids, count};
  }
  // Its attachments as JSON text (docs/json.md).
  std::string_view attachmentsJson() const {
    const char* json = nullptr;
    check(tessarine_layer_attachments_json(doc_, facts_.index, &json));
    return json;
  }
  Picture pixels(Format format = Format::Rgba8) const {
    Picture p{facts_.width, facts_.height, {}};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), p.width, p.height);
    makeRoom(p.bytes, size);
    check(tessarine_layer_pixels(doc_, facts_.index, static_cast<int>(format), p.bytes.data(), size,
                                 size / static_cast<size_t>(p.height > 0 ? p.height : 1)));
    return p;
  }
  Picture mask() const {
    const int w = facts_.mask_bounds.right - facts_.mask_bounds.left;
    const int h = facts_.mask_bounds.bottom - facts_.mask_bounds.top;
    Picture p{w, h, {}};
    const size_t size = tessarine_buffer_size(TESSARINE_GRAY8, w, h);
    makeRoom(p.bytes, size);
    check(tessarine_layer_mask_pixels(doc_, facts_.index, TESSARINE_GRAY8, p.bytes.data(), size,
                                      static_cast<size_t>(w > 0 ? w : 0)));
    return p;
  }
  // Beside a pixel mask in channel -3, the vector mask's rendering (-2).
  Picture vectorRaster() const {
    const int w = facts_.vector_raster_bounds.right - facts_.vector_raster_bounds.left;
    const int h = facts_.vector_raster_bounds.bottom - facts_.vector_raster_bounds.top;
    Picture p{w, h, {}};
    const size_t size = tessarine_buffer_size(TESSARINE_GRAY8, w, h);
    makeRoom(p.bytes, size);
    check(tessarine_layer_vector_raster_pixels(doc_, facts_.index, TESSARINE_GRAY8, p.bytes.data(), size,
                                               static_cast<size_t>(w > 0 ? w : 0)));
    return p;
  }
  void savePng(const std::string& path) const { check(tessarine_save_png(doc_, facts_.index, path.c_str())); }

 private:
  const tessarine_document* doc_;
  tessarine_layer facts_{};
};

// The layers of a document, bottom-most first; a range-for walks them.
class Layers {
 public:
  class iterator {
   public:
    iterator(const tessarine_document* doc, int i) : doc_(doc), i_(i) {}
    Layer operator*() const { return Layer(doc_, i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return i_ != other.i_; }

   private:
    const tessarine_document* doc_;
    int i_;
  };
  explicit Layers(const tessarine_document* doc) : doc_(doc) {}
  iterator begin() const { return {doc_, 0}; }
  iterator end() const { return {doc_, size()}; }
  int size() const noexcept { return tessarine_layer_count(doc_); }
  Layer operator[](int i) const { return Layer(doc_, i); }
  // The layers whose parent is `group` (-1: the top level), bottom-most first.
  std::vector<Layer> childrenOf(int group) const {
    std::vector<Layer> out;
    for (int i = 0; i < size(); ++i) {
      Layer l(doc_, i);
      if (l.parent() == group) out.push_back(l);
    }
    return out;
  }

 private:
  const tessarine_document* doc_;
};

class Document {
 public:
  static Document open(const std::string& path, const Options& options = Options()) {
    tessarine_document* doc = nullptr;
    tessarine_open_report report;
    tessarine_open_report_init(&report);
    const int status = tessarine_open_file(path.c_str(), &options.c, &doc, &report);
    if (status != TESSARINE_OK) throw Error(status, report.message);
    return Document(doc, report);
  }
  static Document open(std::span<const uint8_t> bytes, const Options& options = Options()) {
    tessarine_document* doc = nullptr;
    tessarine_open_report report;
    tessarine_open_report_init(&report);
    const int status = tessarine_open_memory(bytes.data(), bytes.size(), &options.c, &doc, &report);
    if (status != TESSARINE_OK) throw Error(status, report.message);
    return Document(doc, report);
  }

  Document(Document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)), report_(other.report_) {}
  Document& operator=(Document&& other) noexcept {
    if (this != &other) {
      tessarine_close(doc_);
      doc_ = std::exchange(other.doc_, nullptr);
      report_ = other.report_;
    }
    return *this;
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { tessarine_close(doc_); }

  tessarine_document* handle() const noexcept { return doc_; }
  tessarine_info info() const {
    tessarine_info i;
    tessarine_info_init(&i);
    check(tessarine_get_info(doc_, &i));
    return i;
  }
  int width() const { return info().width; }
  int height() const { return info().height; }
  int depth() const { return info().depth; }
  // The open fell back to the composite: why the layers were lost.
  bool compositeOnly() const noexcept { return report_.composite_only != 0; }
  // The budget left no room for the pictures: the document opened without them.
  bool withoutPixels() const noexcept { return report_.without_pixels != 0; }
  // The status the full load failed with when it fell back (compositeOnly or withoutPixels).
  int layersStatus() const noexcept { return report_.layers_status; }
  std::string_view openMessage() const noexcept { return report_.message; }

  Layers layers() const noexcept { return Layers(doc_); }

  std::span<const uint8_t> resource(int id) const {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (tessarine_get_resource(doc_, id, &data, &size) != TESSARINE_OK) return {};
    return {data, size};
  }
  std::span<const uint8_t> iccProfile() const { return resource(1039); }

  std::string_view json() const {
    const char* text = nullptr;
    check(tessarine_document_json(doc_, &text));
    return text;
  }
  std::string_view patternsJson() const {
    const char* text = nullptr;
    check(tessarine_patterns_json(doc_, &text));
    return text;
  }

  Picture composite(Format format = Format::Rgba8) const {
    const tessarine_info i = info();
    Picture p{i.width, i.height, {}};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), p.width, p.height);
    makeRoom(p.bytes, size);
    check(tessarine_composite_pixels(doc_, static_cast<int>(format), p.bytes.data(), size,
                                     size / static_cast<size_t>(p.height > 0 ? p.height : 1)));
    return p;
  }
  // Rows [firstRow, firstRow + rows) of the composite (layer -1) or of a
  // layer, decoded again from the document's file: a picture larger than
  // memory converts band by band.
  Picture band(int layer, int firstRow, int rows, Format format = Format::Rgba8) const {
    return rowsBy(tessarine_read_band, layer, firstRow, rows, format);
  }
  // The same rows copied from the picture the document holds
  // (tessarine_pixels_band): nothing is decoded again.
  Picture pixelsBand(int layer, int firstRow, int rows, Format format = Format::Rgba8) const {
    return rowsBy(tessarine_pixels_band, layer, firstRow, rows, format);
  }
  void savePng(const std::string& path) const { check(tessarine_save_png(doc_, -1, path.c_str())); }

  // Draws the document from its layers (tessarine_render).
  Render render(Format format = Format::Rgba8, const RenderOptions& options = RenderOptions()) const {
    const tessarine_info i = info();
    Render r{{i.width, i.height, {}}, {}, true};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), i.width, i.height);
    makeRoom(r.picture.bytes, size);
    const tessarine_render_options o = options.c();
    tessarine_render_report report;
    tessarine_render_report_init(&report);
    check(tessarine_render(doc_, &o, static_cast<int>(format), r.picture.bytes.data(), size,
                           size / static_cast<size_t>(i.height > 0 ? i.height : 1), &report));
    r.gaps = gapsOf(report);
    return r;
  }
  // The render as a PNG in memory, compressed while it is drawn
  // (tessarine_render_pixels_png): Format::Rgba8 or Format::Rgba16, the PNG
  // options' defaults when png is null.
  std::vector<uint8_t> renderPng(Format format = Format::Rgba8, const RenderOptions& options = RenderOptions(),
                                 const tessarine_png_options* png = nullptr) const {
    const tessarine_render_options o = options.c();
    uint8_t* data = nullptr;
    size_t size = 0;
    check(tessarine_render_pixels_png(doc_, &o, static_cast<int>(format), png, &data, &size, nullptr));
    std::vector<uint8_t> out;
    try {
      out.assign(data, data + size);
    } catch (...) {
      tessarine_free(data);
      throw;
    }
    tessarine_free(data);
    return out;
  }
  void saveRenderPng(const std::string& path, const RenderOptions& options = RenderOptions()) const {
    const tessarine_render_options o = options.c();
    check(tessarine_render_save_png(doc_, &o, path.c_str(), nullptr));
  }
  // The stored composite when usable, else the render (tessarine_best_composite).
  Render bestComposite(Format format = Format::Rgba8) const {
    const tessarine_info i = info();
    Render r{{i.width, i.height, {}}, {}, false};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), i.width, i.height);
    makeRoom(r.picture.bytes, size);
    int32_t rendered = 0;
    tessarine_render_report report;
    tessarine_render_report_init(&report);
    check(tessarine_best_composite(doc_, static_cast<int>(format), r.picture.bytes.data(), size,
                                   size / static_cast<size_t>(i.height > 0 ? i.height : 1), &rendered, &report));
    r.rendered = rendered != 0;
    r.gaps = gapsOf(report);
    return r;
  }
  // Whether the stored composite is the editor's rendering of the layers.
  tessarine_provenance provenance() const {
    tessarine_provenance p;
    tessarine_provenance_init(&p);
    check(tessarine_composite_provenance(doc_, &p));
    return p;
  }
  bool compositeUsable() const { return provenance().state == TESSARINE_COMPOSITE_USABLE; }
  // Whether the pictures are sRGB through the document's profile, its name, and why.
  tessarine_color_info colorManagement() const {
    tessarine_color_info c;
    tessarine_color_info_init(&c);
    check(tessarine_color_management(doc_, &c));
    return c;
  }

  // The composite's matte: whether the file stored it matted on white
  // (composite() and the other composite pictures then give it straight),
  // and the stored form beside it.
  tessarine_matte matte() const {
    tessarine_matte m;
    tessarine_matte_init(&m);
    check(tessarine_composite_matte(doc_, &m));
    return m;
  }
  Picture storedComposite(Format format = Format::Rgba8) const {
    const tessarine_info i = info();
    Picture p{i.width, i.height, {}};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), p.width, p.height);
    makeRoom(p.bytes, size);
    check(tessarine_stored_composite_pixels(doc_, static_cast<int>(format), p.bytes.data(), size,
                                            size / static_cast<size_t>(p.height > 0 ? p.height : 1)));
    return p;
  }
  Picture storedBand(int firstRow, int rows, Format format = Format::Rgba8) const {
    return rowsBy(
        [](const tessarine_document* d, int, int first, int count, int f, void* buffer, size_t size, size_t stride) {
          return tessarine_stored_composite_band(d, first, count, f, buffer, size, stride);
        },
        -1, firstRow, rows, format);
  }

  // The composite (layer -1) or a layer as PNG bytes.
  std::vector<uint8_t> png(int layer = -1) const {
    uint8_t* data = nullptr;
    size_t size = 0;
    check(tessarine_encode_png(doc_, layer, &data, &size));
    std::vector<uint8_t> out(data, data + size);
    tessarine_free(data);
    return out;
  }

 private:
  // Rows of the composite or a layer through one of the C band functions.
  using BandFunction = int (*)(const tessarine_document*, int, int, int, int, void*, size_t, size_t);
  Picture rowsBy(BandFunction read, int layer, int firstRow, int rows, Format format) const {
    int32_t width = info().width;
    int32_t height = info().height;
    if (layer != -1) {
      const Layer l(doc_, layer);  // an index the document lacks throws here
      width = l.width();
      height = l.height();
    }
    // The rows are checked before memory is had for them.
    if (firstRow < 0 || rows <= 0 || int64_t{firstRow} + rows > height)
      throw Error(TESSARINE_ERROR_ARGUMENT, std::to_string(rows) + " rows from row " + std::to_string(firstRow) +
                                                " are not rows of the picture, which has " + std::to_string(height));
    Picture p{width, rows, {}};
    const size_t size = tessarine_buffer_size(static_cast<int>(format), width, rows);
    makeRoom(p.bytes, size);
    check(read(doc_, layer, firstRow, rows, static_cast<int>(format), p.bytes.data(), size,
               size / static_cast<size_t>(rows > 0 ? rows : 1)));
    return p;
  }

  static std::vector<RenderGap> gapsOf(const tessarine_render_report& report) {
    std::vector<RenderGap> gaps;
    for (int32_t k = 0; k < report.gap_count; ++k) gaps.push_back({report.gaps[k].layer, report.gaps[k].features});
    return gaps;
  }
  Document(tessarine_document* doc, const tessarine_open_report& report) : doc_(doc), report_(report) {}
  tessarine_document* doc_;
  tessarine_open_report report_;
};

// ------------------------------------------------ tool: PNG, versions, effects

inline std::string_view zlibVersion() noexcept { return tessarine_zlib_version(); }
inline std::string_view libpngVersion() noexcept { return tessarine_libpng_version(); }
// Every library the reader runs with, in words (tessarine_libraries).
inline std::string_view libraries() noexcept { return tessarine_libraries(); }

// A PNG of a picture the caller holds, Format::Rgba8 (8-bit) or
// Format::Rgba16 (16-bit); the defaults of tessarine_png_options_init when
// options is null.
inline std::vector<uint8_t> encodePng(const Picture& picture, Format format,
                                      const tessarine_png_options* options = nullptr) {
  uint8_t* data = nullptr;
  size_t size = 0;
  const size_t stride = picture.height > 0 ? picture.bytes.size() / static_cast<size_t>(picture.height) : 0;
  check(tessarine_encode_pixels_png(picture.bytes.data(), static_cast<int>(format), picture.width, picture.height,
                                    stride, options, &data, &size));
  std::vector<uint8_t> out(data, data + size);
  tessarine_free(data);
  return out;
}

// The PNG encodePng makes, without the picture or the PNG whole in memory
// (tessarine_stream_pixels_png): `rows` fills rows [first, first + count),
// `stride` bytes apart; `write` takes the PNG's next bytes and returns false
// when it could not keep them. An exception from either ends the PNG and
// comes out of this call.
using PngRows = std::function<void(int first, int count, uint8_t* rows, size_t stride)>;
using PngWrite = std::function<bool(const uint8_t* data, size_t size)>;
inline void streamPng(Format format, int width, int height, const PngRows& rows, const PngWrite& write,
                      const tessarine_png_options* options = nullptr) {
  struct Callbacks {
    const PngRows& rows;
    const PngWrite& write;
    std::exception_ptr failure;
  } callbacks{rows, write, nullptr};
  // Exceptions must not cross the C library: each is held and thrown again.
  const int status = tessarine_stream_pixels_png(
      static_cast<int>(format), width, height, options,
      [](void* user, int first, int count, void* out, size_t stride) -> int {
        auto* c = static_cast<Callbacks*>(user);
        try {
          c->rows(first, count, static_cast<uint8_t*>(out), stride);
          return TESSARINE_OK;
        } catch (...) {
          c->failure = std::current_exception();
          return TESSARINE_ERROR_ARGUMENT;
        }
      },
      [](void* user, const uint8_t* data, size_t size) -> int {
        auto* c = static_cast<Callbacks*>(user);
        try {
          return c->write(data, size) ? 0 : 1;
        } catch (...) {
          c->failure = std::current_exception();
          return 1;
        }
      },
      &callbacks);
  if (callbacks.failure) std::rethrow_exception(callbacks.failure);
  check(status);
}

// ---------------------------------------------------------------- text

// The text of a type layer (tessarine_layer_text): a view of the document's
// copy, valid while the Document lives. Runs, paragraphs and fonts are the C
// structs; their ranges count bytes of text().
class Text {
 public:
  Text(const tessarine_document* doc, int index) {
    tessarine_text_init(&facts_);
    check(tessarine_layer_text(doc, index, &facts_));
  }

  // UTF-8, line breaks as '\n'.
  std::string_view text() const noexcept { return {facts_.text, facts_.text_length}; }
  std::span<const double, 6> transform() const noexcept { return std::span<const double, 6>(facts_.transform); }
  std::vector<const tessarine_text_run*> runs() const {
    std::vector<const tessarine_text_run*> out;
    for (int32_t i = 0; i < facts_.run_count; ++i) out.push_back(tessarine_text_run_at(&facts_, i));
    return out;
  }
  std::vector<const tessarine_text_paragraph*> paragraphs() const {
    std::vector<const tessarine_text_paragraph*> out;
    for (int32_t i = 0; i < facts_.paragraph_count; ++i) out.push_back(tessarine_text_paragraph_at(&facts_, i));
    return out;
  }
  // The PostScript names of the font list, in its order.
  std::vector<std::string_view> fonts() const {
    std::vector<std::string_view> out;
    for (int32_t i = 0; i < facts_.font_count; ++i) out.emplace_back(tessarine_text_font_at(&facts_, i)->name);
    return out;
  }
  // A run's font name; empty when it names none.
  std::string_view fontOf(const tessarine_text_run& run) const noexcept {
    return run.font >= 0 && run.font < facts_.font_count ? tessarine_text_font_at(&facts_, run.font)->name
                                                         : std::string_view();
  }
  // The characters of a range (a run's or a paragraph's).
  std::string_view textOf(int32_t start, int32_t length) const noexcept {
    const std::string_view all = text();
    if (start < 0 || length < 0 || static_cast<size_t>(start) > all.size()) return {};
    return all.substr(static_cast<size_t>(start), static_cast<size_t>(length));
  }
  const tessarine_text& facts() const noexcept { return facts_; }

 private:
  tessarine_text facts_;
};

// A type layer ("TySh"): its kind is TESSARINE_LAYER_TYPE, and layerText gives its text.
inline bool isTypeLayer(const Layer& layer) noexcept { return layer.kind() == TESSARINE_LAYER_TYPE; }
// The text of type layer `index`; throws Error (TESSARINE_ERROR_NO_PICTURE)
// for a layer that is none.
inline Text layerText(const Document& document, int index) { return Text(document.handle(), index); }

// ------------------------------------------------------------ vector masks

// The vector mask of a layer (tessarine_layer_vector_mask): a view of the
// document's copy, valid while the Document lives. Subpaths and knots are
// the C structs; a subpath's knots are knotsOf(subpath).
class VectorMask {
 public:
  VectorMask(const tessarine_document* doc, int index) {
    tessarine_vector_mask_init(&facts_);
    check(tessarine_layer_vector_mask(doc, index, &facts_));
  }

  std::string_view block() const noexcept { return facts_.block; }  // "vmsk" or "vsms"
  bool inverted() const noexcept { return facts_.inverted != 0; }
  bool notLinked() const noexcept { return facts_.not_linked != 0; }
  bool disabled() const noexcept { return facts_.disabled != 0; }
  bool shape() const noexcept { return facts_.shape != 0; }
  int initialFillRule() const noexcept { return facts_.initial_fill_rule; }  // -1 when not stated
  std::vector<const tessarine_vector_subpath*> subpaths() const {
    std::vector<const tessarine_vector_subpath*> out;
    for (int32_t i = 0; i < facts_.subpath_count; ++i) out.push_back(tessarine_vector_subpath_at(&facts_, i));
    return out;
  }
  std::vector<const tessarine_vector_knot*> knotsOf(const tessarine_vector_subpath& subpath) const {
    std::vector<const tessarine_vector_knot*> out;
    for (int32_t i = 0; i < subpath.knot_count; ++i)
      out.push_back(tessarine_vector_knot_at(&facts_, subpath.first_knot + i));
    return out;
  }
  int knotCount() const noexcept { return facts_.knot_count; }
  const tessarine_vector_mask& facts() const noexcept { return facts_; }

 private:
  tessarine_vector_mask facts_;
};

// Whether layer `index` has a vector mask, without the exception.
inline bool hasVectorMask(const Document& document, int index) {
  tessarine_vector_mask mask;
  tessarine_vector_mask_init(&mask);
  const int status = tessarine_layer_vector_mask(document.handle(), index, &mask);
  if (status == TESSARINE_ERROR_NO_PICTURE) return false;
  check(status);
  return true;
}
// The vector mask of layer `index`; throws Error (TESSARINE_ERROR_NO_PICTURE)
// for a layer without one.
inline VectorMask layerVectorMask(const Document& document, int index) { return VectorMask(document.handle(), index); }
// The stroke of a shape ("vstk"); throws Error (TESSARINE_ERROR_NO_PICTURE)
// for a layer without one. Its dashes point into the document.
inline tessarine_vector_stroke layerVectorStroke(const Document& document, int index) {
  tessarine_vector_stroke stroke;
  tessarine_vector_stroke_init(&stroke);
  check(tessarine_layer_vector_stroke(document.handle(), index, &stroke));
  return stroke;
}

// ------------------------------------------------------------ smart objects

// A smart object layer's placement and its file, or a linked file of the
// document: views whose strings and bytes live as long as their Document.
struct SmartObject {
  tessarine_smart_object facts;
  // The embedded file's bytes (empty when the file is not in the document).
  std::span<const uint8_t> data() const noexcept { return {facts.data, static_cast<size_t>(facts.data_size)}; }
  std::string_view fileName() const noexcept { return facts.file_name; }
  std::string_view uniqueId() const noexcept { return facts.unique_id; }
  std::string_view sha256() const noexcept { return facts.sha256; }
  bool embedded() const noexcept { return facts.kind == TESSARINE_LINKED_EMBEDDED; }
};

struct LinkedFile {
  tessarine_linked_file facts;
  std::span<const uint8_t> data() const noexcept { return {facts.data, static_cast<size_t>(facts.data_size)}; }
  std::string_view fileName() const noexcept { return facts.file_name; }
  std::string_view uniqueId() const noexcept { return facts.unique_id; }
};

// The smart object of layer `index`; throws Error (TESSARINE_ERROR_NO_PICTURE)
// for a layer that is none (Layer::kind() is not TESSARINE_LAYER_SMART_OBJECT).
inline SmartObject smartObjectOf(const Document& document, int index) {
  SmartObject object{};
  tessarine_smart_object_init(&object.facts);
  check(tessarine_layer_smart_object(document.handle(), index, &object.facts));
  return object;
}

// Every linked file of the document, in file order.
inline std::vector<LinkedFile> linkedFilesOf(const Document& document) {
  std::vector<LinkedFile> files;
  const int count = tessarine_linked_file_count(document.handle());
  for (int i = 0; i < count; ++i) {
    LinkedFile file{};
    tessarine_linked_file_init(&file.facts);
    check(tessarine_get_linked_file(document.handle(), i, &file.facts));
    files.push_back(file);
  }
  return files;
}

// ---- image resources: the interpreted ones, the thumbnail, layer comps.

struct LayerComp {
  uint32_t id = 0;
  std::string name, comment;
  bool visibility = false, position = false, appearance = false;
};

// The document's layer comps, in file order.
inline std::vector<LayerComp> layerComps(const Document& d) {
  std::vector<LayerComp> out;
  tessarine_document_resources r;
  tessarine_document_resources_init(&r);
  if (tessarine_get_document_resources(d.handle(), &r) != TESSARINE_OK) return out;
  for (int i = 0; i < r.comp_count; ++i) {
    tessarine_layer_comp c;
    tessarine_layer_comp_init(&c);
    if (tessarine_get_layer_comp(d.handle(), i, &c) != TESSARINE_OK) continue;
    out.push_back({c.id, c.name, c.comment, c.captures_visibility != 0, c.captures_position != 0,
                   c.captures_appearance != 0});
  }
  return out;
}

// The visibility overrides that draw comp `index`: (hide, show) layer indices
// for tessarine_render_options.
inline std::pair<std::vector<int32_t>, std::vector<int32_t>> layerCompVisibility(const Document& d, int index) {
  const size_t n = static_cast<size_t>(std::max(tessarine_layer_count(d.handle()), 1));
  std::vector<int32_t> hide(n), show(n);
  size_t hidden = 0, shown = 0;
  if (tessarine_layer_comp_visibility(d.handle(), index, hide.data(), &hidden, show.data(), &shown, n) != TESSARINE_OK)
    hidden = shown = 0;
  hide.resize(hidden);
  show.resize(shown);
  return {std::move(hide), std::move(show)};
}

// The thumbnail's JPEG as stored (empty when none); *bgr says it decodes with
// red and blue swapped (an older file's resource 1033).
inline std::span<const uint8_t> thumbnailJpeg(const Document& d, int* width = nullptr, int* height = nullptr,
                                              bool* bgr = nullptr) {
  tessarine_thumbnail t;
  tessarine_thumbnail_init(&t);
  if (tessarine_get_thumbnail(d.handle(), &t) != TESSARINE_OK || t.jpeg == nullptr) return {};
  if (width != nullptr) *width = t.width;
  if (height != nullptr) *height = t.height;
  if (bgr != nullptr) *bgr = t.bgr != 0;
  return {t.jpeg, t.jpeg_size};
}

// XMP (1060) as text; empty when none.
inline std::string_view xmp(const Document& d) {
  tessarine_document_resources r;
  tessarine_document_resources_init(&r);
  if (tessarine_get_document_resources(d.handle(), &r) != TESSARINE_OK || r.xmp == nullptr) return {};
  return {r.xmp, r.xmp_size};
}

}  // namespace tessarine

#endif  // C++20
#endif
