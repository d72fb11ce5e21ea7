// Rows of the composite or of one layer, decoded again from the input file
// in horizontal bands, so that a host converts a picture larger than its
// memory band by band. The load noted where every channel's data stands;
// a band read opens the file, decodes the band's rows of each channel it
// needs and converts them as the whole picture would be converted.
//
// Memory a band takes, all of it from the document's budget: its planes
// (channels x rows x the bytes of a row), and per channel a 32 KiB window
// of its input and one of its row table (or a packed row, where one is
// larger), for ZIP its inflate state (about 44 KiB) and a piece of 32 KiB
// (or one row); never a whole plane. The caller's BGRA rows (rows x width x 4) come beside it.
#ifndef RADADI_API_BANDS_H
#define RADADI_API_BANDS_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "reader/Status.h"

namespace radadi {

struct Document;
struct LayerRecord;

// The decoders of the last band read (the inflate state, the PackBits
// position of each channel): a caller that keeps them has the next band of
// the same picture continue where this one ended.
struct BandState;
struct BandStateDeleter {
  void operator()(BandState* state) const;
};
using BandStatePtr = std::unique_ptr<BandState, BandStateDeleter>;

// Decodes rows [firstRow, firstRow + rowCount) of the composite (layer null)
// or of a layer into bgra (rowCount x width x 4 bytes), reading from file.
// The whole-sample forms a loaded picture would keep come beside it when
// asked for (null: not wanted): wide (rowCount x width x 4 values) for
// 16-bit gray, duotone and RGB, floats (as many) for 32-bit gray and RGB;
// for other documents they are left untouched.
// The rows are those of the whole picture, damaged data included: what the
// file does not hold reads as the load reads it. Scratch memory comes from
// the document's budget. StatusOk; StatusBadCompression, StatusBadZip;
// StatusOutOfMemory.
StatusCode readBandBgra(Document& doc, const LayerRecord* layer, FILE* file, int64_t firstRow,
                        int64_t rowCount, uint8_t* bgra, uint16_t* wide = nullptr, float* floats = nullptr,
                        BandStatePtr* keep = nullptr);

// Whether a band of this document comes with the whole-sample forms: the
// same rule as a loaded picture's (the document keeps them, and its mode and
// depth have them).
bool bandHasWideSamples(const Document& doc);
bool bandHasFloatSamples(const Document& doc);

}  // namespace radadi

#endif
