// Blending in the document's own space. The editor blends a CMYK document's
// ink values and a Lab document's L, a and b, not the RGB they stand for;
// the renderer does the same with the layers' samples as stored
// (LayerRecord::modeSamples) and converts each finished row to RGB through
// the one conversion pictures take (convertPlanes), as the stored composite
// does.
//
// Rows hold the samples in their stored form in [0, 1]: CMYK 1 is no ink
// (the modes act on that form: multiply, which darkens, multiplies it and
// so adds ink), Lab a and b have 0 at one half.
#ifndef RADADI_RENDER_DOCUMENTSPACE_H
#define RADADI_RENDER_DOCUMENTSPACE_H

#include <cstdint>
#include <vector>

#include "reader/ColorTypes.h"

namespace radadi {

struct Document;
struct LoadedDocument;
struct StoredColor;

// A CMYK or Lab document of 8 or 16 bits whose every picture kept its
// samples, and nothing drawn that exists only in RGB (a pattern fill
// without pixels or a pattern's effect, an artboard's background,
// adjustments).
bool blendsInDocumentSpace(const LoadedDocument& doc);

// An RGB or gray document whose pictures are converted through its profile
// and whose every picture kept its samples as stored: the renderer blends
// those on its RGB rows, as the editor blends the stored values, and
// converts each finished row through the profile (storedRowToSrgb).
bool blendsStoredRgb(const LoadedDocument& doc);

// A finished row of such a document (width pixels of R, G, B, A floats,
// straight alpha) through its profile, in place.
void storedRowToSrgb(const Document& doc, float* rgba, int32_t width);

// Floats a pixel of the renderer's rows: the colour channels and alpha
// (RGB and Lab 4, CMYK 5).
int32_t rowStride(const LoadedDocument& doc, bool documentSpace);

// A colour object in the document's space: its components where it was
// stored in that space, else its RGB taken back through the conversion
// (CMYK with the most black it allows, Lab through sRGB).
void documentColor(const Document& doc, const StoredColor& stored, RgbColor rgb, float out[4]);

// White paper in the document's space: no ink, or L 100 with a and b 0.
void documentPaper(const Document& doc, float out[4]);

// A finished row (width pixels of rowStride floats, straight alpha) as R, G,
// B, A floats: the samples rounded to the document's depth, then converted;
// where the document converts through its profile, the floats through it.
// bytes is scratch of width x stride bytes.
void documentRowToRgba(const Document& doc, const float* row, int32_t width, uint8_t* bytes, float* rgba);

}  // namespace radadi

#endif
