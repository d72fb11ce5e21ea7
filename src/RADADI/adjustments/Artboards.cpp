/*
 * Reads an artboard's rectangle and background from a descriptor, and turns the stored background
 * into one colour for drawing. readArtboard walks the outer items and hands the nested rectangle
 * object to readRectangle, which continues on the same stream. Both loops must consume each value
 * whole, or the next key would be read from the wrong place.
 */
#include "adjustments/Artboards.h"

#include <cstring>

#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr uint32_t kDescriptorVersion = 16;

void readRectangle(Document& doc, ArtboardRecord& a) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[64];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    // Stays null for a key that names no side, which sends the value to the skip below.
    double* side = nullptr;
    switch (key) {
      case fourCC("Left"): side = &a.left; break;
      case fourCC("Top "): side = &a.top; break;
      case fourCC("Rght"): side = &a.right; break;
      case fourCC("Btom"): side = &a.bottom; break;
      default: break;
    }
    if (side != nullptr) *side = readDescriptorNumber(doc, type);
    else skipDescriptorValue(type, doc);
  }
}

}  // namespace

StatusCode readArtboard(Document& doc, ArtboardRecord& a) {
  if (!readU32Is(doc.stream, kDescriptorVersion)) return StatusOk;  // an unknown version is passed over
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char text[64];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t key = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    // A rectangle stored under another type falls through to the final branch and is skipped.
    if (key == 0 && std::strcmp(text, "artboardRect") == 0 && type == kTypeObject) {
      readRectangle(doc, a);
    } else if (key == 0 && std::strcmp(text, "artboardBackgroundType") == 0) {
      a.backgroundType = truncateDescriptorDouble(readDescriptorNumber(doc, type));
    } else if (key == fourCC("Clr ") && type == kTypeObject) {
      // Kept whatever the background type, since the type item may come later; artboardBackground
      // decides whether it counts.
      a.color = readColorDescriptor(doc);
    } else {
      skipDescriptorValue(type, doc);
    }
  }
  return StatusOk;
}

RgbColor artboardBackground(const ArtboardRecord& a) {
  switch (a.backgroundType) {
    case ArtboardWhite: return 0xFFFFFFFFu;
    case ArtboardBlack: return 0xFF000000u;
    // The OR forces full opacity: 0x00336699 becomes 0xFF336699.
    case ArtboardColor: return a.color | 0xFF000000u;
    default: return 0;  // transparent, or no background stated
  }
}

}  // namespace radadi
