// The C interface as a host drives it: open from memory (with its fallback),
// then every accessor with good and bad arguments, every picture in every
// form, the JSON texts and the PNG encoder. Invariants a host relies on are
// checked: strings are NUL-terminated, parents precede nothing odd, no
// accessor writes outside the buffer it is given, an open on three threads
// ends as the open on one does, with the same pictures, and every small
// picture read in bands (from the input written to a file) is its rows.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "tessarine/tessarine.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// A buffer with guard bytes after the picture: a write past `size` shows.
void picture(const tessarine_document* doc, int layer, int format, int width, int height, bool mask = false) {
  const size_t size = tessarine_buffer_size(format, width, height);
  if (size == 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > fuzzing::kMaxFuzzCanvasPixels)
    return;
  std::vector<uint8_t> buffer(size + 16, 0xA5);
  const size_t stride = size / static_cast<size_t>(height);
  if (mask) {
    tessarine_layer_mask_pixels(doc, layer, format, buffer.data(), size, stride);
  } else if (layer < 0) {
    tessarine_composite_pixels(doc, format, buffer.data(), size, stride);
  } else {
    tessarine_layer_pixels(doc, layer, format, buffer.data(), size, stride);
  }
  for (size_t i = size; i < buffer.size(); ++i) require(buffer[i] == 0xA5);
  // Too small by one byte: refused, nothing written.
  std::vector<uint8_t> small(size - 1, 0x5A);
  if (layer < 0 && !mask) {
    require(tessarine_composite_pixels(doc, format, small.data(), small.size(), stride) != TESSARINE_OK);
    for (uint8_t b : small) require(b == 0x5A);
  }
}

// The open on threads takes other paths through the same data (layers
// straight into their pictures, the composite read beside them): it must
// end as the open on one thread ended, with the same pictures.
void requireSameOnThreads(const uint8_t* data, size_t size, int status, tessarine_document* one,
                          const tessarine_open_report& report) {
  tessarine_options options;
  tessarine_options_init(&options);
  options.threads = 3;
  tessarine_document* doc = nullptr;
  tessarine_open_report threaded;
  tessarine_open_report_init(&threaded);
  require(tessarine_open_memory(data, size, &options, &doc, &threaded) == status);
  require(threaded.layers_status == report.layers_status && threaded.composite_only == report.composite_only);
  if (doc == nullptr) return;
  const int count = tessarine_layer_count(doc);
  require(count == tessarine_layer_count(one));
  std::vector<uint8_t> a, b;
  for (int i = -1; i < count && i < 16; ++i) {
    int width = 0, height = 0;
    if (i < 0) {
      tessarine_info info;
      tessarine_info_init(&info);
      tessarine_get_info(doc, &info);
      width = info.width;
      height = info.height;
    } else {
      tessarine_layer layer;
      tessarine_layer_init(&layer);
      if (tessarine_get_layer(doc, i, &layer) != TESSARINE_OK) continue;
      width = layer.width;
      height = layer.height;
    }
    const size_t bytes = tessarine_buffer_size(TESSARINE_RGBA8, width, height);
    if (bytes == 0 || height <= 0) continue;
    a.assign(bytes, 0);
    b.assign(bytes, 1);
    const size_t stride = bytes / static_cast<size_t>(height);
    const int sa = i < 0 ? tessarine_composite_pixels(one, TESSARINE_RGBA8, a.data(), bytes, stride)
                         : tessarine_layer_pixels(one, i, TESSARINE_RGBA8, a.data(), bytes, stride);
    const int sb = i < 0 ? tessarine_composite_pixels(doc, TESSARINE_RGBA8, b.data(), bytes, stride)
                         : tessarine_layer_pixels(doc, i, TESSARINE_RGBA8, b.data(), bytes, stride);
    require(sa == sb && (sa != TESSARINE_OK || a == b));
  }
  tessarine_close(doc);
}

// The input as a file, for the reads in bands (they decode again from the
// document's file): one file a process, written again for each input.
const char* inputAsFile(const uint8_t* data, size_t size) {
  static char path[4096] = {};
  static bool made = false;
  if (!made) {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/fuzz_capi_bands_XXXXXX", dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    close(fd);
    made = true;
    std::atexit([] { std::remove(path); });
  }
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return nullptr;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return nullptr;
  return path;
}

// Bands of a picture against the whole picture, on damaged data too: both
// band reads (decoded again from the file, and cut from the loaded picture)
// give its rows in every colour format, or the whole picture fails too.
void requireBandsEqualWhole(const tessarine_document* doc, int layer, int width, int height) {
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > (uint64_t{1} << 16))
    return;
  for (int format : {TESSARINE_RGBA8, TESSARINE_RGBA8_PREMULTIPLIED, TESSARINE_BGRA8_PREMULTIPLIED, TESSARINE_RGBA16,
                     TESSARINE_RGBA32F}) {
    const size_t size = tessarine_buffer_size(format, width, height);
    if (size == 0) continue;
    const size_t stride = size / static_cast<size_t>(height);
    std::vector<uint8_t> whole(size);
    const int status = layer < 0 ? tessarine_composite_pixels(doc, format, whole.data(), size, stride)
                                 : tessarine_layer_pixels(doc, layer, format, whole.data(), size, stride);
    if (status != TESSARINE_OK) continue;
    for (int rows : {1, 7}) {
      for (int cut = 0; cut < 2; ++cut) {
        std::vector<uint8_t> band(static_cast<size_t>(rows) * stride);
        for (int y = 0; y < height; y += rows) {
          const int n = rows < height - y ? rows : height - y;
          const size_t bytes = static_cast<size_t>(n) * stride;
          const int got = cut == 0 ? tessarine_read_band(doc, layer, y, n, format, band.data(), bytes, stride)
                                   : tessarine_pixels_band(doc, layer, y, n, format, band.data(), bytes, stride);
          require(got == TESSARINE_OK && std::memcmp(band.data(), whole.data() + static_cast<size_t>(y) * stride, bytes) == 0);
        }
      }
    }
  }
}

// The document opened from its file: every small picture read in bands.
void requireBandsOfFile(const uint8_t* data, size_t size) {
  const char* path = inputAsFile(data, size);
  if (path == nullptr) return;
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path, nullptr, &doc, nullptr) != TESSARINE_OK) return;
  tessarine_info info;
  tessarine_info_init(&info);
  if (tessarine_get_info(doc, &info) == TESSARINE_OK) requireBandsEqualWhole(doc, -1, info.width, info.height);
  const int count = tessarine_layer_count(doc);
  for (int i = 0; i < count && i < 8; ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    if (tessarine_get_layer(doc, i, &layer) == TESSARINE_OK) requireBandsEqualWhole(doc, i, layer.width, layer.height);
  }
  tessarine_close(doc);
}

// A layer's vector mask and stroke: every subpath's knots inside the knot
// array and in order, every knot and dash readable; an older host's smaller
// struct written no further than its size.
void vectorFaces(const tessarine_document* doc, int index) {
  tessarine_vector_mask mask;
  tessarine_vector_mask_init(&mask);
  const int status = tessarine_layer_vector_mask(doc, index, &mask);
  require(status == TESSARINE_OK || status == TESSARINE_ERROR_NO_PICTURE);
  if (status == TESSARINE_OK) {
    require(std::memchr(mask.block, 0, sizeof mask.block) != nullptr);
    require((mask.subpaths == nullptr) == (mask.subpath_count == 0));
    require((mask.knots == nullptr) == (mask.knot_count == 0));
    int64_t next = 0;
    for (int32_t s = 0; s < mask.subpath_count; ++s) {
      const tessarine_vector_subpath* sub = tessarine_vector_subpath_at(&mask, s);
      require(sub->first_knot == next && sub->knot_count >= 0 && sub->knot_count <= sub->declared_knots);
      next += sub->knot_count;
    }
    require(next == mask.knot_count);
    volatile double sum = 0;
    for (int32_t k = 0; k < mask.knot_count; ++k) {
      const tessarine_vector_knot* knot = tessarine_vector_knot_at(&mask, k);
      sum = sum + knot->x + knot->y + knot->in_x + knot->in_y + knot->out_x + knot->out_y;
    }
    struct {
      tessarine_vector_mask older;
      uint8_t guard[8];
    } small;
    std::memset(&small, 0xA5, sizeof small);
    small.older.size = static_cast<uint32_t>(offsetof(tessarine_vector_mask, shape));
    require(tessarine_layer_vector_mask(doc, index, &small.older) == TESSARINE_OK);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&small);
    for (size_t k = offsetof(tessarine_vector_mask, shape); k < sizeof small; ++k) require(bytes[k] == 0xA5);
  }
  tessarine_vector_stroke stroke;
  tessarine_vector_stroke_init(&stroke);
  const int strokeStatus = tessarine_layer_vector_stroke(doc, index, &stroke);
  require(strokeStatus == TESSARINE_OK || strokeStatus == TESSARINE_ERROR_NO_PICTURE);
  if (strokeStatus == TESSARINE_OK) {
    require(stroke.dash_count >= 0 && (stroke.dashes == nullptr) == (stroke.dash_count == 0));
    volatile double sum = 0;
    for (int32_t k = 0; k < stroke.dash_count; ++k) sum = sum + stroke.dashes[k];
  }
}

// The interpreted resources: every entry each count promises can be had,
// every string and span is readable, and a comp's overrides fit the layers.
void exerciseResources(const tessarine_document* doc) {
  tessarine_document_resources r;
  tessarine_document_resources_init(&r);
  require(tessarine_get_document_resources(doc, &r) == TESSARINE_OK);
  require(std::strlen(r.writer_name) < (size_t{1} << 24) && std::strlen(r.reader_name) < (size_t{1} << 24));
  if (r.xmp != nullptr) require(r.xmp[r.xmp_size] == '\0');
  tessarine_thumbnail t;
  tessarine_thumbnail_init(&t);
  if (tessarine_get_thumbnail(doc, &t) == TESSARINE_OK && t.jpeg_size > 0) {
    volatile uint8_t last = t.jpeg[t.jpeg_size - 1];
    (void)last;
  }
  for (int i = 0; i < r.guide_count; ++i) {
    tessarine_guide g;
    tessarine_guide_init(&g);
    require(tessarine_get_guide(doc, i, &g) == TESSARINE_OK);
  }
  for (int i = 0; i < r.slice_count; ++i) {
    tessarine_slice s;
    tessarine_slice_init(&s);
    require(tessarine_get_slice(doc, i, &s) == TESSARINE_OK && std::strlen(s.name) + std::strlen(s.url) < (size_t{1} << 30));
  }
  for (int i = 0; i < r.url_count; ++i) {
    tessarine_url u;
    tessarine_url_init(&u);
    require(tessarine_get_url(doc, i, &u) == TESSARINE_OK && u.url != nullptr);
  }
  const int layers = tessarine_layer_count(doc);
  const size_t capacity = static_cast<size_t>(layers > 0 ? layers : 1);
  std::vector<int32_t> hide(capacity), show(capacity);
  for (int i = 0; i < r.comp_count && i < 16; ++i) {
    tessarine_layer_comp c;
    tessarine_layer_comp_init(&c);
    require(tessarine_get_layer_comp(doc, i, &c) == TESSARINE_OK && c.name != nullptr && c.comment != nullptr);
    size_t hidden = 0, shown = 0;
    require(tessarine_layer_comp_visibility(doc, i, hide.data(), &hidden, show.data(), &shown, capacity) ==
            TESSARINE_OK);
    require(hidden + shown <= static_cast<size_t>(layers));
    for (int k = 0; k < layers && k < 64; ++k) {
      tessarine_layer_comp_state state;
      tessarine_layer_comp_state_init(&state);
      require(tessarine_get_layer_comp_state(doc, i, k, &state) == TESSARINE_OK);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzing::canvasFitsFuzzBudget(data, size)) return 0;
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  const int status = tessarine_open_memory(data, size, nullptr, &doc, &report);
  require(std::memchr(report.message, 0, sizeof report.message) != nullptr);
  require((status == TESSARINE_OK) == (doc != nullptr));
  requireSameOnThreads(data, size, status, doc, report);
  requireBandsOfFile(data, size);
  if (doc == nullptr) return 0;

  tessarine_info info;
  tessarine_info_init(&info);
  require(tessarine_get_info(doc, &info) == TESSARINE_OK);
  const char* json = nullptr;
  require(tessarine_document_json(doc, &json) == TESSARINE_OK && json != nullptr && json[0] == '{');
  require(tessarine_patterns_json(doc, &json) == TESSARINE_OK && json[0] == '[');
  tessarine_resolution resolution;
  tessarine_resolution_init(&resolution);
  tessarine_get_resolution(doc, &resolution);
  const uint16_t* ids = nullptr;
  size_t idCount = 0;
  require(tessarine_get_resource_ids(doc, &ids, &idCount) == TESSARINE_OK);
  for (size_t i = 0; i < idCount; ++i) {
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    require(tessarine_get_resource(doc, ids[i], &bytes, &n) == TESSARINE_OK);
    // Every byte handed out is readable (the sanitizers watch the reads).
    volatile uint8_t sum = 0;
    for (size_t k = 0; k < n; ++k) sum = static_cast<uint8_t>(sum + bytes[k]);
    // Kept bytes end in a zero past their size, so text resources are strings.
    require(bytes == nullptr || bytes[n] == 0);
    const char* name = nullptr;
    require(tessarine_get_resource_name(doc, ids[i], &name) == TESSARINE_OK && name != nullptr);
  }
  exerciseResources(doc);

  for (int format = 0; format <= 5; ++format) picture(doc, -1, format, info.width, info.height);
  const int count = tessarine_layer_count(doc);
  require(count == info.layer_count);
  for (int i = -1; i <= count; ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    if (tessarine_get_layer(doc, i, &layer) != TESSARINE_OK) {
      require(i < 0 || i >= count);
      continue;
    }
    require(layer.parent < count && layer.parent != i);
    require(std::strlen(layer.name) < (size_t{1} << 20) && std::strlen(layer.effects) < (size_t{1} << 20));
    const int16_t* channels = nullptr;
    size_t channelCount = 0;
    require(tessarine_get_layer_channels(doc, i, &channels, &channelCount) == TESSARINE_OK);
    require(channelCount == static_cast<size_t>(layer.channel_count < 0 ? 0 : layer.channel_count));
    require(tessarine_layer_attachments_json(doc, i, &json) == TESSARINE_OK && json[0] == '[');
    // A type layer's text: every array element and string readable, every
    // range inside the text; any other layer has none.
    tessarine_text text;
    tessarine_text_init(&text);
    const int textStatus = tessarine_layer_text(doc, i, &text);
    require((textStatus == TESSARINE_OK) == (layer.kind == TESSARINE_LAYER_TYPE));
    if (textStatus == TESSARINE_OK) {
      require(text.text != nullptr && text.text[text.text_length] == '\0' && text.warp_style != nullptr);
      for (int32_t k = 0; k < text.run_count; ++k) {
        const tessarine_text_run* run = tessarine_text_run_at(&text, k);
        require(run->start >= 0 && run->length >= 0 &&
                static_cast<size_t>(run->start) + static_cast<size_t>(run->length) <= text.text_length);
        require(run->font >= -1 && run->font < text.font_count);
      }
      for (int32_t k = 0; k < text.paragraph_count; ++k) {
        const tessarine_text_paragraph* paragraph = tessarine_text_paragraph_at(&text, k);
        require(paragraph->start >= 0 && paragraph->length >= 0 &&
                static_cast<size_t>(paragraph->start) + static_cast<size_t>(paragraph->length) <= text.text_length);
      }
      for (int32_t k = 0; k < text.font_count; ++k) require(std::strlen(tessarine_text_font_at(&text, k)->name) < (size_t{1} << 20));
    }
    vectorFaces(doc, i);
    for (int format : {0, 1, 2, 3, 5}) picture(doc, i, format, layer.width, layer.height);
    picture(doc, i, TESSARINE_GRAY8, layer.mask_bounds.right - layer.mask_bounds.left,
            layer.mask_bounds.bottom - layer.mask_bounds.top, true);
    // A smart object layer, and only one, has its placement; its file is
    // one of the document's, its bytes readable for the document's life.
    tessarine_smart_object so;
    tessarine_smart_object_init(&so);
    const int placed = tessarine_layer_smart_object(doc, i, &so);
    require((placed == TESSARINE_OK) == (layer.kind == TESSARINE_LAYER_SMART_OBJECT));
    if (placed == TESSARINE_OK) {
      require(so.linked_file >= -1 && so.linked_file < tessarine_linked_file_count(doc));
      require((so.data == nullptr) == (so.data_size == 0));
      volatile uint8_t sum = 0;
      for (uint64_t k = 0; k < so.data_size; ++k) sum = static_cast<uint8_t>(sum + so.data[k]);
      require(std::strlen(so.unique_id) < 1024 && std::strlen(so.file_name) < (size_t{1} << 20));
      for (int32_t k = 0; k < so.warp_mesh_count; ++k) sum = static_cast<uint8_t>(sum + (so.warp_mesh[2 * k] > 0));
      // A caller's struct that holds only its size gets nothing more.
      tessarine_smart_object tiny;
      tiny.size = sizeof(uint32_t);
      require(tessarine_layer_smart_object(doc, i, &tiny) == TESSARINE_OK && tiny.size == sizeof(uint32_t));
    }
  }
  const int linkedFiles = tessarine_linked_file_count(doc);
  for (int i = -1; i <= linkedFiles; ++i) {
    tessarine_linked_file file;
    tessarine_linked_file_init(&file);
    const int got = tessarine_get_linked_file(doc, i, &file);
    require((got == TESSARINE_OK) == (i >= 0 && i < linkedFiles));
    if (got != TESSARINE_OK) continue;
    require(file.data_size <= file.declared_size && (file.sha256[0] == '\0') == (file.data == nullptr));
    volatile uint8_t sum = 0;
    for (uint64_t k = 0; k < file.data_size; ++k) sum = static_cast<uint8_t>(sum + file.data[k]);
    require(std::strlen(file.file_name) < (size_t{1} << 20) && std::strlen(file.full_path) < (size_t{1} << 20));
  }
  for (int i = 0; i < info.pattern_count; ++i) {
    tessarine_pattern pattern;
    tessarine_pattern_init(&pattern);
    require(tessarine_get_pattern(doc, i, &pattern) == TESSARINE_OK);
    const size_t bytes = tessarine_buffer_size(TESSARINE_RGBA8, pattern.width, pattern.height);
    if (bytes == 0) continue;
    std::vector<uint8_t> buffer(bytes + 16, 0xA5);
    tessarine_pattern_pixels(doc, i, TESSARINE_RGBA8, buffer.data(), bytes, static_cast<size_t>(pattern.width) * 4);
    for (size_t k = bytes; k < buffer.size(); ++k) require(buffer[k] == 0xA5);
  }
  // The render: the whole document, each layer alone, every layer hidden;
  // nothing written past the buffer, the provenance one of its states.
  tessarine_provenance provenance;
  tessarine_provenance_init(&provenance);
  require(tessarine_composite_provenance(doc, &provenance) == TESSARINE_OK && provenance.state >= 0 &&
          provenance.state <= TESSARINE_COMPOSITE_MISSING);
  // The matte: a verdict from the stored samples; the stored composite
  // beside the straight one, inside its buffer.
  tessarine_matte matte;
  tessarine_matte_init(&matte);
  if (tessarine_composite_matte(doc, &matte) == TESSARINE_OK)
    require(matte.evidence >= TESSARINE_MATTE_OPAQUE && matte.evidence <= TESSARINE_MATTE_NOT_READ &&
            matte.clear_white <= matte.clear_pixels && matte.below_blend <= matte.partial_pixels);
  const size_t renderBytes = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
  if (renderBytes > 0 && renderBytes <= (size_t{1} << 24)) {
    std::vector<uint8_t> buffer(renderBytes + 16, 0xA5);
    tessarine_stored_composite_pixels(doc, TESSARINE_RGBA8, buffer.data(), renderBytes,
                                      static_cast<size_t>(info.width) * 4);
    for (size_t k = renderBytes; k < buffer.size(); ++k) require(buffer[k] == 0xA5);
  }
  if (renderBytes > 0 && renderBytes <= (size_t{1} << 24)) {
    std::vector<uint8_t> buffer(renderBytes + 16, 0xA5);
    const size_t stride = static_cast<size_t>(info.width) * 4;
    tessarine_render_options options;
    tessarine_render_options_init(&options);
    tessarine_render_report renderReport;
    tessarine_render_report_init(&renderReport);
    if (tessarine_render(doc, &options, TESSARINE_RGBA8, buffer.data(), renderBytes, stride, &renderReport) ==
        TESSARINE_OK) {
      for (int32_t k = 0; k < renderReport.gap_count; ++k)
        require(renderReport.gaps[k].layer >= -1 && renderReport.gaps[k].layer < count &&
                renderReport.gaps[k].features[0] != '\0');
    }
    for (int i = 0; i < count && i < 8; ++i) {
      options.layer = i;
      tessarine_render(doc, &options, TESSARINE_RGBA16, nullptr, 0, 0, nullptr);
      tessarine_render(doc, &options, TESSARINE_RGBA8, buffer.data(), renderBytes, stride, nullptr);
    }
    std::vector<int32_t> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
    options.layer = -1;
    options.hide = all.data();
    options.hide_count = all.size();
    options.threads = 2;
    tessarine_render(doc, &options, TESSARINE_RGBA8_PREMULTIPLIED, buffer.data(), renderBytes, stride, nullptr);
    for (size_t k = renderBytes; k < buffer.size(); ++k) require(buffer[k] == 0xA5);
  }
  if (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <= (uint64_t{1} << 16)) {
    uint8_t* png = nullptr;
    size_t pngSize = 0;
    if (tessarine_encode_png(doc, -1, &png, &pngSize) == TESSARINE_OK) require(pngSize > 8 && png[1] == 'P');
    tessarine_free(png);
  }
  tessarine_close(doc);
  return 0;
}
