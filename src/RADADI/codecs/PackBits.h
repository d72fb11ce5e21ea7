// PackBits (RLE) rows, shared by the merged image, layer channels and
// patterns. Header byte h: h < 128 copies the next h + 1 bytes, h > 128
// repeats the next byte 257 - h times, 128 is nothing.
#ifndef RADADI_CODECS_PACKBITS_H
#define RADADI_CODECS_PACKBITS_H

#include <cstdint>

namespace radadi {

struct PackBitsResult {
  int64_t consumed;  // source bytes used, headers included
  int64_t written;   // bytes written to the destination
};

// Decodes one packed row of rowCount source bytes. The row ends when the
// bytes consumed reach or pass rowCount; it never reads past sourceLength
// nor writes past destinationLength (runs are cut at either end).
PackBitsResult unpackBitsRow(const uint8_t* source, int64_t sourceLength, int64_t rowCount,
                             uint8_t* destination, int64_t destinationLength);

// One packed row as unpackBitsRow takes it, without its output: the bytes
// it consumes and all the bytes it would write (no destination to cut them).
PackBitsResult measureBitsRow(const uint8_t* source, int64_t sourceLength, int64_t rowCount);

// One packed row as unpackBitsRow decodes it, its first `skip` output bytes
// passed over: what follows them goes to the destination (cut at its end).
// written is the bytes placed there.
PackBitsResult unpackBitsRowFrom(const uint8_t* source, int64_t sourceLength, int64_t rowCount, int64_t skip,
                                 uint8_t* destination, int64_t destinationLength);

// Decodes a table of rows big-endian 16-bit row byte counts followed by the
// packed rows. Output runs on from row to row (a row that decodes short or
// long shifts what follows, as the format's writers expect readers to do) and
// both ends are limits, as in unpackBitsRow. Returns the bytes written, all
// of them from the destination's start.
// countBytes is 2, or 4 in large documents (version 2).
//
// packBitsRowCount: the byte count of row `row` in such a table (the caller
// has checked that the table holds it).
int64_t unpackBitsRows(const uint8_t* packed, int64_t packedLength, int64_t rows,
                    uint8_t* destination, int64_t destinationLength, int32_t countBytes = 2);

inline int64_t packBitsRowCount(const uint8_t* table, int64_t row, int64_t countBytes) {
  int64_t count = 0;
  for (int64_t k = 0; k < countBytes; ++k) count = (count << 8) | table[row * countBytes + k];
  return count;
}

}  // namespace radadi

#endif
