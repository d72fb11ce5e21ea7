/*
 * Serves spans of a channel's decoded plane from memory or from a file, without needing the whole
 * plane at once. A read of the whole plane from memory goes to decodeChannel; other reads go to a
 * raw, PackBits or ZIP reader. The last two remember where they stopped, so rising offsets
 * continue cheaply while a step back starts the stream again. Encoded bytes arrive through view,
 * and plane bytes the data does not reach get their value from fillMissing. Scratch memory must go
 * back through giveBytes with the same budget it was taken with.
 */
#include "codecs/ChannelRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/PackBits.h"
#include "codecs/Zip.h"
#include "reader/Memory.h"

namespace radadi {
namespace {

// Input read from a file a window at a time.
constexpr int64_t kWindowBytes = 32 * 1024;
// Bytes of one ZIP piece (whole prediction rows of it): a band read holds
// one a channel.
constexpr int64_t kZipPieceBytes = 32 * 1024;
// A packed row reads at most its count and one literal run (128 bytes)
// beyond its last header, and 16 bytes at a time.
constexpr int64_t kRowOverrun = 128 + 16;

// Scratch memory of a decoder: the document's budget when it has one. The
// size goes before the block, so that its release gives the bytes back.
void* takeBytes(Document* budget, uint64_t bytes) {
  // Adding the 16-byte header would wrap around for sizes this large.
  if (bytes > UINT64_MAX - 16) return nullptr;
  uint8_t* block = budget != nullptr ? static_cast<uint8_t*>(docAlloc(*budget, 1, bytes + 16))
                                     : static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes + 16), 1));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  // The size needs only 8 bytes, but a step of 16 keeps the block's alignment to 16 bytes for the
  // caller.
  return block + 16;
}

void giveBytes(Document* budget, void* block) {
  if (block == nullptr) return;
  uint8_t* start = static_cast<uint8_t*>(block) - 16;
  uint64_t bytes = 0;
  std::memcpy(&bytes, start, sizeof bytes);
  if (budget != nullptr) {
    // Gives back exactly what was charged: a request for 100 bytes took 116 and returns 116.
    docFree(*budget, start, bytes + 16);
  } else {
    std::free(start);
  }
}

// opaque is the budget that readZip hands to the stream, and it may be null.
void* zipTake(void* opaque, uint64_t bytes) { return takeBytes(static_cast<Document*>(opaque), bytes); }
void zipGive(void* opaque, void* block) { giveBytes(static_cast<Document*>(opaque), block); }

// The bytes of one prediction row.
int64_t predictionRowBytes(const ChannelShape& s) {
  const int64_t sample = s.depth == 16 ? 2 : s.depth == 32 ? 4 : 1;
  // A width of 0 or less counts as one sample, so the result can be used as a divisor. A width of
  // 1000 at depth 16 gives 2000.
  return std::max<int64_t>(s.rowWidth, 1) * sample;
}

}  // namespace

// Returns the bytes actually read: fewer than count at the file's end, and 0 when the seek fails.
// It seeks on every call, so it relies on no earlier file position.
int64_t readFileAt(FILE* file, int64_t offset, uint8_t* out, int64_t count) {
  if (file == nullptr || offset < 0 || count <= 0) return 0;
#if defined(_WIN32)
  const bool placed = _fseeki64(file, offset, SEEK_SET) == 0;
#else
  const bool placed = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  return placed ? static_cast<int64_t>(std::fread(out, 1, static_cast<size_t>(count), file)) : 0;
}

ChannelRows::ChannelRows(const ChannelInput& input, const ChannelShape& shape, Document* budget)
    : input_(input), shape_(shape), budget_(budget) {
  // With no source or a negative length the input is empty, and the plane then reads as missing
  // data.
  if (input_.length < 0 || (input_.bytes == nullptr && input_.file == nullptr)) input_.length = 0;
  shape_.size = std::max<int64_t>(shape_.size, 0);
  shape_.inflateLimit = std::clamp<int64_t>(shape_.inflateLimit, 0, shape_.size);
  // Any width other than 4 is taken as 2, so the divisions by it below cannot meet a zero.
  shape_.countBytes = shape_.countBytes == 4 ? 4 : 2;
}

ChannelRows::~ChannelRows() {
  // giveBytes accepts null, so windows and pieces that were never allocated need no check.
  giveBytes(budget_, data_.bytes);
  giveBytes(budget_, table_.bytes);
  zip_.reset();
  giveBytes(budget_, piece_);
}

// Gives a pointer to the input at offset, with *got the bytes that follow it there, which may be
// more or fewer than want. Null means the end of the input, a failed read or a refused allocation;
// only the last sets refused_. A pointer into a file window holds until the next call on that
// window.
const uint8_t* ChannelRows::view(Window& w, int64_t offset, int64_t want, int64_t* got) {
  *got = 0;
  if (offset < 0 || offset >= input_.length) return nullptr;
  want = std::min(want, input_.length - offset);
  if (input_.bytes != nullptr) {
    *got = input_.length - offset;
    return input_.bytes + offset;
  }
  // A window over 10000 to 42768 serves 200 bytes at 40000 without a read and reports 2768.
  if (offset >= w.start && offset + want <= w.start + w.length) {
    *got = w.start + w.length - offset;
    return w.bytes + (offset - w.start);
  }
  const int64_t fill = std::min(std::max(want, kWindowBytes), input_.length - offset);
  if (fill > w.capacity) {
    // The old block goes first, so both are never held at once; its content is not needed, as the
    // window is refilled from offset. Zeroing capacity and length keeps the window from claiming
    // bytes if the new block is refused.
    giveBytes(budget_, w.bytes);
    w.capacity = 0;
    w.length = 0;
    w.bytes = static_cast<uint8_t*>(takeBytes(budget_, static_cast<uint64_t>(fill)));
    if (w.bytes == nullptr) {
      refused_ = true;
      return nullptr;
    }
    w.capacity = fill;
  }
  w.start = offset;
  w.length = readFileAt(input_.file, input_.fileOffset + offset, w.bytes, fill);
  *got = w.length;
  return w.length > 0 ? w.bytes : nullptr;
}

// out stands for plane byte from, while written, from and to are all offsets in the plane.
void ChannelRows::fillMissing(int64_t written, int64_t from, int64_t to, uint8_t* out) const {
  to = std::min(to, shape_.size);
  const int64_t lo = std::max(from, written);
  if (lo < to) std::memset(out + (lo - from), shape_.missing, static_cast<size_t>(to - lo));
  if (shape_.depth != 32 || shape_.missing == 0) return;
  // A missing float is 1.0, the sample the data broke off in included.
  static constexpr uint8_t kOne[4] = {0x3F, 0x80, 0x00, 0x00};
  // Starts at the sample boundary at or before written: data that ends at byte 10 has bytes 8 to
  // 11 set to 1.0, even though 8 and 9 were decoded. The inner test clips samples that straddle
  // the span's edges.
  for (int64_t i = std::max(std::max<int64_t>(written, 0) / 4 * 4, from / 4 * 4); i < to && i + 4 <= shape_.size;
       i += 4)
    for (int64_t b = 0; b < 4; ++b)
      if (i + b >= from && i + b < to) out[i + b - from] = kOne[b];
}

int64_t ChannelRows::rowsStart() const {
  const int64_t w = shape_.countBytes;
  // Dividing the length avoids an overflow in the product. 100 rows of 2-byte counts put the data
  // at 200; if the input has only 150 bytes, the result is 150 and no row is decoded.
  return shape_.tableRows > input_.length / w ? input_.length : std::max<int64_t>(shape_.tableRows, 0) * w;
}

int64_t ChannelRows::rowCount(int64_t row) const {
  const int64_t w = shape_.countBytes;
  // A row whose count the input does not hold has length 0.
  if (row < 0 || row >= shape_.tableRows || row >= input_.length / w) return 0;
  const uint8_t* at = nullptr;
  if (input_.bytes != nullptr) {
    at = input_.bytes + row * w;
  } else {
    int64_t got = 0;
    // The counts have a window of their own, so looking one up does not displace the packed data
    // in data_. A refused allocation also returns 0 here, and the caller learns of it from
    // refused_.
    at = const_cast<ChannelRows*>(this)->view(const_cast<ChannelRows*>(this)->table_, row * w, w, &got);
    if (at == nullptr || got < w) return 0;
  }
  return packBitsRowCount(at, 0, w);
}

// For PackBits, the table plus the sum of its counts, held at INT64_MAX instead of overflowing:
// three 2-byte counts of 10, 12 and 8 give 6 + 30 = 36. For the other codes it is the plane's
// size, not the length of the stored stream.
int64_t ChannelRows::declaredLength() const {
  if (shape_.compression != CompressionPackBits) return shape_.size;
  const int64_t w = shape_.countBytes;
  const int64_t rows = std::max<int64_t>(shape_.tableRows, 0);
  int64_t declared = rows > INT64_MAX / w ? INT64_MAX : rows * w;
  for (int64_t row = 0; row < rows && (row + 1) * w <= input_.length; ++row) {
    const int64_t count = rowCount(row);
    declared = declared > INT64_MAX - count ? INT64_MAX : declared + count;
  }
  return declared;
}

StatusCode ChannelRows::read(int64_t from, int64_t count, uint8_t* out) {
  // An empty span or one outside the plane is no error, and out is left as it was.
  if (from < 0 || count <= 0 || out == nullptr || from >= shape_.size) return StatusOk;
  count = std::min(count, shape_.size - from);
  // The whole stream from memory, once: decoded in one call.
  if (input_.bytes != nullptr && from == 0 && count == shape_.size && !packStarted_ && !zipStarted_ &&
      isChannelCompression(shape_.compression)) {
    PlaneTarget plane;
    plane.data = out;
    plane.size = shape_.size;
    plane.inflateLimit = shape_.inflateLimit;
    plane.rows = shape_.tableRows;
    plane.rowWidth = shape_.rowWidth;
    plane.depth = shape_.depth;
    plane.rowCountBytes = shape_.countBytes;
    int64_t written = 0;
    const StatusCode status = decodeChannel(shape_.compression, input_.bytes, input_.length, plane, &written);
    // On failure the missing bytes are not filled, so out must not be used as a finished plane.
    if (status != StatusOk) return status;
    fillMissing(written, 0, shape_.size, out);
    return StatusOk;
  }
  switch (shape_.compression) {
    case CompressionRaw: return readRaw(from, count, out);
    case CompressionPackBits: return readPackBits(from, count, out);
    case CompressionZip:
    case CompressionZipPredicted: return readZip(from, count, out);
    default: return StatusBadCompression;
  }
}

StatusCode ChannelRows::readRaw(int64_t from, int64_t count, uint8_t* out) {
  const int64_t written = std::min(input_.length, shape_.size);
  int64_t got = 0;
  // Zero when the span starts past the data. With 100 bytes of input in a larger plane, a span of
  // 50 from 80 takes 20 bytes and has 30 filled.
  const int64_t want = std::max<int64_t>(std::min(count, written - from), 0);
  if (want > 0) {
    if (input_.bytes != nullptr) {
      if (input_.bytes + from != out) std::memcpy(out, input_.bytes + from, static_cast<size_t>(want));
      got = want;
    } else {
      got = readFileAt(input_.file, input_.fileOffset + from, out, want);
    }
  }
  // A file that no longer holds what the load read is cut there.
  fillMissing(got < want ? from + got : written, from, from + count, out);
  return StatusOk;
}

StatusCode ChannelRows::readPackBits(int64_t from, int64_t count, uint8_t* out) {
  const int64_t end = from + count;
  const int64_t rows = std::max<int64_t>(shape_.tableRows, 0);
  // packRow_, packIn_ and packOut_ describe the next row to decode. Row starts are known only by
  // running through the rows before them, so a span before packOut_ begins again at row 0.
  if (!packStarted_ || from < packOut_) {
    packStarted_ = true;
    packRow_ = 0;
    packIn_ = rowsStart();
    packOut_ = 0;
  }
  // The rows run on as the whole decode runs them: each starts where the
  // last one's bytes ended, in the data and in the output, whatever its count.
  int64_t filled = from;
  bool ended = false;
  for (;;) {
    if (packRow_ >= rows || packIn_ >= input_.length || packOut_ >= shape_.size) {
      ended = true;
      break;
    }
    if (packOut_ >= end) break;
    const int64_t rowBytes = rowCount(packRow_);
    int64_t got = 0;
    const uint8_t* source = view(data_, packIn_, rowBytes + kRowOverrun, &got);
    // Catches a refusal in rowCount as well, which would otherwise pass for an empty row.
    if (refused_) return StatusOutOfMemory;
    if (source == nullptr) {
      ended = true;  // the file no longer holds the rows
      break;
    }
    if (packOut_ >= from) {
      const int64_t room = end - packOut_;
      const PackBitsResult r = unpackBitsRow(source, got, rowBytes, out + (packOut_ - from), room);
      if (r.consumed != rowBytes || r.written != shape_.rowBytes) uneven_ = true;
      if (r.written >= room) {
        // The row may give more than the span holds: the next span decodes
        // it again from its start.
        filled = end;
        break;
      }
      packOut_ += r.written;
      packIn_ += r.consumed;
      filled = packOut_;
    } else {
      // The row starts before the span, so it is measured first without output. With rows of 100
      // bytes and from at 250, rows 0 and 1 are only measured, and row 2 is unpacked from its byte
      // 50.
      const PackBitsResult m = measureBitsRow(source, got, rowBytes);
      if (m.consumed != rowBytes || m.written != shape_.rowBytes) uneven_ = true;
      if (packOut_ + m.written > from) {
        const PackBitsResult r = unpackBitsRowFrom(source, got, rowBytes, from - packOut_, out, count);
        if (packOut_ + m.written >= end) {
          filled = end;
          // Leaves before the position moves on, so the next span finds this row again and can
          // take the rest of it.
          break;
        }
        filled = from + r.written;
      }
      packOut_ = std::min(packOut_ + m.written, shape_.size);
      packIn_ += m.consumed;
    }
    ++packRow_;
  }
  if (refused_) return StatusOutOfMemory;
  if (ended || filled < end) fillMissing(std::max(filled, from), from, end, out);
  return StatusOk;
}

StatusCode ChannelRows::nextZipPiece() {
  pieceStart_ += pieceLength_;
  pieceLength_ = 0;
  // The last piece is cut at the inflate limit.
  const int64_t room = std::min(pieceCapacity_, shape_.inflateLimit - pieceStart_);
  if (room <= 0) {
    zipEnded_ = true;
    return StatusOk;
  }
  while (pieceLength_ < room) {
    int64_t got = 0;
    const uint8_t* source = view(data_, zipIn_, kWindowBytes, &got);
    if (refused_) return StatusOutOfMemory;
    int64_t used = 0, wrote = 0;
    const InflateStream::Step step =
        zip_->inflateSome(source, got, &used, piece_ + pieceLength_, room - pieceLength_, &wrote);
    // One window may not fill the piece, so the loop goes on from the first unused input byte.
    zipIn_ += used;
    pieceLength_ += wrote;
    if (step == InflateStream::Step::End) {
      zipEnded_ = true;
      break;
    }
    // Input used up before the stream ends, or damaged data.
    if (step == InflateStream::Step::Failed || (used == 0 && wrote == 0)) return StatusBadZip;
  }
  // Reaching the limit ends the stream for this reader, whether or not more data follows.
  if (pieceStart_ + pieceLength_ >= shape_.inflateLimit) zipEnded_ = true;
  // Pieces start on whole rows, so each one's prediction is undone alone.
  if (shape_.compression == CompressionZipPredicted &&
      !undoPrediction(piece_, pieceLength_, shape_.rowWidth, static_cast<int16_t>(shape_.depth)))
    return StatusOutOfMemory;
  return StatusOk;
}

StatusCode ChannelRows::readZip(int64_t from, int64_t count, uint8_t* out) {
  if (zip_ == nullptr) {
    zip_.reset(new (std::nothrow) InflateStream(zipTake, zipGive, budget_));
    if (zip_ == nullptr) return StatusOutOfMemory;
  }
  if (piece_ == nullptr) {
    const int64_t row = predictionRowBytes(shape_);
    // As many whole rows as fit in 32768 bytes, but at least one: rows of 5000 bytes give 6 rows
    // or 30000 bytes, and a row of 40000 bytes gets a piece of 40000.
    pieceCapacity_ = std::max<int64_t>(kZipPieceBytes / row, 1) * row;
    piece_ = static_cast<uint8_t*>(takeBytes(budget_, static_cast<uint64_t>(pieceCapacity_)));
    if (piece_ == nullptr) {
      pieceCapacity_ = 0;
      return StatusOutOfMemory;
    }
  }
  // Only the current piece is kept, so a span before it has to inflate from the start. A span
  // further on inflates the pieces between and drops them.
  if (!zipStarted_ || from < pieceStart_) {
    if (!zip_->restart()) return StatusBadZip;
    zipStarted_ = true;
    zipEnded_ = false;
    zipIn_ = 0;
    pieceStart_ = 0;
    pieceLength_ = 0;
  }
  const int64_t end = from + count;
  int64_t at = from;
  for (;;) {
    const int64_t pieceEnd = pieceStart_ + pieceLength_;
    if (at >= pieceStart_ && at < pieceEnd) {
      const int64_t n = std::min(end, pieceEnd) - at;
      std::memcpy(out + (at - from), piece_ + (at - pieceStart_), static_cast<size_t>(n));
      at += n;
    }
    if (at >= end) return StatusOk;
    // The stream has no more to give, so the rest of the span is filled from where its output
    // stopped.
    if (zipEnded_) {
      fillMissing(std::max(pieceEnd, from), at, end, out + (at - from));
      return StatusOk;
    }
    const StatusCode status = nextZipPiece();
    if (status != StatusOk) return status;
  }
}

// Walks the whole plane through the caller's buffer, which is reused for each piece, so take must
// finish with the bytes before it returns. It receives the bytes, their count, their offset in the
// plane and how much input has been used.
StatusCode ChannelRows::inPieces(uint8_t* piece, int64_t pieceBytes, const PieceTaker& take) {
  if (piece == nullptr || pieceBytes <= 0) return StatusOutOfMemory;
  const bool zip = shape_.compression == CompressionZip || shape_.compression == CompressionZipPredicted;
  int64_t at = 0;
  if (zip && input_.bytes != nullptr) {
    // From memory the fast inflater may take it (it hands a piece again
    // where it gives the stream back to zlib: whole rows either way).
    const bool predicted = shape_.compression == CompressionZipPredicted;
    bool predictionHeld = true;
    const ::radadi::PieceTaker inflated = [&](const uint8_t* bytes, int64_t count, int64_t offset,
                                              int64_t consumed) {
      // Undone in place before take sees the bytes; this works on the buffer alone, so a piece has
      // to start on a whole row.
      if (predicted && !undoPrediction(piece, count, shape_.rowWidth, static_cast<int16_t>(shape_.depth)))
        predictionHeld = false;
      take(bytes, count, offset, consumed);
    };
    const StatusCode status =
        inflateInPieces(input_.bytes, input_.length, shape_.inflateLimit, piece, pieceBytes, inflated, &at);
    if (status != StatusOk) return status;
    // Known only after the walk, so take may already have received pieces that a failed status
    // makes void.
    if (!predictionHeld) return StatusOutOfMemory;
    const int64_t written = at;
    while (at < shape_.size) {
      const int64_t n = std::min(pieceBytes, shape_.size - at);
      fillMissing(written, at, at + n, piece);
      take(piece, n, at, input_.length);
      at += n;
    }
    return StatusOk;
  }
  while (at < shape_.size) {
    const int64_t n = std::min(pieceBytes, shape_.size - at);
    const StatusCode status = read(at, n, piece);
    if (status != StatusOk) return status;
    // For raw data the input position equals the plane position, and the cut to the input's length
    // below matters once the plane runs past the data.
    const int64_t consumed = shape_.compression == CompressionPackBits ? packIn_ : zip ? zipIn_ : at + n;
    take(piece, n, at, std::min(consumed, input_.length));
    at += n;
  }
  return StatusOk;
}

// Unpacks consecutive rows from memory, each to its own place at k * rowBytes, leaving the state
// of read alone. *at is the input offset of the first row and moves on only if every row succeeds;
// on false, out may be partly written.
bool ChannelRows::evenRows(int64_t row, int64_t rows, int64_t* at, uint8_t* out, int64_t room) const {
  if (input_.bytes == nullptr) return false;
  const int64_t rowBytes = shape_.rowBytes;
  int64_t in = *at;
  for (int64_t k = 0; k < rows; ++k) {
    const int64_t count = rowCount(row + k);
    // Compared by subtraction, so a large count cannot overflow the sum.
    if (in < 0 || in > input_.length || count > input_.length - in) return false;
    const PackBitsResult r =
        unpackBitsRow(input_.bytes + in, input_.length - in, count, out + k * rowBytes, room - k * rowBytes);
    // Fixed places in out hold only if each row uses its exact count and yields exactly rowBytes;
    // a row cut short by room fails here too.
    if (r.consumed != count || r.written != rowBytes) return false;
    in += count;
  }
  *at = in;
  return true;
}

}  // namespace radadi
