/* tessarine: reads PSD documents and hands their pictures and facts to a host.
 *
 * The C interface, the stable surface for every language. C99; no C++ types
 * cross it. Everything the reader knows about a document is here: the header,
 * resources, the layer tree with masks and blend modes, every attachment as
 * JSON, patterns, and every picture in the pixel form the caller asks for.
 *
 * Conventions
 * - Functions return a status: TESSARINE_OK (0) on success, a negative
 *   tessarine_status on failure. tessarine_status_text() has words for each.
 * - A document is an opaque handle. It is made by tessarine_open_file or
 *   tessarine_open_memory and freed by tessarine_close (null is fine).
 * - Strings and byte spans returned by a document belong to it: they stay
 *   valid, unchanged, until tessarine_close of that document. The caller never
 *   frees them.
 * - Pixels are written into memory the caller owns: it passes the buffer, its
 *   size in bytes and its row stride; tessarine_*_buffer_size tells the size
 *   needed. Nothing is written outside [buffer, buffer + size).
 * - Layers are addressed by their record index, 0 .. tessarine_layer_count-1,
 *   in file order (bottom-most first). An index out of range, a null handle or
 *   a null pointer where a result goes gives TESSARINE_ERROR_ARGUMENT.
 *
 * How the structs grow
 * - Every struct the library fills or takes begins with `uint32_t size`: the
 *   bytes of it the caller's memory holds, sizeof as the caller's header
 *   declares it. Its _init function sets it (tessarine_info_init,
 *   tessarine_options_init, ...); call that before handing the struct over.
 * - A later version only adds fields at the end of a struct, never moves,
 *   resizes or removes one. The library reads and writes only the first
 *   `size` bytes: a host built against an older header keeps every byte past
 *   its struct, and the fields it does not know take their defaults. A struct
 *   larger than this library's is read and written for this library's size.
 * - On return a struct the library filled has `size` set to the bytes it
 *   wrote: the smaller of the caller's size and the library's.
 * - A `size` of 0, or one too small to hold `size` itself, gives
 *   TESSARINE_ERROR_ARGUMENT and nothing is written.
 * - The value structs inside them (tessarine_rect) and the gaps a render
 *   report points to (tessarine_render_gap, an array the library owns) have
 *   no size and never change; what they lack comes in a new struct.
 *
 * Versions
 * - 0.3.0 (shared library version 1): the structs the library fills carry
 *   their `size` first, as the options did; the layouts of tessarine_info,
 *   tessarine_open_report, tessarine_layer, tessarine_resolution,
 *   tessarine_pattern, tessarine_render_report and tessarine_provenance
 *   changed, and hosts built against 0.2 must be built again. The _init
 *   functions are inline: those of the three options structs pass the
 *   caller's sizeof to the library's _init_size functions (as
 *   tessarine_options_init_size; a binding without C inline functions calls
 *   those itself), the others zero the struct and set its size. The status
 *   enum names every status.
 *
 * Threads
 * - The library starts no threads (but for an open or a render asked to run
 *   on several: tessarine_options.threads, tessarine_render_options.threads;
 *   they end with the call) and holds no global state that two loads
 *   share. Distinct documents may be used on distinct threads at the same
 *   time. One document must not be used by two threads at once without the
 *   caller's lock (reading it from several threads in turn is fine).
 */
#ifndef TESSARINE_TESSARINE_H
#define TESSARINE_TESSARINE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#include <wchar.h>
#endif

/* TESSARINE_C_API marks the exported C functions (dllexport while the DLL is
 * built, dllimport for hosts, default visibility in the ELF library). */
#if defined(_WIN32)
#if defined(TESSARINE_STATIC)
#define TESSARINE_C_API
#elif defined(TESSARINE_BUILDING)
#define TESSARINE_C_API __declspec(dllexport)
#else
#define TESSARINE_C_API __declspec(dllimport)
#endif
#else
#define TESSARINE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TESSARINE_VERSION_MAJOR 0
#define TESSARINE_VERSION_MINOR 3
#define TESSARINE_VERSION_PATCH 0
#define TESSARINE_VERSION_STRING "0.3.0"

/* The library's version, "MAJOR.MINOR.PATCH"; static storage. */
TESSARINE_C_API const char* tessarine_version(void);

/* ------------------------------------------------------------------ status */

/* Every status the library returns. The reader's own keep their numbers (a
 * file's failure is the same number through every door): those from -1 to
 * -999 are the reader's, -400 .. -599 say which resource, layer record or
 * tagged block is malformed; the interface adds its own below -1000.
 * tessarine_status_text has words for each. */
typedef enum tessarine_status {
  TESSARINE_OK = 0,
  TESSARINE_ERROR_NO_SLOT = -1,           /* no document */
  TESSARINE_ERROR_CANNOT_OPEN = -2,       /* no path, or the file cannot be opened */
  TESSARINE_ERROR_STATE = -3,             /* internal: the section reader lost its state */
  TESSARINE_ERROR_OUT_OF_MEMORY = -4,     /* an allocation failed */
  TESSARINE_ERROR_TRUNCATED = -5,         /* empty, over 2 GiB, or shorter than declared */
  TESSARINE_ERROR_LIMIT = -6,             /* a limit was hit; the open names which */
  TESSARINE_ERROR_UNCONVERTED_SPACE = -15,
  TESSARINE_ERROR_DEPTH = -18,            /* bits per channel not 1, 8, 16 or 32 */
  TESSARINE_ERROR_COLOR_MODE = -19,       /* a colour mode without a reader (document or pattern) */
  TESSARINE_ERROR_COMPRESSION = -20,      /* a compression code not 0 to 3 */
  TESSARINE_ERROR_NO_BLENDING_RANGES = -56,
  TESSARINE_ERROR_ZIP = -101,             /* ZIP data that does not inflate */
  TESSARINE_ERROR_SIGNATURE = -200,       /* not "8BPS": no PSD file */
  TESSARINE_ERROR_VERSION = -201,         /* file format version not 1 or 2 */
  TESSARINE_ERROR_RESOURCE_SIGNATURE = -400,
  TESSARINE_ERROR_LAYER_SIGNATURE = -500,
  TESSARINE_ERROR_LEVELS_VERSION = -503,
  TESSARINE_ERROR_LEVELS_EXTRA_SIGNATURE = -505,
  TESSARINE_ERROR_LEVELS_LENGTH = -506,
  TESSARINE_ERROR_LEVELS_EXTRA_VERSION = -507,
  TESSARINE_ERROR_CURVES_VERSION = -508,
  TESSARINE_ERROR_CURVES_EXTRA_SIGNATURE = -509,
  TESSARINE_ERROR_CURVES_EXTRA_VERSION = -510,
  TESSARINE_ERROR_HUE_SATURATION_VERSION = -511,
  TESSARINE_ERROR_SELECTIVE_COLOR_VERSION = -512,
  TESSARINE_ERROR_CHANNEL_MIXER_VERSION = -513,
  TESSARINE_ERROR_PHOTO_FILTER_VERSION = -514,
  TESSARINE_ERROR_GRADIENT_MAP_VERSION = -515,
  TESSARINE_ERROR_EFFECTS_VERSION = -516,
  TESSARINE_ERROR_EFFECT_SIGNATURE = -517,
  TESSARINE_ERROR_EFFECT_KEY = -518,
  TESSARINE_ERROR_COMMON_STATE_VERSION = -519,
  TESSARINE_ERROR_SHADOW_VERSION = -520,
  TESSARINE_ERROR_OUTER_GLOW_VERSION = -521,
  TESSARINE_ERROR_INNER_GLOW_VERSION = -522,
  TESSARINE_ERROR_BEVEL_VERSION = -523,
  TESSARINE_ERROR_SOLID_FILL_VERSION = -524,
  TESSARINE_ERROR_SOLID_COLOR_FILL = -525,
  TESSARINE_ERROR_GRADIENT_FILL = -526,
  TESSARINE_ERROR_BLOCK_SIGNATURE = -528,
  TESSARINE_ERROR_SECTION_DIVIDER = -529,
  TESSARINE_ERROR_PATTERN_FILL = -530,
  TESSARINE_ERROR_PATTERN_VERSION = -531,
  TESSARINE_ERROR_UNICODE_NAME = -532,
  TESSARINE_ERROR_LENGTH = -533,          /* a length of 2 GiB or more (2^63 in a large document) */
  TESSARINE_ERROR_ARGUMENT = -1001,    /* a null handle or pointer, an index out of range, a size too small */
  TESSARINE_ERROR_BUFFER = -1002,      /* a buffer or a row stride too small */
  TESSARINE_ERROR_NO_PICTURE = -1003,  /* the layer or document holds no such picture */
  TESSARINE_ERROR_WRITE = -1004,       /* a PNG could not be written whole */
  TESSARINE_ERROR_NOT_A_FILE = -1005   /* the path is a directory or a device */
} tessarine_status;

/* Words for any status, in English; static storage. */
TESSARINE_C_API const char* tessarine_status_text(int status);

/* ----------------------------------------------------------------- opening */

typedef enum tessarine_load {
  TESSARINE_LOAD_ALL = 0,        /* everything: layers, pixels, attachments, composite */
  TESSARINE_LOAD_HEADER = 1,     /* the file header only */
  TESSARINE_LOAD_COMPOSITE = 2,  /* header, resources and the composite; no layers */
  /* everything but the composite's pixels (and the thumbnail), for a host
   * that draws the layers itself or renders them: a layerless document's
   * composite is still read, as its one layer */
  TESSARINE_LOAD_LAYERS = 3
} tessarine_load;

/* Options of an open. Call tessarine_options_init first: it sets `size` and
 * every default, so that a host built against this header keeps working when
 * later versions add fields at the end (the fields it does not know keep the
 * library's defaults). */
typedef struct tessarine_options {
  uint32_t size;            /* sizeof(tessarine_options) as the caller knows it */
  int32_t load;             /* a tessarine_load; default TESSARINE_LOAD_ALL */
  uint64_t memory_budget;   /* bytes all buffers of the document may take; default 4 GiB */
  int64_t max_dimension;    /* largest width or height accepted; default 30000 */
  int32_t max_descriptor_depth; /* nesting of descriptors read; default 64 */
  /* When the full load fails on the layers, open the composite alone (as
   * PSDFile does) instead of failing; default 1. */
  int32_t composite_fallback;
  /* 16-bit gray, duotone and RGB documents keep their whole samples for
   * TESSARINE_RGBA16 (8 more bytes a pixel), 32-bit gray and RGB ones their
   * floats for TESSARINE_RGBA32F and TESSARINE_RGBA16 (16 more); default 1.
   * Without them, and for the other modes, both widen the 8-bit picture. */
  int32_t keep_16bit;
  /* Threads an open may decode on: the layers' channels are independent and
   * are then decoded side by side, with the same pictures and failures as
   * on one. Default 1; 0 is one per processor of the machine. Documents
   * stay as safe to share as with one: the threads end with the open. */
  int32_t threads;
  /* TESSARINE_COLOR_STORED (default): pictures hold the document's own
   * values (CMYK and Lab through fixed formulas, RGB and gray as stored).
   * TESSARINE_COLOR_SRGB: every picture, band and render of the document is
   * sRGB, converted through its embedded ICC profile (resource 1039; Lab
   * through its CIE definition) by lcms2; a document without a profile the
   * colour engine takes keeps its values, and tessarine_color_info says why.
   * 32-bit documents are linear sRGB already and are left as they are.
   * TESSARINE_COLOR_AUTO: sRGB for CMYK and Lab documents (an RGB picture
   * cannot hold their values), the stored values for the others (their
   * profile goes with them into PNG files). */
  int32_t color;
  /* The tessarine_intent of that conversion; default
   * TESSARINE_INTENT_RELATIVE_COLORIMETRIC, with black-point compensation
   * (the editor's default). */
  int32_t intent;
  /* CMYK and Lab documents (8 and 16 bits) keep each layer's samples as
   * stored (10 more bytes a pixel in CMYK, 8 in Lab), so that tessarine_render
   * blends them in the document's own space, as the editor does; default 1.
   * RGB and gray documents whose pictures are converted through their
   * profile (TESSARINE_COLOR_SRGB) keep theirs likewise (4 more bytes a
   * pixel at 8 bits, 8 at 16), and the render converts what it blended.
   * Without them the render blends the layers' converted pictures and says
   * so. */
  int32_t keep_mode_samples;
} tessarine_options;

typedef enum tessarine_color {
  TESSARINE_COLOR_STORED = 0,
  TESSARINE_COLOR_SRGB = 1,
  TESSARINE_COLOR_AUTO = 2
} tessarine_color;

typedef enum tessarine_intent {
  TESSARINE_INTENT_PERCEPTUAL = 0,
  TESSARINE_INTENT_RELATIVE_COLORIMETRIC = 1,
  TESSARINE_INTENT_SATURATION = 2,
  TESSARINE_INTENT_ABSOLUTE_COLORIMETRIC = 3
} tessarine_intent;

/* Sets the first `size` bytes of *options: `size` and every default. */
TESSARINE_C_API void tessarine_options_init_size(tessarine_options* options, size_t size);
static inline void tessarine_options_init(tessarine_options* options) {
  tessarine_options_init_size(options, sizeof *options);
}

typedef struct tessarine_document tessarine_document;

/* Why an open failed, or what it lost: filled by every open when given. */
typedef struct tessarine_open_report {
  uint32_t size;            /* sizeof(tessarine_open_report) as the caller knows it */
  int32_t status;           /* the status of the open (TESSARINE_OK when it opened) */
  /* The document opened with its composite only: the full load failed with
   * layers_status and the layers were dropped. */
  int32_t composite_only;
  int32_t layers_status;
  char message[512];        /* words, as the tool prints them ("" on success) */
  /* The document is too large for its memory budget (layers_status is the
   * limit's status): it opened with its header, resources and layer records,
   * and its composite where that fits; the layers' pictures are missing
   * (TESSARINE_ERROR_NO_PICTURE; tessarine_read_band decodes them band by
   * band), and the composite's too when it did not fit. A budget refusal
   * never drops the records: composite_only is for a damaged layer section. */
  int32_t without_pixels;
  /* The file is cut short (an open that failed says so too): its parts
   * declare declared_size bytes, it holds file_size; the missing bytes read
   * as 0. declared_size never counts what a missing part would have held
   * beyond what the parts present declare. */
  int32_t truncated;
  int64_t declared_size;
  int64_t file_size;
} tessarine_open_report;

/* Zeroes *report and sets its size; the same for the other structs the
 * library fills. */
static inline void tessarine_open_report_init(tessarine_open_report* report) {
  memset(report, 0, sizeof *report);
  report->size = (uint32_t)sizeof *report;
}

/* Opens a document from a UTF-8 path. On success *out holds the document
 * (free it with tessarine_close) and the status is TESSARINE_OK; on failure
 * *out is null. `options` and `report` may be null; a `size` of either too
 * small gives TESSARINE_ERROR_ARGUMENT (the report, when its own size is
 * good, says which). */
TESSARINE_C_API int tessarine_open_file(const char* path, const tessarine_options* options,
                                        tessarine_document** out, tessarine_open_report* report);
#if defined(_WIN32)
TESSARINE_C_API int tessarine_open_file_w(const wchar_t* path, const tessarine_options* options,
                                          tessarine_document** out, tessarine_open_report* report);
#endif
/* Opens a document held in memory. The bytes are read during the call only;
 * the caller may free them as soon as it returns. */
TESSARINE_C_API int tessarine_open_memory(const void* data, size_t size, const tessarine_options* options,
                                          tessarine_document** out, tessarine_open_report* report);

/* Frees the document and everything it returned. Null is fine. */
TESSARINE_C_API void tessarine_close(tessarine_document* document);

/* ---------------------------------------------------------------- document */

typedef enum tessarine_color_mode {
  TESSARINE_BITMAP = 0,
  TESSARINE_GRAYSCALE = 1,
  TESSARINE_INDEXED = 2,
  TESSARINE_RGB = 3,
  TESSARINE_CMYK = 4,
  TESSARINE_MULTICHANNEL = 7,
  TESSARINE_DUOTONE = 8,
  TESSARINE_LAB = 9
} tessarine_color_mode;

typedef struct tessarine_info {
  uint32_t size;            /* sizeof(tessarine_info) as the caller knows it */
  int32_t width, height;    /* the canvas in pixels */
  int32_t depth;            /* bits per channel: 1, 8, 16 or 32 (floats; their 8-bit forms are
                               the sRGB curve of the linear values, transparency linear) */
  int32_t color_mode;       /* a tessarine_color_mode */
  int32_t channels;         /* channels of the merged image, extra channels included */
  int32_t base_channels;    /* channels of the picture itself (colour and transparency) */
  int32_t extra_channels;   /* alpha and spot channels the resources describe */
  int32_t layer_count;      /* what tessarine_layer_count returns */
  int32_t pattern_count;
  int32_t load;             /* the tessarine_load this document was read with */
  int32_t version;          /* 1, or 2 for a large document (sides up to 300000) */
  /* The file was cut when declared_size > file_size: its parts declare that
   * many bytes, the file holds file_size. The missing bytes read as 0. */
  int64_t file_size;
  int64_t declared_size;
  /* 0 when the colour mode and depth have no conversion to colour (16-bit
   * multichannel, for one): the pictures are then transparent. */
  int32_t converts;
} tessarine_info;

static inline void tessarine_info_init(tessarine_info* info) {
  memset(info, 0, sizeof *info);
  info->size = (uint32_t)sizeof *info;
}

/* The document's facts. TESSARINE_ERROR_ARGUMENT for a null argument. */
TESSARINE_C_API int tessarine_get_info(const tessarine_document* document, tessarine_info* info);

/* Resolution (resource 1005): pixels per inch when unit is 1, per centimetre
 * when 2. TESSARINE_ERROR_NO_PICTURE when the file stores none. */
typedef struct tessarine_resolution {
  uint32_t size;            /* sizeof(tessarine_resolution) as the caller knows it */
  double horizontal, vertical;
  int32_t horizontal_unit, vertical_unit;
} tessarine_resolution;
static inline void tessarine_resolution_init(tessarine_resolution* resolution) {
  memset(resolution, 0, sizeof *resolution);
  resolution->size = (uint32_t)sizeof *resolution;
}
TESSARINE_C_API int tessarine_get_resolution(const tessarine_document* document,
                                             tessarine_resolution* resolution);

/* The bytes of image resource `id` as stored (the ICC profile is 1039), the
 * first block of that id. *data and *size are set to the document's copy;
 * TESSARINE_ERROR_NO_PICTURE when the file has no such resource. Resources
 * are kept for the loads that read them (not TESSARINE_LOAD_HEADER). */
TESSARINE_C_API int tessarine_get_resource(const tessarine_document* document, int id,
                                           const uint8_t** data, size_t* size);
/* The ids of the stored resources, in file order: *count of them in *ids. */
TESSARINE_C_API int tessarine_get_resource_ids(const tessarine_document* document, const uint16_t** ids,
                                               size_t* count);

/* ------------------------------------------------------------------ layers */

/* Layers are the document's layer records in file order, bottom-most first,
 * without the end markers of groups (those are no layers). A layer of a
 * group names the group as its parent; groups nest. */

typedef enum tessarine_layer_kind {
  TESSARINE_LAYER_PIXEL = 0,
  TESSARINE_LAYER_GROUP = 2,
  TESSARINE_LAYER_SOLID_COLOR_FILL = 3,
  TESSARINE_LAYER_GRADIENT_FILL = 4,
  TESSARINE_LAYER_PATTERN_FILL = 19,
  /* Adjustment layers: the key of the block that made it says which
   * ("levl", "curv", "brit", "blnc", "hue2", "selc", "thrs", "nvrt", "post",
   * "mixr", "grdm", "phfl"). */
  TESSARINE_LAYER_ADJUSTMENT = 100
} tessarine_layer_kind;

typedef struct tessarine_rect {
  int32_t left, top, right, bottom;  /* signed, as stored; may lie off the canvas */
} tessarine_rect;

typedef struct tessarine_layer {
  uint32_t size;            /* sizeof(tessarine_layer) as the caller knows it */
  int32_t index;            /* 0 .. tessarine_layer_count - 1 */
  int32_t record;           /* its position among the file's layer records */
  int32_t parent;           /* the index of its group, or -1 at the top level */
  int32_t kind;             /* a tessarine_layer_kind */
  char kind_key[5];         /* the adjustment's or fill's block key, "" for others */
  const char* kind_name;    /* "Pixel", "Group", "SolidColorFill", "Levels", ... */
  char blend_mode[5];       /* the key it is drawn with: "norm", "mul ", "fdiv" ..., "pass" for a
                               pass-through group (blend_key holds the record's key as stored) */
  const char* name;         /* UTF-8: the Unicode name, or the legacy name when none */
  const char* legacy_name;  /* UTF-8 of the legacy (Pascal, Latin-1) name */
  tessarine_rect bounds;
  int32_t width, height;    /* of its picture; 0 when the rectangle is empty or too large */
  int32_t opacity;          /* 0 .. 255 */
  int32_t fill_opacity;     /* 0 .. 255 */
  int32_t visible;          /* 0 hidden, 1 shown */
  int32_t clipping;         /* 1: clipped to the layer below */
  int32_t pass_through;     /* groups: 1 when the group's blend mode is pass-through */
  int32_t is_type;          /* 1 for a type layer ("TySh", tessarine_layer_text) or legacy type settings ("tySh") */
  int32_t attachment_count; /* records of its tagged blocks (fills, adjustments, effects, type) */
  const char* effects;      /* the layer effects it holds, "drop shadow, stroke"; "" when none */
  int32_t channel_count;
  /* The layer mask. mask_present is 0 when the layer has none. */
  int32_t mask_present;
  tessarine_rect mask_bounds;
  int32_t mask_default_color;   /* 0 or 255: the mask outside its rectangle */
  int32_t mask_disabled;
  int32_t mask_relative;        /* position relative to the layer */
  int32_t mask_inverted;
  /* The record's blend mode key as stored (a pass-through group's record
   * usually says "norm"; its section divider says "pass"). */
  char blend_key[5];
  uint32_t layer_id;            /* "lyid": the editor's id of the layer, 0 when none */
  int32_t color_tag;            /* "lclr": 0 none, 1 red, 2 orange, 3 yellow, 4 green, 5 blue, 6 violet, 7 grey */
  uint32_t locks;               /* "lspf" as stored: TESSARINE_LOCK_* bits */
  int32_t knockout;             /* "knko": 1 when the layer knocks out the layers below */
  int32_t blend_clipped;        /* "clbl": 1 (the default) when clipped layers blend as a group */
  /* When the layer holds a pixel mask and a vector mask both, the pixel mask
   * above is channel -3, and channel -2 holds the vector mask's rendering,
   * with its own rectangle and flags here (vector_raster_present 0 otherwise). */
  int32_t vector_raster_present;
  tessarine_rect vector_raster_bounds;
  int32_t vector_raster_default_color;
  int32_t vector_raster_disabled;
  int32_t vector_raster_relative;
  int32_t vector_raster_inverted;
} tessarine_layer;

/* Bits of tessarine_layer.locks. */
#define TESSARINE_LOCK_TRANSPARENCY 0x1u
#define TESSARINE_LOCK_COMPOSITE 0x2u
#define TESSARINE_LOCK_POSITION 0x4u
#define TESSARINE_LOCK_ALL 0x80000000u

static inline void tessarine_layer_init(tessarine_layer* layer) {
  memset(layer, 0, sizeof *layer);
  layer->size = (uint32_t)sizeof *layer;
}

/* The number of layers; 0 for a null document. */
TESSARINE_C_API int tessarine_layer_count(const tessarine_document* document);
/* The facts of layer `index`. Strings point into the document. */
TESSARINE_C_API int tessarine_get_layer(const tessarine_document* document, int index, tessarine_layer* layer);
/* The channel ids of layer `index` (0.. colour, -1 transparency, -2 user
 * mask, -3 real user mask), *count of them. */
TESSARINE_C_API int tessarine_get_layer_channels(const tessarine_document* document, int index,
                                                 const int16_t** ids, size_t* count);

/* ------------------------------------------------------------- attachments */

/* Every attachment of layer `index` (fills, adjustments, type, effects) as
 * one JSON array, in the schema of docs/json.md (the "attachments" array the
 * tool prints). NUL-terminated UTF-8 owned by the document. */
TESSARINE_C_API int tessarine_layer_attachments_json(const tessarine_document* document, int index,
                                                     const char** json);
/* The document's patterns as one JSON array (docs/json.md). */
TESSARINE_C_API int tessarine_patterns_json(const tessarine_document* document, const char** json);
/* The whole document as one JSON object: what `tessarine info --json`
 * prints (docs/json.md). */
TESSARINE_C_API int tessarine_document_json(const tessarine_document* document, const char** json);

/* ------------------------------------------------------------------ pixels */

typedef enum tessarine_pixel_format {
  TESSARINE_RGBA8 = 0,           /* 8-bit R, G, B, A, straight alpha */
  TESSARINE_RGBA8_PREMULTIPLIED = 1,
  TESSARINE_BGRA8_PREMULTIPLIED = 2, /* what PSDFile's DIB sections hold */
  TESSARINE_RGBA16 = 3,          /* 16-bit R, G, B, A in host byte order, straight alpha: the
                                    stored samples of 16-bit gray, duotone and RGB documents
                                    (tessarine_options.keep_16bit), the sRGB curve of the floats
                                    of 32-bit ones (x 65535, rounded; alpha linear), else the
                                    8-bit values x 257 */
  TESSARINE_GRAY8 = 4,           /* masks only: one byte a pixel */
  TESSARINE_RGBA32F = 5          /* 32-bit float R, G, B, A in host byte order, straight alpha: the
                                    stored linear floats of 32-bit gray and RGB documents
                                    (keep_16bit), else the 16- or 8-bit values over 65535 or 255 */
} tessarine_pixel_format;

/* Bytes a picture of width x height needs in `format` with packed rows;
 * 0 for a bad format or a size that does not fit. */
TESSARINE_C_API size_t tessarine_buffer_size(int format, int width, int height);

/* The composite (the merged image stored in the file; straight where the file
 * stores it matted on white: see tessarine_composite_matte), canvas-sized, into
 * buffer: rows top-down, `stride` bytes apart (at least width x pixel size),
 * `size` bytes in all. TESSARINE_ERROR_BUFFER when either is too small;
 * nothing is written then. */
TESSARINE_C_API int tessarine_composite_pixels(const tessarine_document* document, int format, void* buffer,
                                               size_t size, size_t stride);
/* The picture of layer `index`, its width x height (tessarine_get_layer).
 * TESSARINE_ERROR_NO_PICTURE when it has none (an empty rectangle). */
TESSARINE_C_API int tessarine_layer_pixels(const tessarine_document* document, int index, int format,
                                           void* buffer, size_t size, size_t stride);
/* The layer mask of layer `index` as 8-bit gray, mask_bounds-sized; format
 * must be TESSARINE_GRAY8. It is the pixel mask: channel -3 when the layer
 * also holds a vector mask (whose rendering, channel -2, is
 * tessarine_layer_vector_raster_pixels). */
TESSARINE_C_API int tessarine_layer_mask_pixels(const tessarine_document* document, int index, int format,
                                                void* buffer, size_t size, size_t stride);

/* ---------------------------------------------------------------- patterns */

typedef struct tessarine_pattern {
  uint32_t size;            /* sizeof(tessarine_pattern) as the caller knows it */
  int32_t width, height;
  int32_t color_mode;       /* a tessarine_color_mode */
  int32_t has_picture;      /* 0 when its mode and depth have no conversion */
  const char* name;         /* UTF-8 */
  const char* id;           /* its identifier, as stored */
} tessarine_pattern;

static inline void tessarine_pattern_init(tessarine_pattern* pattern) {
  memset(pattern, 0, sizeof *pattern);
  pattern->size = (uint32_t)sizeof *pattern;
}

/* Pattern `index`, 0 .. pattern_count - 1 (tessarine_info). */
TESSARINE_C_API int tessarine_get_pattern(const tessarine_document* document, int index,
                                          tessarine_pattern* pattern);
TESSARINE_C_API int tessarine_pattern_pixels(const tessarine_document* document, int index, int format,
                                             void* buffer, size_t size, size_t stride);
TESSARINE_C_API int tessarine_save_pattern_png(const tessarine_document* document, int index,
                                               const char* path);

/* ------------------------------------------------------------------- bands */

/* Rows first_row .. first_row + row_count - 1 of the composite (layer -1) or
 * of layer `index`, decoded again from the document's file, into buffer
 * (row_count rows, `stride` bytes apart, `size` bytes in all) in any colour
 * format (not TESSARINE_GRAY8); the rows are those the whole picture has in
 * that format. This converts a picture larger than memory band by band, also
 * of a document that opened without its pixels
 * (tessarine_open_report.without_pixels): a band takes about channels x
 * row_count x the bytes of a row, plus row_count x width x 4 (x 3 more for
 * RGBA16 and x 5 more for RGBA32F when the document keeps its whole
 * samples), plus for PackBits data the band's packed rows and for ZIP data
 * 64 KiB and one row -- never a whole picture. Only for documents opened from a
 * file (TESSARINE_ERROR_NO_PICTURE otherwise); the file must not have
 * changed since. */
TESSARINE_C_API int tessarine_read_band(const tessarine_document* document, int layer, int first_row, int row_count,
                                        int format, void* buffer, size_t size, size_t stride);

/* --------------------------------------------------------------------- PNG */

/* 8-bit RGBA PNG of the composite (layer -1) or of layer `index`, written to
 * a UTF-8 path. TESSARINE_ERROR_WRITE when the file could not be written
 * whole (it is then removed). */
TESSARINE_C_API int tessarine_save_png(const tessarine_document* document, int layer, const char* path);
/* The same PNG into memory: *png points to `*size` bytes that the caller
 * frees with tessarine_free. */
TESSARINE_C_API int tessarine_encode_png(const tessarine_document* document, int layer, uint8_t** png,
                                         size_t* size);
/* Frees memory the library handed over (tessarine_encode_png). Null is fine. */
TESSARINE_C_API void tessarine_free(void* memory);

/* ------------------------------------------------------------------ render */

/* The renderer draws the document from its layers, as the editor composites
 * them, without going back to the file: every blend mode (pass-through
 * included), opacity and fill opacity, transparency, layer masks (their
 * rectangle, default colour, "disabled" flag; the "position relative to
 * layer" flag changes nothing, the rectangle is stored on the canvas either
 * way), hidden layers and groups, clipping, pass-through and isolated groups,
 * blending ranges ("blend if"), fill layers from their pixels; a fill that
 * stores none from its solid colour, its gradient, or its pattern tiled from
 * the canvas origin at its own size (a scaled pattern, a noise gradient and a
 * fill shaped by a vector mask are not drawn). A gradient spans the layer's
 * rectangle when aligned with a layer that has one, else the canvas; its
 * length is half the line through the centre at its angle, to the box's
 * edge, times its scale; between colour stops it follows the editor's smooth
 * curve (a cubic through the stops, kept between each two; the report names
 * radial, angle and diamond styles, smoothness below 100 % and midpoints off
 * half-way as approximate). An artboard ("artb") shows its members only inside
 * its rectangle, over its background colour; a background layer (no
 * transparency channel) makes the canvas opaque. Type layers blend their
 * stored pixels linearly like any other layer (the stored composites of the
 * corpus agree with that to the level, not with a text gamma). It works in
 * floats and rounds
 * once, into the format asked for, straight alpha as the other pictures.
 * RGB and grayscale documents blend in their own space; others blend their
 * RGB form (the report says so).
 *
 * What it meets and does not draw (layer effects, adjustment layers, vector
 * masks, ...) comes with every render in a tessarine_render_report: a render
 * with gaps is approximate. Adjustment layers draw nothing; layers with
 * effects draw their own pixels only. */

typedef struct tessarine_render_options {
  uint32_t size;            /* sizeof(tessarine_render_options) as the caller knows it */
  /* -1 (default): the document. A layer index: that layer alone on an empty
   * canvas (a group with its members), drawn even when hidden, its blend mode
   * meeting nothing; the overrides below still apply to a group's members. */
  int32_t layer;
  /* Visibility overrides: layer indices drawn hidden (hide) or shown (show)
   * whatever their flag. A hidden group hides its members; a shown member of
   * a hidden group stays hidden. An index both hidden and shown is shown. */
  const int32_t* hide;
  size_t hide_count;
  const int32_t* show;
  size_t show_count;
  /* Bands of rows on this many threads; 1 (default) draws on the calling
   * thread, 0 on one thread per core. Threads are started for the call and
   * joined before it returns. The pixels are the same either way. */
  int32_t threads;
  /* 1: flattened onto white, opaque, as a canvas without transparency shows.
   * Default 0: transparent where no layer covers the canvas. */
  int32_t flatten;
} tessarine_render_options;

/* Sets the first `size` bytes of *options: `size` and every default. */
TESSARINE_C_API void tessarine_render_options_init_size(tessarine_render_options* options, size_t size);
static inline void tessarine_render_options_init(tessarine_render_options* options) {
  tessarine_render_options_init_size(options, sizeof *options);
}

/* One layer whose features the render did not all draw. An element of the
 * array a report points to, owned by the library: it has no size and never
 * grows (hosts step through the array by its sizeof). */
typedef struct tessarine_render_gap {
  int32_t layer;            /* its layer index; -1 for the document as a whole */
  const char* features;     /* words, comma-separated: "drop shadow, vector mask" */
} tessarine_render_gap;

typedef struct tessarine_render_report {
  uint32_t size;            /* sizeof(tessarine_render_report) as the caller knows it */
  int32_t approximate;      /* 1 when there are gaps: the render is not the editor's picture */
  int32_t gap_count;
  /* The gaps, for the layers the render drew (visible ones) in layer order.
   * Owned by the document: valid until its next render or its close. */
  const tessarine_render_gap* gaps;
} tessarine_render_report;

static inline void tessarine_render_report_init(tessarine_render_report* report) {
  memset(report, 0, sizeof *report);
  report->size = (uint32_t)sizeof *report;
}

/* Draws the document (or what options->layer names) canvas-sized into
 * buffer, in a colour format (not TESSARINE_GRAY8), rows `stride` bytes
 * apart, `size` bytes in all (tessarine_buffer_size with the canvas size).
 * `options` and `report` may be null (defaults; no report). Fails with
 * TESSARINE_ERROR_NO_PICTURE when the document holds no layer pictures
 * (opened without its pixels, or with its composite only),
 * TESSARINE_ERROR_LIMIT when its working memory (a few rows per thread)
 * does not fit the memory budget left or its groups nest more than 256
 * deep, TESSARINE_ERROR_ARGUMENT for a layer
 * index out of range in the options. */
TESSARINE_C_API int tessarine_render(const tessarine_document* document, const tessarine_render_options* options,
                                     int format, void* buffer, size_t size, size_t stride,
                                     tessarine_render_report* report);
/* The render as an 8-bit RGBA PNG file at a UTF-8 path, or in memory
 * (freed with tessarine_free). The whole canvas is held once, in 8 bits. */
TESSARINE_C_API int tessarine_render_save_png(const tessarine_document* document,
                                              const tessarine_render_options* options, const char* path,
                                              tessarine_render_report* report);
TESSARINE_C_API int tessarine_render_encode_png(const tessarine_document* document,
                                                const tessarine_render_options* options, uint8_t** png,
                                                size_t* size, tessarine_render_report* report);

/* Whether the stored composite is the editor's rendering of the layers. */
typedef enum tessarine_composite_state {
  TESSARINE_COMPOSITE_USABLE = 0,
  TESSARINE_COMPOSITE_PLACEHOLDER = 1,  /* blank, white or stale: render instead */
  TESSARINE_COMPOSITE_MISSING = 2       /* none was read */
} tessarine_composite_state;

typedef enum tessarine_composite_evidence {
  TESSARINE_EVIDENCE_NOTHING_AGAINST = 0,   /* usable */
  TESSARINE_EVIDENCE_NO_LAYERS = 1,         /* usable: there are no layers to draw */
  TESSARINE_EVIDENCE_NO_REAL_MERGED_DATA = 2, /* placeholder: resource 1057 says so */
  TESSARINE_EVIDENCE_UNIFORM = 3,           /* placeholder: one colour the layers do not draw */
  TESSARINE_EVIDENCE_NOT_READ = 4,          /* missing */
  TESSARINE_EVIDENCE_LAYERS_DRAW_IT = 5     /* usable: 1057 says otherwise, the layers draw it */
} tessarine_composite_evidence;

/* How the document's colours come out: through its profile as sRGB, or as
 * stored, and why (tessarine_options.color). */
typedef struct tessarine_color_info {
  uint32_t size;            /* sizeof(tessarine_color_info) as the caller knows it */
  int32_t srgb;             /* 1: pictures are sRGB through the profile; 0: the stored values */
  int32_t intent;           /* the tessarine_intent asked for */
  char profile_name[256];   /* UTF-8: the embedded profile's description ("" when none) */
  char message[512];        /* in words: what was done, or why the values are kept */
} tessarine_color_info;

static inline void tessarine_color_info_init(tessarine_color_info* info) {
  memset(info, 0, sizeof *info);
  info->size = (uint32_t)sizeof *info;
}

TESSARINE_C_API int tessarine_color_management(const tessarine_document* document, tessarine_color_info* info);

typedef struct tessarine_provenance {
  uint32_t size;            /* sizeof(tessarine_provenance) as the caller knows it */
  int32_t state;            /* a tessarine_composite_state */
  int32_t evidence;         /* a tessarine_composite_evidence */
  const char* words;        /* the evidence in words; static storage */
} tessarine_provenance;

static inline void tessarine_provenance_init(tessarine_provenance* provenance) {
  memset(provenance, 0, sizeof *provenance);
  provenance->size = (uint32_t)sizeof *provenance;
}

/* The rule: a document without layers has only its composite (usable); a
 * file whose version info (resource 1057) says it holds no real merged data
 * stores a placeholder, unless its composite is not uniform and the visible
 * layers reproduce it (usable, TESSARINE_EVIDENCE_LAYERS_DRAW_IT: writers
 * other than the editor set the flag over real composites); so does a file whose
 * composite is one uniform colour over white that the render of its visible
 * layers does not reproduce; otherwise the stored composite is usable.
 * "Reproduce": at most 1 % of the pixels (of a uniform composite 0.01 %: a
 * small picture on a large canvas is what a stand-in leaves out) stray by
 * more than 2 levels, both over white (a composite matted on white is over
 * white already). A render
 * that names a gap (tessarine_render_report) is no evidence either way, so a
 * uniform composite over layers the renderer does not draw whole stays
 * usable. The document is rendered once, only for a 1057 flag over a
 * composite that is not uniform, or for a uniform composite. */
TESSARINE_C_API int tessarine_composite_provenance(const tessarine_document* document,
                                                   tessarine_provenance* provenance);

/* The best composite: the stored one when usable, else the render of the
 * document as stored (default options). *rendered (may be null) says which:
 * 1 rendered, 0 stored. `report` as for tessarine_render (no gaps when the
 * stored composite was given). */
TESSARINE_C_API int tessarine_best_composite(const tessarine_document* document, int format, void* buffer,
                                             size_t size, size_t stride, int32_t* rendered,
                                             tessarine_render_report* report);

/* ------------------------------------------------ tool: PNG, versions, effects */

/* The versions of zlib and libpng the library runs with (what they report at
 * run time); static storage. */
TESSARINE_C_API const char* tessarine_zlib_version(void);
TESSARINE_C_API const char* tessarine_libpng_version(void);
/* Every library the reader runs with and its version, in words
 * ("zlib 1.2.13, libpng 1.6.39, libdeflate 1.14, ISA-L 2.30.0"): the
 * optional ones only where the library was built with them. */
TESSARINE_C_API const char* tessarine_libraries(void);

/* libpng's row filters, as a set of bits (tessarine_png_options.filters). */
#define TESSARINE_PNG_FILTER_NONE 1
#define TESSARINE_PNG_FILTER_SUB 2
#define TESSARINE_PNG_FILTER_UP 4
#define TESSARINE_PNG_FILTER_AVERAGE 8
#define TESSARINE_PNG_FILTER_PAETH 16

/* How tessarine_encode_pixels_png compresses, and what it says beside the
 * pixels. Call tessarine_png_options_init first: its defaults write the
 * pixels exactly as tessarine_save_png writes them, with no metadata;
 * tessarine_png_metadata adds a document's (tessarine_save_png and the
 * other document PNG functions always carry it). */
typedef struct tessarine_png_options {
  uint32_t size;        /* sizeof(tessarine_png_options) as the caller knows it */
  int32_t level;        /* zlib level 0 .. 9, or -1 (default): libpng's own (6) */
  /* zlib strategy: 0 default, 1 filtered, 2 Huffman only, 3 RLE, 4 fixed
   * (zlib's numbers), or -1 (default): libpng's own choice (filtered when
   * rows are filtered). */
  int32_t strategy;
  /* TESSARINE_PNG_FILTER_* bits libpng chooses among row by row, or 0
   * (default): libpng's own set (all five for RGBA). */
  int32_t filters;
  /* An ICC profile written as the PNG's "iCCP" chunk (not copied; null, the
   * default: none). One libpng finds malformed is left out, the PNG written. */
  const uint8_t* icc_profile;
  size_t icc_profile_size;
  /* The resolution written as the PNG's "pHYs" chunk, in pixels per metre
   * (0, the default: none). */
  uint32_t pixels_per_meter_x;
  uint32_t pixels_per_meter_y;
  /* 1: the pixels are sRGB, said with an "sRGB" chunk in place of
   * icc_profile (tessarine_png_metadata sets it for a document converted
   * through its profile); default 0. */
  int32_t srgb;
  /* Threads the pixels are deflated on: 1 (default) one zlib stream, the
   * bytes tessarine_save_png writes; above 1, a picture of a megabyte or
   * more is deflated in pieces of rows on that many threads (the same
   * pixels, a file within about 1 % of the size); 0 the machine's cores. */
  int32_t threads;
} tessarine_png_options;

/* Sets the first `size` bytes of *options: `size` and every default. */
TESSARINE_C_API void tessarine_png_options_init_size(tessarine_png_options* options, size_t size);
static inline void tessarine_png_options_init(tessarine_png_options* options) {
  tessarine_png_options_init_size(options, sizeof *options);
}

/* A PNG of pixels the caller holds: TESSARINE_RGBA8 pixels give an 8-bit
 * RGBA PNG, TESSARINE_RGBA16 (host byte order) a 16-bit RGBA PNG; rows
 * top-down, `stride` bytes apart. *png points to *size bytes that the caller
 * frees with tessarine_free. `options` may be null (the defaults).
 * TESSARINE_ERROR_ARGUMENT for another format, a side of 0 or below, a short
 * stride or an option out of range. */
/* Sets the metadata of *options to the document's: its resolution (resource
 * 1005) and its embedded ICC profile (resource 1039, valid for the
 * document's life), each left as it was when the document has none; only
 * the fields the caller's options->size holds. */
TESSARINE_C_API int tessarine_png_metadata(const tessarine_document* document, tessarine_png_options* options);

TESSARINE_C_API int tessarine_encode_pixels_png(const void* pixels, int format, int width, int height,
                                                size_t stride, const tessarine_png_options* options,
                                                uint8_t** png, size_t* size);

/* Fills rows first_row .. first_row + row_count - 1 of the picture, `stride`
 * bytes apart; TESSARINE_OK, or any other status, which ends the PNG with it. */
typedef int (*tessarine_png_rows_fn)(void* user, int first_row, int row_count, void* rows, size_t stride);
/* Takes the next `size` bytes of the PNG; 0, or nonzero when they could not
 * be kept (the PNG then ends with TESSARINE_ERROR_WRITE). */
typedef int (*tessarine_png_write_fn)(void* user, const uint8_t* data, size_t size);

/* The PNG tessarine_encode_pixels_png makes, byte for byte, without the
 * picture or the PNG whole in memory: `rows` is asked for the rows top-down
 * in bands of about 128 KiB (at least one row), and `write` is handed the
 * bytes in order as they are made. The arguments are checked as there (null
 * callbacks too), before either is called. */
TESSARINE_C_API int tessarine_stream_pixels_png(int format, int width, int height,
                                                const tessarine_png_options* options, tessarine_png_rows_fn rows,
                                                tessarine_png_write_fn write, void* user);

/* The render in `format` (TESSARINE_RGBA8 or TESSARINE_RGBA16) as a PNG in
 * memory (freed with tessarine_free), compressed as `png_options` say
 * (null: libpng's defaults; their threads above 1 deflate it in pieces): the
 * pixels tessarine_render gives, and the bytes tessarine_encode_pixels_png
 * makes of them, but the rows drawn are compressed while the rows below them
 * are still being drawn. The canvas is held once in `format`, within the
 * memory budget (TESSARINE_ERROR_LIMIT beyond it); other failures as
 * tessarine_render's and tessarine_encode_pixels_png's. */
TESSARINE_C_API int tessarine_render_pixels_png(const tessarine_document* document,
                                                const tessarine_render_options* options, int format,
                                                const tessarine_png_options* png_options, uint8_t** png,
                                                size_t* size, tessarine_render_report* report);

/* Rows first_row .. first_row + row_count - 1 of the picture the document
 * holds, the composite (layer -1) or layer `index`, into buffer (row_count
 * rows, `stride` bytes apart, `size` bytes in all): the rows
 * tessarine_composite_pixels or tessarine_layer_pixels gives in that format
 * (not TESSARINE_GRAY8), without a copy of the whole picture. Unlike
 * tessarine_read_band, nothing is decoded again. TESSARINE_ERROR_ARGUMENT
 * for rows outside the picture; TESSARINE_ERROR_BUFFER as there. */
TESSARINE_C_API int tessarine_pixels_band(const tessarine_document* document, int layer, int first_row,
                                          int row_count, int format, void* buffer, size_t size, size_t stride);

/* The layer effects of layer `index` that are switched on and shown
 * ("drop shadow, stroke"), each once, several of one kind with their number
 * ("stroke (2)"); "" when none. tessarine_layer.effects lists every effect
 * stored, switched off or not. */
TESSARINE_C_API int tessarine_layer_enabled_effects(const tessarine_document* document, int index,
                                                    const char** effects);

/* -------------------------------------------------------------------- text */

/* Type layers ("TySh"): tessarine_layer.kind is TESSARINE_LAYER_TYPE and
 * kind_name "Type"; is_type is 1 for them as for a layer with legacy type
 * settings ("tySh" alone, which stays TESSARINE_LAYER_PIXEL and has no text
 * here). Either way the layer is drawn from its stored pixels. */
#define TESSARINE_LAYER_TYPE 20

/* A colour of the engine data as stored: type 1 is alpha, red, green, blue
 * in 0..1; value_count of the four values are given. */
typedef struct tessarine_text_color {
  int32_t type;
  int32_t value_count;
  double values[4];
} tessarine_text_color;

/* One character style run. Its range counts bytes of the UTF-8 text; the
 * values are those that apply to it (what the run states, else the style
 * sheet it falls back to, else the editor's defaults). The elements of
 * tessarine_text.runs are `size` bytes apart: a later library adds fields at
 * their end, so a host steps through the array by `size` (or with
 * tessarine_text_run_at) and reads the fields it knows. */
typedef struct tessarine_text_run {
  uint32_t size;            /* bytes of this element as the library lays it out */
  int32_t start, length;    /* bytes of tessarine_text.text */
  int32_t font;             /* an index into tessarine_text.fonts, or -1 */
  double font_size;         /* points, before the layer's transform */
  double tracking;          /* thousandths of an em */
  double kerning;           /* thousandths of an em; unused when auto_kerning */
  double leading;           /* points; unused when auto_leading */
  double baseline_shift;    /* points */
  double horizontal_scale;  /* 1 = 100 % */
  double vertical_scale;
  int32_t auto_kerning, auto_leading;
  int32_t faux_bold, faux_italic, underline, strikethrough;
  int32_t caps;             /* 0 normal, 1 small caps, 2 all caps */
  int32_t baseline;         /* 0 normal, 1 superscript, 2 subscript */
  int32_t fill, stroke;     /* 1: the glyphs are filled, stroked */
  tessarine_text_color fill_color, stroke_color;
} tessarine_text_run;

/* One paragraph, its range in bytes of the text; stepped through by `size`
 * as the runs are. */
typedef struct tessarine_text_paragraph {
  uint32_t size;            /* bytes of this element as the library lays it out */
  int32_t start, length;
  /* 0 left, 1 right, 2 centre, 3 justified with the last line left, 4 ...
   * right, 5 ... centred, 6 justified all */
  int32_t justification;
  double first_line_indent; /* points */
  double start_indent;
  double end_indent;
  double space_before;
  double space_after;
  double auto_leading;      /* the line spacing factor of auto leading (1.2) */
  int32_t leading_type;
} tessarine_text_paragraph;

/* One font of the engine data's font list; stepped through by `size`. */
typedef struct tessarine_text_font {
  uint32_t size;            /* bytes of this element as the library lays it out */
  const char* name;         /* its PostScript name, UTF-8 */
  int32_t font_type;
  int32_t script;
  int32_t synthetic;
} tessarine_text_font;

typedef struct tessarine_text {
  uint32_t size;            /* sizeof(tessarine_text) as the caller knows it */
  /* The text ("Txt "), UTF-8, line breaks as '\n', NUL-terminated after
   * text_length bytes; "" when the block holds none. */
  const char* text;
  size_t text_length;
  double transform[6];      /* xx, xy, yx, yy, tx, ty: the text's points to canvas pixels */
  char orientation[5];      /* "Hrzn", "Vrtc"; "" when not stated */
  char anti_alias[5];       /* "Anno", "AnCr", "AnSt", "AnSm", "AnSh" ...; "" when not stated */
  int32_t writing_direction; /* the engine data's: 0 horizontal, 2 vertical; -1 not stated */
  tessarine_rect bounds;    /* the block's own rectangle */
  double text_bounds[4];    /* left, top, right, bottom in points about the origin: the text box */
  double bounding_box[4];   /* the same of its glyphs */
  const char* warp_style;   /* "warpNone", "warpArc", ... ("" when not stated) */
  double warp_value, warp_perspective, warp_perspective_other;
  char warp_rotate[5];      /* "Hrzn", "Vrtc"; "" when not stated */
  /* 1 when engine data was found and read; engine_cut 1 when it ended
   * inside a string or container (what came before is kept). */
  int32_t engine_data;
  int32_t engine_cut;
  /* 0 when a version of the block is one the reader does not know: reading
   * stopped there and what follows is zero. */
  int32_t versions_known;
  /* Arrays owned by the document, valid until its close; null when empty.
   * Their elements are as large as their `size` says (see
   * tessarine_text_run). */
  int32_t run_count;
  const tessarine_text_run* runs;
  int32_t paragraph_count;
  const tessarine_text_paragraph* paragraphs;
  int32_t font_count;
  const tessarine_text_font* fonts;
} tessarine_text;

static inline void tessarine_text_init(tessarine_text* text) {
  memset(text, 0, sizeof *text);
  text->size = (uint32_t)sizeof *text;
}

/* Element i of the arrays of a tessarine_text, stepped by the elements'
 * own size; i must lie in 0 .. count - 1. */
static inline const tessarine_text_run* tessarine_text_run_at(const tessarine_text* text, int32_t i) {
  return (const tessarine_text_run*)(const void*)((const char*)text->runs + (size_t)i * text->runs->size);
}
static inline const tessarine_text_paragraph* tessarine_text_paragraph_at(const tessarine_text* text, int32_t i) {
  return (const tessarine_text_paragraph*)(const void*)((const char*)text->paragraphs +
                                                         (size_t)i * text->paragraphs->size);
}
static inline const tessarine_text_font* tessarine_text_font_at(const tessarine_text* text, int32_t i) {
  return (const tessarine_text_font*)(const void*)((const char*)text->fonts + (size_t)i * text->fonts->size);
}

/* The text of type layer `index`: its facts into *text, as much as the
 * caller's struct holds. TESSARINE_ERROR_NO_PICTURE when the layer is no
 * type layer (TESSARINE_LAYER_TYPE). */
TESSARINE_C_API int tessarine_layer_text(const tessarine_document* document, int index, tessarine_text* text);
/* ------------------------------------------------- vector mask renderings */

/* Channel -2 of a layer that holds both masks (vector_raster_present): the
 * editor's rendering of its vector mask, as 8-bit gray, vector_raster_bounds-
 * sized; format must be TESSARINE_GRAY8. TESSARINE_ERROR_NO_PICTURE when
 * the layer has none (its pixel mask, -3 then, is tessarine_layer_mask_pixels). */
TESSARINE_C_API int tessarine_layer_vector_raster_pixels(const tessarine_document* document, int index,
                                                         int format, void* buffer, size_t size, size_t stride);

/* ------------------------------------------------------- colour lookups */

/* A colour lookup adjustment ("clrL") as the file holds it: the library
 * does not apply it. Strings and bytes point into the document. */
typedef struct tessarine_color_lookup {
  uint32_t size;             /* sizeof(tessarine_color_lookup) as the caller knows it */
  int32_t present;           /* 0 when the layer holds no colour lookup; nothing else is set then */
  const char* lookup_type;   /* "3DLUT", "abstractProfile", "deviceLinkProfile"; "" when not stated */
  const char* name;          /* UTF-8: the profile's or table's name (often the path it came from) */
  const char* format;        /* the table file's format, "LUTFormatCUBE", ...; "" when not stated */
  const char* file_name;     /* UTF-8: the table file's name; "" when not stated */
  int32_t dither;
  const uint8_t* profile;    /* the ICC profile's bytes; null when the block holds none */
  size_t profile_size;
  const uint8_t* table;      /* the table file's bytes (a .CUBE text ...); null when none */
  size_t table_size;
} tessarine_color_lookup;

static inline void tessarine_color_lookup_init(tessarine_color_lookup* lookup) {
  memset(lookup, 0, sizeof *lookup);
  lookup->size = (uint32_t)sizeof *lookup;
}

/* The colour lookup of layer `index` (its kind_key is "clrL"), the first
 * when it holds several. */
TESSARINE_C_API int tessarine_layer_color_lookup(const tessarine_document* document, int index,
                                                 tessarine_color_lookup* lookup);

/* ------------------------------------------------- the composite's matte */

/* The editor stores the colour of a composite with transparency matted on
 * white: a stored colour m of alpha a (0..1) is c x a + max x (1 - a), so a
 * fully transparent pixel is white. Other writers store it straight. The
 * library tells them apart by the stored samples of RGB and grayscale
 * documents: matted when every pixel of alpha 0 is white in every colour and
 * no pixel of partial alpha is darker than a blend over white can be (one
 * 8-bit level of slack); without a pixel of alpha 0, when the partial ones
 * all fit such a blend. Any pixel of alpha 0 that is not white, or a partial
 * one below the blend, makes it straight. Other colour modes are kept as
 * stored (indexed and bitmap store no transparency plane; CMYK, Lab, duotone
 * and multichannel colour reaches RGB through conversions a blend in their
 * own space does not survive).
 *
 * A matted composite is handed out straight: tessarine_composite_pixels,
 * tessarine_pixels_band and tessarine_read_band of the composite (layer -1),
 * tessarine_save_png and tessarine_encode_png of it, and
 * tessarine_best_composite give c = (m - max x (1 - a)) / a, rounded and
 * clamped, worked out in the widest samples the document keeps (16-bit or
 * float; floats clamp below at 0 only); colour 0 where alpha is 0. Layer
 * pictures are their own channel data and are never changed, and neither is
 * what PSDFile hands out. The test reads the whole composite once, on first
 * need (from the file, band by band, for a document that opened without its
 * pixels). */

typedef enum tessarine_matte_evidence {
  TESSARINE_MATTE_OPAQUE = 0,              /* nothing is transparent: nothing to un-matte */
  TESSARINE_MATTE_WHITE_WHERE_CLEAR = 1,   /* matted */
  TESSARINE_MATTE_FITS_WHITE_BLEND = 2,    /* matted: no pixel of alpha 0, the partial ones fit */
  TESSARINE_MATTE_NOT_WHITE_WHERE_CLEAR = 3, /* straight */
  TESSARINE_MATTE_BELOW_WHITE_BLEND = 4,   /* straight */
  TESSARINE_MATTE_MODE_KEPT = 5,           /* not judged: the colour mode */
  TESSARINE_MATTE_NOT_READ = 6             /* no composite */
} tessarine_matte_evidence;

typedef struct tessarine_matte {
  uint32_t size;            /* sizeof(tessarine_matte) as the caller knows it */
  int32_t matted;           /* 1: stored matted on white, handed out straight */
  int32_t evidence;         /* a tessarine_matte_evidence */
  const char* words;        /* the evidence in words; static storage */
  uint64_t clear_pixels;    /* pixels of alpha 0 */
  uint64_t clear_white;     /* of them, white */
  uint64_t partial_pixels;  /* pixels of alpha between 0 and its maximum */
  uint64_t below_blend;     /* of them, darker than a blend over white */
} tessarine_matte;

static inline void tessarine_matte_init(tessarine_matte* matte) {
  memset(matte, 0, sizeof *matte);
  matte->size = (uint32_t)sizeof *matte;
}

/* What the stored composite's samples say of its matte. A document opened
 * without its pixels reads its composite from the file for it (the first
 * call); TESSARINE_ERROR_CANNOT_OPEN and the band statuses then. */
TESSARINE_C_API int tessarine_composite_matte(const tessarine_document* document, tessarine_matte* matte);
/* The composite as the file stores it, matted or not: what these functions
 * gave before un-matting, and what PSDFile hands out. */
TESSARINE_C_API int tessarine_stored_composite_pixels(const tessarine_document* document, int format,
                                                      void* buffer, size_t size, size_t stride);
/* Rows of the stored composite: copied from the picture the document holds,
 * or, for a document that opened without its pixels, decoded again from its
 * file (as tessarine_read_band). */
TESSARINE_C_API int tessarine_stored_composite_band(const tessarine_document* document, int first_row,
                                                    int row_count, int format, void* buffer, size_t size,
                                                    size_t stride);

/* ------------------------------------------------------------ vector masks */

/* Vector masks and shapes: the paths of a layer's "vmsk" or "vsms" block
 * (the latter written for shape layers by newer editors; a layer holding
 * both is given its "vmsk"), the stroke of "vstk". A shape is a layer with
 * a vector mask and a fill: a fill layer (solid colour, gradient, pattern),
 * or a layer with a "vscg" block, which newer editors write beside "vsms".
 * Its kind stays what it was (the fill's, or TESSARINE_LAYER_PIXEL for the
 * latter); `shape` says it is one. The layer is drawn from its stored
 * pixels; nothing here changes a render. */
#define TESSARINE_VECTOR_MASK_INVERTED 1u   /* tessarine_vector_mask.flags, as stored */
#define TESSARINE_VECTOR_MASK_NOT_LINKED 2u
#define TESSARINE_VECTOR_MASK_DISABLED 4u

/* The operation of a subpath as stored: it continues the shape of the
 * subpath before it, or starts a shape of its own. */
#define TESSARINE_PATH_CONTINUES (-1)
#define TESSARINE_PATH_EXCLUDE 0
#define TESSARINE_PATH_COMBINE 1
#define TESSARINE_PATH_SUBTRACT 2
#define TESSARINE_PATH_INTERSECT 3

/* One knot: its anchor and the control points before (in) and after (out)
 * it, in canvas pixels as the reader computed them from the stored 8.24
 * fractions of the canvas height and width, which `stored` keeps: in
 * vertical, in horizontal, anchor vertical, anchor horizontal, out
 * vertical, out horizontal. The elements of tessarine_vector_mask.knots are
 * `size` bytes apart (as tessarine_text_run's): step with
 * tessarine_vector_knot_at. */
typedef struct tessarine_vector_knot {
  uint32_t size;        /* bytes of this element as the library lays it out */
  int32_t linked;       /* 1: the control points move together */
  double x, y;
  double in_x, in_y;
  double out_x, out_y;
  int32_t stored[6];
} tessarine_vector_knot;

/* One subpath: knots first_knot .. first_knot + knot_count - 1 of the
 * mask's knots; stepped through by `size` as the knots are. */
typedef struct tessarine_vector_subpath {
  uint32_t size;            /* bytes of this element as the library lays it out */
  int32_t closed;
  int32_t operation;        /* TESSARINE_PATH_..., as stored */
  int32_t shape_operation;  /* that of the shape it belongs to, continuations resolved */
  int32_t fill_rule;        /* as stored: 1 even-odd, 2 non-zero, 0 none */
  int32_t origin_index;     /* the live shape ("vogk") it came from */
  int32_t declared_knots;   /* the count its length record states */
  int32_t first_knot;
  int32_t knot_count;       /* knots read: below declared_knots when the records ran out */
} tessarine_vector_subpath;

typedef struct tessarine_vector_mask {
  uint32_t size;            /* sizeof(tessarine_vector_mask) as the caller knows it */
  char block[5];            /* "vmsk" or "vsms" */
  int32_t version;          /* 3; the paths of another version are not read */
  uint32_t flags;           /* TESSARINE_VECTOR_MASK_..., as stored */
  int32_t inverted, not_linked, disabled;
  int32_t shape;            /* 1: the layer is a shape, this its outline */
  /* The initial fill rule record: 1 when the fill starts with every pixel;
   * -1 when no record states it. */
  int32_t initial_fill_rule;
  int32_t path_fill_rule;   /* 1: a path fill rule record is present */
  int32_t has_clipboard;
  double clipboard[4];      /* top, left, bottom, right in canvas pixels */
  int32_t canvas_width, canvas_height; /* the canvas the pixels were computed for */
  int32_t cut;              /* a subpath holds fewer knots than it declares */
  /* Arrays owned by the document, valid until its close; null when empty. */
  int32_t subpath_count;
  const tessarine_vector_subpath* subpaths;
  int32_t knot_count;
  const tessarine_vector_knot* knots;
} tessarine_vector_mask;

static inline void tessarine_vector_mask_init(tessarine_vector_mask* mask) {
  memset(mask, 0, sizeof *mask);
  mask->size = (uint32_t)sizeof *mask;
}

static inline const tessarine_vector_subpath* tessarine_vector_subpath_at(const tessarine_vector_mask* mask,
                                                                          int32_t i) {
  return (const tessarine_vector_subpath*)(const void*)((const char*)mask->subpaths +
                                                         (size_t)i * mask->subpaths->size);
}
static inline const tessarine_vector_knot* tessarine_vector_knot_at(const tessarine_vector_mask* mask, int32_t i) {
  return (const tessarine_vector_knot*)(const void*)((const char*)mask->knots + (size_t)i * mask->knots->size);
}

/* The vector mask of layer `index` into *mask, as much as the caller's
 * struct holds. TESSARINE_ERROR_NO_PICTURE when the layer has none. */
TESSARINE_C_API int tessarine_layer_vector_mask(const tessarine_document* document, int index,
                                                tessarine_vector_mask* mask);

/* A shape's stroke ("vstk"). What the block does not state keeps the
 * editor's defaults: 1 pixel, butt caps, mitred, centred, opaque. */
typedef struct tessarine_vector_stroke {
  uint32_t size;            /* sizeof(tessarine_vector_stroke) as the caller knows it */
  int32_t enabled;          /* the outline is stroked */
  int32_t fill_enabled;     /* the shape is filled */
  double width;             /* in width_unit ("#Pxl": pixels) */
  char width_unit[5];
  double dash_offset;
  double miter_limit;
  int32_t line_cap;         /* 0 butt, 1 round, 2 square */
  int32_t line_join;        /* 0 miter, 1 round, 2 bevel */
  int32_t alignment;        /* 0 inside, 1 centre, 2 outside */
  int32_t scale_lock, stroke_adjust;
  char blend_mode[5];       /* the four-character key of tessarine_layer.blend_mode */
  double opacity;           /* percent */
  double resolution;
  /* What the stroke is painted with: 0 not read, 1 solid colour (`color`,
   * 0xAARRGGBB), 2 gradient, 3 pattern (their details in the JSON). */
  int32_t content_kind;
  uint32_t color;
  int32_t dash_count;
  const double* dashes;     /* owned by the document, valid until its close; null when none */
} tessarine_vector_stroke;

static inline void tessarine_vector_stroke_init(tessarine_vector_stroke* stroke) {
  memset(stroke, 0, sizeof *stroke);
  stroke->size = (uint32_t)sizeof *stroke;
}

/* The stroke of layer `index`. TESSARINE_ERROR_NO_PICTURE when the layer
 * has no "vstk" block. */
TESSARINE_C_API int tessarine_layer_vector_stroke(const tessarine_document* document, int index,
                                                  tessarine_vector_stroke* stroke);

/* ----------------------------------------------------------- smart objects */

/* Smart object layers: a pixel layer whose blocks place a file ("SoLd",
 * "SoLE", or the older "PlLd" alone) has tessarine_layer.kind
 * TESSARINE_LAYER_SMART_OBJECT and kind_name "SmartObject". It is drawn from
 * its stored pixels (the placed file as last rendered) like a pixel layer. */
#define TESSARINE_LAYER_SMART_OBJECT 40

/* What a smart object's file is, by the type of the linked-file record that
 * carries its unique id. */
typedef enum tessarine_linked_kind {
  TESSARINE_LINKED_UNRESOLVED = 0, /* no linked file has the id */
  TESSARINE_LINKED_EMBEDDED = 1,   /* "liFD": the file's bytes are in the document */
  TESSARINE_LINKED_ALIAS = 2,      /* "liFA": a file named by an alias record */
  TESSARINE_LINKED_EXTERNAL = 3    /* "liFE": a file outside the document, by its path */
} tessarine_linked_kind;

/* One record of the document's linked files ("lnk2", "lnkD", "lnk3",
 * "lnkE"). Strings are UTF-8 and bytes are the document's, valid until its
 * close. */
typedef struct tessarine_linked_file {
  uint32_t size;              /* sizeof(tessarine_linked_file) as the caller knows it */
  int32_t index;              /* 0 .. tessarine_linked_file_count - 1 */
  int32_t kind;               /* a tessarine_linked_kind */
  int32_t version;            /* of the record, 1 .. 7 */
  char block[5];              /* the block it came from: "lnk2", "lnkD", "lnk3", "lnkE" */
  char file_type[5];          /* as stored: "png ", "8BPB", four spaces when not given */
  char file_creator[5];
  char sha256[65];            /* of data, 64 lower-case hex digits; "" when there are no bytes */
  const char* unique_id;      /* what smart objects name it by */
  const char* file_name;      /* its original file name; "" when not given */
  /* The file's bytes: an embedded file, or the copy an external record may
   * carry; null with data_size 0 when there are none. */
  const uint8_t* data;
  uint64_t data_size;
  uint64_t declared_size;     /* what the record declared; more than data_size when cut */
  int32_t data_cut;           /* 1: the record ended before its bytes did */
  int32_t comp_id;            /* the layer comp the file opens with; -1 when not given */
  int32_t original_comp_id;
  /* External files ("liFE"): where the editor looked for it ("" otherwise). */
  const char* full_path;
  const char* original_path;
  const char* relative_path;
  uint64_t file_size;         /* as the record states it (version 4 on) */
  const char* child_document_id; /* version 5 on; "" otherwise */
} tessarine_linked_file;

static inline void tessarine_linked_file_init(tessarine_linked_file* file) {
  memset(file, 0, sizeof *file);
  file->size = (uint32_t)sizeof *file;
}

/* A smart object layer's placement and its file. */
typedef struct tessarine_smart_object {
  uint32_t size;              /* sizeof(tessarine_smart_object) as the caller knows it */
  char block[5];              /* where the facts come from: "SoLd", "SoLE", or "PlLd" alone */
  int32_t kind;               /* a tessarine_linked_kind */
  int32_t linked_file;        /* its index among the document's linked files, or -1 */
  const char* unique_id;      /* the linked file's id */
  const char* placed_id;      /* this placement's own id ("" for "PlLd") */
  /* The linked file's facts, as tessarine_get_linked_file gives them ("",
   * null, 0 when unresolved). data is the embedded file's bytes, valid
   * until the document's close. */
  const char* file_name;
  char file_type[5];
  char sha256[65];
  const uint8_t* data;
  uint64_t data_size;
  /* The placed picture's corners on the canvas, x and y of the top left,
   * top right, bottom right and bottom left: transform as it is shown
   * (after a distortion or perspective), affine_transform the affine
   * placement (equal to transform when undistorted). */
  double transform[8];
  double affine_transform[8];
  double width, height;       /* the placed picture's own size in pixels (0 when not stated) */
  double resolution;          /* pixels per inch (0 when not stated) */
  int32_t page, total_pages;
  int32_t placed_type;        /* 0 unknown, 1 vector, 2 raster, 3 image stack */
  int32_t anti_alias;
  int32_t comp;               /* the layer comp shown, -1 for none */
  /* The warp ("warpNone" when there is none to speak of). */
  const char* warp_style;
  double warp_value, warp_perspective, warp_perspective_other;
  char warp_rotate[5];
  double warp_bounds[4];      /* top, left, bottom, right */
  int32_t warp_mesh_count;    /* points of a custom envelope */
  const double* warp_mesh;    /* warp_mesh_count x, y pairs, row by row; null when none */
} tessarine_smart_object;

static inline void tessarine_smart_object_init(tessarine_smart_object* object) {
  memset(object, 0, sizeof *object);
  object->size = (uint32_t)sizeof *object;
}

/* The number of linked files the document holds; 0 for a null document. */
TESSARINE_C_API int tessarine_linked_file_count(const tessarine_document* document);
/* Linked file `index`, as much as the caller's struct holds. */
TESSARINE_C_API int tessarine_get_linked_file(const tessarine_document* document, int index,
                                              tessarine_linked_file* file);
/* The smart object of layer `index`. TESSARINE_ERROR_NO_PICTURE when the
 * layer is no smart object layer (TESSARINE_LAYER_SMART_OBJECT). */
TESSARINE_C_API int tessarine_layer_smart_object(const tessarine_document* document, int index,
                                                 tessarine_smart_object* object);

/* ----------------------------------------------------------- image resources
 *
 * tessarine_get_resource_ids lists every resource the load read, interpreted
 * or not, and tessarine_get_resource hands out each one's bytes as stored
 * (followed by a zero byte not counted in the size, so text resources are
 * strings); a block of size 0 is listed with no bytes. Every load but
 * TESSARINE_LOAD_HEADER reads them all. The interpreted ones follow:
 * strings are UTF-8, owned by the document. */

/* The resource's own name where its block stores one (Latin-1 as UTF-8),
 * else the name its id goes by ("resolution info", "XMP metadata"; "" for an
 * id without one). The first block of that id; TESSARINE_ERROR_NO_PICTURE
 * when the file has none. */
TESSARINE_C_API int tessarine_get_resource_name(const tessarine_document* document, int id, const char** name);

typedef struct tessarine_document_resources {
  uint32_t size;            /* sizeof(tessarine_document_resources) as the caller knows it */
  int32_t global_angle;     /* degrees (1037); 30 when the file stores none */
  int32_t global_altitude;  /* degrees (1049); 30 likewise */
  /* Version info (1057). */
  int32_t has_version_info;
  int32_t version_info_version;
  int32_t has_real_merged_data;
  const char* writer_name;
  const char* reader_name;
  int32_t file_version;
  /* Grid (1032): the cycle in pixels. */
  int32_t has_grid;
  double grid_horizontal, grid_vertical;
  int32_t guide_count;      /* tessarine_get_guide */
  int32_t slice_count;      /* tessarine_get_slice (1050) */
  int32_t comp_count;       /* tessarine_get_layer_comp (1065) */
  uint32_t last_applied_comp; /* the comp id last applied, 0 when none */
  int32_t url_count;        /* tessarine_get_url (1054) */
  /* XMP (1060) as stored, UTF-8 text (null when none); EXIF (1058, else
   * 1059) and print flags (1011) as bytes. */
  const char* xmp;
  size_t xmp_size;
  const uint8_t* exif;
  size_t exif_size;
  const uint8_t* print_flags;
  size_t print_flags_size;
} tessarine_document_resources;
static inline void tessarine_document_resources_init(tessarine_document_resources* r) {
  memset(r, 0, sizeof *r);
  r->size = (uint32_t)sizeof *r;
}
TESSARINE_C_API int tessarine_get_document_resources(const tessarine_document* document,
                                                     tessarine_document_resources* resources);

/* The thumbnail (1036; older files store 1033 instead): a JPEG file as
 * stored. From 1033 the JPEG decodes with red and blue swapped (bgr = 1):
 * the bytes are handed out unchanged and the host swaps after decoding.
 * TESSARINE_ERROR_NO_PICTURE when there is none. */
typedef struct tessarine_thumbnail {
  uint32_t size;            /* sizeof(tessarine_thumbnail) as the caller knows it */
  int32_t resource;         /* 1036 or 1033 */
  int32_t format;           /* 1: JPEG (the only one editors write) */
  int32_t width, height;
  int32_t bgr;              /* 1: decoded channels are blue, green, red */
  const uint8_t* jpeg;
  size_t jpeg_size;
} tessarine_thumbnail;
static inline void tessarine_thumbnail_init(tessarine_thumbnail* t) {
  memset(t, 0, sizeof *t);
  t->size = (uint32_t)sizeof *t;
}
TESSARINE_C_API int tessarine_get_thumbnail(const tessarine_document* document, tessarine_thumbnail* thumbnail);

typedef struct tessarine_guide {
  uint32_t size;            /* sizeof(tessarine_guide) as the caller knows it */
  double position;          /* pixels from the top (horizontal) or left (vertical) edge */
  int32_t horizontal;       /* 1: a horizontal guide */
} tessarine_guide;
static inline void tessarine_guide_init(tessarine_guide* g) {
  memset(g, 0, sizeof *g);
  g->size = (uint32_t)sizeof *g;
}
TESSARINE_C_API int tessarine_get_guide(const tessarine_document* document, int index, tessarine_guide* guide);

typedef struct tessarine_slice {
  uint32_t size;            /* sizeof(tessarine_slice) as the caller knows it */
  int32_t id, group_id;
  int32_t origin;           /* 0 auto-generated, 1 from a layer, 2 drawn by the user */
  tessarine_rect bounds;
  const char* name;
  const char* url;
} tessarine_slice;
static inline void tessarine_slice_init(tessarine_slice* s) {
  memset(s, 0, sizeof *s);
  s->size = (uint32_t)sizeof *s;
}
TESSARINE_C_API int tessarine_get_slice(const tessarine_document* document, int index, tessarine_slice* slice);

typedef struct tessarine_url {
  uint32_t size;            /* sizeof(tessarine_url) as the caller knows it */
  uint32_t id;
  const char* url;
} tessarine_url;
static inline void tessarine_url_init(tessarine_url* u) {
  memset(u, 0, sizeof *u);
  u->size = (uint32_t)sizeof *u;
}
TESSARINE_C_API int tessarine_get_url(const tessarine_document* document, int index, tessarine_url* url);

/* Layer comps (1065): named states of the layers. What a comp captured
 * (visibility, position, appearance) is what it changes; the layers' state
 * in it comes from each layer's own settings. */
typedef struct tessarine_layer_comp {
  uint32_t size;            /* sizeof(tessarine_layer_comp) as the caller knows it */
  uint32_t id;
  const char* name;
  const char* comment;
  int32_t captures_visibility, captures_position, captures_appearance;
} tessarine_layer_comp;
static inline void tessarine_layer_comp_init(tessarine_layer_comp* c) {
  memset(c, 0, sizeof *c);
  c->size = (uint32_t)sizeof *c;
}
TESSARINE_C_API int tessarine_get_layer_comp(const tessarine_document* document, int index,
                                             tessarine_layer_comp* comp);
/* The index of the first comp of that name (UTF-8); TESSARINE_ERROR_NO_PICTURE
 * when there is none. */
TESSARINE_C_API int tessarine_find_layer_comp(const tessarine_document* document, const char* name, int* index);

/* Layer `layer`'s state in comp `comp`, as its settings store it: the editor
 * records a chain of entries, each leaving out what equals the entry before,
 * so the state is the chain up to the entry naming the comp. recorded is 0
 * when no entry names it (the layer keeps its own state); visible is -1 when
 * no entry up to there records visibility. */
typedef struct tessarine_layer_comp_state {
  uint32_t size;            /* sizeof(tessarine_layer_comp_state) as the caller knows it */
  int32_t recorded;
  int32_t visible;          /* 1, 0, or -1 */
  int32_t has_offset;
  double offset_x, offset_y;  /* position, pixels */
  int32_t has_reference_point;
  double reference_x, reference_y;  /* effects reference point */
  int32_t appearance;       /* 1: it records blend options or effects of its own */
} tessarine_layer_comp_state;
static inline void tessarine_layer_comp_state_init(tessarine_layer_comp_state* s) {
  memset(s, 0, sizeof *s);
  s->size = (uint32_t)sizeof *s;
}
TESSARINE_C_API int tessarine_get_layer_comp_state(const tessarine_document* document, int comp, int layer,
                                                   tessarine_layer_comp_state* state);

/* The visibility overrides that draw comp `comp` (tessarine_render_options
 * hide and show): layer indices into hide and show, each of `capacity`
 * entries (tessarine_layer_count is always enough), *hide_count and
 * *show_count of them written. A comp that does not capture visibility
 * gives none. TESSARINE_ERROR_BUFFER when capacity is short. */
TESSARINE_C_API int tessarine_layer_comp_visibility(const tessarine_document* document, int comp, int32_t* hide,
                                                    size_t* hide_count, int32_t* show, size_t* show_count,
                                                    size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TESSARINE_TESSARINE_H */
