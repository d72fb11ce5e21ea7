// The linked-file records of "lnk2", "lnkD", "lnk3" and "lnkE".
//
// size   | field
//      8 | length L of the rest of the record
//      4 | type: "liFD", "liFE" or "liFA"
//      4 | version (1 to 7)
//  1 + n | unique id: a length byte and its bytes
// 4 + 2n | original file name: Unicode string
//      4 | file type ("png ", "8BPB")
//      4 | file creator
//      8 | data length
//      1 | file-open descriptor follows (flag)
//    ... | if so: descriptor version (4, 16) and the descriptor
// "liFE" | linked-file descriptor version (4) and the descriptor; from
//        | version 4: year (4), month, day, hour, minute (1 each), seconds
//        | (8, double), file size (8); then data length bytes (a copy of
//        | the file, mostly none)
// "liFD" | data length bytes: the file
// "liFA" | 8 bytes, zero
//    ... | version 5 on: child document id (Unicode string); 6 on: asset
//        | modification time (8, double); 7 on: asset locked (1)
//  0...3 | padding of the record (length field included) to 4 bytes
//
// Each record is read inside its own region, so one whose fields run long
// cannot take bytes of the next.
#include "placed/LinkedFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

constexpr int32_t kDescriptorVersion = 16;
constexpr int32_t kFirstDatedVersion = 4;
constexpr int32_t kFirstChildIdVersion = 5;
constexpr int32_t kFirstModTimeVersion = 6;
constexpr int32_t kFirstLockedVersion = 7;

// The file-open descriptor: only the layer comp it opens is kept.
//   compInfo Objc: compID long, originalCompID long
void readOpenDescriptor(Document& doc, LinkedFile& file) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    if (!placedKeyIs(key, "compInfo") || type != kTypeObject || !placedDepthAllows(doc, 1)) {
      skipPlacedValue(doc, type, 1);
      continue;
    }
    readDescriptorHeader(doc, false);
    const uint32_t inner = readU32(doc.stream);
    for (uint32_t j = 0; j < inner && descriptorHasMore(doc); ++j) {
      readPlacedKey(doc, key);
      const uint32_t valueType = readU32(doc.stream);
      if (placedKeyIs(key, "compID")) {
        file.compId = readPlacedInteger(doc, valueType, 2);
      } else if (placedKeyIs(key, "originalCompID")) {
        file.originalCompId = readPlacedInteger(doc, valueType, 2);
      } else {
        skipPlacedValue(doc, valueType, 2);
      }
    }
  }
}

// The linked-file descriptor of "liFE":
//   descVersion long, Nm TEXT, fullPath TEXT, originalPath TEXT, relPath TEXT
StatusCode readLinkDescriptor(Document& doc, LinkedFile& file) {
  readDescriptorHeader(doc, false);
  const uint32_t count = readU32(doc.stream);
  char key[kPlacedKeyCapacity];
  for (uint32_t i = 0; i < count && descriptorHasMore(doc); ++i) {
    readPlacedKey(doc, key);
    const uint32_t type = readU32(doc.stream);
    PlacedText* text = nullptr;
    if (placedKeyIs(key, "Nm  ")) text = &file.linkName;
    if (placedKeyIs(key, "fullPath")) text = &file.fullPath;
    if (placedKeyIs(key, "originalPath")) text = &file.originalPath;
    if (placedKeyIs(key, "relPath")) text = &file.relativePath;
    if (text == nullptr) {
      skipPlacedValue(doc, type, 1);
      continue;
    }
    const StatusCode status = readPlacedTextValue(doc, type, *text, 1);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

StatusCode readFileBytes(Document& doc, LinkedFile& file) {
  const uint64_t present = std::min<uint64_t>(file.declaredDataLength, static_cast<uint64_t>(bytesLeft(doc.stream)));
  file.data = static_cast<uint8_t*>(docAlloc(doc, present, 1));
  if (file.data == nullptr) return StatusOutOfMemory;
  file.dataLength = static_cast<uint64_t>(readBytes64(doc.stream, static_cast<int64_t>(present), file.data));
  if (file.dataLength < file.declaredDataLength) {
    file.dataCut = 1;
    // The rest of what was declared is consumed as the short read it is.
    skipBytes64(doc.stream, static_cast<int64_t>(std::min<uint64_t>(file.declaredDataLength - file.dataLength,
                                                                    uint64_t{INT64_MAX})));
  }
  return StatusOk;
}

// One record's fields after its type, into file (entered in the list).
StatusCode readRecord(Document& doc, LinkedFile& file) {
  file.version = readI32(doc.stream);
  readPlacedPascal(doc, file.uniqueId);
  StatusCode status = readPlacedUnicode(doc, file.fileName);
  if (status != StatusOk) return status;
  file.fileType = readU32(doc.stream);
  file.fileCreator = readU32(doc.stream);
  file.declaredDataLength = readU64(doc.stream);
  file.hasOpenDescriptor = readU8(doc.stream) != 0 ? 1 : 0;
  if (file.hasOpenDescriptor != 0) {
    file.openDescriptorVersion = readI32(doc.stream);
    // Without its version the descriptor's end is not known, nor where
    // anything after it stands.
    if (file.openDescriptorVersion != kDescriptorVersion) return StatusOk;
    readOpenDescriptor(doc, file);
  }
  if (file.type == kLinkedFileAlias) {
    skipBytes(doc.stream, 8);
  } else if (file.type == kLinkedFileExternal) {
    file.linkDescriptorVersion = readI32(doc.stream);
    if (file.linkDescriptorVersion != kDescriptorVersion) return StatusOk;
    status = readLinkDescriptor(doc, file);
    if (status != StatusOk) return status;
    if (file.version >= kFirstDatedVersion) {
      file.year = readI32(doc.stream);
      file.month = readU8(doc.stream);
      file.day = readU8(doc.stream);
      file.hour = readU8(doc.stream);
      file.minute = readU8(doc.stream);
      file.seconds = readDouble(doc.stream);
      file.fileSize = readU64(doc.stream);
    }
    status = readFileBytes(doc, file);
    if (status != StatusOk) return status;
  } else {
    status = readFileBytes(doc, file);
    if (status != StatusOk) return status;
  }
  if (file.version >= kFirstChildIdVersion) {
    status = readPlacedUnicode(doc, file.childDocumentId);
    if (status != StatusOk) return status;
  }
  if (file.version >= kFirstModTimeVersion) file.assetModTime = readDouble(doc.stream);
  if (file.version >= kFirstLockedVersion) file.assetLocked = readU8(doc.stream);
  return StatusOk;
}

// A zero-filled entry at the end of the list, or null.
LinkedFile* appendFile(Document& doc, LinkedFileList& list) {
  if (list.count == list.capacity) {
    if (list.capacity > INT32_MAX / 2) return nullptr;
    const int32_t grown = list.capacity == 0 ? 4 : list.capacity * 2;
    LinkedFile* files = docAllocArray<LinkedFile>(doc, static_cast<uint64_t>(grown));
    if (files == nullptr) return nullptr;
    if (list.count > 0) std::memcpy(files, list.files, sizeof(LinkedFile) * static_cast<size_t>(list.count));
    docFree(doc, list.files, sizeof(LinkedFile) * static_cast<uint64_t>(list.capacity));
    list.files = files;
    list.capacity = grown;
  }
  LinkedFile* file = &list.files[list.count++];
  *file = LinkedFile{};
  file->compId = -1;
  file->originalCompId = -1;
  return file;
}

void releaseFile(Document& doc, LinkedFile& file) {
  releasePlacedText(file.fileName);
  releasePlacedText(file.linkName);
  releasePlacedText(file.fullPath);
  releasePlacedText(file.originalPath);
  releasePlacedText(file.relativePath);
  releasePlacedText(file.childDocumentId);
  docFree(doc, file.data, std::max<uint64_t>(file.dataLength, 1));
  file.data = nullptr;
  file.dataLength = 0;
}

}  // namespace

StatusCode readLinkedFiles(Document& doc, LinkedFileList& list, uint32_t blockKey) {
  const int64_t blockStart = doc.stream.position;
  // A record is at least its length field; every pass consumes it.
  while (bytesLeft(doc.stream) >= 8) {
    const uint64_t stored = readU64(doc.stream);
    const int64_t length = static_cast<int64_t>(std::min<uint64_t>(stored, static_cast<uint64_t>(bytesLeft(doc.stream))));
    StatusCode status = StatusOk;
    {
      StreamRegion record(doc.stream, length);
      const uint32_t type = readU32(doc.stream);
      if (type == kLinkedFileData || type == kLinkedFileExternal || type == kLinkedFileAlias) {
        LinkedFile* file = appendFile(doc, list);
        if (file == nullptr) return StatusOutOfMemory;
        file->sourceKey = blockKey;
        file->recordLength = stored;
        file->type = type;
        status = readRecord(doc, *file);
      }
    }
    if (status != StatusOk) return status;
    const int64_t consumed = doc.stream.position - blockStart;
    skipBytes(doc.stream, static_cast<int32_t>((4 - consumed % 4) % 4));
  }
  return StatusOk;
}

void releaseLinkedFiles(Document& doc, LinkedFileList& list) {
  for (int32_t i = 0; i < list.count; ++i) releaseFile(doc, list.files[i]);
  docFree(doc, list.files, sizeof(LinkedFile) * static_cast<uint64_t>(list.capacity));
  list.files = nullptr;
  list.count = 0;
  list.capacity = 0;
}

int32_t findLinkedFile(const LinkedFileList& list, const char* id) {
  if (id == nullptr || id[0] == '\0') return -1;
  for (int32_t i = 0; i < list.count; ++i) {
    if (std::strcmp(list.files[i].uniqueId, id) == 0) return i;
  }
  return -1;
}

SmartObjectKind kindOfLinkedFile(const LinkedFile& file) {
  switch (file.type) {
    case kLinkedFileData: return SmartObjectKind::Embedded;
    case kLinkedFileAlias: return SmartObjectKind::Linked;
    case kLinkedFileExternal: return SmartObjectKind::External;
    default: return SmartObjectKind::Unresolved;
  }
}

const char* smartObjectKindName(SmartObjectKind kind) {
  switch (kind) {
    case SmartObjectKind::Embedded: return "Embedded";
    case SmartObjectKind::Linked: return "Linked";
    case SmartObjectKind::External: return "External";
    default: return "Unresolved";
  }
}

}  // namespace radadi
