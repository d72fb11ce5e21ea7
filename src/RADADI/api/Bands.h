// Rows of the composite or of one layer, decoded again from the input file
// in horizontal bands, so that a host converts a picture larger than its
// memory band by band. The load noted where every channel's data stands;
// a band read opens the file, decodes the band's rows of each channel it
// needs and converts them as the whole picture would be converted.
//
// Memory a band takes: its planes (channels x rows x the bytes of a row),
// its BGRA rows (rows x width x 4), and for PackBits the row table of one
// channel (4 bytes a row) and the packed band rows, for ZIP 64 KiB of input
// and one row; never a whole plane.
#ifndef RADADI_API_BANDS_H
#define RADADI_API_BANDS_H

#include <cstdint>
#include <cstdio>

#include "reader/Status.h"

namespace radadi {

struct LoadedDocument;
struct LayerRecord;

// Decodes rows [firstRow, firstRow + rowCount) of the composite (layer null)
// or of a layer into bgra (rowCount x width x 4 bytes), reading from file.
// The whole-sample forms a loaded picture would keep come beside it when
// asked for (null: not wanted): wide (rowCount x width x 4 values) for
// 16-bit gray, duotone and RGB, floats (as many) for 32-bit gray and RGB;
// for other documents they are left untouched.
// StatusOk; StatusTruncated when the file no longer holds the data;
// StatusBadCompression, StatusBadZip; StatusOutOfMemory.
StatusCode readBandBgra(const LoadedDocument& doc, const LayerRecord* layer, FILE* file, int64_t firstRow,
                        int64_t rowCount, uint8_t* bgra, uint16_t* wide = nullptr, float* floats = nullptr);

// Whether a band of this document comes with the whole-sample forms: the
// same rule as a loaded picture's (the document keeps them, and its mode and
// depth have them).
bool bandHasWideSamples(const LoadedDocument& doc);
bool bandHasFloatSamples(const LoadedDocument& doc);

}  // namespace radadi

#endif
