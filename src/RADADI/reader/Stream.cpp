#include "reader/Stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "reader/CheckedMath.h"
#include "reader/Document.h"

namespace radadi {
namespace {

// Bytes a primitive may still take: the region's end caps every request.
int32_t capToRegion(const Document& doc, int32_t count) {
  if (doc.regionEnd == kNoRegionEnd) return count;
  const int64_t room = doc.regionEnd - doc.position;
  if (room <= 0) return 0;
  return room < count ? static_cast<int32_t>(room) : count;
}

// The input below the buffer. A file is read through readBuffer; memory is
// its own buffer. Each operation mirrors what the file stream does, so that
// the steps above give the same results on both sources.

bool ensureBuffer(Document& doc) {
  if (doc.memory != nullptr || doc.readBuffer != nullptr) return true;
  doc.readBuffer = static_cast<uint8_t*>(std::malloc(kReadBufferSize));
  return doc.readBuffer != nullptr;
}

// Bytes of the memory input from its current offset, at most count.
int32_t memoryAvailable(const Document& doc, int32_t count) {
  const int64_t left = doc.fileSize - doc.memoryOffset;
  if (left <= 0) return 0;
  return left < count ? static_cast<int32_t>(left) : count;
}

// The next bytes of the input, up to a buffer's worth, become the buffer.
void refill(Document& doc) {
  if (doc.memory != nullptr) {
    const int32_t n = memoryAvailable(doc, kReadBufferSize);
    doc.buffered = n > 0 ? doc.memory + doc.memoryOffset : doc.memory;
    doc.memoryOffset += n;
    doc.bufferFill = n;
  } else {
    doc.buffered = doc.readBuffer;
    doc.bufferFill = doc.file == nullptr
                         ? 0
                         : static_cast<int32_t>(std::fread(doc.readBuffer, 1, kReadBufferSize, doc.file));
  }
  doc.bufferCursor = 0;
}

// Reads past the buffer, straight from the input into destination.
int32_t readDirect(Document& doc, uint8_t* destination, int32_t count) {
  if (doc.memory != nullptr) {
    const int32_t n = memoryAvailable(doc, count);
    if (n > 0) std::memcpy(destination, doc.memory + doc.memoryOffset, static_cast<size_t>(n));
    doc.memoryOffset += n;
    return n;
  }
  if (doc.file == nullptr) return 0;
  return static_cast<int32_t>(std::fread(destination, 1, static_cast<size_t>(count), doc.file));
}

// Moves the input forward past the buffer. Like a file position, the memory
// offset may move past the end.
void seekForward(Document& doc, int32_t count) {
  if (doc.memory != nullptr) {
    doc.memoryOffset += count;
  } else if (doc.file != nullptr) {
    std::fseek(doc.file, count, SEEK_CUR);
  }
}

// readBytes once the request is known to be positive, inside the region and
// with a buffer: buffered bytes first, then one direct read or one refill.
int32_t take(Document& doc, int32_t count, uint8_t* destination) {
  int32_t delivered = 0;
  const int32_t available = doc.bufferFill - doc.bufferCursor;
  if (available > 0 && available <= count) {
    std::memcpy(destination, doc.buffered + doc.bufferCursor, static_cast<size_t>(available));
    destination += available;
    count -= available;
    doc.bufferCursor = doc.bufferFill;
    delivered = available;
  }
  if (count > kReadBufferSize) {
    // Large requests go straight from the input into the destination.
    delivered += readDirect(doc, destination, count);
    doc.position += delivered;
    return delivered;
  }
  if (count > 0) {
    if (doc.bufferCursor >= doc.bufferFill) refill(doc);
    const int32_t n = std::min(count, doc.bufferFill - doc.bufferCursor);
    if (n > 0) std::memcpy(destination, doc.buffered + doc.bufferCursor, static_cast<size_t>(n));
    doc.bufferCursor += n;
    delivered += n;
  }
  doc.position += delivered;
  return delivered;
}

// skipBytes in the same steps, without copying.
int32_t passOver(Document& doc, int32_t count) {
  int32_t counted = 0;
  const int32_t available = doc.bufferFill - doc.bufferCursor;
  if (available > 0 && available <= count) {
    doc.bufferCursor = doc.bufferFill;
    count -= available;
    counted = available;
  }
  if (count > kReadBufferSize) {
    seekForward(doc, count);
    counted += count;
    doc.bufferFill = 0;
    doc.bufferCursor = 0;
    doc.position += counted;
    return counted;
  }
  if (count > 0) {
    if (doc.bufferCursor >= doc.bufferFill) refill(doc);
    const int32_t n = std::min(count, doc.bufferFill - doc.bufferCursor);
    doc.bufferCursor += n;
    counted += n;
  }
  doc.position += counted;
  return counted;
}

}  // namespace

int32_t readBytes(Document& doc, int32_t count, uint8_t* destination) {
  if (destination == nullptr || count <= 0) return 0;
  const int32_t wanted = count;
  // Neither the region nor the input can deliver more than it holds, so the
  // request is cut to what is there first: the file stream never sees a
  // count taken from a damaged length, and the results stay the same.
  const int64_t room = bytesLeft(doc);
  if (room < count) count = static_cast<int32_t>(room);
  const int32_t delivered = count > 0 && ensureBuffer(doc) ? take(doc, count, destination) : 0;
  if (delivered < wanted) doc.shortRead = true;
  return delivered;
}

const uint8_t* readInPlace(Document& doc, int64_t count) {
  if (doc.memory == nullptr || count <= 0 || count > bytesLeft(doc)) return nullptr;
  // The bytes at the stream's position, which the memory input's offset and
  // the buffer's unread part account for.
  const uint8_t* bytes = doc.memory + doc.position;
  seekInMemory(doc, doc.position + count);
  return bytes;
}

void seekInMemory(Document& doc, int64_t position) {
  doc.position = position;
  doc.memoryOffset = position;
  doc.buffered = doc.memory;
  doc.bufferFill = 0;
  doc.bufferCursor = 0;
}

int64_t readBytes64(Document& doc, int64_t count, uint8_t* destination) {
  if (destination == nullptr) return 0;
  int64_t total = 0;
  while (count > 0) {
    const int32_t step = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    const int32_t got = readBytes(doc, step, destination + total);
    total += got;
    count -= got;
    if (got < step) break;
  }
  return total;
}

int32_t skipBytes(Document& doc, int32_t count) {
  if (count <= 0) return 0;
  const int32_t wanted = count;
  count = capToRegion(doc, count);
  const int32_t counted = count > 0 && ensureBuffer(doc) ? passOver(doc, count) : 0;
  // A long skip counts its whole length past the end of the input; the bytes
  // it passed over were missing all the same.
  if (counted < wanted || doc.position > doc.fileSize) doc.shortRead = true;
  return counted;
}

int64_t skipBytes64(Document& doc, int64_t count) {
  int64_t total = 0;
  while (count > 0) {
    if (doc.position >= doc.fileSize && doc.bufferCursor >= doc.bufferFill) {
      // Past the end of the input the rest of a long skip only counts, step
      // by step; an 8-byte length would take billions of them, so they are
      // taken at once, with the same result.
      int64_t room = std::min(count, INT64_MAX - doc.position);
      if (doc.regionEnd != kNoRegionEnd) room = std::clamp<int64_t>(doc.regionEnd - doc.position, 0, room);
      if (room > kReadBufferSize) {
        doc.position += room;
        total += room;
      }
      doc.shortRead = true;
      break;
    }
    const int32_t step = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    const int32_t done = skipBytes(doc, step);
    if (done <= 0) break;
    total += done;
    count -= done;
  }
  return total;
}

bool readFlag(Document& doc) {
  uint8_t b = 0;
  return readBytes(doc, 1, &b) == 1 && b != 0;
}

uint8_t readU8(Document& doc) {
  uint8_t b = 0;
  return readBytes(doc, 1, &b) == 1 ? b : 0;
}

uint16_t readU16(Document& doc) {
  uint8_t b[2];
  return readBytes(doc, 2, b) == 2 ? loadBE16(b) : 0;
}

uint32_t readU32(Document& doc) {
  uint8_t b[4];
  return readBytes(doc, 4, b) == 4 ? loadBE32(b) : 0;
}

uint64_t readU64(Document& doc) {
  uint8_t b[8];
  return readBytes(doc, 8, b) == 8 ? loadBE64(b) : 0;
}

int64_t readI64(Document& doc) { return static_cast<int64_t>(readU64(doc)); }

// The eight bytes are assembled big-endian, on any host; a short read is
// the bits of 0.0.
int64_t readLength(Document& doc) { return doc.largeDocument ? readI64(doc) : int64_t{readI32(doc)}; }

int16_t readI16(Document& doc) { return static_cast<int16_t>(readU16(doc)); }

int32_t readI32(Document& doc) { return static_cast<int32_t>(readU32(doc)); }

bool tryReadU16(Document& doc, uint16_t& value) {
  uint8_t b[2];
  const bool whole = readBytes(doc, 2, b) == 2;
  value = whole ? loadBE16(b) : 0;
  return whole;
}

bool tryReadU32(Document& doc, uint32_t& value) {
  uint8_t b[4];
  const bool whole = readBytes(doc, 4, b) == 4;
  value = whole ? loadBE32(b) : 0;
  return whole;
}

bool readU32Is(Document& doc, uint32_t expected) {
  uint32_t value = 0;
  return tryReadU32(doc, value) && value == expected;
}

double readDouble(Document& doc) { return std::bit_cast<double>(readU64(doc)); }

BlendMode readBlendModeKey(Document& doc) {
  uint8_t b[4];
  if (readBytes(doc, 4, b) != 4) return Normal;
  return blendModeFromKey(loadBE32(b));
}

bool hadShortRead(const Document& doc) { return doc.shortRead; }

void clearShortRead(Document& doc) { doc.shortRead = false; }

ShortReadWatch::ShortReadWatch(Document& doc) : doc_(doc), before_(doc.shortRead) {
  doc.shortRead = false;
}

ShortReadWatch::~ShortReadWatch() { doc_.shortRead = doc_.shortRead || before_; }

bool ShortReadWatch::tripped() const { return doc_.shortRead; }

int64_t bytesLeft(const Document& doc) {
  int64_t end = doc.fileSize;
  if (doc.regionEnd != kNoRegionEnd && doc.regionEnd < end) end = doc.regionEnd;
  const int64_t left = end - doc.position;
  return left > 0 ? left : 0;
}

void skipTo(Document& doc, int64_t target) {
  if (target > doc.position) skipBytes64(doc, target - doc.position);
}

void noteDeclaredEnd(Document& doc, int64_t end) {
  if (end > doc.fileSize && end > doc.declaredEnd) doc.declaredEnd = end;
}

StreamRegion::StreamRegion(Document& doc, int64_t length) : doc_(doc), outerEnd_(doc.regionEnd) {
  if (length < 0) length = 0;
  int64_t end = 0;
  if (__builtin_add_overflow(doc.position, length, &end)) end = kNoRegionEnd - 1;
  if (end > outerEnd_) end = outerEnd_;
  end_ = end;
  doc.regionEnd = end;
  if (end != kNoRegionEnd - 1) noteDeclaredEnd(doc, end);
}

StreamRegion::~StreamRegion() {
  // Land exactly on the region's end. Past the end of the file the position
  // still counts the whole region, as a large skip does, so that every
  // enclosing reader sees consistent offsets.
  if (doc_.position < end_) {
    skipBytes64(doc_, end_ - doc_.position);
    if (doc_.position < end_) {
      doc_.bufferFill = 0;
      doc_.bufferCursor = 0;
      doc_.position = end_;
    }
  }
  doc_.regionEnd = outerEnd_;
}

int64_t StreamRegion::remaining() const {
  const int64_t r = end_ - doc_.position;
  return r > 0 ? r : 0;
}

namespace {
struct KeyEntry {
  uint32_t key;
  BlendMode mode;
  const char* name;
};
constexpr KeyEntry kBlendKeys[kBlendModeCount] = {
    {fourCC("norm"), Normal, "Normal"},           {fourCC("diss"), Dissolve, "Dissolve"},
    {fourCC("dark"), Darken, "Darken"},           {fourCC("mul "), Multiply, "Multiply"},
    {fourCC("idiv"), ColorBurn, "ColorBurn"},     {fourCC("lbrn"), LinearBurn, "LinearBurn"},
    {fourCC("lite"), Lighten, "Lighten"},         {fourCC("scrn"), Screen, "Screen"},
    {fourCC("div "), ColorDodge, "ColorDodge"},   {fourCC("lddg"), LinearDodge, "LinearDodge"},
    {fourCC("over"), Overlay, "Overlay"},         {fourCC("sLit"), SoftLight, "SoftLight"},
    {fourCC("hLit"), HardLight, "HardLight"},     {fourCC("vLit"), VividLight, "VividLight"},
    {fourCC("lLit"), LinearLight, "LinearLight"}, {fourCC("pLit"), PinLight, "PinLight"},
    {fourCC("hMix"), HardMix, "HardMix"},         {fourCC("diff"), Difference, "Difference"},
    {fourCC("smud"), Exclusion, "Exclusion"},     {fourCC("hue "), Hue, "Hue"},
    {fourCC("sat "), Saturation, "Saturation"},   {fourCC("colr"), Color, "Color"},
    {fourCC("lum "), Luminosity, "Luminosity"},   {fourCC("pass"), PassThrough, "PassThrough"},
};
}  // namespace

BlendMode blendModeFromKey(uint32_t key) {
  for (const KeyEntry& e : kBlendKeys)
    if (e.key == key) return e.mode;
  return Normal;
}

uint32_t blendModeKey(BlendMode mode) {
  if (mode < 0 || mode >= kBlendModeCount) return fourCC("norm");
  return kBlendKeys[mode].key;
}

const char* blendModeName(BlendMode mode) {
  if (mode < 0 || mode >= kBlendModeCount) return "Normal";
  return kBlendKeys[mode].name;
}

}  // namespace radadi
