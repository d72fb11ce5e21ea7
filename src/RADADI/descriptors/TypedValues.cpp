/*
 * Turns colour, gradient, pattern, offset and contour descriptors into plain structs, values and a
 * lookup table. The item readers share one walk: header, item count, then key, value type and
 * value per item, with unwanted values stepped over by type so the next key is read in step. Stop
 * lists and contours instead rely partly on a fixed field order and drop the fields between.
 * Gradient and pattern structs own their heap buffers: a repeated key frees the earlier one, so
 * the pointers must be null or owned before the first read, and the release functions give them
 * back.
 */
#include "descriptors/TypedValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "composite/Color.h"
#include "descriptors/Descriptor.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// The array bound admits exactly four characters and the terminator; constexpr lets the result
// serve as a case label.
constexpr uint32_t key(const char (&s)[5]) { return fourCC(s); }

void drop(Document& doc, int n) {
  for (int i = 0; i < n; ++i) readU32(doc.stream);
}
void skipClassName(Document& doc) { skipUnicodeText(doc); }

// Wraps instead of saturating above a byte: 255.9 gives 255, 256 gives 0 and -1 gives 255.
// clampByte is the saturating counterpart.
uint8_t low8(double v) { return static_cast<uint8_t>(static_cast<uint32_t>(truncateDescriptorDouble(v)) & 0xFFu); }

// A UTF-16 name: count n, then 2n bytes kept as stored. Never allocates more
// than the stream still holds (an input holds less than 2 GiB, so the unit
// count fits 32 bits); false when the allocation fails.
bool readOwnedName(Document& doc, int32_t& lengthOut, uint8_t*& bufferOut) {
  const uint32_t count = readU32(doc.stream);
  // Widened to 64 bits before doubling, so a huge count cannot wrap to a small size.
  uint64_t bytes = uint64_t{count} * 2u;
  const int64_t left = bytesLeft(doc.stream);
  // Rounded down to whole UTF-16 units: with 7 bytes left, 6 are kept and the length becomes 3.
  if (bytes > static_cast<uint64_t>(left)) bytes = static_cast<uint64_t>(left) & ~uint64_t{1};
  std::free(bufferOut);  // a key that occurs twice replaces the earlier name
  bufferOut = static_cast<uint8_t*>(docAlloc(doc, bytes, 1));
  // The old buffer is already gone, so the length drops to 0 along with the null pointer. The
  // name's bytes stay unread, which is why callers end their walk on false.
  if (bufferOut == nullptr) {
    lengthOut = 0;
    return false;
  }
  // Length is in UTF-16 units, not bytes.
  lengthOut = static_cast<int32_t>(bytes / 2);
  readBytes64(doc.stream, static_cast<int64_t>(bytes), bufferOut);
  return true;
}

uint8_t clampByte(double v) {
  // Written as a negation so that NaN also lands here and does not reach the cast below.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour objects: the class decides which items make the colour.
//   RGBC  "Rd  " "Grn " "Bl  "      each value truncated, low 8 bits;
//         "redFloat" "greenFloat" "blueFloat" (0..1, newer writers) in their place
//   Grsc  "Gry "                    percent of ink, 0 = white
//   CMYC  "Cyn " "Mgnt" "Ylw " "Blck"  percent of ink
//   LbCl  "Lmnc" "A   " "B   "
//   HSBC  "H   " (angle) "Strt" "Brgh" (percent)
// ---------------------------------------------------------------------------
RgbColor readColorDescriptor(Document& doc) { return readColorDescriptor(doc, nullptr); }

// Collects up to four components by slot, then converts them according to the class. Components
// that are absent stay 0, and a repeated one replaces the earlier value. If stored is given, it
// also receives the class code and the components as they stood before conversion.
RgbColor readColorDescriptor(Document& doc, StoredColor* stored) {
  const uint32_t cls = readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  double v[4] = {0, 0, 0, 0};
  double unit[3] = {0, 0, 0};
  bool unitRgb = false;  // components given as fractions
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    char name[16];
    // Key text is cut to 15 characters, enough for the longest name compared below. For a code key
    // the buffer holds an empty string, so it is always terminated.
    const uint32_t k = readDescriptorKey(doc, false, name, sizeof name);
    const uint32_t type = readU32(doc.stream);
    int slot = -1;
    switch (cls) {
      case key("RGBC"):
        slot = k == key("Rd  ") ? 0 : k == key("Grn ") ? 1 : k == key("Bl  ") ? 2 : -1;
        // A return of 0 marks a text key, the form the fraction names come in.
        if (k == 0) {
          const int fraction = std::strcmp(name, "redFloat") == 0     ? 0
                               : std::strcmp(name, "greenFloat") == 0 ? 1
                               : std::strcmp(name, "blueFloat") == 0  ? 2
                                                                      : -1;
          if (fraction >= 0 && (type == kTypeDouble || type == kTypeUnitFloat)) {
            unit[fraction] = readDescriptorNumber(doc, type);
            // One fraction is enough to switch all three components over: any fraction not given
            // then counts as 0, even if its "Rd  " style level was present.
            unitRgb = true;
            continue;
          }
        }
        break;
      case key("Grsc"):
        slot = k == key("Gry ") ? 0 : -1;
        break;
      case key("CMYC"):
        slot = k == key("Cyn ") ? 0 : k == key("Mgnt") ? 1 : k == key("Ylw ") ? 2 : k == key("Blck") ? 3 : -1;
        break;
      case key("LbCl"):
        slot = k == key("Lmnc") ? 0 : k == key("A   ") ? 1 : k == key("B   ") ? 2 : -1;
        break;
      case key("HSBC"):
        slot = k == key("H   ") ? 0 : k == key("Strt") ? 1 : k == key("Brgh") ? 2 : -1;
        break;
      default:
        break;
    }
    // Components are numbers; a component of any other type is stepped over
    // and counts 0, like an item the class does not have.
    if (slot < 0 || (type != kTypeDouble && type != kTypeUnitFloat && type != kTypeLong)) {
      skipDescriptorValue(type, doc);
      continue;
    }
    v[slot] = readDescriptorNumber(doc, type);
  }
  // Fractions, where a writer gives them, hold more than the levels do.
  if (cls == key("RGBC") && unitRgb)
    for (int c = 0; c < 3; ++c) v[c] = std::round(std::clamp(unit[c], 0.0, 1.0) * 255.0);
  // Copied after the fractions were turned into levels, so RGBC components are on the 0..255 scale
  // here either way. An unknown class stores its code with four zeros.
  if (stored != nullptr) {
    stored->space = cls;
    for (int c = 0; c < 4; ++c) stored->components[c] = v[c];
  }
  switch (cls) {
    case key("RGBC"):
      return 0xFF000000u | (uint32_t{low8(v[0])} << 16) | (uint32_t{low8(v[1])} << 8) | low8(v[2]);
    case key("Grsc"): {
      // Ink percent is inverted into light: 25 gives 0.75 * 255 = 191.25, so 191. More than 100
      // percent goes negative and clamps to 0.
      const uint8_t g = clampByte(std::trunc((1.0 - v[0] / 100.0) * 255.0));
      return 0xFF000000u | (uint32_t{g} << 16) | (uint32_t{g} << 8) | g;
    }
    case key("CMYC"):
      return cmykToRgb(v[0] / 100.0, v[1] / 100.0, v[2] / 100.0, v[3] / 100.0);
    case key("LbCl"):
      return labToRgb(255, truncateDescriptorDouble(v[0]), truncateDescriptorDouble(v[1]), truncateDescriptorDouble(v[2]));
    case key("HSBC"):
      // Hue stays an angle; only saturation and brightness are scaled from percent to fractions.
      return hsbToRgb(v[0], v[1] / 100.0, v[2] / 100.0);
    default:
      return kUnconvertedColor;
  }
}

// Consumes a single identifier, while an enum value is two (type ID, then value), so the stream
// must already stand at the second.
int32_t readBevelTechnique(Document& doc) {
  // A text ID (length not 0) is none of the codes; a code cut short reads
  // as 0, which is none of them either.
  if (readU32(doc.stream) != 0) return BevelSmooth;
  switch (readU32(doc.stream)) {
    case key("PrBL"): return BevelChiselHard;
    case key("Slmt"): return BevelChiselSoft;
    default: return BevelSmooth;
  }
}

// Also takes just the enum's value identifier, but drops the length unseen and treats the next
// four bytes as the code. Unknown codes fall back to linear.
int32_t readGradientStyle(Document& doc) {
  readU32(doc.stream);
  switch (readU32(doc.stream)) {
    case key("Rdl "): return GradientRadial;
    case key("Angl"): return GradientAngle;
    case key("Rflc"): return GradientReflected;
    case key("Dmnd"): return GradientDiamond;
    default: return GradientLinear;
  }
}

namespace {

// Stop counts are the low 16 bits of the list count; a stop takes at least
// this many bytes, so no count can allocate more than the block holds.
constexpr int64_t kMinColorStopBytes = 60;
// A lower bound, not the exact size: with an empty class name the loop in readTransparencyStops
// consumes 76 bytes per stop, so the limit does not shorten a complete list.
constexpr int64_t kMinTransparencyStopBytes = 56;

// Keeps the low 16 bits as a signed number: 0x00010002 gives 2, 0xFFFF gives -1. Negative counts
// pass through for the caller to reject; positive ones are cut to what fits, so 10 colour stops
// with 300 bytes left become 5.
int16_t boundedStopCount(const Document& doc, uint32_t stored, int64_t minBytes) {
  const auto count = static_cast<int16_t>(stored & 0xFFFFu);
  if (count <= 0) return count;
  const int64_t room = bytesLeft(doc.stream) / minBytes;
  return static_cast<int16_t>(std::min<int64_t>(count, room));
}

// Replaces any earlier stop array. Stops are read by position, not by key, so the items must come
// as colour, type, location, midpoint.
void readColorStops(Document& doc, Gradient& g) {
  const int16_t count = boundedStopCount(doc, readU32(doc.stream), kMinColorStopBytes);
  std::free(g.colorStops);
  g.colorStops = nullptr;
  // Set before the sign check so that readGradient sees a negative count and stops.
  g.colorStopCount = count;
  if (count < 0) return;
  g.colorStops = docAllocArray<ColorStop>(doc, static_cast<uint64_t>(count));
  if (g.colorStops == nullptr) {
    g.colorStopCount = 0;
    return;
  }
  for (int16_t i = 0; i < count; ++i) {
    ColorStop& s = g.colorStops[i];
    readU32(doc.stream);  // list item type
    skipClassName(doc);
    drop(doc, 3);  // class ID length and code, item count
    drop(doc, 3);  // colour item: key length, key, value type
    // Keeps both the converted colour and its original components.
    s.color = readColorDescriptor(doc, &s.stored);
    drop(doc, 6);  // type item: key length, key, value type, type ID length, type ID, value length
    switch (readU32(doc.stream)) {
      case key("FrgC"): s.kind = 0; break;
      case key("BckC"): s.kind = 1; break;
      case key("UsrS"): s.kind = 2; break;
      default: break;
    }
    // Location and midpoint each follow a key length, key and value type, which are dropped
    // unseen.
    drop(doc, 3);
    s.location = readI32(doc.stream);
    drop(doc, 3);
    s.midpoint = readI32(doc.stream);
  }
}

// Same scheme as readColorStops, with opacity, location and midpoint in that fixed order.
void readTransparencyStops(Document& doc, Gradient& g) {
  const int16_t count = boundedStopCount(doc, readU32(doc.stream), kMinTransparencyStopBytes);
  std::free(g.transparencyStops);
  g.transparencyStops = nullptr;
  g.transparencyStopCount = count;
  if (count < 0) return;
  g.transparencyStops = docAllocArray<TransparencyStop>(doc, static_cast<uint64_t>(count));
  if (g.transparencyStops == nullptr) {
    g.transparencyStopCount = 0;
    return;
  }
  for (int16_t i = 0; i < count; ++i) {
    TransparencyStop& s = g.transparencyStops[i];
    readU32(doc.stream);
    skipClassName(doc);
    drop(doc, 3);
    drop(doc, 4);  // opacity item: key length, key, value type, unit
    // The fraction is cut, not rounded: 99.6 becomes 99.
    s.opacity = static_cast<int16_t>(truncateDescriptorDouble(readDouble(doc.stream)));
    drop(doc, 3);
    s.location = readI32(doc.stream);
    drop(doc, 3);
    s.midpoint = readI32(doc.stream);
  }
}

}  // namespace

// Fills the fields whose keys occur and leaves the others as the caller set them. The early
// returns leave the stream inside the descriptor, so the caller has to reposition it.
void readGradient(Document& doc, Gradient& g) {
  readDescriptorHeader(doc, true);
  const uint32_t count = readU32(doc.stream);
  char text[260];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    // Text keys return 0, match no case below and have their value skipped by type.
    const uint32_t k = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    switch (k) {
      case key("Intr"): g.interpolation = truncateDescriptorDouble(readDouble(doc.stream)); break;
      case key("Nm  "):
        if (!readOwnedName(doc, g.nameLength, g.name)) return;
        break;
      case key("Clrs"):
        readColorStops(doc, g);
        // Stops after a negative count or a failed allocation, since the list's items were not
        // consumed and the next key would be read out of step.
        if (g.colorStopCount < 0 || g.colorStops == nullptr) return;
        break;
      case key("Trns"):
        readTransparencyStops(doc, g);
        if (g.transparencyStopCount < 0 || g.transparencyStops == nullptr) return;
        break;
      // An enum value in code form: length and code of the type ID, then length and code of the
      // value.
      case key("GrdF"): drop(doc, 4); break;
      default: skipDescriptorValue(type, doc); break;
    }
  }
}

// Reads the pattern's identifier and its name; a missing key leaves its field untouched.
void readPatternRef(Document& doc, PatternRef& ref) {
  readDescriptorHeader(doc, true);
  const uint32_t count = readU32(doc.stream);
  char text[256];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t k = readDescriptorKey(doc, false, text, sizeof text);
    const uint32_t type = readU32(doc.stream);
    if (k == key("Idnt")) {
      const uint32_t n = readU32(doc.stream);
      for (uint32_t u = 0; u < n && descriptorHasMore(doc); ++u) {
        const uint16_t unit = readU16(doc.stream);
        // Units are narrowed to their low byte. Those past the end of id are still consumed to
        // stay in step, and a shorter identifier leaves the remaining bytes as they were.
        if (u < sizeof ref.id) ref.id[u] = static_cast<uint8_t>(unit & 0xFFu);
      }
    } else if (k == key("Nm  ")) {
      if (!readOwnedName(doc, ref.nameLength, ref.name)) return;
    } else {
      skipDescriptorValue(type, doc);
    }
  }
}

// Either pointer may be null; that coordinate is then read and discarded. An output whose key is
// absent keeps its value, so callers should set defaults first.
void readOffsetPoint(Document& doc, int32_t* horizontal, int32_t* vertical) {
  readDescriptorHeader(doc, true);
  const uint32_t count = readU32(doc.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t k = readDescriptorKey(doc, true, nullptr, 0);
    const uint32_t type = readU32(doc.stream);
    if (k == key("Hrzn") || k == key("Vrtc")) {
      // A unit float has a 4-byte unit ahead of its double; a plain double has none.
      if (type == kTypeUnitFloat) readU32(doc.stream);
      const int32_t v = truncateDescriptorDouble(readDouble(doc.stream));
      if (k == key("Hrzn")) {
        if (horizontal != nullptr) *horizontal = v;
      } else if (vertical != nullptr) {
        *vertical = v;
      }
    } else {
      skipDescriptorValue(type, doc);
    }
  }
}

// Collects the curve's points into fixed arrays and hands them to buildContourTable. The fields up
// to the point list are read by position, the items within a point by key.
void readContour(Document& doc, ContourTable& table) {
  skipClassName(doc);
  drop(doc, 2);
  // An item count of 2 means a name item stands ahead of the point list.
  if (readU32(doc.stream) == 2) {
    drop(doc, 3);
    skipUnicodeText(doc);  // the contour's name
  }
  drop(doc, 3);
  const int32_t pointCount = readI32(doc.stream);
  uint8_t horizontal[kMaxContourPoints] = {};
  uint8_t vertical[kMaxContourPoints] = {};
  uint8_t corner[kMaxContourPoints] = {};
  int32_t kept = 0;
  // Points beyond the arrays are read (to stay in step) and dropped.
  for (int32_t p = 0; p < pointCount && descriptorHasMore(doc); ++p) {
    readU32(doc.stream);
    skipClassName(doc);
    drop(doc, 2);
    uint8_t h = 0, v = 0, c = 0;
    const uint32_t items = readU32(doc.stream);
    for (uint32_t i = 0; i < items && descriptorHasMore(doc); ++i) {
      readU32(doc.stream);
      const uint32_t k = readU32(doc.stream);
      const uint32_t type = readU32(doc.stream);
      if (k == key("Cnty")) {
        // The stored flag means continuous, so it is inverted: 0 makes a corner. A point without
        // the flag counts as smooth.
        c = readU8(doc.stream) == 0 ? 1 : 0;
      } else if (k == key("Hrzn")) {
        h = low8(readDouble(doc.stream));
      } else if (k == key("Vrtc")) {
        v = low8(readDouble(doc.stream));
      } else {
        skipDescriptorValue(type, doc);
      }
    }
    if (p < kMaxContourPoints) {
      horizontal[p] = h;
      vertical[p] = v;
      corner[p] = c;
      // Counts just the points held in the arrays, so the builder does not index past them.
      kept = p + 1;
    }
  }
  buildContourTable(horizontal, vertical, corner, kept, table);
}

// Draws a cubic through the points into a table indexed by x. Entries before the first point and
// after the last take those points' y. Points (0,0) and (255,255) alone give the identity table.
void buildContourTable(const uint8_t* x, const uint8_t* y, const uint8_t* corner, int32_t n,
                       ContourTable& t) {
  if (n <= 0) return;  // no point: the caller's table stays as it was
  for (int32_t i = 0; i < x[0]; ++i) t[i] = y[0];
  for (int32_t i = x[n - 1]; i <= 255; ++i) t[i] = y[n - 1];

  // Catmull-Rom basis: each row yields one polynomial coefficient, cubic term first, from four
  // control points. The curve passes through the middle two.
  static constexpr double M[4][4] = {{-0.5, 1.5, -1.5, 0.5},
                                     {1.0, -2.5, 2.0, -0.5},
                                     {-0.5, 0.0, 0.5, 0.0},
                                     {0.0, 1.0, 0.0, 0.0}};
  const double h = 1.0 / 512.0;
  const double h2 = h * h;
  const double h3 = h2 * h;
  // Converts the coefficients into the start value and the first, second and third forward
  // differences for a step of 1/512, so the loop below needs only additions.
  const double D[4][4] = {{0, 0, 0, 1}, {h3, h2, h, 0}, {6 * h3, 2 * h2, 0, 0}, {6 * h3, 0, 0, 0}};

  for (int32_t i = 0; i + 1 < n; ++i) {
    // A corner, or an end of the curve, repeats its own point as the outer control, so nothing
    // beyond it bends the segment. With three smooth points the segments use 0,0,1,2 and 0,1,2,2.
    // If both ends repeat, x and y follow the same function and the segment is straight.
    const int32_t i0 = corner[i] ? i : (i == 0 ? 0 : i - 1);
    const int32_t i3 = corner[i + 1] ? i + 1 : (i == n - 2 ? n - 1 : i + 2);
    const int32_t idx[4] = {i0, i, i + 1, i3};
    double G[4][2];
    for (int r = 0; r < 4; ++r) {
      G[r][0] = x[idx[r]];
      G[r][1] = y[idx[r]];
    }
    // A holds the polynomial coefficients, with x in column 0 and y in column 1; F below holds the
    // start value and differences.
    double A[4][2] = {};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) A[r][c] += M[r][k] * G[k][c];
    double F[4][2] = {};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) F[r][c] += D[r][k] * A[k][c];
    double vx = F[0][0], vy = F[0][1];
    double d1x = F[1][0], d1y = F[1][1];
    double d2x = F[2][0], d2y = F[2][1];
    const double d3x = F[3][0], d3y = F[3][1];
    t[x[i]] = y[i];
    for (int step = 0; step < 512; ++step) {
      // Each quantity advances by the next difference's old value, so the order must stay value,
      // first, second.
      vx += d1x;
      vy += d1y;
      d1x += d2x;
      d1y += d2y;
      d2x += d3x;
      d2y += d3y;
      // The curve can overshoot its points, so both are clamped after rounding; for x this keeps
      // the index inside the table. Where several steps hit one index, the last wins.
      const int32_t xi = std::clamp(static_cast<int32_t>(std::trunc(vx + 0.5)), 0, 255);
      const int32_t yi = std::clamp(static_cast<int32_t>(std::trunc(vy + 0.5)), 0, 255);
      t[xi] = static_cast<uint8_t>(yi);
    }
  }
  // Rounded steps may have overwritten entries at the points, so their exact values are put back
  // last. Of points sharing an x, the later one wins.
  for (int32_t j = 0; j < n; ++j) t[x[j]] = y[j];
}

// Resets the counts with the buffers, so no length outlives its array.
void releaseGradient(Gradient& g) {
  freeAndNull(g.name);
  freeAndNull(g.colorStops);
  freeAndNull(g.transparencyStops);
  g.nameLength = 0;
  g.colorStopCount = 0;
  g.transparencyStopCount = 0;
}

// Frees just the name; the identifier bytes live inside the struct and are left as they are.
void releasePatternRef(PatternRef& ref) {
  freeAndNull(ref.name);
  ref.nameLength = 0;
}

}  // namespace radadi
