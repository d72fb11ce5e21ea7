// Buffered big-endian reads from the document file.
//
// The stream state lives in the Document. Primitives never fail: a short read
// yields the primitive's fallback (0, false, 0.0, Normal) and consumes the
// bytes that were there.
//
// Bounded regions: a reader of a section or block opens a StreamRegion that
// ends at the section's declared end. Inside it reads and skips deliver only
// bytes before that end (beyond, the short-read fallbacks apply), and closing
// the region -- when the guard goes out of scope -- moves the stream to
// exactly that end, whether the reader stopped short or tried to read on.
// Regions nest; an inner region never reaches past its parent.
#ifndef RADADI_READER_STREAM_H
#define RADADI_READER_STREAM_H

#include <cstdint>

#include "reader/BlendMode.h"

namespace radadi {

struct Document;

inline constexpr int32_t kReadBufferSize = 4096;
inline constexpr int64_t kNoRegionEnd = INT64_MAX;

int32_t readBytes(Document& doc, int32_t count, uint8_t* destination);
int32_t skipBytes(Document& doc, int32_t count);
// skipBytes for 64-bit counts (in steps the 32-bit primitive accepts).
int64_t skipBytes64(Document& doc, int64_t count);
bool readFlag(Document& doc);
uint8_t readU8(Document& doc);
uint16_t readU16(Document& doc);
uint32_t readU32(Document& doc);
double readDouble(Document& doc);
BlendMode readBlendModeKey(Document& doc);

// Bytes left before the innermost region's end (or the end of the file,
// whichever comes first); never negative.
int64_t bytesLeft(const Document& doc);

// Moves forward to an absolute position (no-op when already there or past it).
void skipTo(Document& doc, int64_t target);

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
