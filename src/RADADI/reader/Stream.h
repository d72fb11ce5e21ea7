// Buffered big-endian reads from the document's input, a file or memory
// (reader/Source.h).
//
// The state of the input is a Stream of its own: a reader that only reads
// takes the Stream, not the Document that holds it. Both sources take the same steps
// through the same 4096-byte buffer -- for memory the buffer is a window onto
// the caller's bytes, which are copied once, straight into a read's
// destination -- and every primitive gives the same results on either. Primitives never fail: a short read yields the
// primitive's fallback (0, false, 0.0, Normal) and consumes the bytes that
// were there.
//
// Short reads: any read or skip that wanted bytes the input or the innermost
// region did not have sets the stream's sticky shortRead flag. A reader that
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
#include <cstdio>
#include <memory>

#include "reader/BlendMode.h"
#include "reader/Source.h"
#include "reader/Status.h"

namespace radadi {

inline constexpr int32_t kReadBufferSize = 4096;
inline constexpr int64_t kNoRegionEnd = INT64_MAX;

struct Stream {
  // The input (reader/Source.h), open during the load only: a file opened
  // from path, or the caller's bytes in memory, not owned and never copied.
  const char* path = nullptr;
  FILE* file = nullptr;
  const uint8_t* memory = nullptr;
  // A file source mapped whole (openStream); memory then points at it.
  const uint8_t* mapping = nullptr;
  // The memory source's counterpart of the file's own position: the offset
  // of the first byte not yet taken into the buffer. Like a file position it
  // may stand past the end after a long skip; reads there deliver nothing.
  int64_t memoryOffset = 0;
  // The buffer in front of the input: bufferFill valid bytes at buffered,
  // the next unread one at bufferCursor. For a file, buffered is readBuffer
  // (4096 bytes, had on first use); for memory it is a window onto the
  // caller's bytes, so both sources take the same steps without a copy.
  std::unique_ptr<uint8_t[]> readBuffer;
  const uint8_t* buffered = nullptr;
  int32_t bufferFill = 0;
  int32_t bufferCursor = 0;
  // Bytes in the input, file or memory. 64-bit so that arithmetic on these
  // cannot wrap; an input larger than the format's 2 GiB is refused at open.
  int64_t fileSize = 0;
  int64_t position = 0;
  // End of the innermost bounded region (StreamRegion); kNoRegionEnd outside.
  int64_t regionEnd = kNoRegionEnd;
  // Set when a read or skip wanted bytes that the input or the innermost
  // region did not have; sticky until cleared.
  bool shortRead = false;
  // The farthest end a section, block or channel declared beyond the end of
  // the input (0 when every part fits): the file was cut there. The reading
  // rules read the missing bytes as 0; the host is told.
  int64_t declaredEnd = 0;
  // Section and channel lengths are 8 bytes (a large document, version 2)
  // rather than 4: readLength reads them so once the header says which.
  bool largeLengths = false;

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Lets go of the input, as closeStream does.
  ~Stream();
};

// Opens the source as the stream's input at position 0: StatusCannotOpen
// for a file that cannot be opened, a null path or memory without bytes;
// StatusTruncated for an input above 2 GiB. A regular file is mapped and
// then read as memory where the system allows it.
StatusCode openStream(Stream& stream, const Source& source);
// Lets go of the input: frees the read buffer, unmaps and closes a file,
// forgets memory. What was learnt of the input (size, position, the
// declared end, the short-read flag) stays for the report.
void closeStream(Stream& stream);
// The pages of the mapped input that lie wholly in [from, to) are read no
// more: they are given back (a later read would fetch them again).
void releaseMappedPages(const Stream& stream, int64_t from, int64_t to);
int64_t measureFileSize(FILE* file);

// Bytes delivered into destination, 0 to count; 0 for a null destination or
// a count of 0 or less (neither is a short read).
int32_t readBytes(Stream& stream, int32_t count, uint8_t* destination);
// readBytes for 64-bit counts: one call however large the request.
int64_t readBytes64(Stream& stream, int64_t count, uint8_t* destination);
// A memory input's next count bytes in place, consumed as readBytes64 would
// consume them; null (and nothing consumed) for a file read through the
// buffer, or when the input or the region holds fewer than count bytes.
const uint8_t* readInPlace(Stream& stream, int64_t count);
// Moves a memory input to position, with nothing buffered: the next read
// starts there. A memory input only: a file's position is its own.
void seekInMemory(Stream& stream, int64_t position);

// Bytes counted as skipped, 0 to count. A skip whose part beyond the buffer
// is above 4096 bytes counts its whole length even past the end of the input
// (it is still a short read there); a smaller one counts what is present.
int32_t skipBytes(Stream& stream, int32_t count);
// skipBytes for 64-bit counts (in steps the 32-bit primitive accepts).
int64_t skipBytes64(Stream& stream, int64_t count);

// Big-endian values; on a short read the fallback below, with the bytes that
// were there consumed.
bool readFlag(Stream& stream);        // the byte is not 0; false
uint8_t readU8(Stream& stream);       // 0
uint16_t readU16(Stream& stream);     // 0
uint32_t readU32(Stream& stream);     // 0
uint64_t readU64(Stream& stream);     // 0
int64_t readI64(Stream& stream);      // 0
double readDouble(Stream& stream);    // 0.0
BlendMode readBlendModeKey(Stream& stream);  // Normal

// A section, layer information or channel length: 4 bytes, or 8 in a large
// document (version 2). Signed as stored: a length below 0 had its top bit
// set, which the callers refuse as a damaged file (StatusBadLength).
int64_t readLength(Stream& stream);

// The two's-complement reading of readU16 and readU32 (fallback 0).
int16_t readI16(Stream& stream);
int32_t readI32(Stream& stream);

// A value and whether all its bytes arrived, for the rules that tell a
// missing version, signature or key from a wrong one (value 0 when short).
bool tryReadU16(Stream& stream, uint16_t& value);
bool tryReadU32(Stream& stream, uint32_t& value);
// True when four bytes arrived and they are `expected` (a signature or a
// version that has one accepted value).
bool readU32Is(Stream& stream, uint32_t expected);

// The input has no byte at the position: what was wanted here is in the
// part of a cut file that is missing (a region's end inside the file is not).
inline bool atEndOfInput(const Stream& stream) { return stream.position >= stream.fileSize; }

// Whether `count` more bytes the innermost part declares would lie in the
// missing part of a cut input, rather than past the part's own end: the
// count is the cut's to answer for, not the file's.
inline bool cutHolds(const Stream& stream, int64_t count) {
  const int64_t end = stream.regionEnd == kNoRegionEnd ? INT64_MAX : stream.regionEnd;
  return stream.position + count > stream.fileSize && count <= end - stream.position;
}

// The sticky flag: true once a read or skip came up short, until cleared.
bool hadShortRead(const Stream& stream);
void clearShortRead(Stream& stream);

// Watches the reads of one stretch of a reader's work: the flag is cleared
// on entry, and on exit set again if it was set before, so enclosing
// readers and watches still see every short read.
//
//   ShortReadWatch watch(stream);
//   const uint16_t version = readU16(stream);
//   if (watch.tripped() || version != 1) return StatusSomeVersion;
class ShortReadWatch {
 public:
  explicit ShortReadWatch(Stream& stream);
  ~ShortReadWatch();
  ShortReadWatch(const ShortReadWatch&) = delete;
  ShortReadWatch& operator=(const ShortReadWatch&) = delete;

  // A read or skip came up short since the watch began.
  bool tripped() const;

 private:
  Stream& stream_;
  bool before_;
};

// Bytes left before the innermost region's end (or the end of the input,
// whichever comes first); never negative.
int64_t bytesLeft(const Stream& stream);

// Moves forward to an absolute position (no-op when already there or past it).
void skipTo(Stream& stream, int64_t target);

// Records that a part of the file declares bytes up to `end`: past the end of
// the input, the file was cut and the report says how much it declared.
void noteDeclaredEnd(Stream& stream, int64_t end);

class StreamRegion {
 public:
  // Confines the stream to [position, position + length). A negative length
  // is an empty region.
  StreamRegion(Stream& stream, int64_t length);
  ~StreamRegion();
  StreamRegion(const StreamRegion&) = delete;
  StreamRegion& operator=(const StreamRegion&) = delete;

  int64_t end() const { return end_; }
  // Bytes of the region not yet consumed.
  int64_t remaining() const;

 private:
  Stream& stream_;
  int64_t end_;
  int64_t outerEnd_;
};

}  // namespace radadi

#endif
