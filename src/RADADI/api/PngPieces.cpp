/*
 * Turns rows of RGBA or BGRA pixels into IDAT chunks and a closing IEND chunk, filtering and
 * deflating several pieces of rows at once. The calling thread obtains the rows, publishes each
 * piece and hands finished pieces to the output in order, while pool threads claim piece numbers
 * and deflate them. Both sides share a ring of slots, indexed by piece number modulo the window;
 * the counters of filled, taken and written pieces, kept under one mutex, decide when a slot may
 * be read or reused. Each piece brings its own Adler-32 and CRC, so the writer combines checksums
 * instead of reading the data again.
 */
#include "api/PngPieces.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/RunDeflate.h"

namespace radadi {
namespace {

// Rows of about this many bytes make a piece: each piece's flush and fresh
// start cost a few bytes, a piece's input and output are held per thread.
constexpr size_t kPieceBytes = size_t{512} << 10;
// Deflate's back references reach no further than this, so a longer dictionary would gain nothing.
constexpr size_t kWindow = 32768;
// Filtered rows handed to zlib at once.
constexpr size_t kFeedBytes = size_t{64} << 10;

// libpng's filter bits.
constexpr int kNone = 0x08, kSub = 0x10, kUp = 0x20, kAverage = 0x40, kPaeth = 0x80;

// Picks the neighbour (left a, above b, upper left c) nearest to a + b - c. Ties go to a, then b:
// a decoder repeats this choice, so another order would corrupt the picture. With a = 10, b = 20,
// c = 12, p is 18, the distances are 8, 2 and 6, and b is returned.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// libpng's measure of a filtered row: the bytes as signed values, summed
// without sign; the smallest sum wins.
uint64_t weight(const uint8_t* row, size_t n) {
  uint64_t sum = 0;
  // A byte from 128 up counts as its distance to 256, so 250 (that is, -6) adds 6.
  for (size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256u - row[i];
  return sum;
}


// One source row as PNG samples (RGBA, 16-bit ones big-endian), then
// filtered into out: the filter byte and the row.
void filterRow(const PngPieceSettings& settings, size_t n, const uint8_t* source, const uint8_t* sourceAbove,
               uint8_t* raw, uint8_t* rawAbove, uint8_t* out) {
  auto toPng = [&](const uint8_t* in, uint8_t* o) {
    if (settings.sixteenBit) {
      // The first byte of a stored 1 is 1 on a little-endian host; there the two bytes of each
      // sample change places, elsewhere the row is copied as it is.
      const uint16_t probe = 1;
      uint8_t little = 0;
      std::memcpy(&little, &probe, 1);
      if (little == 1) {
        for (size_t i = 0; i < n; i += 2) {
          o[i] = in[i + 1];
          o[i + 1] = in[i];
        }
      } else {
        std::memcpy(o, in, n);
      }
    } else if (settings.bgra) {
      for (size_t i = 0; i < n; i += 4) {
        o[i] = in[i + 2];
        o[i + 1] = in[i + 1];
        o[i + 2] = in[i];
        o[i + 3] = in[i + 3];
      }
    } else {
      std::memcpy(o, in, n);
    }
  };
  toPng(source, raw);
  // The row above is converted afresh from the source on each call, so a row's result does not
  // depend on which row was filtered before, and a thread can begin at any row.
  if (sourceAbove != nullptr) {
    toPng(sourceAbove, rawAbove);
  } else {
    // PNG's filters take the row above the first one as zeros.
    std::memset(rawAbove, 0, n);
  }
  // The left neighbour of a byte is the same byte of the pixel before, hence a distance of one
  // whole pixel. The first bpp bytes have no such neighbour, and the filters below treat it as 0.
  const size_t bpp = settings.sixteenBit ? 8 : 4;
  const int set = settings.filters != 0 ? settings.filters : (kNone | kSub | kUp | kAverage | kPaeth);
  const uint8_t* a = raw;
  const uint8_t* b = rawAbove;
  auto apply = [&](int filter, uint8_t* o) {
    switch (filter) {
      case kSub:
        for (size_t i = 0; i < bpp && i < n; ++i) o[i] = a[i];
        for (size_t i = bpp; i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - a[i - bpp]);
        break;
      case kUp:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - b[i]);
        break;
      case kAverage:
        for (size_t i = 0; i < bpp && i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - (b[i] >> 1));
        // The sum is made in int, so its carry survives: 200 and 100 average to 150. Just the
        // difference wraps to a byte, which the decoder undoes by adding.
        for (size_t i = bpp; i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - ((a[i - bpp] + b[i]) >> 1));
        break;
      case kPaeth:
        // With left and upper left both 0, the Paeth predictor comes out as the byte above.
        for (size_t i = 0; i < bpp && i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - b[i]);
        for (size_t i = bpp; i < n; ++i) o[i] = static_cast<uint8_t>(a[i] - paeth(a[i - bpp], b[i], b[i - bpp]));
        break;
      default:
        std::memcpy(o, a, n);
        break;
    }
  };
  static constexpr int kOrder[] = {kNone, kSub, kUp, kAverage, kPaeth};
  int only = 0, count = 0;
  for (int f : kOrder)
    if ((set & f) != 0) {
      only = f;
      ++count;
    }
  auto code = [](int f) { return static_cast<uint8_t>(f == kNone ? 0 : f == kSub ? 1 : f == kUp ? 2 : f == kAverage ? 3 : 4); };
  // A single filter needs no comparison, so it writes straight into out and the trial row stays
  // untouched.
  if (count == 1) {
    out[0] = code(only);
    apply(only, out + 1);
    return;
  }
  // Each candidate into the row after out's (the caller leaves room), the
  // lightest kept in out.
  uint8_t* trial = out + 1 + n;
  // The strict comparison below keeps the earlier filter in kOrder on a tie: for a row of zeros
  // above another one, all the weights are 0 and no filter at all is chosen.
  uint64_t best = UINT64_MAX;
  for (int f : kOrder) {
    if ((set & f) == 0) continue;
    apply(f, trial);
    const uint64_t w = weight(trial, n);
    if (w < best) {
      best = w;
      out[0] = code(f);
      std::memcpy(out + 1, trial, n);
    }
  }
}


// Rows of the picture as one piece sees them: row y at base + (y - first) * stride.
struct RowWindow {
  const uint8_t* base = nullptr;
  size_t stride = 0;
  int32_t first = 0;
  // y must not lie below first, since the difference is turned into an unsigned offset.
  const uint8_t* row(int32_t y) const { return base + static_cast<size_t>(y - first) * stride; }
};

// What one slot of the pipeline holds: a piece's rows (when streamed, with
// the rows before them its dictionary and filters need) and its output.
struct Slot {
  std::vector<uint8_t> rows;
  // Grown when zlib needs more room and not cut back there, so its size can exceed the output;
  // outSize is the length that counts.
  std::vector<uint8_t> out;
  size_t outSize = 0;
  uint32_t adler = 1;
  uint32_t crc = 0;  // of "IDAT" and out, worked out beside the deflate
  // Length of the filtered rows, filter bytes included; combining the Adler-32 values needs it.
  uint64_t inputBytes = 0;
  // A piece number rather than a flag: when the slot is reused, the number left in it names an
  // older piece and cannot be mistaken for the new one, so nothing has to be reset. -1 matches no
  // piece.
  int32_t done = -1;  // the piece whose output is ready
};

// One object serves one run, as neither the counters nor stop_ are set back. A slot passes from
// the calling thread (rows) to one worker (output) and back (writing), with each handover made
// under m_.
class Pipeline {
 public:
  Pipeline(int32_t width, int32_t height, const PngPieceSettings& settings, const PngPieceInput& input)
      : height_(height), settings_(settings), input_(input) {
    rowBytes_ = static_cast<size_t>(width) * (settings.sixteenBit ? 8 : 4);
    // At least one row, so a row longer than kPieceBytes becomes a piece of its own. A 1000 pixel
    // wide 8-bit picture has lines of 4001 bytes with the filter byte, which gives 131 rows a
    // piece. The thread count plays no part here, which keeps the output the same for different
    // counts.
    pieceRows_ = static_cast<int32_t>(std::clamp<size_t>(kPieceBytes / (rowBytes_ + 1), 1, static_cast<size_t>(height)));
    // Rounded up to whole rows: with lines of 4001 bytes, 9 rows (36009 bytes) cover the 32768 of
    // the window, where 8 would fall short.
    dictionaryRows_ = static_cast<int32_t>(std::min<size_t>((kWindow + rowBytes_) / (rowBytes_ + 1), static_cast<size_t>(height)));
    pieces_ = (height + pieceRows_ - 1) / pieceRows_;
    workers_ = std::clamp(settings.threads, 1, 256);
    // Two slots more than there are workers, so that rows can be fetched and output written while
    // all the workers are busy.
    window_ = std::min(workers_ + 2, pieces_);
  }

  PngPiecesResult run(PngPieceOutput output, void* user) {
    PngPiecesResult result;
    try {
      slots_.resize(static_cast<size_t>(window_));
      if (input_.source != nullptr)
        for (Slot& s : slots_) s.rows.resize(static_cast<size_t>(carryRows() + pieceRows_) * rowBytes_);
    } catch (...) {
      return result;
    }
    // Pixels that are already complete count as filled at once and fill is not called for them. No
    // lock is needed yet, as no thread is running.
    filled_ = input_.source != nullptr || input_.ready != nullptr ? 0 : pieces_;
    std::vector<std::thread> pool;
    try {
      for (int32_t t = 0; t < std::min(workers_, pieces_); ++t) pool.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer threads: this one deflates what none takes.
    }
    uint32_t adler = static_cast<uint32_t>(adler32(0, nullptr, 0));
    bool ok = true;
    for (int32_t written = 0; written < pieces_ && ok;) {
      // The rows of the pieces ahead, as far as their slots are free.
      while (ok && filled_ < pieces_ && filled_ < written + window_) {
        const int sourced = fill(filled_);
        if (sourced != 0) {
          result.sourceStatus = sourced;
          ok = false;
          break;
        }
        std::lock_guard<std::mutex> hold(m_);
        ++filled_;
        changed_.notify_all();
      }
      if (!ok) break;
      Slot& slot = slots_[static_cast<size_t>(written % window_)];
      {
        std::unique_lock<std::mutex> hold(m_);
        // When no thread could be started, the calling thread claims the piece itself and deflates
        // it with the lock released.
        if (pool.empty() && slot.done != written && taken_ == written) {
          ++taken_;
          hold.unlock();
          const bool deflated = deflatePiece(written);
          hold.lock();
          if (deflated) slot.done = written;
          if (!deflated) failed_ = true;
        }
        // A failure in a worker also ends this wait; otherwise the piece it gave up would be
        // waited for without end.
        changed_.wait(hold, [&] { return slot.done == written || failed_; });
        if (failed_) {
          ok = false;
          break;
        }
      }
      // Combining depends on order and on the length of the second part, so it happens here, where
      // the pieces pass in sequence.
      adler = static_cast<uint32_t>(adler32_combine(adler, slot.adler, static_cast<z_off_t>(slot.inputBytes)));
      const bool last = written + 1 == pieces_;
      // The zlib stream ends with the Adler-32 of all filtered rows, high byte first; it goes into
      // the last piece's chunk.
      uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                            static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
      ok = chunk("IDAT", slot.out.data(), slot.outSize, last ? trailer : nullptr, last ? 4 : 0, output, user, &slot.crc);
      std::lock_guard<std::mutex> hold(m_);
      ++written;
      // Raised after the output has taken the bytes, because this frees the slot for the piece one
      // window further on.
      written_ = written;
      changed_.notify_all();
    }
    {
      std::lock_guard<std::mutex> hold(m_);
      stop_ = true;
      changed_.notify_all();
    }
    // Reached on failure too: a worker finishes the piece it holds, and the slots and counters
    // must outlive it.
    for (std::thread& t : pool) t.join();
    if (ok) ok = chunk("IEND", nullptr, 0, nullptr, 0, output, user);
    result.ok = ok;
    return result;
  }

 private:
  // One row more than the dictionary needs, because the dictionary's first row is itself filtered
  // against the row above it.
  int32_t carryRows() const { return dictionaryRows_ + 1; }
  int32_t firstOf(int32_t piece) const { return piece * pieceRows_; }
  int32_t endOf(int32_t piece) const { return std::min(height_, (piece + 1) * pieceRows_); }

  // A streamed piece's rows into its slot, after the rows before it (taken
  // from the slot of the piece before, still held).
  int fill(int32_t piece) {
    if (input_.source == nullptr) return input_.ready(input_.user, endOf(piece));
    Slot& slot = slots_[static_cast<size_t>(piece % window_)];
    const int32_t first = firstOf(piece);
    const int32_t kept = std::min(first, carryRows());
    if (kept > 0) {
      // A second piece implies a window of at least 2, so this is a different slot and the copy
      // cannot overlap. With 131 rows a piece and 10 carried, piece 2 begins at row 262 and wants
      // rows 252 to 261; the slot before starts at row 121, so they lie from its row 131 on.
      const Slot& before = slots_[static_cast<size_t>((piece - 1) % window_)];
      const int32_t beforeFirst = firstOf(piece - 1) - std::min(firstOf(piece - 1), carryRows());
      std::memcpy(slot.rows.data(), before.rows.data() + static_cast<size_t>(first - kept - beforeFirst) * rowBytes_,
                  static_cast<size_t>(kept) * rowBytes_);
    }
    return input_.source(input_.user, first, endOf(piece) - first, slot.rows.data() + static_cast<size_t>(kept) * rowBytes_,
                         rowBytes_);
  }

  RowWindow windowOf(int32_t piece) const {
    RowWindow w;
    if (input_.source == nullptr) {
      w.base = input_.pixels;
      w.stride = input_.stride;
      return w;
    }
    const int32_t first = firstOf(piece);
    w.base = slots_[static_cast<size_t>(piece % window_)].rows.data();
    w.stride = rowBytes_;
    // Must match the layout fill makes: the carried rows come first in the slot, then the piece's
    // own.
    w.first = first - std::min(first, carryRows());
    return w;
  }

  void work() {
    for (;;) {
      int32_t piece = 0;
      {
        std::unique_lock<std::mutex> hold(m_);
        // The first bound says the rows are there, the second that the slot's former output has
        // been written; the second matters when the whole picture was ready from the start. With
        // no piece left, a worker sleeps here until stop_.
        changed_.wait(hold, [&] { return stop_ || failed_ || (taken_ < filled_ && taken_ < written_ + window_); });
        if (stop_ || failed_ || taken_ >= pieces_) return;
        piece = taken_++;
      }
      const bool deflated = deflatePiece(piece);
      std::lock_guard<std::mutex> hold(m_);
      // Set under the lock after the slot's output and checksums are complete, so the writer that
      // sees the number also sees them.
      if (deflated) slots_[static_cast<size_t>(piece % window_)].done = piece;
      if (!deflated) failed_ = true;
      changed_.notify_all();
    }
  }

  bool deflatePiece(int32_t piece);
  bool runPiece(int32_t piece, const RowWindow& rows, int32_t first, int32_t end, size_t header);

  static uint32_t typeAndDataCrc(const char* type, const uint8_t* data, size_t size) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    return static_cast<uint32_t>(crc);
  }

  // One chunk: its length, type, data (two parts) and CRC; dataCrc, when
  // given, is the CRC of the type and data already worked out.
  static bool chunk(const char* type, const uint8_t* data, size_t size, const uint8_t* more, size_t moreSize,
                    PngPieceOutput output, void* user, const uint32_t* dataCrc = nullptr) {
    const uint64_t length = uint64_t{size} + moreSize;
    // PNG limits a chunk's length to 2^31 - 1 bytes.
    if (length > 0x7FFFFFFFu) return false;
    uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::memcpy(head + 4, type, 4);
    uLong crc = dataCrc != nullptr ? *dataCrc : typeAndDataCrc(type, data, size);
    if (moreSize > 0) crc = crc32(crc, more, static_cast<uInt>(moreSize));
    const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    // The CRC covers type and data but not the length. The first refused write stops the rest.
    return output(user, head, 8) && (size == 0 || output(user, data, size)) &&
           (moreSize == 0 || output(user, more, moreSize)) && output(user, tail, 4);
  }

  int32_t height_;
  PngPieceSettings settings_;
  PngPieceInput input_;
  size_t rowBytes_ = 0;
  int32_t pieceRows_ = 1, dictionaryRows_ = 0, pieces_ = 0, workers_ = 1, window_ = 1;
  std::vector<Slot> slots_;
  std::mutex m_;
  // Workers waiting for rows or slots and the writer waiting for output share this one condition,
  // hence notify_all throughout.
  std::condition_variable changed_;
  // Each is a count of pieces and so also the number of the next one: rows available, claimed by a
  // thread, handed to the output.
  int32_t filled_ = 0, taken_ = 0, written_ = 0;  // under m_
  bool stop_ = false, failed_ = false;           // under m_
};

// zlib's own header: a 32 KiB window and the level's class.
void zlibHeader(int level, int strategy, uint8_t* out) {
  const int flevel = (strategy >= Z_HUFFMAN_ONLY || (level >= 0 && level < 2)) ? 0
                     : (level >= 0 && level < 6)                               ? 1
                     : (level == 6 || level < 0)                               ? 2
                                                                               : 3;
  out[0] = 0x78;
  int flg = flevel << 6;
  // The two header bytes, read as one number, must be a multiple of 31. For level 6, flg starts at
  // 128; 30848 leaves 3, so 28 is added and the header is 78 9C.
  flg += 31 - ((0x78 << 8) + flg) % 31;
  out[1] = static_cast<uint8_t>(flg);
}

// Run-length pieces through the library's own run deflate, several times
// faster than zlib's strategy of that name at the same size: the piece's
// rows are filtered whole, then compressed at once.
bool Pipeline::runPiece(int32_t piece, const RowWindow& rows, int32_t first, int32_t end, size_t header) {
  Slot& slot = slots_[static_cast<size_t>(piece % window_)];
  const size_t n = rowBytes_;
  const size_t line = n + 1;
  const size_t count = static_cast<size_t>(end - first);
  std::vector<uint8_t> filtered, raw, rawAbove;
  try {
    // Room for one trial row after the last, as filterRow wants.
    filtered.resize((count + 1) * line);
    raw.resize(n);
    rawAbove.resize(n);
    // Here the vector's size gives the output's length, so what the slot's former piece left
    // behind is cut off down to the header's room.
    slot.out.resize(header);
  } catch (...) {
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    const int32_t y = first + static_cast<int32_t>(k);
    // The trial row of one row lies where the next row goes, so the rows have to be filtered in
    // ascending order.
    filterRow(settings_, n, rows.row(y), y > 0 ? rows.row(y - 1) : nullptr, raw.data(), rawAbove.data(),
              filtered.data() + k * line);
  }
  const size_t bytes = count * line;
  if (header != 0) zlibHeader(settings_.level >= 0 ? settings_.level : Z_DEFAULT_COMPRESSION, Z_RLE, slot.out.data());
  if (!runDeflate(filtered.data(), bytes, end == height_, slot.out)) return false;
  slot.outSize = slot.out.size();
  slot.adler = static_cast<uint32_t>(adler32_z(adler32(0, nullptr, 0), filtered.data(), bytes));
  slot.inputBytes = bytes;
  slot.crc = typeAndDataCrc("IDAT", slot.out.data(), slot.outSize);
  return true;
}

bool Pipeline::deflatePiece(int32_t piece) {
  Slot& slot = slots_[static_cast<size_t>(piece % window_)];
  const RowWindow rows = windowOf(piece);
  const int32_t first = firstOf(piece);
  const int32_t end = endOf(piece);
  const size_t n = rowBytes_;
  const size_t line = n + 1;
  // Rows a feed holds; the buffer keeps room for a trial row after the last.
  const size_t feedRows = std::max<size_t>(kFeedBytes / line, 1);
  std::vector<uint8_t> feed, raw, rawAbove, dictionary;
  const int32_t from = std::max(0, first - dictionaryRows_);
  try {
    feed.resize((feedRows + 1) * line);
    raw.resize(n);
    rawAbove.resize(n);
    if (first > 0) dictionary.resize(static_cast<size_t>(first - from + 1) * line);
  } catch (...) {
    return false;
  }
  auto above = [&](int32_t y) { return y > 0 ? rows.row(y - 1) : nullptr; };

  const int level = settings_.level >= 0 ? settings_.level : Z_DEFAULT_COMPRESSION;
  int strategy = settings_.strategy;
  // Unfiltered rows get zlib's default strategy, filtered ones the strategy made for them.
  if (strategy < 0) strategy = settings_.filters == kNone ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  const bool last = end == height_;
  const uint64_t input = static_cast<uint64_t>(end - first) * line;
  const size_t header = first == 0 ? 2 : 0;
  if (strategy == Z_RLE && level != 0) return runPiece(piece, rows, first, end, header);

  z_stream z{};
  // Negative window bits give raw deflate without header or checksum: those belong to the stream
  // as a whole and are written once around all pieces.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return false;
  // The dictionary: the filtered rows before the piece, as the one stream
  // would have seen them.
  if (first > 0) {
    // Filtered again here instead of waiting for the piece before: the same rows and settings give
    // the same bytes, so the pieces can be deflated in any order.
    for (int32_t y = from; y < first; ++y)
      filterRow(settings_, n, rows.row(y), above(y), raw.data(), rawAbove.data(),
                dictionary.data() + static_cast<size_t>(y - from) * line);
    const size_t length = static_cast<size_t>(first - from) * line;
    const size_t take = std::min(length, kWindow);
    // The dictionary is the tail, the bytes nearest to the piece: of 36009 bytes the first 3241
    // are skipped.
    deflateSetDictionary(&z, dictionary.data() + length - take, static_cast<uInt>(take));
  }

  const size_t bound = deflateBound(&z, static_cast<uLong>(input)) + 16 + header;
  try {
    if (slot.out.size() < bound) slot.out.resize(bound);
  } catch (...) {
    deflateEnd(&z);
    return false;
  }
  uint8_t* out = slot.out.data();
  if (header != 0) zlibHeader(level, strategy, out);
  z.next_out = out + header;
  z.avail_out = static_cast<uInt>(bound - header);
  uLong adler = adler32(0, nullptr, 0);
  bool ok = true;
  for (int32_t y = first; y < end && ok;) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(feedRows), end - y));
    for (int32_t k = 0; k < count; ++k)
      filterRow(settings_, n, rows.row(y + k), above(y + k), raw.data(), rawAbove.data(),
                feed.data() + static_cast<size_t>(k) * line);
    const size_t bytes = static_cast<size_t>(count) * line;
    adler = adler32(adler, feed.data(), static_cast<uInt>(bytes));
    y += count;
    z.next_in = feed.data();
    z.avail_in = static_cast<uInt>(bytes);
    // A full flush ends on a byte boundary without a final block, so the next piece's blocks can
    // follow directly. Z_FINISH marks the final block and is kept for the picture's last rows.
    const int flush = y < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
    const int r = deflate(&z, flush);
    // The feed buffer is refilled in the next round, so all of its input must have been consumed.
    // Z_BUF_ERROR just says that no more progress was possible and is accepted then.
    ok = z.avail_in == 0 && (flush == Z_FINISH ? r == Z_STREAM_END : r == Z_OK || r == Z_BUF_ERROR);
  }
  slot.outSize = bound - z.avail_out;
  deflateEnd(&z);
  // The writer is one thread: the chunk's CRC is taken here, on the piece's.
  slot.crc = typeAndDataCrc("IDAT", out, slot.outSize);
  slot.adler = static_cast<uint32_t>(adler);
  slot.inputBytes = input;
  return ok;
}

}  // namespace

PngPiecesResult writePngPieces(int32_t width, int32_t height, const PngPieceSettings& settings,
                               const PngPieceInput& input, PngPieceOutput output, void* user) {
  // Sizes above zero are also what the pipeline's constructor counts on: its clamps need a height
  // of at least 1.
  if (width <= 0 || height <= 0 || output == nullptr || (input.pixels == nullptr && input.source == nullptr))
    return {};
  try {
    Pipeline pipeline(width, height, settings, input);
    return pipeline.run(output, user);
  } catch (...) {
    return {};
  }
}

}  // namespace radadi
