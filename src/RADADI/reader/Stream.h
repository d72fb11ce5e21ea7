// Buffered big-endian reads from the document's input, a file or memory
// (reader/Source.h).
//
// The stream state lives in the Document. Both sources take the same steps
// through the same 4096-byte buffer -- for memory the buffer is a window onto
// the caller's bytes, which are copied once, straight into a read's
// destination -- and every primitive gives the same results on either. Primitives never fail: a short read yields the
// primitive's fallback (0, false, 0.0, Normal) and consumes the bytes that
// were there.
//
// Short reads: any read or skip that wanted bytes the input or the innermost
// region did not have sets the document's sticky shortRead flag. A reader that
// must tell a missing value from a stored 0 watches the flag over its reads
// (ShortReadWatch) instead of decoding bytes itself.
//
// Bounded regions: a reader of a section or block opens a StreamRegion that
// ends at the section's declared end. Inside it reads and skips deliver only
// bytes before that end (beyond, the short-read fallbacks apply), and closing
// the region -- when the guard goes out of scope -- moves the stream to
// exactly that end, whether the reader stopped short or tried to read on
// (a region that ends past the end of the input is a short read there).
// Regions nest; an inner region never reaches past its parent.
#ifndef RADADI_READER_STREAM_H
#define RADADI_READER_STREAM_H

#include <cstdint>

#include "reader/BlendMode.h"

namespace radadi {

struct Document;

inline constexpr int32_t kReadBufferSize = 4096;
inline constexpr int64_t kNoRegionEnd = INT64_MAX;

// Bytes delivered into destination, 0 to count; 0 for a null destination or
// a count of 0 or less (neither is a short read).
int32_t readBytes(Document& doc, int32_t count, uint8_t* destination);
// readBytes for 64-bit counts: one call however large the request.
int64_t readBytes64(Document& doc, int64_t count, uint8_t* destination);
// A memory input's next count bytes in place, consumed as readBytes64 would
// consume them; null (and nothing consumed) for a file read through the
// buffer, or when the input or the region holds fewer than count bytes.
const uint8_t* readInPlace(Document& doc, int64_t count);
// Moves a memory input to position, with nothing buffered: the next read
// starts there. A memory input only: a file's position is its own.
void seekInMemory(Document& doc, int64_t position);

// Bytes counted as skipped, 0 to count. A skip whose part beyond the buffer
// is above 4096 bytes counts its whole length even past the end of the input
// (it is still a short read there); a smaller one counts what is present.
int32_t skipBytes(Document& doc, int32_t count);
// skipBytes for 64-bit counts (in steps the 32-bit primitive accepts).
int64_t skipBytes64(Document& doc, int64_t count);

// Big-endian values; on a short read the fallback below, with the bytes that
// were there consumed.
bool readFlag(Document& doc);        // the byte is not 0; false
uint8_t readU8(Document& doc);       // 0
uint16_t readU16(Document& doc);     // 0
uint32_t readU32(Document& doc);     // 0
uint64_t readU64(Document& doc);     // 0
int64_t readI64(Document& doc);      // 0
double readDouble(Document& doc);    // 0.0
BlendMode readBlendModeKey(Document& doc);  // Normal

// A section, layer information or channel length: 4 bytes, or 8 in a large
// document (version 2). Signed as stored; the callers treat < 0 as empty.
int64_t readLength(Document& doc);

// The two's-complement reading of readU16 and readU32 (fallback 0).
int16_t readI16(Document& doc);
int32_t readI32(Document& doc);

// A value and whether all its bytes arrived, for the rules that tell a
// missing version, signature or key from a wrong one (value 0 when short).
bool tryReadU16(Document& doc, uint16_t& value);
bool tryReadU32(Document& doc, uint32_t& value);
// True when four bytes arrived and they are `expected` (a signature or a
// version that has one accepted value).
bool readU32Is(Document& doc, uint32_t expected);

// The sticky flag: true once a read or skip came up short, until cleared.
bool hadShortRead(const Document& doc);
void clearShortRead(Document& doc);

// Watches the reads of one stretch of a reader's work: the flag is cleared
// on entry, and on exit set again if it was set before, so enclosing
// readers and watches still see every short read.
//
//   ShortReadWatch watch(doc);
//   const uint16_t version = readU16(doc);
//   if (watch.tripped() || version != 1) return StatusSomeVersion;
class ShortReadWatch {
 public:
  explicit ShortReadWatch(Document& doc);
  ~ShortReadWatch();
  ShortReadWatch(const ShortReadWatch&) = delete;
  ShortReadWatch& operator=(const ShortReadWatch&) = delete;

  // A read or skip came up short since the watch began.
  bool tripped() const;

 private:
  Document& doc_;
  bool before_;
};

// Bytes left before the innermost region's end (or the end of the input,
// whichever comes first); never negative.
int64_t bytesLeft(const Document& doc);

// Moves forward to an absolute position (no-op when already there or past it).
void skipTo(Document& doc, int64_t target);

// Records that a part of the file declares bytes up to `end`: past the end of
// the input, the file was cut and the report says how much it declared.
void noteDeclaredEnd(Document& doc, int64_t end);

class StreamRegion {
 public:
  // Confines the stream to [position, position + length). A negative length
  // is an empty region.
  StreamRegion(Document& doc, int64_t length);
  ~StreamRegion();
  StreamRegion(const StreamRegion&) = delete;
  StreamRegion& operator=(const StreamRegion&) = delete;

  int64_t end() const { return end_; }
  // Bytes of the region not yet consumed.
  int64_t remaining() const;

 private:
  Document& doc_;
  int64_t end_;
  int64_t outerEnd_;
};

}  // namespace radadi

#endif
