// ZIP channel data: a zlib stream inflated straight into the final plane,
// optionally followed by undoing the per-row horizontal delta prediction.
#include "codecs/Zip.h"

#include <zlib.h>

#if defined(TESSARINE_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif
#if defined(TESSARINE_HAVE_ISAL)
#include <isa-l.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace radadi {

// One zlib stream per thread, reset between channels instead of being made
// and freed for each, and one libdeflate decompressor beside it.
struct Inflaters {
  z_stream z{};
  bool zReady = false;
#if defined(TESSARINE_HAVE_LIBDEFLATE)
  libdeflate_decompressor* whole = nullptr;
#endif
#if defined(TESSARINE_HAVE_ISAL)
  std::unique_ptr<inflate_state> pieces;
#endif
  Inflaters() = default;
  Inflaters(const Inflaters&) = delete;
  Inflaters& operator=(const Inflaters&) = delete;
  ~Inflaters() {
    if (zReady) inflateEnd(&z);
#if defined(TESSARINE_HAVE_LIBDEFLATE)
    if (whole != nullptr) libdeflate_free_decompressor(whole);
#endif
  }
};

namespace {

// The state of an InflaterScope of this thread, if one is open (a plain
// pointer: nothing to destroy when the thread ends).
thread_local Inflaters* scoped = nullptr;

Inflaters& inflaters() {
  if (scoped != nullptr) return *scoped;
  thread_local Inflaters mine;
  return mine;
}

// A zlib stream at its start, ready for input: the thread's own, reset.
z_stream* zlibStream() {
  Inflaters& t = inflaters();
  if (t.zReady) {
    if (inflateReset(&t.z) == Z_OK) return &t.z;
    inflateEnd(&t.z);
    t.zReady = false;
  }
  std::memset(&t.z, 0, sizeof t.z);
  if (inflateInit(&t.z) != Z_OK) return nullptr;
  t.zReady = true;
  return &t.z;
}

#if defined(TESSARINE_HAVE_LIBDEFLATE)
// The whole stream in one call, when it decodes cleanly within the limit.
// Anything else -- a stream that is cut, damaged, or holds more than the
// limit -- is left to zlib, whose rules for those cases are the reader's.
bool inflateWhole(const uint8_t* source, int64_t sourceLength, uint8_t* destination, int64_t limit,
                  int64_t* produced) {
  Inflaters& t = inflaters();
  if (t.whole == nullptr) t.whole = libdeflate_alloc_decompressor();
  if (t.whole == nullptr) return false;
  size_t out = 0;
  const libdeflate_result r = libdeflate_zlib_decompress(t.whole, source, static_cast<size_t>(sourceLength),
                                                         destination, static_cast<size_t>(limit), &out);
  if (r != LIBDEFLATE_SUCCESS) return false;
  *produced = static_cast<int64_t>(out);
  return true;
}
#endif

// zlib counts in 32-bit units; larger buffers are fed in pieces.
constexpr int64_t kZlibChunk = int64_t{1} << 30;

void feedInput(z_stream& z, const uint8_t*& source, int64_t& sourceLeft) {
  const int64_t n = std::min(sourceLeft, kZlibChunk);
  z.next_in = const_cast<Bytef*>(source);
  z.avail_in = static_cast<uInt>(n);
  source += n;
  sourceLeft -= n;
}

void feedOutput(z_stream& z, uint8_t*& destination, int64_t& destinationLeft) {
  const int64_t n = std::min(destinationLeft, kZlibChunk);
  z.next_out = destination;
  z.avail_out = static_cast<uInt>(n);
  destination += n;
  destinationLeft -= n;
}

#if defined(TESSARINE_HAVE_ISAL)
// Output decoded past the limit to reach a stream's end and its checksum;
// a longer stream is left to zlib, which stops at the limit.
constexpr int64_t kVerifyBeyondLimit = int64_t{1} << 20;

// The stream in pieces through ISA-L, taken only when it decodes cleanly to
// its end and its checksum holds, as with libdeflate: the common header
// (deflate, a 32 KiB window, no preset dictionary), nothing cut, nothing
// damaged. False leaves the stream to zlib; pieces may have been handed.
bool inflatePiecesFast(const uint8_t* source, int64_t sourceLength, int64_t limit, uint8_t* piece,
                       int64_t pieceBytes, const PieceTaker& take, int64_t* produced) {
  if (sourceLength < 2 || source[0] != 0x78 || ((source[0] << 8) | source[1]) % 31 != 0 || (source[1] & 0x20) != 0)
    return false;
  Inflaters& t = inflaters();
  if (t.pieces == nullptr) t.pieces.reset(new (std::nothrow) inflate_state);
  if (t.pieces == nullptr) return false;
  inflate_state& s = *t.pieces;
  isal_inflate_init(&s);
  s.crc_flag = ISAL_ZLIB;
  const uint8_t* in = source;
  int64_t inLeft = sourceLength;
  auto feed = [&] {
    const int64_t n = std::min(inLeft, kZlibChunk);
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = static_cast<uint32_t>(n);
    in += n;
    inLeft -= n;
  };
  feed();
  int64_t handed = 0;
  int64_t beyond = 0;
  for (;;) {
    const int64_t room = handed < limit ? std::min(pieceBytes, limit - handed) : pieceBytes;
    s.next_out = piece;
    s.avail_out = static_cast<uint32_t>(room);
    if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
    const int64_t count = s.next_out - piece;
    if (handed < limit) {
      if (count > 0) take(piece, count, handed, sourceLength - inLeft - static_cast<int64_t>(s.avail_in));
      handed += count;
    } else {
      beyond += count;
      if (beyond > kVerifyBeyondLimit) return false;
    }
    if (s.block_state == ISAL_BLOCK_FINISH) break;
    if (s.avail_in == 0) {
      if (inLeft == 0) return false;  // cut short
      feed();
    } else if (count == 0) {
      return false;  // no progress: never spin
    }
  }
  *produced = handed;
  return true;
}
#endif

}  // namespace

const char* fastInflaterVersions() {
#define RADADI_TEXT(x) #x
#define RADADI_NUMBER(x) RADADI_TEXT(x)
  return ""
#if defined(TESSARINE_HAVE_LIBDEFLATE)
         "libdeflate " LIBDEFLATE_VERSION_STRING
#if defined(TESSARINE_HAVE_ISAL)
         ", "
#endif
#endif
#if defined(TESSARINE_HAVE_ISAL)
         "ISA-L " RADADI_NUMBER(ISAL_MAJOR_VERSION) "." RADADI_NUMBER(ISAL_MINOR_VERSION) "." RADADI_NUMBER(
             ISAL_PATCH_VERSION)
#endif
      ;
#undef RADADI_NUMBER
#undef RADADI_TEXT
}

InflaterScope::InflaterScope() : state_(new (std::nothrow) Inflaters), previous_(scoped) {
  if (state_ != nullptr) scoped = state_;
}

InflaterScope::~InflaterScope() {
  if (state_ == nullptr) return;
  scoped = previous_;
  delete state_;
}

StatusCode inflateChannel(const uint8_t* source, int64_t sourceLength, uint8_t* destination,
                          int64_t destinationLimit, int64_t* produced) {
  if (produced != nullptr) *produced = 0;
  if (source == nullptr || sourceLength < 0) sourceLength = 0;
  if (destination == nullptr || destinationLimit < 0) destinationLimit = 0;
  // Nothing asked for: nothing can go wrong.
  if (destinationLimit == 0) return StatusOk;

#if defined(TESSARINE_HAVE_LIBDEFLATE)
  if (sourceLength > 0) {
    int64_t whole = 0;
    if (inflateWhole(source, sourceLength, destination, destinationLimit, &whole)) {
      if (produced != nullptr) *produced = whole;
      return StatusOk;
    }
  }
#endif

  z_stream* zs = zlibStream();
  if (zs == nullptr) return StatusBadZip;
  z_stream& z = *zs;
  static const uint8_t kEmpty = 0;
  const uint8_t* in = sourceLength > 0 ? source : &kEmpty;
  int64_t inLeft = sourceLength;
  uint8_t* out = destination;
  int64_t outLeft = destinationLimit;
  feedInput(z, in, inLeft);
  feedOutput(z, out, outLeft);

  StatusCode status = StatusBadZip;
  for (;;) {
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      status = StatusOk;
      break;
    }
    if (result != Z_OK) break;  // Z_BUF_ERROR (input ended early), data or memory errors
    if (z.avail_out == 0) {
      if (outLeft == 0) {
        // The stream may hold more than the plane; what fits is kept.
        status = StatusOk;
        break;
      }
      feedOutput(z, out, outLeft);
    }
    if (z.avail_in == 0 && inLeft > 0) feedInput(z, in, inLeft);
  }
  // out stands after the last chunk handed to zlib, of which avail_out
  // bytes are still unwritten.
  if (produced != nullptr) *produced = (out - destination) - static_cast<int64_t>(z.avail_out);
  return status;
}

StatusCode inflateInPieces(const uint8_t* source, int64_t sourceLength, int64_t destinationLimit, uint8_t* piece,
                           int64_t pieceBytes, const PieceTaker& take, int64_t* produced) {
  if (produced != nullptr) *produced = 0;
  if (source == nullptr || sourceLength < 0) sourceLength = 0;
  if (destinationLimit < 0) destinationLimit = 0;
  if (destinationLimit == 0) return StatusOk;
  if (piece == nullptr || pieceBytes <= 0) return StatusBadZip;
  pieceBytes = std::min(pieceBytes, kZlibChunk);
#if defined(TESSARINE_HAVE_ISAL)
  if (sourceLength > 0) {
    int64_t fast = 0;
    if (inflatePiecesFast(source, sourceLength, destinationLimit, piece, pieceBytes, take, &fast)) {
      if (produced != nullptr) *produced = fast;
      return StatusOk;
    }
  }
#endif

  z_stream* zs = zlibStream();
  if (zs == nullptr) return StatusBadZip;
  z_stream& z = *zs;
  static const uint8_t kEmpty = 0;
  const uint8_t* in = sourceLength > 0 ? source : &kEmpty;
  int64_t inLeft = sourceLength;
  feedInput(z, in, inLeft);
  int64_t handed = 0;
  auto nextPiece = [&] {
    z.next_out = piece;
    z.avail_out = static_cast<uInt>(std::min(pieceBytes, destinationLimit - handed));
  };
  auto hand = [&] {
    const int64_t count = z.next_out - piece;
    if (count <= 0) return;
    take(piece, count, handed, sourceLength - inLeft - static_cast<int64_t>(z.avail_in));
    handed += count;
    z.next_out = piece;
  };
  nextPiece();

  StatusCode status = StatusBadZip;
  for (;;) {
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      status = StatusOk;
      break;
    }
    if (result != Z_OK) break;
    if (z.avail_out == 0) {
      hand();
      // The stream may hold more than the limit; what fits is kept.
      if (handed == destinationLimit) {
        status = StatusOk;
        break;
      }
      nextPiece();
    }
    if (z.avail_in == 0 && inLeft > 0) feedInput(z, in, inLeft);
  }
  hand();
  if (produced != nullptr) *produced = handed;
  return status;
}

struct InflateStream::State {
  z_stream z{};
  bool ready = false;
  Allocate allocate;
  Release release;
  void* opaque;
};

namespace {

voidpf zlibAllocate(voidpf opaque, uInt items, uInt size) {
  auto* s = static_cast<InflateStream::State*>(opaque);
  return s->allocate(s->opaque, uint64_t{items} * size);
}

void zlibRelease(voidpf opaque, voidpf block) {
  auto* s = static_cast<InflateStream::State*>(opaque);
  s->release(s->opaque, block);
}

}  // namespace

InflateStream::InflateStream(Allocate allocate, Release release, void* opaque)
    : state_(new (std::nothrow) State{}) {
  if (state_ == nullptr) return;
  state_->allocate = allocate;
  state_->release = release;
  state_->opaque = opaque;
}

InflateStream::~InflateStream() {
  if (state_ == nullptr) return;
  if (state_->ready) inflateEnd(&state_->z);
  delete state_;
}

bool InflateStream::restart() {
  if (state_ == nullptr) return false;
  z_stream& z = state_->z;
  if (state_->ready) {
    if (inflateReset(&z) == Z_OK) return true;
    inflateEnd(&z);
    state_->ready = false;
  }
  std::memset(&z, 0, sizeof z);
  if (state_->allocate != nullptr && state_->release != nullptr) {
    z.zalloc = zlibAllocate;
    z.zfree = zlibRelease;
    z.opaque = state_;
  }
  if (inflateInit(&z) != Z_OK) return false;
  state_->ready = true;
  return true;
}

InflateStream::Step InflateStream::inflateSome(const uint8_t* input, int64_t inputLength, int64_t* used, uint8_t* out,
                                               int64_t room, int64_t* wrote) {
  *used = 0;
  *wrote = 0;
  if (state_ == nullptr || !state_->ready) return Step::Failed;
  z_stream& z = state_->z;
  static const uint8_t kEmpty = 0;
  z.next_in = const_cast<Bytef*>(inputLength > 0 ? input : &kEmpty);
  z.avail_in = static_cast<uInt>(std::clamp<int64_t>(inputLength, 0, kZlibChunk));
  z.next_out = out;
  z.avail_out = static_cast<uInt>(std::clamp<int64_t>(room, 0, kZlibChunk));
  const uInt inBefore = z.avail_in;
  const uInt outBefore = z.avail_out;
  const int result = inflate(&z, Z_NO_FLUSH);
  *used = inBefore - z.avail_in;
  *wrote = outBefore - z.avail_out;
  if (result == Z_STREAM_END) return Step::End;
  if (result == Z_OK) return Step::Continue;
  // No progress for want of input is zlib's Z_BUF_ERROR: the caller decides
  // whether more input exists.
  if (result == Z_BUF_ERROR && (*used > 0 || *wrote > 0 || z.avail_in == 0 || z.avail_out == 0)) return Step::Continue;
  return Step::Failed;
}

StatusCode inflatePredictedChannel(const uint8_t* source, int64_t sourceLength,
                                   uint8_t* destination, int64_t destinationLimit,
                                   int32_t rowWidth, int16_t depth, int64_t* produced) {
  int64_t inflated = 0;
  const StatusCode status =
      inflateChannel(source, sourceLength, destination, destinationLimit, &inflated);
  if (produced != nullptr) *produced = inflated;
  if (status != StatusOk) return status;
  return undoPrediction(destination, inflated, rowWidth, depth) ? StatusOk : StatusOutOfMemory;
}

bool undoPrediction(uint8_t* destination, int64_t length, int32_t rowWidth, int16_t depth) {
  // An empty row width has no neighbours to undo.
  if (destination == nullptr || length <= 0 || rowWidth <= 0) return true;

  if (depth == 32) {
    // Each row of rowWidth floats is stored as its bytes' differences,
    // bytewise over the whole row, and as four byte planes (every sample's
    // most significant byte first): undo the sums, then interleave. Whole
    // rows only; a trailing partial row stays as it is.
    const int64_t rowBytes = int64_t{rowWidth} * 4;
    if (rowBytes > length) return true;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]);
    if (row == nullptr) return false;
    for (int64_t rowStart = 0; rowStart + rowBytes <= length; rowStart += rowBytes) {
      uint8_t* p = destination + rowStart;
      for (int64_t i = 1; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - 1]);
      for (int64_t i = 0; i < rowWidth; ++i)
        for (int64_t b = 0; b < 4; ++b) row[static_cast<size_t>(4 * i + b)] = p[b * rowWidth + i];
      std::memcpy(p, row.get(), static_cast<size_t>(rowBytes));
    }
    return true;
  }

  if (depth == 16) {
    // Whole samples only; a trailing odd byte stays as is.
    const int64_t samples = length / 2;
    for (int64_t rowStart = 0; rowStart < samples; rowStart += rowWidth) {
      const int64_t rowEnd = std::min<int64_t>(rowStart + rowWidth, samples);
      uint8_t* p = destination + rowStart * 2;
      uint32_t previous = (uint32_t{p[0]} << 8) | p[1];
      for (int64_t i = rowStart + 1; i < rowEnd; ++i) {
        p += 2;
        previous = (previous + ((uint32_t{p[0]} << 8) | p[1])) & 0xFFFFu;
        p[0] = static_cast<uint8_t>(previous >> 8);
        p[1] = static_cast<uint8_t>(previous);
      }
    }
    return true;
  }

  for (int64_t rowStart = 0; rowStart < length; rowStart += rowWidth) {
    const int64_t rowEnd = std::min<int64_t>(rowStart + rowWidth, length);
    uint8_t previous = destination[rowStart];
    for (int64_t i = rowStart + 1; i < rowEnd; ++i) {
      previous = static_cast<uint8_t>(previous + destination[i]);
      destination[i] = previous;
    }
  }
  return true;
}

}  // namespace radadi
