// Artboards: a group that stands for a page of its own ("artb", a
// descriptor of its rectangle and background), kept as an attachment of the
// group's record. The renderer draws the background beneath the group's
// members, inside the rectangle.
//
//   0   4   descriptor version (16)
//   4   ..  descriptor: "artboardRect" (an object of "Top ", "Left", "Btom",
//           "Rght" doubles), "artboardBackgroundType" (1 white, 2 black,
//           3 transparent, 4 the colour "Clr "), and items not read here
#ifndef RADADI_ADJUSTMENTS_ARTBOARDS_H
#define RADADI_ADJUSTMENTS_ARTBOARDS_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

enum : int32_t { ArtboardWhite = 1, ArtboardBlack = 2, ArtboardTransparent = 3, ArtboardColor = 4 };

struct ArtboardRecord {
  double left, top, right, bottom;  // canvas pixels, as stored
  int32_t backgroundType;           // ArtboardWhite ... ArtboardColor; 0 when the block holds none
  RgbColor color;                   // "Clr ", for ArtboardColor
};

StatusCode readArtboard(Document& doc, ArtboardRecord& artboard);

// The background's colour, 0xAARRGGBB with alpha 0 where it is transparent.
RgbColor artboardBackground(const ArtboardRecord& artboard);

}  // namespace radadi

#endif
