#include "reader/Stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "reader/CheckedMath.h"

namespace radadi {
namespace {

// The version-1 format addresses its sections with 32-bit lengths; a larger
// input cannot be a valid document and would only invite wrapped offsets.
constexpr int64_t kMaxInputSize = INT32_MAX;

// An empty span may come without a pointer; the stream tells a memory input
// from a file by a pointer that is not null.
constexpr uint8_t kEmptyInput[1] = {0};

// A regular file is mapped and then read as memory: payloads are decoded in
// place instead of being copied out of the page cache first. The mapping
// covers the size measured at open, and nothing reads past it. Where there
// is no mapping (Windows, a pipe, an empty file) the buffered reads serve.
void mapStream(Stream& stream) {
#if !defined(_WIN32)
  if (stream.file == nullptr || stream.fileSize <= 0) return;
  void* p = mmap(nullptr, static_cast<size_t>(stream.fileSize), PROT_READ, MAP_PRIVATE, fileno(stream.file), 0);
  if (p == MAP_FAILED) return;
#if defined(MADV_NOHUGEPAGE)
  // Decoded input is given back a megabyte at a time behind each decode; a
  // file cached in huge pages would map (and hold) two at each touch, and
  // split them, slowly and under a lock every thread shares, to give part
  // of one back.
  madvise(p, static_cast<size_t>(stream.fileSize), MADV_NOHUGEPAGE);
#endif
  stream.mapping = static_cast<const uint8_t*>(p);
  stream.memory = stream.mapping;
  stream.memoryOffset = 0;
#else
  (void)stream;
#endif
}


// Bytes a primitive may still take: the region's end caps every request.
int32_t capToRegion(const Stream& stream, int32_t count) {
  if (stream.regionEnd == kNoRegionEnd) return count;
  const int64_t room = stream.regionEnd - stream.position;
  if (room <= 0) return 0;
  return room < count ? static_cast<int32_t>(room) : count;
}

// The input below the buffer. A file is read through readBuffer; memory is
// its own buffer. Each operation mirrors what the file stream does, so that
// the steps above give the same results on both sources.

bool ensureBuffer(Stream& stream) {
  if (stream.memory != nullptr || stream.readBuffer != nullptr) return true;
  stream.readBuffer.reset(new (std::nothrow) uint8_t[kReadBufferSize]);
  return stream.readBuffer != nullptr;
}

// Bytes of the memory input from its current offset, at most count.
int32_t memoryAvailable(const Stream& stream, int32_t count) {
  const int64_t left = stream.fileSize - stream.memoryOffset;
  if (left <= 0) return 0;
  return left < count ? static_cast<int32_t>(left) : count;
}

// The next bytes of the input, up to a buffer's worth, become the buffer.
void refill(Stream& stream) {
  if (stream.memory != nullptr) {
    const int32_t n = memoryAvailable(stream, kReadBufferSize);
    stream.buffered = n > 0 ? stream.memory + stream.memoryOffset : stream.memory;
    stream.memoryOffset += n;
    stream.bufferFill = n;
  } else {
    stream.buffered = stream.readBuffer.get();
    stream.bufferFill = stream.file == nullptr
                         ? 0
                         : static_cast<int32_t>(std::fread(stream.readBuffer.get(), 1, kReadBufferSize, stream.file));
  }
  stream.bufferCursor = 0;
}

// Reads past the buffer, straight from the input into destination.
int32_t readDirect(Stream& stream, uint8_t* destination, int32_t count) {
  if (stream.memory != nullptr) {
    const int32_t n = memoryAvailable(stream, count);
    if (n > 0) std::memcpy(destination, stream.memory + stream.memoryOffset, static_cast<size_t>(n));
    stream.memoryOffset += n;
    return n;
  }
  if (stream.file == nullptr) return 0;
  return static_cast<int32_t>(std::fread(destination, 1, static_cast<size_t>(count), stream.file));
}

// Moves the input forward past the buffer. Like a file position, the memory
// offset may move past the end.
void seekForward(Stream& stream, int32_t count) {
  if (stream.memory != nullptr) {
    stream.memoryOffset += count;
  } else if (stream.file != nullptr) {
    std::fseek(stream.file, count, SEEK_CUR);
  }
}

// readBytes once the request is known to be positive, inside the region and
// with a buffer: buffered bytes first, then one direct read or one refill.
int32_t take(Stream& stream, int32_t count, uint8_t* destination) {
  int32_t delivered = 0;
  const int32_t available = stream.bufferFill - stream.bufferCursor;
  if (available > 0 && available <= count) {
    std::memcpy(destination, stream.buffered + stream.bufferCursor, static_cast<size_t>(available));
    destination += available;
    count -= available;
    stream.bufferCursor = stream.bufferFill;
    delivered = available;
  }
  if (count > kReadBufferSize) {
    // Large requests go straight from the input into the destination.
    delivered += readDirect(stream, destination, count);
    stream.position += delivered;
    return delivered;
  }
  if (count > 0) {
    if (stream.bufferCursor >= stream.bufferFill) refill(stream);
    const int32_t n = std::min(count, stream.bufferFill - stream.bufferCursor);
    if (n > 0) std::memcpy(destination, stream.buffered + stream.bufferCursor, static_cast<size_t>(n));
    stream.bufferCursor += n;
    delivered += n;
  }
  stream.position += delivered;
  return delivered;
}

// skipBytes in the same steps, without copying.
int32_t passOver(Stream& stream, int32_t count) {
  int32_t counted = 0;
  const int32_t available = stream.bufferFill - stream.bufferCursor;
  if (available > 0 && available <= count) {
    stream.bufferCursor = stream.bufferFill;
    count -= available;
    counted = available;
  }
  if (count > kReadBufferSize) {
    seekForward(stream, count);
    counted += count;
    stream.bufferFill = 0;
    stream.bufferCursor = 0;
    stream.position += counted;
    return counted;
  }
  if (count > 0) {
    if (stream.bufferCursor >= stream.bufferFill) refill(stream);
    const int32_t n = std::min(count, stream.bufferFill - stream.bufferCursor);
    stream.bufferCursor += n;
    counted += n;
  }
  stream.position += counted;
  return counted;
}

}  // namespace

int32_t readBytes(Stream& stream, int32_t count, uint8_t* destination) {
  if (destination == nullptr || count <= 0) return 0;
  const int32_t wanted = count;
  // Neither the region nor the input can deliver more than it holds, so the
  // request is cut to what is there first: the file stream never sees a
  // count taken from a damaged length, and the results stay the same.
  const int64_t room = bytesLeft(stream);
  if (room < count) count = static_cast<int32_t>(room);
  const int64_t start = stream.position;
  const int32_t delivered = count > 0 && ensureBuffer(stream) ? take(stream, count, destination) : 0;
  if (delivered < wanted) {
    stream.shortRead = true;
    // What a reader wanted past the end of the input, inside its part, the
    // file's own structure declared: the file was cut there (a short read at
    // a region's end within the file declares nothing).
    noteDeclaredEnd(stream, std::min(start + wanted, stream.regionEnd));
  }
  return delivered;
}

const uint8_t* readInPlace(Stream& stream, int64_t count) {
  if (stream.memory == nullptr || count <= 0 || count > bytesLeft(stream)) return nullptr;
  // The bytes at the stream's position, which the memory input's offset and
  // the buffer's unread part account for.
  const uint8_t* bytes = stream.memory + stream.position;
  seekInMemory(stream, stream.position + count);
  return bytes;
}

void seekInMemory(Stream& stream, int64_t position) {
  stream.position = position;
  stream.memoryOffset = position;
  stream.buffered = stream.memory;
  stream.bufferFill = 0;
  stream.bufferCursor = 0;
}

int64_t readBytes64(Stream& stream, int64_t count, uint8_t* destination) {
  if (destination == nullptr) return 0;
  int64_t total = 0;
  while (count > 0) {
    const int32_t step = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    const int32_t got = readBytes(stream, step, destination + total);
    total += got;
    count -= got;
    if (got < step) break;
  }
  return total;
}

int32_t skipBytes(Stream& stream, int32_t count) {
  if (count <= 0) return 0;
  const int32_t wanted = count;
  count = capToRegion(stream, count);
  const int32_t counted = count > 0 && ensureBuffer(stream) ? passOver(stream, count) : 0;
  // A long skip counts its whole length past the end of the input; the bytes
  // it passed over were missing all the same.
  if (counted < wanted || stream.position > stream.fileSize) stream.shortRead = true;
  return counted;
}

int64_t skipBytes64(Stream& stream, int64_t count) {
  int64_t total = 0;
  while (count > 0) {
    if (stream.position >= stream.fileSize && stream.bufferCursor >= stream.bufferFill) {
      // Past the end of the input the rest of a long skip only counts, step
      // by step; an 8-byte length would take billions of them, so they are
      // taken at once, with the same result.
      int64_t room = std::min(count, INT64_MAX - stream.position);
      if (stream.regionEnd != kNoRegionEnd) room = std::clamp<int64_t>(stream.regionEnd - stream.position, 0, room);
      if (room > kReadBufferSize) {
        stream.position += room;
        total += room;
      }
      stream.shortRead = true;
      break;
    }
    const int32_t step = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    const int32_t done = skipBytes(stream, step);
    if (done <= 0) break;
    total += done;
    count -= done;
  }
  return total;
}

bool readFlag(Stream& stream) {
  uint8_t b = 0;
  return readBytes(stream, 1, &b) == 1 && b != 0;
}

uint8_t readU8(Stream& stream) {
  uint8_t b = 0;
  return readBytes(stream, 1, &b) == 1 ? b : 0;
}

uint16_t readU16(Stream& stream) {
  uint8_t b[2];
  return readBytes(stream, 2, b) == 2 ? loadBE16(b) : 0;
}

uint32_t readU32(Stream& stream) {
  uint8_t b[4];
  return readBytes(stream, 4, b) == 4 ? loadBE32(b) : 0;
}

uint64_t readU64(Stream& stream) {
  uint8_t b[8];
  return readBytes(stream, 8, b) == 8 ? loadBE64(b) : 0;
}

int64_t readI64(Stream& stream) { return static_cast<int64_t>(readU64(stream)); }

// The eight bytes are assembled big-endian, on any host; a short read is
// the bits of 0.0.
int64_t readLength(Stream& stream) { return stream.largeLengths ? readI64(stream) : int64_t{readI32(stream)}; }

int16_t readI16(Stream& stream) { return static_cast<int16_t>(readU16(stream)); }

int32_t readI32(Stream& stream) { return static_cast<int32_t>(readU32(stream)); }

bool tryReadU16(Stream& stream, uint16_t& value) {
  uint8_t b[2];
  const bool whole = readBytes(stream, 2, b) == 2;
  value = whole ? loadBE16(b) : 0;
  return whole;
}

bool tryReadU32(Stream& stream, uint32_t& value) {
  uint8_t b[4];
  const bool whole = readBytes(stream, 4, b) == 4;
  value = whole ? loadBE32(b) : 0;
  return whole;
}

bool readU32Is(Stream& stream, uint32_t expected) {
  uint32_t value = 0;
  return tryReadU32(stream, value) && value == expected;
}

double readDouble(Stream& stream) { return std::bit_cast<double>(readU64(stream)); }

BlendMode readBlendModeKey(Stream& stream) {
  uint8_t b[4];
  if (readBytes(stream, 4, b) != 4) return Normal;
  return blendModeFromKey(loadBE32(b));
}

bool hadShortRead(const Stream& stream) { return stream.shortRead; }

void clearShortRead(Stream& stream) { stream.shortRead = false; }

ShortReadWatch::ShortReadWatch(Stream& stream) : stream_(stream), before_(stream.shortRead) {
  stream.shortRead = false;
}

ShortReadWatch::~ShortReadWatch() { stream_.shortRead = stream_.shortRead || before_; }

bool ShortReadWatch::tripped() const { return stream_.shortRead; }

int64_t bytesLeft(const Stream& stream) {
  int64_t end = stream.fileSize;
  if (stream.regionEnd != kNoRegionEnd && stream.regionEnd < end) end = stream.regionEnd;
  const int64_t left = end - stream.position;
  return left > 0 ? left : 0;
}

void skipTo(Stream& stream, int64_t target) {
  if (target > stream.position) skipBytes64(stream, target - stream.position);
}

void noteDeclaredEnd(Stream& stream, int64_t end) {
  if (end > stream.fileSize && end > stream.declaredEnd) stream.declaredEnd = end;
}

StreamRegion::StreamRegion(Stream& stream, int64_t length) : stream_(stream), outerEnd_(stream.regionEnd) {
  if (length < 0) length = 0;
  int64_t end = 0;
  if (__builtin_add_overflow(stream.position, length, &end)) end = kNoRegionEnd - 1;
  if (end > outerEnd_) end = outerEnd_;
  end_ = end;
  stream.regionEnd = end;
  if (end != kNoRegionEnd - 1) noteDeclaredEnd(stream, end);
}

StreamRegion::~StreamRegion() {
  // Land exactly on the region's end. Past the end of the file the position
  // still counts the whole region, as a large skip does, so that every
  // enclosing reader sees consistent offsets.
  if (stream_.position < end_) {
    skipBytes64(stream_, end_ - stream_.position);
    if (stream_.position < end_) {
      stream_.bufferFill = 0;
      stream_.bufferCursor = 0;
      stream_.position = end_;
    }
  }
  stream_.regionEnd = outerEnd_;
}

int64_t StreamRegion::remaining() const {
  const int64_t r = end_ - stream_.position;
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

StatusCode openStream(Stream& stream, const Source& source) {
  if (source.kind == Source::Kind::Memory) {
    // An empty span needs no bytes; it reads as an empty file.
    if (source.data == nullptr && source.size != 0) return StatusCannotOpen;
    if (source.size > static_cast<uint64_t>(kMaxInputSize)) return StatusTruncated;
    stream.memory = source.data != nullptr ? source.data : kEmptyInput;
    stream.memoryOffset = 0;
    stream.fileSize = static_cast<int64_t>(source.size);
    return StatusOk;
  }
#if defined(_WIN32)
  if (source.widePath != nullptr) {
    stream.file = _wfopen(source.widePath, L"rb");
    if (stream.file == nullptr) return StatusCannotOpen;
    stream.fileSize = measureFileSize(stream.file);
    if (stream.fileSize > kMaxInputSize) return StatusTruncated;
    return StatusOk;
  }
#endif
  if (source.path == nullptr) return StatusCannotOpen;
  stream.file = std::fopen(source.path, "rb");
  if (stream.file == nullptr) return StatusCannotOpen;
  stream.path = source.path;
  stream.fileSize = measureFileSize(stream.file);
  if (stream.fileSize > kMaxInputSize) return StatusTruncated;
  mapStream(stream);
  return StatusOk;
}

void releaseMappedPages(const Stream& stream, int64_t from, int64_t to) {
#if !defined(_WIN32)
  // Only whole pages inside the range: the bytes around it may still be read.
  constexpr int64_t kPage = 4096;
  if (stream.mapping == nullptr) return;
  from = std::clamp<int64_t>(from, 0, stream.fileSize);
  to = std::clamp<int64_t>(to, 0, stream.fileSize);
  const int64_t first = (from + kPage - 1) / kPage * kPage;
  const int64_t last = to / kPage * kPage;
  if (last - first >= 16 * kPage)
    madvise(const_cast<uint8_t*>(stream.mapping) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
#else
  (void)stream;
  (void)from;
  (void)to;
#endif
}

int64_t measureFileSize(FILE* file) {
  if (file == nullptr) return 0;
  const long here = std::ftell(file);
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (here > 0) std::fseek(file, here, SEEK_CUR);
  return size < 0 ? 0 : static_cast<int64_t>(size);
}

void closeStream(Stream& stream) {
  stream.readBuffer.reset();
  stream.buffered = nullptr;
  stream.bufferFill = 0;
  stream.bufferCursor = 0;
#if !defined(_WIN32)
  if (stream.mapping != nullptr) munmap(const_cast<uint8_t*>(stream.mapping), static_cast<size_t>(stream.fileSize));
#endif
  stream.mapping = nullptr;
  if (stream.file != nullptr) {
    std::fclose(stream.file);
    stream.file = nullptr;
  }
  stream.path = nullptr;
  stream.memory = nullptr;
  stream.memoryOffset = 0;
}

Stream::~Stream() { closeStream(*this); }

}  // namespace radadi
