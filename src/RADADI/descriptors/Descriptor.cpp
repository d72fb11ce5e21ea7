#include "descriptors/Descriptor.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

// A stored count, length or 2n as the skip primitive takes it: a value that
// is 0 or negative as a signed 32-bit number consumes nothing.
void skipSigned(Document& doc, uint32_t count) { skipBytes(doc.stream, static_cast<int32_t>(count)); }

void skipValue(Document& doc, uint32_t type, int32_t depth);

int32_t maxDepth(const Document& doc) {
  return std::min(doc.limits.maxDescriptorDepth, kDescriptorDepthCeiling);
}

void skipDescriptorAt(Document& doc, int32_t depth) {
  if (depth >= maxDepth(doc)) return;
  skipUnicodeText(doc);
  skipDescriptorId(doc);
  const uint32_t count = readU32(doc.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    skipDescriptorId(doc);
    const uint32_t type = readU32(doc.stream);
    skipValue(doc, type, depth + 1);
  }
}

void skipListAt(Document& doc, int32_t depth) {
  if (depth >= maxDepth(doc)) return;
  const uint32_t count = readU32(doc.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    const uint32_t type = readU32(doc.stream);
    skipValue(doc, type, depth + 1);
  }
}

void skipValue(Document& doc, uint32_t type, int32_t depth) {
  switch (type) {
    case kTypeBool: readU8(doc.stream); break;
    case kTypeLong: readU32(doc.stream); break;
    case kTypeDouble: skipBytes(doc.stream, 8); break;
    case kTypeUnitFloat: skipUnitFloat(doc); break;
    case kTypeText: skipUnicodeText(doc); break;
    case kTypeEnum:
      skipDescriptorId(doc);
      skipDescriptorId(doc);
      break;
    case kTypeClass:
    case kTypeGlobalClass: skipClassValue(doc); break;
    case kTypeAlias: skipAlias(doc); break;
    case kTypeObject:
    case kTypeGlobalObject: skipDescriptorAt(doc, depth); break;
    case kTypeList: skipListAt(doc, depth); break;
    case kTypeReference: skipReference(doc); break;
    // Raw data: colour book keys in colour objects, among others.
    case kTypeRawData: skipSigned(doc, readU32(doc.stream)); break;
    default: break;  // unknown types carry nothing we could step over
  }
}

}  // namespace

bool descriptorHasMore(const Document& doc) { return bytesLeft(doc.stream) > 0; }

// A length cut short reads as 0 and takes the code path, which then finds
// nothing either: the stream has ended for this walk.
void skipDescriptorId(Document& doc) {
  const uint32_t length = readU32(doc.stream);
  if (length != 0) {
    skipSigned(doc, length);
  } else {
    readU32(doc.stream);
  }
}

void skipUnicodeText(Document& doc) {
  const uint32_t count = readU32(doc.stream);
  skipSigned(doc, count * 2u);  // 2n in 32-bit arithmetic, as stored counts are
}

void skipAlias(Document& doc) { skipSigned(doc, readU32(doc.stream)); }

void skipUnitFloat(Document& doc) {
  readU32(doc.stream);
  skipBytes(doc.stream, 8);
}

void skipClassValue(Document& doc) {
  skipUnicodeText(doc);
  skipDescriptorId(doc);
}

void skipReference(Document& doc) {
  const uint32_t count = readU32(doc.stream);
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    switch (readU32(doc.stream)) {
      case 0x70726F70u:  // "prop": class name, class ID, key ID
        skipUnicodeText(doc);
        skipDescriptorId(doc);
        skipDescriptorId(doc);
        break;
      case 0x436C7373u:  // "Clss"
        skipUnicodeText(doc);
        skipDescriptorId(doc);
        break;
      case 0x456E6D72u:  // "Enmr": class name, class ID, type ID, value
        skipUnicodeText(doc);
        skipDescriptorId(doc);
        skipDescriptorId(doc);
        skipDescriptorId(doc);
        break;
      case 0x72656C65u:  // "rele": class name, class ID, offset
        skipUnicodeText(doc);
        skipDescriptorId(doc);
        readU32(doc.stream);
        break;
      case 0x49646E74u:  // "Idnt"
      case 0x696E6478u:  // "indx"
        readU32(doc.stream);
        break;
      case 0x6E616D65u:  // "name"
        skipUnicodeText(doc);
        break;
      default:
        break;
    }
  }
}

void skipDescriptor(Document& doc) { skipDescriptorAt(doc, 0); }
void skipDescriptorList(Document& doc) { skipListAt(doc, 0); }
void skipDescriptorValue(uint32_t valueType, Document& doc) { skipValue(doc, valueType, 0); }

uint32_t readDescriptorHeader(Document& doc, bool codeForm) {
  skipUnicodeText(doc);
  if (codeForm) {
    readU32(doc.stream);
    return readU32(doc.stream);
  }
  const uint32_t length = readU32(doc.stream);
  if (length != 0) {
    skipSigned(doc, length);
    return 0;
  }
  return readU32(doc.stream);
}

uint32_t readDescriptorKey(Document& doc, bool codeForm, char* text, int32_t capacity) {
  if (text != nullptr && capacity > 0) text[0] = '\0';
  if (codeForm) {
    readU32(doc.stream);
    return readU32(doc.stream);
  }
  const int64_t want = readI32(doc.stream);
  if (want == 0) return readU32(doc.stream);
  if (want < 0) return 0;  // a negative length: nothing follows
  int64_t kept = 0;
  if (text != nullptr && capacity > 1) {
    kept = want < capacity - 1 ? want : capacity - 1;
    kept = readBytes(doc.stream, static_cast<int32_t>(kept), reinterpret_cast<uint8_t*>(text));
    text[kept] = '\0';
  }
  // Text beyond the buffer is consumed so the value type is read in step.
  if (want > kept) skipBytes64(doc.stream, want - kept);
  return 0;
}

double readDescriptorNumber(Document& doc, uint32_t valueType) {
  switch (valueType) {
    case kTypeDouble: return readDouble(doc.stream);
    case kTypeUnitFloat:
      readU32(doc.stream);
      return readDouble(doc.stream);
    case kTypeLong: return static_cast<double>(readI32(doc.stream));
    case kTypeBool: return readU8(doc.stream) != 0 ? 1.0 : 0.0;
    default:
      skipDescriptorValue(valueType, doc);
      return 0.0;
  }
}

int32_t truncateDescriptorDouble(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace radadi
