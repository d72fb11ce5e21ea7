// A gradient fill drawn from its settings: the colour and transparency stops
// made into a table along the gradient, and the geometry of the five styles
// (linear, radial, angle, reflected, diamond) that maps a pixel to a place
// in that table.
//
// The geometry: the gradient's centre is the centre of its box (the layer's
// rectangle when the fill is aligned with the layer and has one, else the
// canvas) moved by the offset, in percent of the box. Its direction is the
// angle, counter-clockwise from the x axis with y up; its length is half
// the line through the centre at that angle, up to where that line leaves
// the box, times the scale. Linear runs from -length to +length along the
// direction, reflected and radial and diamond from the centre out to the
// length, angle once around the centre from the direction.
//
// The ends (or the centre and the end) are placed on pixel centres, as the
// editor places them; a radial gradient's radius is whole pixels.
//
// Between colour stops the editor draws a smooth curve: at 100 % smoothness
// a cubic through the stops whose slope at a stop is the slope between its
// two neighbours (half the slope to its one neighbour at the ends), kept
// within the two stops' values; the stored pixels of the editor's own
// gradient layers agree with that to half a level on average, where
// straight lines between the stops miss by four and a half. Lower smoothness
// mixes that curve with straight lines in proportion. Transparency stops are
// joined by straight lines. A midpoint moves the place where the colour is
// half-way between two stops. That is the classic interpolation; the
// perceptual one draws the same curve through the stops' Oklab values (the
// corpus's perceptual overlay to a quarter of a level), the linear one
// through their linear light (unconfirmed).
#ifndef RADADI_RENDER_GRADIENTS_H
#define RADADI_RENDER_GRADIENTS_H

#include <cstdint>
#include <vector>

namespace radadi {

struct Gradient;
struct GradientFillRecord;

// Entries in a gradient's table; a place between two entries is mixed from
// both. Smooth stretches gain nothing from more; a hard edge (two stops at
// one place) is spread over one entry, under a pixel for gradients up to
// this many pixels long.
inline constexpr int32_t kGradientTableSize = 4096;

struct GradientBox {
  double left, top, right, bottom;
};

struct GradientPaint {
  int32_t style = 0;
  bool reverse = false;
  double centerX = 0, centerY = 0;
  double directionX = 1, directionY = 0;  // image axes: y grows downwards
  double inverseLength = 1;
  double startAngle = 0;  // radians, image axes
  // Colour channels an entry holds: 3 (R, G, B), or the document's own.
  int32_t channels = 3;
  // (kGradientTableSize + 1) x (channels + 1): the colour then alpha in
  // [0, 1], straight.
  std::vector<float> table;
};

// Prepares a gradient for drawing; false when it has no colour stop to draw
// (a noise gradient stores none). Throws std::bad_alloc. stopColors, when
// given, are the colour stops' own colours (channels of them each, in the
// stops' stored order, four floats a stop) in place of their RGB.
bool prepareGradient(const GradientFillRecord& fill, const GradientBox& box, GradientPaint& paint,
                     const float* stopColors = nullptr, int32_t channels = 3);

// The gradient over pixels [0, width) of row y, as channels + 1 floats a
// pixel (R, G, B, A by default).
void drawGradientRow(const GradientPaint& paint, int32_t y, int32_t width, float* rgba);

// True when the colours between the stops are mixed as the editor mixes
// them (its classic and perceptual interpolations).
bool interpolationDrawnExactly(const Gradient& gradient);
// Null when what prepareGradient draws of this gradient is the editor's
// picture as far as the corpus shows (linear or reflected, full smoothness,
// midpoints at half-way, classic or perceptual); else what it approximates,
// as "its ..." words.
const char* gradientShortfall(const Gradient& gradient, int32_t style);
// The same for a gradient fill, as the words of its approximation.
const char* gradientApproximation(const GradientFillRecord& fill);

}  // namespace radadi

#endif
