// The merged image data section, running to the end of the file:
//   0  2     compression (signed): 0 raw, 1 RLE, 2 ZIP, 3 ZIP with prediction
//   2  rest  channelCount planes of planeSize bytes once decoded
// RLE: channelCount x canvasHeight 16-bit row byte counts, then the packed
// rows in the same order.
#include "composite/ImageData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "codecs/ChannelDecode.h"
#include "codecs/ChannelRows.h"
#include "codecs/PackBits.h"
#include "composite/PixelConversion.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// The merged image runs to the end of the file; what its data declares (the
// planes, or the PackBits rows) may reach beyond it.
void noteDeclaredSpan(Document& doc, int64_t start, int64_t length) {
  // A compression code in the missing part says nothing of what followed it:
  // the data's length is unknown, and the cut is counted at the code.
  if (doc.mergedDataOffset < 0) return;
  noteDeclaredEnd(doc.stream, length > INT64_MAX - start ? INT64_MAX : start + length);
}

void freePlanes(Document& doc) { docFreeArray(doc, doc.planeData); }

StatusCode fillExtraPlanes(Document& doc, uint64_t pixels) {
  const int32_t first = std::max<int32_t>(doc.baseChannelCount, 0);
  for (int32_t i = first; i < doc.channelCount; ++i) {
    const int32_t e = i - doc.baseChannelCount;
    if (doc.extraChannels == nullptr || e >= doc.extraChannelCount) break;
    ExtraChannel& channel = doc.extraChannels[e];
    docFreeArray(doc, channel.plane);
    if (!docAllocInto(doc, channel.plane, pixels)) return StatusOutOfMemory;
    const uint8_t* source = doc.planeData.get() + doc.planeSize * i;
    if (conversionDepth(doc.depth) == 8) {
      std::memcpy(channel.plane.get(), source, pixels);
    } else if (doc.depth == 16) {
      for (uint64_t k = 0; k < pixels; ++k) channel.plane[k] = source[2 * k];
    } else {
      // 1-bit: a set bit is a full sample.
      const int64_t rowBytes = (int64_t{doc.canvasWidth} + 7) / 8;
      uint8_t* o = channel.plane.get();
      for (int64_t y = 0; y < doc.canvasHeight; ++y) {
        const uint8_t* row = source + y * rowBytes;
        for (int64_t x = 0; x < doc.canvasWidth; ++x) {
          *o++ = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
        }
      }
    }
  }
  return StatusOk;
}


// Bytes of decoded rows a band of every plane holds at most: a few hundred
// kilobytes stay in the cache between decoding and converting.
constexpr int64_t kBandBytes = 256 * 1024;
// Rows of a plane converted before their pages are given back.
constexpr int64_t kReleaseBandBytes = 1 << 20;
// PackBits may write up to 15 bytes past a row (its fixed-size copies).
constexpr int64_t kBandSlack = 16;

// Rows of the picture a thread takes at once: its pages are first touched
// by that thread, in one call, and its input given back behind it.
constexpr int64_t kChunkBytes = int64_t{4} << 20;
// A band's input is read with pread up to this size a plane, else taken
// from the mapping.
constexpr int64_t kMostBandInput = int64_t{16} << 20;
// Bytes a PackBits run started inside a row can take past the row's end: a
// literal of 128 bytes and its header, with room to spare.
constexpr int64_t kRunOnBytes = 256;

// A chunk's pages are asked for at once from this size on.
constexpr uint64_t kChunkPrefault = uint64_t{256} << 10;

// The composite converted straight from the input, band by band, without
// planes of the whole canvas: raw rows are converted where they lie, PackBits
// rows are decoded a band at a time into a buffer that stays in the cache.
// Chunks of bands go to the document's threads, each row decoded and
// converted alike on any of them. Taken only where it gives exactly what the
// planes would: a memory input (or a mapped file) that holds all of the data,
// every PackBits row exactly its declared bytes and exactly a row of samples,
// and a picture that needs nothing but the converted pixels (and their 16-bit
// form). *taken is false when the document is left to the planes; the stream
// has then not moved.
class MergedBands {
 public:
  MergedBands(Document& doc, int16_t compression, uint64_t planeSize, uint64_t total, uint64_t pixelBytes)
      : doc_(doc), compression_(compression), planeSize_(static_cast<int64_t>(planeSize)), total_(total),
        pixelBytes_(pixelBytes) {}
  ~MergedBands() { std::free(starts_); }

  StatusCode read(bool* taken) {
    *taken = false;
    const int64_t width = doc_.canvasWidth;
    const int64_t height = doc_.canvasHeight;
    const int32_t channels = doc_.channelCount;
    if (doc_.stream.memory == nullptr || width <= 0 || height <= 0 || channels <= 0) return StatusOk;
    if ((doc_.depth != 8 && doc_.depth != 16) || !hasPixelConversion(doc_.colorMode, doc_.depth)) return StatusOk;
    if (doc_.channelCount > doc_.baseChannelCount && doc_.extraChannels != nullptr && doc_.extraChannelCount > 0)
      return StatusOk;
    if (compression_ != CompressionRaw && compression_ != CompressionPackBits) return StatusOk;
    // No threads asked for: the plain reader's planes.
    if (doc_.threads < 1) return StatusOk;

    dataStart_ = doc_.stream.position;
    const int64_t present = bytesLeft(doc_.stream);
    present_ = present;
#if !defined(_WIN32)
    // A mapped file's input is read band by band with pread, not through the
    // mapping: the page cache holds large files in folios of up to 2 MB and a
    // touch maps the whole folio, so that each thread held megabytes of
    // input ahead of its band.
    if (doc_.stream.mapping != nullptr && doc_.stream.file != nullptr) fd_ = fileno(doc_.stream.file);
#endif
    data_ = doc_.stream.memory + dataStart_;
    rowBytes_ = planeSize_ / height;
    const int64_t rows = int64_t{channels} * height;
    const int64_t countBytes = doc_.largeDocument ? 4 : 2;
    if (compression_ == CompressionPackBits && rows > present / countBytes) return StatusOk;
    ChannelInput input;
    input.bytes = data_;
    input.length = present;
    ChannelShape shape;
    shape.compression = compression_;
    shape.size = static_cast<int64_t>(total_);
    shape.tableRows = rows;
    shape.rowBytes = rowBytes_;
    shape.countBytes = static_cast<int32_t>(countBytes);
    packedRows_.emplace(input, shape);
    const int64_t declared = packedRows_->declaredLength();
    if (declared > present) return StatusOk;

    // Rows of every plane a band holds; at least one.
    const int32_t threads = std::max<int32_t>(doc_.threads, 1);
    const int64_t perRow = int64_t{channels} * rowBytes_;
    bandRows_ = std::clamp<int64_t>(kBandBytes / std::max<int64_t>(perRow, 1), 1, height);
    // Chunks of a few megabytes, and enough of them to keep every thread busy.
    const int64_t bandsInAll = (height + bandRows_ - 1) / bandRows_;
    const int64_t chunkBands = std::clamp<int64_t>(bandsInAll / (int64_t{threads} * 4),
                                                   1, std::max<int64_t>(kChunkBytes / std::max<int64_t>(bandRows_ * width * 4, 1), 1));
    chunkRows_ = std::min(chunkBands * bandRows_, height);
    chunks_ = (height + chunkRows_ - 1) / chunkRows_;
    if (compression_ == CompressionPackBits) {
      // Where each plane's packed rows of each chunk start.
      starts_ = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * static_cast<size_t>(chunks_ * channels)));
      if (starts_ == nullptr) return StatusOk;
      int64_t at = packedRows_->rowsStart();
      for (int64_t row = 0; row < rows; ++row) {
        const int64_t y = row % height;
        if (y % chunkRows_ == 0) starts_[(y / chunkRows_) * channels + row / height] = at;
        at += packedRows_->rowCount(row);
      }
    }

    *taken = true;
    docFree(doc_, doc_.mergedPixels, pixelBytes_);
    doc_.mergedPixels = docAllocArray<uint8_t>(doc_, pixelBytes_);
    if (doc_.mergedPixels == nullptr) return StatusOutOfMemory;
    if (doc_.keepWidePixels && hasWidePixels(doc_.colorMode, doc_.depth)) {
      freeAndNull(doc_.mergedWidePixels);
      doc_.mergedWidePixels = docAllocArray<uint16_t>(doc_, pixelBytes_);
      if (doc_.mergedWidePixels == nullptr) return StatusOutOfMemory;
    }

    const int32_t workers = static_cast<int32_t>(std::min<int64_t>(threads, chunks_));
    // One thread touches the whole picture's pages in one call.
    touchPerChunk_ = workers > 1;
    if (!touchPerChunk_) {
      prefaultPages(doc_.mergedPixels, pixelBytes_);
      prefaultPages(doc_.mergedWidePixels, doc_.mergedWidePixels != nullptr ? pixelBytes_ * 2 : 0);
    }
    std::vector<std::thread> pool;
    try {
      for (int32_t t = 1; t < workers; ++t) pool.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer threads: those started and this one share the chunks.
    }
    work();
    for (std::thread& t : pool) t.join();

    if (uneven_.load()) {
      // The planes decode it again, by the rules of uneven rows.
      docFree(doc_, doc_.mergedWidePixels, pixelBytes_ * 2);
      doc_.mergedWidePixels = nullptr;
      *taken = false;
      return StatusOk;
    }
    if (failed_.load()) return StatusOutOfMemory;
    releaseMappedPages(doc_.stream, dataStart_, dataStart_ + present);
    noteDeclaredSpan(doc_, dataStart_, declared);
    readInPlace(doc_.stream, compression_ == CompressionRaw ? static_cast<int64_t>(total_) : present);
    return StatusOk;
  }

 private:
  void work() {
    const int32_t channels = doc_.channelCount;
    const int64_t stride = bandRows_ * rowBytes_ + kBandSlack;
    uint8_t* band = nullptr;
    if (compression_ == CompressionPackBits || fd_ >= 0) {
      band = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(stride * channels)));
      if (band == nullptr) {
        failed_ = true;
        return;
      }
    }
    std::vector<uint8_t> input;
    try {
      for (int64_t c = next_++; c < chunks_ && !uneven_.load() && !failed_.load(); c = next_++) {
        if (!decodeChunk(c, band, stride, input)) uneven_ = true;
      }
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    std::free(band);
  }

  // Bytes [offset, offset + count) of the data, read from the file into
  // out; false when the file does not give them all.
  bool readInput(int64_t offset, int64_t count, uint8_t* out) const {
    if (offset < 0 || count > present_ - offset) return false;
#if !defined(_WIN32)
    int64_t got = 0;
    while (got < count) {
      const ssize_t r =
          pread(fd_, out + got, static_cast<size_t>(count - got), static_cast<off_t>(dataStart_ + offset + got));
      if (r <= 0) return false;
      got += r;
    }
    return true;
#else
    (void)out;
    return false;
#endif
  }

  // PackBits rows [row, row + rows) of the table, packed from data offset
  // *at, read from the file and decoded each into its rowBytes of out; as
  // ChannelRows::evenRows, false for a row that is not even.
  bool evenRowsRead(int64_t row, int64_t rows, int64_t* at, uint8_t* out, int64_t room,
                    std::vector<uint8_t>& input) const {
    int64_t bytes = 0;
    for (int64_t k = 0; k < rows; ++k) bytes += packedRows_->rowCount(row + k);
    if (*at < 0 || bytes > present_ - *at) return false;
    if (bytes > kMostBandInput) return packedRows_->evenRows(row, rows, at, out, room);
    // The last row's last run may run on past its count, where the mapping
    // would let it read on (and the row is then found uneven): the bytes a
    // run can take are read beyond the band too, so that it decodes alike.
    const int64_t read = std::min(bytes + kRunOnBytes, present_ - *at);
    if (input.size() < static_cast<size_t>(read)) input.resize(static_cast<size_t>(read));
    if (!readInput(*at, read, input.data())) return false;
    const uint8_t* in = input.data();
    int64_t used = 0;
    for (int64_t k = 0; k < rows; ++k) {
      const int64_t count = packedRows_->rowCount(row + k);
      const PackBitsResult r =
          unpackBitsRow(in + used, read - used, count, out + k * rowBytes_, room - k * rowBytes_);
      if (r.consumed != count || r.written != rowBytes_) return false;
      used += count;
    }
    *at += bytes;
    return true;
  }

  bool decodeChunk(int64_t c, uint8_t* band, int64_t stride, std::vector<uint8_t>& input) {
    const int64_t width = doc_.canvasWidth;
    const int64_t height = doc_.canvasHeight;
    const int32_t channels = doc_.channelCount;
    const int64_t top = c * chunkRows_;
    const int64_t bottom = std::min(top + chunkRows_, height);
    if (touchPerChunk_) {
      prefaultPages(doc_.mergedPixels + top * width * 4, static_cast<uint64_t>((bottom - top) * width * 4), kChunkPrefault);
      if (doc_.mergedWidePixels != nullptr)
        prefaultPages(doc_.mergedWidePixels + top * width * 4, static_cast<uint64_t>((bottom - top) * width * 8),
                      kChunkPrefault);
    }
    // Per plane: where its next packed row starts, and how far its input
    // has been given back.
    std::unique_ptr<int64_t[]> marks(new (std::nothrow) int64_t[2 * static_cast<size_t>(channels)]);
    if (marks == nullptr) {
      failed_ = true;
      return true;
    }
    int64_t* at = marks.get();
    int64_t* released = at + channels;
    for (int32_t k = 0; k < channels; ++k) {
      at[k] = compression_ == CompressionPackBits ? starts_[c * channels + k] : k * planeSize_ + top * rowBytes_;
      released[k] = at[k];
    }
    // The input behind each band is not read again: given back as soon as
    // it makes whole pages (those at a chunk's ends, which may hold other
    // chunks' rows, go with the whole).
    auto giveBack = [&](bool all) {
      for (int32_t k = 0; k < channels; ++k) {
        if (!all && at[k] - released[k] < kReleaseBandBytes / 8) continue;
        releaseMappedPages(doc_.stream, dataStart_ + released[k], dataStart_ + at[k]);
        released[k] = at[k];
      }
    };
    for (int64_t y0 = top; y0 < bottom; y0 += bandRows_) {
      const int64_t n = std::min(bandRows_, bottom - y0);
      const uint8_t* planes = data_ + y0 * rowBytes_;
      int64_t planeStride = planeSize_;
      if (compression_ == CompressionPackBits) {
        for (int32_t k = 0; k < channels; ++k) {
          const bool even =
              fd_ >= 0 ? evenRowsRead(int64_t{k} * height + y0, n, &at[k], band + k * stride, stride, input)
                       : packedRows_->evenRows(int64_t{k} * height + y0, n, &at[k], band + k * stride, stride);
          if (!even) return false;
        }
        planes = band;
        planeStride = stride;
      } else if (fd_ >= 0) {
        for (int32_t k = 0; k < channels; ++k) {
          if (!readInput(at[k], n * rowBytes_, band + k * stride)) return false;
          at[k] += n * rowBytes_;
        }
        planes = band;
        planeStride = stride;
      } else {
        for (int32_t k = 0; k < channels; ++k) at[k] += n * rowBytes_;
      }
      PictureRows out;
      out.bgra = doc_.mergedPixels + y0 * width * 4;
      out.wide = doc_.mergedWidePixels != nullptr ? doc_.mergedWidePixels + y0 * width * 4 : nullptr;
      // Rows of 8 and 16 bits are only read, raw ones where they lie.
      convertMergedRows(doc_, const_cast<uint8_t*>(planes), planeStride, width, n, out);
      if (fd_ < 0) giveBack(false);
    }
    if (fd_ < 0) giveBack(true);
    return true;
  }

  Document& doc_;
  int16_t compression_;
  int64_t planeSize_;
  uint64_t total_;
  uint64_t pixelBytes_;
  int64_t dataStart_ = 0;
  const uint8_t* data_ = nullptr;
  int64_t rowBytes_ = 0;
  int64_t bandRows_ = 1;
  int64_t chunkRows_ = 1;
  int64_t chunks_ = 0;
  int64_t* starts_ = nullptr;
  bool touchPerChunk_ = false;
  int64_t present_ = 0;  // bytes of data the input holds from dataStart_
  int fd_ = -1;  // a mapped file's descriptor: its input is read, not mapped
  std::optional<ChannelRows> packedRows_;
  std::atomic<int64_t> next_{0};
  std::atomic<bool> uneven_{false};
  std::atomic<bool> failed_{false};
};

StatusCode readMergedInBands(Document& doc, int16_t compression, uint64_t planeSize, uint64_t total,
                             uint64_t pixelBytes, bool* taken) {
  MergedBands bands(doc, compression, planeSize, total, pixelBytes);
  return bands.read(taken);
}

// Bytes of one ZIP composite piece: whole rows, a few hundred kilobytes.
constexpr int64_t kZipPieceBytes = 256 * 1024;

// The samples of an 8- or 16-bit RGB or grey composite's planes, as its
// one stream hands them (plane after plane), each put straight into its
// place in the picture: one plane at a time is all a pixel's samples ever
// are here, so the rows of all planes never stand together for the
// conversion. The first plane (red, or grey) writes whole pixels, with the
// stand-ins of the planes after it: 0 for colour, 255 for an alpha the
// document does not store. At 16 bits the picture takes each sample's high
// byte, its 16-bit form (RGBA, where the picture is BGRA) the whole sample.
class MergedLanes {
 public:
  MergedLanes(const Document& doc, bool grey, int64_t planeSize)
      : picture_(doc.mergedPixels),
        wide_(doc.mergedWidePixels),
        grey_(grey),
        transparency_(mergedTransparencyPlane(doc)),
        alpha_(transparency_ >= 0 ? 0 : 255),
        alpha16_(transparency_ >= 0 ? 0 : 65535),
        planeSize_(planeSize),
        sampleBytes_(doc.depth / 8) {}

  // Bytes from `at` in the concatenated planes on.
  void place(const uint8_t* samples, int64_t at, int64_t count) const {
    if (sampleBytes_ == 2) {
      placeWide(samples, at, count);
      return;
    }
    // In locals: the picture's bytes may alias anything, members included,
    // which would then be loaded again after every store.
    uint8_t* const picture = picture_;
    const int64_t planeSize = planeSize_;
    const uint8_t alpha = alpha_;
    const uint8_t grey0 = grey_ ? 255 : 0;  // a mask: grey fills all three colours
    while (count > 0) {
      const int64_t k = at / planeSize;
      const int64_t first = at % planeSize;
      const int64_t n = std::min(count, planeSize - first);
      uint8_t* o = picture + first * 4;
      const int slot = slotOf(k);
      if (k == 0) {
        for (int64_t i = 0; i < n; ++i, o += 4) {
          const uint8_t v = samples[i];
          o[0] = v & grey0;
          o[1] = v & grey0;
          o[2] = v;
          o[3] = alpha;
        }
      } else if (slot >= 0) {
        for (int64_t i = 0; i < n; ++i) o[4 * i + slot] = samples[i];
      }
      samples += n;
      at += n;
      count -= n;
    }
  }

 private:
  int slotOf(int64_t k) const {
    if (k == transparency_) return 3;
    return !grey_ && k > 0 && k < 3 ? static_cast<int>(2 - k) : -1;
  }
  int wideSlotOf(int64_t k) const {
    if (k == transparency_) return 3;
    return !grey_ && k > 0 && k < 3 ? static_cast<int>(k) : -1;
  }

  // Byte j of 16-bit plane k: a stream may end, or be handed on, between
  // the two bytes of a sample.
  void placeByte(int64_t k, int64_t j, uint8_t v) const {
    const int64_t i = j / 2;
    const bool high = (j & 1) == 0;
    if (high) {
      uint8_t* o = picture_ + i * 4;
      if (k == 0) {
        o[0] = grey_ ? v : 0;
        o[1] = grey_ ? v : 0;
        o[2] = v;
        o[3] = alpha_;
      } else if (const int slot = slotOf(k); slot >= 0) {
        o[slot] = v;
      }
    }
    if (wide_ == nullptr) return;
    uint16_t* w = wide_ + i * 4;
    auto set = [&](int slot) {
      w[slot] = high ? static_cast<uint16_t>((w[slot] & 0x00FF) | (v << 8)) : static_cast<uint16_t>((w[slot] & 0xFF00) | v);
    };
    if (k == 0) {
      set(0);
      if (grey_) {
        set(1);
        set(2);
      } else if (high) {
        w[1] = w[2] = 0;
      }
      if (high) w[3] = alpha16_;
    } else if (const int slot = wideSlotOf(k); slot >= 0) {
      set(slot);
    }
  }

  void placeWide(const uint8_t* bytes, int64_t at, int64_t count) const {
    uint8_t* const picture = picture_;
    uint16_t* const wide = wide_;
    const int64_t planeSize = planeSize_;
    const uint8_t alpha = alpha_;
    const uint16_t alpha16 = alpha16_;
    const uint8_t grey0 = grey_ ? 255 : 0;
    const uint16_t grey16 = grey_ ? 0xFFFF : 0;
    while (count > 0) {
      const int64_t k = at / planeSize;
      int64_t j = at % planeSize;
      const int64_t n = std::min(count, planeSize - j);
      const uint8_t* b = bytes;
      const uint8_t* const end = bytes + n;
      if ((j & 1) != 0) placeByte(k, j++, *b++);
      const int64_t whole = (end - b) / 2;
      uint8_t* o = picture + (j / 2) * 4;
      uint16_t* w = wide != nullptr ? wide + (j / 2) * 4 : nullptr;
      if (k == 0) {
        for (int64_t i = 0; i < whole; ++i, o += 4, b += 2) {
          o[0] = b[0] & grey0;
          o[1] = b[0] & grey0;
          o[2] = b[0];
          o[3] = alpha;
        }
        if (w != nullptr) {
          const uint8_t* in = b - 2 * whole;
          for (int64_t i = 0; i < whole; ++i, w += 4, in += 2) {
            const uint16_t v = static_cast<uint16_t>((in[0] << 8) | in[1]);
            w[0] = v;
            w[1] = v & grey16;
            w[2] = v & grey16;
            w[3] = alpha16;
          }
        }
      } else {
        if (const int slot = slotOf(k); slot >= 0)
          for (int64_t i = 0; i < whole; ++i) o[4 * i + slot] = b[2 * i];
        if (const int slot = wideSlotOf(k); slot >= 0 && w != nullptr)
          for (int64_t i = 0; i < whole; ++i) w[4 * i + slot] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
        b += 2 * whole;
      }
      j += 2 * whole;
      if (b != end) placeByte(k, j, *b);
      bytes += n;
      at += n;
      count -= n;
    }
  }

  uint8_t* picture_;
  uint16_t* wide_;
  bool grey_;
  int32_t transparency_;
  uint8_t alpha_;
  uint16_t alpha16_;
  int64_t planeSize_;
  int64_t sampleBytes_;
};

// An 8- or 16-bit RGB or grey ZIP composite inflated a piece at a time, each
// piece's samples put straight into their places in the picture, and the
// mapped pages of the stream given back behind the inflate: neither the whole
// planes nor the whole compressed data are held beside the picture. zlib's
// rules (what inflateChannel falls back to) decide the output, so it is
// exactly what the planes would give, a stream cut or ended early included.
// Taken for a memory input (or a mapped file) and a picture that needs
// nothing but its converted pixels; *taken is false when the document is
// left to the planes, and the stream has then not moved.
StatusCode readZipMergedInPieces(Document& doc, int16_t compression, uint64_t planeSize, uint64_t total,
                                 uint64_t pixelBytes, bool* taken) {
  *taken = false;
  const int64_t width = doc.canvasWidth;
  const int64_t height = doc.canvasHeight;
  const int32_t channels = doc.channelCount;
  if (doc.stream.memory == nullptr || width <= 0 || height <= 0 || channels <= 0) return StatusOk;
  if (doc.depth != 8 && doc.depth != 16) return StatusOk;
  if (compression != CompressionZip && compression != CompressionZipPredicted) return StatusOk;
  const bool grey = doc.colorMode == Grayscale || doc.colorMode == Duotone;
  if (!grey && doc.colorMode != RGB) return StatusOk;
  if (doc.channelCount > doc.baseChannelCount && doc.extraChannels != nullptr && doc.extraChannelCount > 0)
    return StatusOk;
  const int64_t sampleBytes = doc.depth / 8;
  if (static_cast<int64_t>(planeSize) != width * height * sampleBytes) return StatusOk;

  const int64_t rowBytes = width * sampleBytes;
  const int64_t rowsPerPiece = std::max<int64_t>(kZipPieceBytes / rowBytes, 1);
  const int64_t pieceBytes = rowsPerPiece * rowBytes;
  uint8_t* piece = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pieceBytes)));
  if (piece == nullptr) return StatusOk;
  *taken = true;
  docFree(doc, doc.mergedPixels, pixelBytes);
  doc.mergedPixels = docAllocArray<uint8_t>(doc, pixelBytes);
  if (doc.mergedPixels == nullptr) {
    std::free(piece);
    return StatusOutOfMemory;
  }
  prefaultPages(doc.mergedPixels, pixelBytes);
  if (doc.depth == 16 && doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
    freeAndNull(doc.mergedWidePixels);
    doc.mergedWidePixels = docAllocArray<uint16_t>(doc, pixelBytes);
    if (doc.mergedWidePixels == nullptr) {
      std::free(piece);
      docFree(doc, doc.mergedPixels, pixelBytes);
      doc.mergedPixels = nullptr;
      return StatusOutOfMemory;
    }
    prefaultPages(doc.mergedWidePixels, pixelBytes * 2);
  }

  const MergedLanes lanes(doc, grey, static_cast<int64_t>(planeSize));

  const int64_t dataStart = doc.stream.position;
  const int64_t present = bytesLeft(doc.stream);
  const uint8_t* source = readInPlace(doc.stream, present);
  int64_t released = dataStart;
  ChannelInput input;
  input.bytes = source;
  input.length = source != nullptr ? present : 0;
  ChannelShape shape;
  shape.compression = compression;
  shape.size = static_cast<int64_t>(total);
  shape.inflateLimit = shape.size;
  shape.rowBytes = rowBytes;
  shape.rowWidth = doc.canvasWidth;
  shape.depth = doc.depth;
  ChannelRows rows(input, shape);
  // Past a stream that ended early the planes read as 0: the decoder hands
  // that tail too.
  const StatusCode status =
      rows.inPieces(piece, pieceBytes, [&](const uint8_t* bytes, int64_t count, int64_t offset, int64_t consumed) {
        lanes.place(bytes, offset, count);
        if (dataStart + consumed - released >= kReleaseBandBytes) {
          releaseMappedPages(doc.stream, released, dataStart + consumed);
          released = dataStart + consumed;
        }
      });
  releaseMappedPages(doc.stream, released, dataStart + present);
  if (status != StatusOk) {
    docFree(doc, doc.mergedPixels, pixelBytes);
    doc.mergedPixels = nullptr;
    docFree(doc, doc.mergedWidePixels, pixelBytes * 2);
    doc.mergedWidePixels = nullptr;
  }
  std::free(piece);
  return status;
}

// The merged planes, whole, into doc.planeData. All planes decode as one:
// the row-count table covers every row of every plane, and one zlib stream
// holds them all.
StatusCode decodeMergedPlanes(Document& doc, int16_t compression, uint64_t total) {
  if (!docAllocInto(doc, doc.planeData, total)) return StatusOutOfMemory;

  if (!isChannelCompression(compression)) return StatusBadCompression;

  const int64_t size = static_cast<int64_t>(total);
  // Raw data is read straight into the planes (the decode then copies
  // nothing); compressed data is read whole, as much as the file holds, or
  // used where it lies in a memory input.
  const uint8_t* source = doc.planeData.get();
  uint8_t* packed = nullptr;
  int64_t packedLength = 0;
  int64_t length = 0;
  const int64_t dataStart = doc.stream.position;
  if (compression == CompressionRaw) {
    noteDeclaredSpan(doc, dataStart, size);
    length = readBytes64(doc.stream, std::min<int64_t>(size, bytesLeft(doc.stream)), doc.planeData.get());
  } else {
    const int64_t present = bytesLeft(doc.stream);
    const uint8_t* inPlace = readInPlace(doc.stream, present);
    if (inPlace != nullptr) {
      source = inPlace;
      length = present;
    } else {
      packedLength = present;
      packed = docAllocArray<uint8_t>(doc, static_cast<uint64_t>(packedLength));
      if (packed == nullptr) {
        freePlanes(doc);
        return StatusOutOfMemory;
      }
      length = readBytes64(doc.stream, packedLength, packed);
      source = packed;
    }
  }
  // Past what the data reaches the planes read as 0 (PackBits rows that
  // end early leave nothing of their fast copies behind).
  ChannelInput input;
  input.bytes = source;
  input.length = length;
  ChannelShape shape;
  shape.compression = compression;
  shape.size = size;
  shape.inflateLimit = size;
  shape.tableRows = int64_t{doc.channelCount} * doc.canvasHeight;
  shape.rowBytes = doc.canvasHeight > 0 ? doc.planeSize / doc.canvasHeight : 0;
  shape.rowWidth = doc.canvasWidth;
  shape.depth = doc.depth;
  shape.countBytes = doc.largeDocument ? 4 : 2;
  ChannelRows rows(input, shape);
  if (compression == CompressionPackBits) noteDeclaredSpan(doc, dataStart, rows.declaredLength());
  const StatusCode status = rows.read(0, size, doc.planeData.get());
  docFree(doc, packed, static_cast<uint64_t>(packedLength));
  if (packed == nullptr && compression != CompressionRaw) releaseMappedPages(doc.stream, dataStart, dataStart + length);
  return status;
}

// The decoded planes into the merged picture and what the document keeps
// beside it (16-bit samples, floats, extra channels); the planes are given
// back.
StatusCode convertMergedPictures(Document& doc, uint64_t pixels, uint64_t pixelBytes) {
  docFree(doc, doc.mergedPixels, pixelBytes);
  doc.mergedPixels = docAllocArray<uint8_t>(doc, pixelBytes);
  if (doc.mergedPixels == nullptr) {
    freePlanes(doc);
    return StatusOutOfMemory;
  }
  if (doc.depth == 32 && doc.keepWidePixels && (doc.colorMode == RGB || doc.colorMode == Grayscale)) {
    freeAndNull(doc.mergedFloatPixels);
    doc.mergedFloatPixels = docAllocArray<float>(doc, pixels * 4);
    if (doc.mergedFloatPixels == nullptr) {
      freePlanes(doc);
      return StatusOutOfMemory;
    }
  }
  if (doc.keepWidePixels && hasWidePixels(doc.colorMode, doc.depth)) {
    freeAndNull(doc.mergedWidePixels);
    doc.mergedWidePixels = docAllocArray<uint16_t>(doc, pixels * 4);
    if (doc.mergedWidePixels == nullptr) {
      freePlanes(doc);
      return StatusOutOfMemory;
    }
  }
  const bool planesReadOnce = (doc.depth == 8 || doc.depth == 16) && doc.colorMode != Bitmap &&
                             !(doc.channelCount > doc.baseChannelCount && doc.extraChannels != nullptr &&
                               doc.extraChannelCount > 0);
  const int64_t w = doc.canvasWidth;
  const int64_t h = doc.canvasHeight;
  // Band by band where nothing reads the planes after the picture, each
  // band's planes given back once converted: the planes shrink as the
  // picture grows, instead of both being held whole.
  const int64_t planeRow = h > 0 ? doc.planeSize / h : 0;
  const int64_t bandRows =
      planesReadOnce ? std::clamp<int64_t>(kReleaseBandBytes / std::max<int64_t>(planeRow, 1), 1, std::max<int64_t>(h, 1))
                     : h;
  for (int64_t y0 = 0; y0 < h; y0 += bandRows) {
    const int64_t n = std::min(bandRows, h - y0);
    PictureRows out;
    out.bgra = doc.mergedPixels + y0 * w * 4;
    out.wide = doc.mergedWidePixels != nullptr ? doc.mergedWidePixels + y0 * w * 4 : nullptr;
    out.floats = doc.mergedFloatPixels != nullptr ? doc.mergedFloatPixels + y0 * w * 4 : nullptr;
    convertMergedRows(doc, doc.planeData.get() + y0 * planeRow, doc.planeSize, w, n, out);
    if (planesReadOnce)
      for (int32_t k = 0; k < doc.channelCount; ++k)
        releasePages(doc.planeData.get() + k * doc.planeSize + y0 * planeRow, n * planeRow);
  }

  if (fillExtraPlanes(doc, pixels) != StatusOk) {
    freePlanes(doc);
    return StatusOutOfMemory;
  }
  freePlanes(doc);
  return StatusOk;
}


}  // namespace

StatusCode readImageData(Document& doc, bool decodePixels) {
  if (doc.loadMode == LoadThumbnailOnly || doc.loadMode == LoadExifOnly) return StatusOk;
  if (bytesLeft(doc.stream) >= 2) doc.mergedDataOffset = doc.stream.position;
  if (!decodePixels) return StatusOk;

  const uint64_t width = static_cast<uint64_t>(std::max(doc.canvasWidth, 0));
  const uint64_t height = static_cast<uint64_t>(std::max(doc.canvasHeight, 0));
  uint64_t planeSize = 0;
  uint64_t total = 0;
  uint64_t pixels = 0;
  uint64_t pixelBytes = 0;
  const uint64_t rowBytes = doc.depth == 1 ? (width + 7) / 8 : width * static_cast<uint64_t>(doc.depth / 8);
  if (!checkedMul(rowBytes, height, planeSize) || !checkedMul(planeSize, doc.channelCount, total) ||
      !checkedMul(width, height, pixels) || !checkedMul(pixels, 4, pixelBytes) ||
      total > static_cast<uint64_t>(INT64_MAX)) {
    return exceedLimit(doc, Limit::SizeOverflow);
  }
  doc.planeSize = static_cast<int64_t>(planeSize);

  // A code cut short reads as raw data of nothing: its byte is no sample.
  const bool codeCut = bytesLeft(doc.stream) < 2;
  const int16_t compression = codeCut ? int16_t{CompressionRaw} : readI16(doc.stream);
  if (codeCut) skipBytes64(doc.stream, bytesLeft(doc.stream));

  // A scratch buffer of the layer or pattern readers is no longer needed.
  docFreeArray(doc, doc.planeData);
  // The planes and the picture are held at once: when both cannot fit the
  // budget, neither is tried (a doomed allocation of gigabytes still costs
  // its mapping).
  uint64_t both = 0;
  if (!checkedAdd(total, pixelBytes, both) || !checkedAdd(both, doc.bytesAllocated, both) ||
      both > doc.limits.memoryBudget)
    return exceedLimit(doc, Limit::MemoryBudget);
  bool taken = false;
  const StatusCode banded = readMergedInBands(doc, compression, planeSize, total, pixelBytes, &taken);
  if (taken) return banded;
  const StatusCode pieces = readZipMergedInPieces(doc, compression, planeSize, total, pixelBytes, &taken);
  if (taken) return pieces;
  const StatusCode decoded = decodeMergedPlanes(doc, compression, total);
  if (decoded != StatusOk) return decoded;
  return convertMergedPictures(doc, pixels, pixelBytes);
}

}  // namespace radadi
