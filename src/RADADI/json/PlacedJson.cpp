// Smart objects, placed layers and linked files. A file's bytes are never
// written: its size and SHA-256 name it, and the C interface hands out the
// bytes themselves.
#include "json/PlacedJson.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "json/AttachmentJson.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/Sha256.h"
#include "placed/SmartObject.h"

namespace radadi {
namespace {

void writeText(JsonWriter& json, const PlacedText& text) {
  if (text.utf8 == nullptr) {
    json.null();
  } else {
    json.string(std::string(text.utf8, static_cast<size_t>(text.length)));
  }
}

// A Pascal id or enumeration value: bytes of no stated encoding.
void writeBytesText(JsonWriter& json, const char* text, size_t capacity) {
  // Stops at the capacity, so a field filled to its last byte without a NUL is still read within
  // its bounds.
  json.latin1(text, strnlen(text, capacity));
}

// A four-character code as stored; bytes outside ASCII stay readable.
void writeCode(JsonWriter& json, uint32_t code) {
  const std::string text = fourCCText(code);
  json.latin1(text.data(), text.size());
}

void writeNumbers(JsonWriter& json, const double* values, int32_t count) {
  json.beginArray();
  // A null pointer or a count of zero or less leaves an empty array, so callers need no check of
  // their own.
  for (int32_t i = 0; values != nullptr && i < count; ++i) json.value(values[i]);
  json.endArray();
}

void writeWarp(JsonWriter& json, const PlacedWarp& warp) {
  // The caller has already written the name, so an absent warp still has to write something.
  if (warp.present == 0) {
    json.null();
    return;
  }
  json.beginObject();
  json.key("style");
  // sizeof gives the capacity only while the field is an array; as a pointer it would give the
  // pointer's size.
  writeBytesText(json, warp.style, sizeof warp.style);
  json.key("value").value(warp.value);
  json.key("perspective").value(warp.perspective);
  json.key("perspectiveOther").value(warp.perspectiveOther);
  json.key("rotate");
  writeBytesText(json, warp.rotate, sizeof warp.rotate);
  json.key("bounds");
  writeNumbers(json, warp.bounds, 4);
  json.key("uOrder").value(warp.uOrder);
  json.key("vOrder").value(warp.vOrder);
  // Left out only when both are zero; one nonzero value brings both keys.
  if (warp.deformRows != 0 || warp.deformColumns != 0) {
    json.key("deformRows").value(warp.deformRows);
    json.key("deformColumns").value(warp.deformColumns);
  }
  json.key("mesh");
  // The count is in points and each point is two numbers, so 16 points write 32 values. Without
  // points the array is empty.
  writeNumbers(json, warp.meshPoints, warp.meshPoints != nullptr ? 2 * warp.meshPointCount : 0);
  // One populated axis brings both keys, so the other may be an empty array.
  if (warp.sliceXCount > 0 || warp.sliceYCount > 0) {
    json.key("sliceX");
    writeNumbers(json, warp.sliceX, warp.sliceXCount);
    json.key("sliceY");
    writeNumbers(json, warp.sliceY, warp.sliceYCount);
  }
  // Present only when true; a reader takes a missing key as not cut.
  if (warp.cut != 0) json.key("cut").boolean(true);
  json.endObject();
}

const char* fileKindName(SmartObjectKind kind) {
  switch (kind) {
    case SmartObjectKind::Embedded: return "embedded";
    case SmartObjectKind::Linked: return "linked";
    case SmartObjectKind::External: return "external";
    default: return "unresolved";
  }
}

// An external record carries no copy of its file, mostly: an empty buffer
// is no bytes.
bool holdsBytes(const LinkedFile& file) { return file.data != nullptr && file.dataLength > 0; }

// What the file an attachment names says of it: its name, type, size and
// digest (an embedded file's bytes, or the copy an external one carries).
void writeFileFacts(JsonWriter& json, SmartObjectKind kind, int32_t index, const LinkedFile* file) {
  // These six keys are written whatever was found, with null for facts that are missing, so the
  // shape stays the same for a file that could not be resolved.
  json.key("fileKind").string(fileKindName(kind));
  json.key("linkedFile").value(index);
  json.key("fileName");
  if (file != nullptr) writeText(json, file->fileName); else json.null();
  json.key("fileType");
  if (file != nullptr) writeCode(json, file->fileType); else json.null();
  json.key("size");
  if (file != nullptr && holdsBytes(*file)) json.value(static_cast<int64_t>(file->dataLength)); else json.null();
  json.key("sha256");
  if (file != nullptr && holdsBytes(*file)) {
    // Two hex digits per digest byte and one place for the NUL, which string() needs to find the
    // end.
    char hex[2 * kSha256Bytes + 1];
    sha256Hex(file->data, file->dataLength, hex);
    json.string(hex);
  } else {
    json.null();
  }
}

}  // namespace

void writeFields(JsonWriter& json, const SmartObjectRecord& r) {
  json.key("recognised").boolean(r.recognised != 0);
  json.key("uniqueId");
  writeText(json, r.uniqueId);
  json.key("placedId");
  writeText(json, r.placedId);
  writeFileFacts(json, r.kind, r.linkedFile, r.file);
  // Where the picture stands: the corners after any distortion, which is
  // what the layer's pixels show; the affine placement beside them.
  const bool distorted = r.nonAffineTransformCount == 8;
  json.key("transform");
  // Eight values are four corners of x and y. Any other count of distorted values falls back to
  // the plain transform, of which at most eight numbers are written whatever count the record
  // states.
  writeNumbers(json, distorted ? r.nonAffineTransform : r.transform, distorted ? 8 : std::min(r.transformCount, 8));
  json.key("affineTransform");
  // Written even without a distortion, when it repeats "transform".
  writeNumbers(json, r.transform, std::min(r.transformCount, 8));
  json.key("warp");
  writeWarp(json, r.warp);
  // Unlike "warp", which turns null, this key is left out when there is no such warp.
  if (r.quiltWarp.present != 0) {
    json.key("quiltWarp");
    writeWarp(json, r.quiltWarp);
  }
  json.key("width").value(r.width);
  json.key("height").value(r.height);
  json.key("resolution").value(r.resolution);
  json.key("page").value(r.page);
  json.key("totalPages").value(r.totalPages);
  json.key("placedType").value(r.placedType);
  json.key("antiAlias").value(r.antiAlias);
  json.key("comp").value(r.comp);
}

void writeFields(JsonWriter& json, const PlacedLayerRecord& r) {
  json.key("recognised").boolean(r.recognised != 0);
  json.key("uniqueId");
  writeBytesText(json, r.uniqueId, sizeof r.uniqueId);
  writeFileFacts(json, r.kind, r.linkedFile, r.file);
  json.key("transform");
  // An unrecognised record gives an empty array, so its numbers are not shown as a placement.
  writeNumbers(json, r.transform, r.recognised != 0 ? 8 : 0);
  json.key("warp");
  writeWarp(json, r.warp);
  json.key("page").value(r.page);
  json.key("totalPages").value(r.totalPages);
  json.key("placedType").value(r.placedType);
  json.key("antiAlias").value(r.antiAlias);
}

void writeLinkedFiles(JsonWriter& json, const LoadedDocument& doc) {
  const LinkedFileList& files = doc;
  json.beginArray();
  // A null list gives an empty array whatever its count says.
  for (int32_t i = 0; files.files != nullptr && i < files.count; ++i) {
    const LinkedFile& f = files.files[i];
    json.beginObject();
    json.key("index").value(i);
    json.key("block");
    writeCode(json, f.sourceKey);
    json.key("fileKind").string(fileKindName(kindOfLinkedFile(f)));
    json.key("version").value(f.version);
    json.key("uniqueId");
    writeBytesText(json, f.uniqueId, sizeof f.uniqueId);
    json.key("fileName");
    writeText(json, f.fileName);
    json.key("fileType");
    writeCode(json, f.fileType);
    json.key("fileCreator");
    writeCode(json, f.fileCreator);
    // The bytes actually held, against the length the record declares below. An empty file shows 0
    // here, where writeFileFacts() writes null.
    json.key("size").value(static_cast<int64_t>(f.dataLength));
    // Capped before the cast, since a larger unsigned value would turn negative: 2^63 is written
    // as 9223372036854775807.
    json.key("declaredSize").value(static_cast<int64_t>(f.declaredDataLength > INT64_MAX ? INT64_MAX : f.declaredDataLength));
    json.key("sha256");
    if (holdsBytes(f)) {
      char hex[2 * kSha256Bytes + 1];
      sha256Hex(f.data, f.dataLength, hex);
      json.string(hex);
    } else {
      json.null();
    }
    if (f.dataCut != 0) json.key("cut").boolean(true);
    // The paths and the outside file's own size belong to external records; other kinds leave
    // these keys out.
    if (f.type == kLinkedFileExternal) {
      json.key("fullPath");
      writeText(json, f.fullPath);
      json.key("originalPath");
      writeText(json, f.originalPath);
      json.key("relativePath");
      writeText(json, f.relativePath);
      json.key("fileSize").value(static_cast<int64_t>(f.fileSize > INT64_MAX ? INT64_MAX : f.fileSize));
    }
    if (f.childDocumentId.utf8 != nullptr) {
      json.key("childDocumentId");
      writeText(json, f.childDocumentId);
    }
    // Gated by the flag and not by the ids' values, so an id of 0 is still written.
    if (f.hasOpenDescriptor != 0) {
      json.key("compId").value(f.compId);
      json.key("originalCompId").value(f.originalCompId);
    }
    json.endObject();
  }
  json.endArray();
}

}  // namespace radadi
