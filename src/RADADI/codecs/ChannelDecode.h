// One channel's data decoded by its compression code into a plane: the one
// place the merged image, the layer channels and the patterns turn stored
// bytes into samples. Each caller says where the plane is and how far it
// reaches; the decoders never read past the source nor write past the plane.
#ifndef RADADI_CODECS_CHANNELDECODE_H
#define RADADI_CODECS_CHANNELDECODE_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

// The compression code that precedes channel data (2 bytes in the merged
// image and in layer channels, 1 byte in a pattern's arrays).
enum ChannelCompression : int32_t {
  CompressionRaw = 0,           // the samples as they are
  CompressionPackBits = 1,      // big-endian 16-bit byte count per row, then the packed rows
  CompressionZip = 2,           // a zlib stream
  CompressionZipPredicted = 3,  // a zlib stream of per-row horizontal differences
};

inline bool isChannelCompression(int32_t code) {
  return code >= CompressionRaw && code <= CompressionZipPredicted;
}

// The destination of one decode and the shape the codes need.
struct PlaneTarget {
  uint8_t* data = nullptr;
  int64_t size = 0;          // bytes of the plane; nothing is written at or past data + size
  int64_t inflateLimit = 0;  // most bytes ZIP data may produce (taken as at most size)
  int64_t rows = 0;          // rows of the PackBits row-count table
  int32_t rowWidth = 0;      // samples per row, for undoing prediction
  int32_t depth = 8;         // bits per sample: 16 and 32 select their prediction, others bytes
  int32_t rowCountBytes = 2; // PackBits row counts: 2 bytes, or 4 in large documents
};

// Decodes length bytes of source, stored with the given compression code,
// into the plane. *written (when given) receives how many bytes from the
// plane's start the data filled. The rest is not defined by the decode: it
// keeps what it held, but for up to 15 bytes right after PackBits output
// (its fixed 16-byte copies) and what a ZIP stream that ended early may have
// left (a whole-buffer inflate uses the plane as room); fillRestOfPlane gives
// it a value. A raw
// source that already is the plane (data read straight into place) is not
// copied.
// StatusOk; StatusBadCompression for a code other than 0 to 3; StatusBadZip
// for ZIP data that cannot be inflated (what it produced stays in the plane).
StatusCode decodeChannel(int32_t compression, const uint8_t* source, int64_t length,
                         const PlaneTarget& plane, int64_t* written);

// Sets the plane's bytes from written to its end to value. The planes are
// scratch memory shared by every channel of a load: what a channel's data
// did not reach would otherwise show what an earlier channel left there.
void fillRestOfPlane(const PlaneTarget& plane, int64_t written, uint8_t value);

}  // namespace radadi

#endif
