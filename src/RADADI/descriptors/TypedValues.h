// Values that recur inside fill and effect descriptors: colours, contours,
// gradients, pattern references, offset points, two enumerations.
#ifndef RADADI_DESCRIPTORS_TYPEDVALUES_H
#define RADADI_DESCRIPTORS_TYPEDVALUES_H

#include <cstdint>

#include "reader/ColorTypes.h"

namespace radadi {

struct Document;

// A colour object's class ("RGBC", "CMYC", "LbCl", ...) and its components
// as read, for a renderer that blends in the document's own space; class 0
// where none was read.
struct StoredColor {
  uint32_t space;
  double components[4];
};

struct ColorStop {
  int32_t location;
  int32_t midpoint;
  RgbColor color;
  StoredColor stored;
  int32_t kind;  // 0 foreground ("FrgC"), 1 background ("BckC"), 2 user ("UsrS")
};

struct TransparencyStop {
  int32_t location;
  int32_t midpoint;
  int16_t opacity;  // percent
};

// Owned buffers are freed by releaseGradient; the record starts zero-filled.
struct Gradient {
  int32_t interpolation;
  int32_t nameLength;  // UTF-16 code units
  uint8_t* name;       // 2 x nameLength bytes, big-endian code units
  int16_t colorStopCount;
  ColorStop* colorStops;
  int16_t transparencyStopCount;
  TransparencyStop* transparencyStops;
  // How colours are mixed between stops, kept from the gradient's owner
  // (the fill's or effect's "gs99", newer editors): "Gcls" classic, "Perc"
  // perceptual, "Lnr " linear, "Smoo" smooth, among others; 0 where none
  // is stored, which older editors draw as classic.
  uint32_t method;
};

struct PatternRef {
  int32_t nameLength;
  uint8_t* name;  // 2 x nameLength bytes, big-endian code units
  uint8_t id[256];
};

// Output level for each input level.
using ContourTable = uint8_t[256];

inline constexpr int32_t kMaxContourPoints = 256;

// Bevel techniques and gradient styles.
enum : int32_t { BevelSmooth = 0, BevelChiselHard = 1, BevelChiselSoft = 2 };
enum : int32_t { GradientLinear = 0, GradientRadial = 1, GradientAngle = 2, GradientReflected = 3,
                 GradientDiamond = 4 };

// A colour object, read by its class: RGB ("RGBC"), gray ("Grsc"), CMYK
// ("CMYC"), Lab ("LbCl"), HSB ("HSBC"); any other class is stepped over and
// gives kUnconvertedColor.
RgbColor readColorDescriptor(Document& doc);
// The same, keeping the class and components in *stored.
RgbColor readColorDescriptor(Document& doc, StoredColor* stored);
void readContour(Document& doc, ContourTable& table);
void buildContourTable(const uint8_t* horizontal, const uint8_t* vertical, const uint8_t* corner,
                       int32_t pointCount, ContourTable& table);
int32_t readBevelTechnique(Document& doc);
int32_t readGradientStyle(Document& doc);
void readGradient(Document& doc, Gradient& gradient);
void readPatternRef(Document& doc, PatternRef& ref);
void readOffsetPoint(Document& doc, int32_t* horizontal, int32_t* vertical);

void releaseGradient(Gradient& gradient);
void releasePatternRef(PatternRef& ref);

}  // namespace radadi

#endif
