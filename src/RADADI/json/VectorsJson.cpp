// Vector masks and the parts of shape layers: the paths of "vmsk" / "vsms",
// the live shapes of "vogk", the stroke of "vstk" and the fill of "vscg".
// Knots are written in canvas pixels as read, every double as it is (the
// renderer's input); the stored fixed-point words are not repeated.
#include "json/AttachmentJson.h"
#include "vectors/ShapeOrigination.h"
#include "vectors/VectorContent.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"

namespace radadi {
namespace {

// Serves both a subpath's own operation and its combined one, so the two keys share one
// vocabulary. A value outside the five cases still yields a string, and the write goes on.
const char* operationName(int16_t operation) {
  switch (operation) {
    case PathOperationContinues: return "continue";
    case PathOperationExclude: return "exclude";
    case PathOperationCombine: return "combine";
    case PathOperationSubtract: return "subtract";
    case PathOperationIntersect: return "intersect";
    default: return "unknown";
  }
}

// Writes one flat array. With a count of zero or less the loop never touches values, so a null
// pointer is allowed then and gives an empty array.
void writeNumbers(JsonWriter& json, const double* values, int32_t count) {
  json.beginArray();
  for (int32_t i = 0; i < count; ++i) json.value(values[i]);
  json.endArray();
}

void writePaths(JsonWriter& json, const VectorPaths& p) {
  json.key("paths").beginArray();
  // A null table or a count of zero still leaves "paths" in the output, as an empty array.
  for (int32_t i = 0; p.subpaths != nullptr && i < p.subpathCount; ++i) {
    const VectorSubpath& s = p.subpaths[i];
    json.beginObject();
    json.key("closed").boolean(s.closed != 0);
    json.key("operation").string(operationName(s.operation));
    json.key("shapeOperation").string(operationName(s.combinedOperation));
    json.key("fillRule").value(int{s.fillRule});
    json.key("originIndex").value(int{s.originIndex});
    // Written beside the knots because the array below can be shorter: it stops at the end of the
    // shared knot table.
    json.key("declaredKnots").value(s.declaredKnots);
    json.key("knots").beginArray();
    for (int32_t k = 0; p.knots != nullptr && k < s.knotCount; ++k) {
      // Widened to 64 bits before adding, so firstKnot + k cannot overflow ahead of the range
      // check. With firstKnot 10, knotCount 4 and a table of 12 knots, entries 10 and 11 are
      // written and 12 ends the loop.
      const int64_t at = int64_t{s.firstKnot} + k;
      if (at < 0 || at >= p.knotCount) break;
      const VectorKnot& n = p.knots[at];
      // Readers tell the six numbers apart by position alone, so this order is part of the format.
      const double xy[6] = {n.x, n.y, n.inX, n.inY, n.outX, n.outY};
      writeNumbers(json, xy, 6);
    }
    json.endArray();
    json.key("linked").beginArray();
    // Repeats the walk above with the same bounds, so entry i here belongs to entry i of "knots".
    // Change both loops together or the arrays fall out of step.
    for (int32_t k = 0; p.knots != nullptr && k < s.knotCount; ++k) {
      const int64_t at = int64_t{s.firstKnot} + k;
      if (at < 0 || at >= p.knotCount) break;
      json.boolean(p.knots[at].linked != 0);
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();
}

// The kind decides which one of the record's members is read, and its fields land in the same
// object, after "type". Another kind gives an object holding only a null type.
void writeFill(JsonWriter& json, const VectorFill& fill) {
  json.beginObject();
  switch (fill.kind) {
    case VectorFillSolid:
      json.key("type").string("SolidColorFill");
      writeFields(json, fill.solid);
      break;
    case VectorFillGradient:
      json.key("type").string("GradientFill");
      writeFields(json, fill.gradient);
      break;
    case VectorFillPattern:
      json.key("type").string("PatternFill");
      writeFields(json, fill.pattern);
      break;
    default:
      json.key("type").null();
      break;
  }
  json.endObject();
}

// Values other than round and square come out as "butt"; the two functions below fall back
// likewise, to "miter" and "center".
const char* capName(int32_t cap) {
  return cap == LineCapRound ? "round" : cap == LineCapSquare ? "square" : "butt";
}
const char* joinName(int32_t join) {
  return join == LineJoinRound ? "round" : join == LineJoinBevel ? "bevel" : "miter";
}
const char* alignmentName(int32_t alignment) {
  return alignment == StrokeAlignInside ? "inside" : alignment == StrokeAlignOutside ? "outside" : "center";
}

}  // namespace

// Adds keys to an object the caller has already opened and will close, as writeFill does around
// its own calls; the overloads below work the same way.
void writeFields(JsonWriter& json, const VectorMaskRecord& m) {
  json.key("version").value(m.version);
  json.key("inverted").boolean(m.inverted != 0);
  json.key("notLinked").boolean(m.notLinked != 0);
  json.key("disabled").boolean(m.disabled != 0);
  const VectorPaths& p = m.paths;
  json.key("initialFillRule");
  // Null keeps an absent rule distinct from a stored 0.
  if (p.hasInitialFillRule != 0) json.value(int{p.initialFillRule});
  else json.null();
  json.key("pathFillRule").boolean(p.hasPathFillRule != 0);
  writePaths(json, p);
  json.key("clipboard");
  if (p.hasClipboard != 0) {
    json.beginObject();
    json.key("top").value(p.clipboardTop);
    json.key("left").value(p.clipboardLeft);
    json.key("bottom").value(p.clipboardBottom);
    json.key("right").value(p.clipboardRight);
    json.key("resolution").value(int64_t{p.clipboardStored[4]});
    json.endObject();
  } else {
    json.null();
  }
  json.key("cut").boolean(p.cut != 0);
}

void writeFields(JsonWriter& json, const ShapeOriginationRecord& o) {
  json.key("version").value(o.version);
  json.key("shapes").beginArray();
  for (int32_t i = 0; o.shapes != nullptr && i < o.shapeCount; ++i) {
    const ShapeOrigin& s = o.shapes[i];
    json.beginObject();
    json.key("type").value(s.type);
    json.key("index").value(s.index);
    json.key("invalidated").boolean(s.invalidated != 0);
    json.key("resolution").value(s.resolution);
    // The optional parts of a shape drop their key when absent, unlike the mask's clipboard, which
    // becomes null.
    if (s.hasBox != 0) {
      const double box[4] = {s.left, s.top, s.right, s.bottom};
      json.key("box");
      writeNumbers(json, box, 4);
    }
    if (s.hasRadii != 0) {
      json.key("radii");
      writeNumbers(json, s.radii, 4);
    }
    if (s.hasCorners != 0) {
      json.key("corners");
      writeNumbers(json, s.corners, 8);
    }
    if (s.hasTransform != 0) {
      json.key("transform");
      writeNumbers(json, s.transform, 6);
    }
    // One flag covers both end points and the weight, so the three keys appear together or not at
    // all.
    if (s.hasLine != 0) {
      json.key("lineStart");
      writeNumbers(json, s.lineStart, 2);
      json.key("lineEnd");
      writeNumbers(json, s.lineEnd, 2);
      json.key("lineWeight").value(s.lineWeight);
    }
    json.endObject();
  }
  json.endArray();
}

void writeFields(JsonWriter& json, const VectorStrokeRecord& s) {
  json.key("styleVersion").value(s.styleVersion);
  json.key("enabled").boolean(s.enabled != 0);
  json.key("fillEnabled").boolean(s.fillEnabled != 0);
  json.key("width").value(s.width);
  // A unit of 0 becomes an empty string without a call to fourCCText.
  json.key("widthUnit").string(s.widthUnit != 0 ? fourCCText(s.widthUnit) : "");
  json.key("dashOffset").value(s.dashOffset);
  json.key("miterLimit").value(s.miterLimit);
  json.key("lineCap").string(capName(s.lineCap));
  json.key("lineJoin").string(joinName(s.lineJoin));
  json.key("alignment").string(alignmentName(s.alignment));
  json.key("scaleLock").boolean(s.scaleLock != 0);
  json.key("strokeAdjust").boolean(s.strokeAdjust != 0);
  json.key("dashes");
  // A null dash list forces the count to 0, whatever dashCount says, so writeNumbers reads
  // nothing.
  writeNumbers(json, s.dashes, s.dashes != nullptr ? s.dashCount : 0);
  json.key("blendMode").string(blendModeName(s.blendMode));
  json.key("opacity").value(s.opacity);
  json.key("resolution").value(s.resolution);
  json.key("content");
  // Written whether or not the stroke is enabled; "enabled" alone carries that state.
  writeFill(json, s.content);
}

void writeFields(JsonWriter& json, const VectorContentRecord& c) {
  json.key("key").string(c.key != 0 ? fourCCText(c.key) : "");
  json.key("fill");
  writeFill(json, c.fill);
}

}  // namespace radadi
