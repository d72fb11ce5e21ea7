// A PNG's pixel data (its one zlib stream) deflated in pieces of rows on
// threads: each piece is a raw deflate stream of its rows, primed with the
// last 32 KiB of the rows before it and ended on a byte boundary by a full
// flush, so that the pieces one after another are one stream any decoder
// reads; the Adler-32 of the whole is combined from the pieces'.
#ifndef RADADI_API_PNGPIECES_H
#define RADADI_API_PNGPIECES_H

#include <cstddef>
#include <cstdint>

namespace radadi {

struct PngPieceSettings {
  int level = -1;           // zlib level, -1: zlib's default (6)
  int strategy = -1;        // zlib strategy, -1: filtered when rows are filtered, as libpng chooses
  int filters = 0;          // libpng's PNG_FILTER_* bits, 0: all five
  bool sixteenBit = false;  // 8 bytes a pixel in host order, else 4
  bool bgra = false;        // 8-bit samples stored blue first
  int threads = 2;
};

// The picture whole in memory (pixels, rows stride bytes apart), or asked
// for from source in order, a few rows at a time, on the calling thread.
struct PngPieceInput {
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  int (*source)(void* user, int32_t firstRow, int32_t rowCount, uint8_t* rows, size_t stride) = nullptr;
  // With pixels: waits until the rows above endRow are in them (a picture
  // still being drawn); 0, or a status that stops the PNG.
  int (*ready)(void* user, int32_t endRow) = nullptr;
  void* user = nullptr;
};

// Takes the next bytes of the PNG on the calling thread; false stops it.
using PngPieceOutput = bool (*)(void* user, const uint8_t* bytes, size_t size);

struct PngPiecesResult {
  bool ok = false;
  int sourceStatus = 0;  // the source's status when it stopped the PNG
};

// The IDAT chunks of the picture and the IEND chunk after them, handed to
// output in order (the chunks before them are the caller's). The same
// bytes for any thread count above one.
PngPiecesResult writePngPieces(int32_t width, int32_t height, const PngPieceSettings& settings,
                               const PngPieceInput& input, PngPieceOutput output, void* user);

}  // namespace radadi

#endif
