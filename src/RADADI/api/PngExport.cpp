#include "api/PngExport.h"

#include <png.h>

#include "api/PngPieces.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace radadi {
namespace {

// The setjmp lives in its own frame holding no C++ objects, so a libpng error
// that longjmps back skips no destructor. Everything it touches is owned by
// the caller, which cleans up on every path.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  FILE* file = nullptr;
  // Memory output: a malloc'd block that grows by doubling.
  uint8_t* memory = nullptr;
  size_t memorySize = 0;
  size_t memoryCapacity = 0;
  bool memoryFailed = false;
  // The picture: BgraBuffer pixels unless rgba is set.
  size_t stride = 0;
  bool rgba = false;
  bool sixteenBit = false;
  PngSettings settings;
  // Streamed: rows from the source a band at a time, bytes to the sink.
  PngRowSource source = nullptr;
  PngByteSink sink = nullptr;
  void* user = nullptr;
  uint8_t* band = nullptr;
  // A picture being drawn: its rows waited for before they are compressed.
  PngRowsReady ready = nullptr;
  void* readyUser = nullptr;
  int sourceStatus = 0;
  bool sinkFailed = false;
};

// Rows of about this many bytes are asked for at once: few calls, and a
// buffer that stays small beside the picture however many PNGs are made at once.
constexpr size_t kBandBytes = size_t{128} << 10;

void appendToMemory(png_structp png, png_bytep data, size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->memoryFailed) return;
  if (length > job->memoryCapacity - job->memorySize) {
    size_t capacity = job->memoryCapacity == 0 ? 65536 : job->memoryCapacity;
    while (capacity - job->memorySize < length) {
      if (capacity > SIZE_MAX / 2) {
        job->memoryFailed = true;
        return;
      }
      capacity *= 2;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(job->memory, capacity));
    if (grown == nullptr) {
      job->memoryFailed = true;
      return;
    }
    job->memory = grown;
    job->memoryCapacity = capacity;
  }
  std::memcpy(job->memory + job->memorySize, data, length);
  job->memorySize += length;
}

void flushNothing(png_structp) {}

// A profile libpng finds wanting is left out of the file, quietly: the
// pixels are written all the same.
void ignoreWarning(png_structp, png_const_charp) {}

// The resolution and the profile, before the picture's own chunks.
void setMetadata(png_structp png, png_infop info, const PngMetadata& m) {
  if (m.pixelsPerMeterX > 0 && m.pixelsPerMeterY > 0)
    png_set_pHYs(png, info, m.pixelsPerMeterX, m.pixelsPerMeterY, PNG_RESOLUTION_METER);
  // A profile is at least its 128-byte header and a tag count; libpng checks
  // the rest (its declared size, its class and colour space).
  if (m.srgb) {
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_RELATIVE);
  } else if (m.icc != nullptr && m.iccSize >= 132 && m.iccSize <= UINT32_MAX) {
    png_set_benign_errors(png, 1);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.icc, static_cast<png_uint_32>(m.iccSize));
  }
}

// A failed sink gets nothing more; the row loop sees it at the next band and
// stops there.
void handToSink(png_structp png, png_bytep data, size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->sinkFailed) return;
  if (job->sink(job->user, data, length) != 0) job->sinkFailed = true;
}

// A picture of at least two pieces' rows is worth the threads.
bool inPieces(const PngJob& job, int32_t width, int32_t height) {
  if (job.settings.threads < 2) return false;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * (job.sixteenBit ? 8u : 4u);
  return bytes >= (uint64_t{1} << 20);
}

// Bytes written past libpng, as its write function would have written
// them: libpng has written the chunks before the picture, and calls nothing
// while the pieces are made (its errors jump).
bool writeAround(void* user, const uint8_t* data, size_t size) {
  auto* job = static_cast<PngJob*>(user);
  if (job->file != nullptr) return std::fwrite(data, 1, size, job->file) == size;
  if (job->sink != nullptr) {
    if (!job->sinkFailed && job->sink(job->user, data, size) != 0) job->sinkFailed = true;
    return !job->sinkFailed;
  }
  appendToMemory(job->png, const_cast<png_bytep>(data), size);
  return !job->memoryFailed;
}

// The IDAT chunks from pieces deflated on threads, then IEND.
bool writePieces(PngJob& job, const uint8_t* pixels, int32_t width, int32_t height) {
  PngPieceSettings p;
  p.level = job.settings.level;
  p.strategy = job.settings.strategy;
  p.filters = job.settings.filters;
  p.sixteenBit = job.sixteenBit;
  p.bgra = !job.rgba;
  p.threads = job.settings.threads;
  PngPieceInput input;
  input.pixels = pixels;
  input.stride = job.stride != 0 ? job.stride : static_cast<size_t>(width) * (job.sixteenBit ? 8u : 4u);
  input.source = job.source;
  input.user = job.source != nullptr ? job.user : job.readyUser;
  input.ready = job.source != nullptr ? nullptr : job.ready;
  const PngPiecesResult result = writePngPieces(width, height, p, input, writeAround, &job);
  job.sourceStatus = result.sourceStatus;
  return result.ok && !job.sinkFailed;
}

bool writeRows(PngJob& job, const uint8_t* pixels, int32_t width, int32_t height) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  if (job.file != nullptr) {
    png_init_io(job.png, job.file);
  } else if (job.sink != nullptr) {
    png_set_write_fn(job.png, &job, handToSink, flushNothing);
  } else {
    png_set_write_fn(job.png, &job, appendToMemory, flushNothing);
  }
  // Unset settings call nothing: the PNG of a BgraBuffer stays as it always was.
  if (job.settings.level >= 0) png_set_compression_level(job.png, job.settings.level);
  if (job.settings.strategy >= 0) png_set_compression_strategy(job.png, job.settings.strategy);
  if (job.settings.filters != 0) png_set_filter(job.png, PNG_FILTER_TYPE_BASE, job.settings.filters);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               job.sixteenBit ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  setMetadata(job.png, job.info, job.settings.metadata);
  png_write_info(job.png, job.info);
  if (inPieces(job, width, height)) return writePieces(job, pixels, width, height);
  // One stream: the whole picture first.
  if (job.ready != nullptr && (job.sourceStatus = job.ready(job.readyUser, height)) != 0) return false;
  if (job.source == nullptr) {
    job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(height)));
    if (job.rows == nullptr) return false;
    const size_t stride = job.stride != 0 ? job.stride : static_cast<size_t>(width) * 4u;
    for (int32_t r = 0; r < height; ++r)
      job.rows[r] = const_cast<png_bytep>(pixels) + static_cast<size_t>(r) * stride;
  }
  if (!job.rgba) png_set_bgr(job.png);
  // PNG samples are big-endian; the caller's are in host order.
  if (job.sixteenBit) {
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    if (first == 1) png_set_swap(job.png);
  }
  if (job.source == nullptr) {
    png_write_image(job.png, job.rows);
  } else {
    // Row by row is what png_write_image does for a picture without
    // interlacing: the bytes are the same.
    const size_t rowBytes = static_cast<size_t>(width) * (job.sixteenBit ? 8u : 4u);
    const int32_t bandRows =
        static_cast<int32_t>(std::clamp<size_t>(kBandBytes / rowBytes, 1, static_cast<size_t>(height)));
    job.band = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(bandRows)));
    if (job.band == nullptr) return false;
    for (int32_t first = 0; first < height; first += bandRows) {
      const int32_t count = std::min(bandRows, height - first);
      job.sourceStatus = job.source(job.user, first, count, job.band, rowBytes);
      if (job.sourceStatus != 0 || job.sinkFailed) return false;
      for (int32_t r = 0; r < count; ++r) png_write_row(job.png, job.band + static_cast<size_t>(r) * rowBytes);
    }
  }
  png_write_end(job.png, nullptr);
  return !job.sinkFailed;
}

// A file that could not be written whole is no PNG: it is removed, so that a
// caller never finds a truncated picture under the name it asked for. Only a
// regular file is removed; a device (/dev/full) or a pipe stays.
bool isRegularFile(FILE* file) {
  struct stat info {};
#if defined(_WIN32)
  return fstat(_fileno(file), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
#else
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

// Creates libpng's structures, writes the picture to the job's file or
// memory, and destroys them again; true when libpng reported no error.
bool runJob(PngJob& job, const uint8_t* pixels, int32_t width, int32_t height) {
  bool ok = false;
  // The version we are built against: libpng refuses an older one.
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
  if (job.png != nullptr) {
    job.info = png_create_info_struct(job.png);
    // libpng itself refuses width or height 0 (and sizes beyond its limits)
    // through its error handler.
    if (job.info != nullptr) ok = writeRows(job, pixels, width, height);
  }
  std::free(job.rows);
  job.rows = nullptr;
  std::free(job.band);
  job.band = nullptr;
  if (job.png != nullptr) png_destroy_write_struct(&job.png, job.info != nullptr ? &job.info : nullptr);
  return ok;
}

bool encodeToMemory(PngJob& job, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png,
                    size_t* size) {
  if (pixels == nullptr || png == nullptr || size == nullptr) return false;
  *png = nullptr;
  *size = 0;
  const bool ok = runJob(job, pixels, width, height);
  if (!ok || job.memoryFailed) {
    std::free(job.memory);
    return false;
  }
  *png = job.memory;
  *size = job.memorySize;
  return true;
}

}  // namespace

bool writePngFile(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                  const PngMetadata& metadata) {
  if (pixels == nullptr || path == nullptr) return false;
  PngJob job;
  job.settings.metadata = metadata;
  job.file = std::fopen(path, "wb");
  if (job.file == nullptr) return false;
  bool ok = runJob(job, pixels, width, height);
  // Buffered bytes reach the disk only here: a full disk shows in the flush
  // and the close, not in libpng's writes.
  if (std::fflush(job.file) != 0 || std::ferror(job.file) != 0) ok = false;
  const bool regular = isRegularFile(job.file);
  if (std::fclose(job.file) != 0) ok = false;
  if (!ok && regular) std::remove(path);
  return ok;
}

bool encodePng(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** png, size_t* size,
               const PngMetadata& metadata) {
  PngJob job;
  job.settings.metadata = metadata;
  return encodeToMemory(job, pixels, width, height, png, size);
}

bool encodeRgbaPng(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, bool sixteenBit,
                   const PngSettings& settings, uint8_t** png, size_t* size) {
  return encodeRgbaPngAsDrawn(pixels, width, height, stride, sixteenBit, settings, nullptr, nullptr, png, size);
}

bool encodeRgbaPngAsDrawn(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, bool sixteenBit,
                          const PngSettings& settings, PngRowsReady ready, void* user, uint8_t** png, size_t* size) {
  PngJob job;
  job.stride = stride;
  job.rgba = true;
  job.sixteenBit = sixteenBit;
  job.settings = settings;
  job.ready = ready;
  job.readyUser = user;
  return encodeToMemory(job, pixels, width, height, png, size);
}

PngStreamResult streamRgbaPng(int32_t width, int32_t height, bool sixteenBit, const PngSettings& settings,
                              PngRowSource source, PngByteSink sink, void* user) {
  PngStreamResult result;
  if (source == nullptr || sink == nullptr || width <= 0 || height <= 0) return result;
  PngJob job;
  job.rgba = true;
  job.sixteenBit = sixteenBit;
  job.settings = settings;
  job.source = source;
  job.sink = sink;
  job.user = user;
  result.ok = runJob(job, nullptr, width, height) && job.sourceStatus == 0 && !job.sinkFailed;
  result.sourceStatus = job.sourceStatus;
  result.sinkFailed = job.sinkFailed;
  return result;
}

}  // namespace radadi
