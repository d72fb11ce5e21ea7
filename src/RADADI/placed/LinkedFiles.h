// The document's linked files: the global blocks "lnk2", "lnkD", "lnk3" and
// "lnkE" at the end of the layer and mask section, each a run of linked-file
// records. Smart objects name their file by its unique id.
//
// The list belongs to the document; embedded files' bytes are copied into
// buffers it owns, counted against its memory budget, and stay valid until
// the list is released with the document.
#ifndef RADADI_PLACED_LINKEDFILES_H
#define RADADI_PLACED_LINKEDFILES_H

#include <cstdint>

#include "placed/PlacedValues.h"
#include "placed/SmartObjectKind.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

inline constexpr uint32_t kLinkedFileData = 0x6C694644u;      // "liFD": the file's bytes follow
inline constexpr uint32_t kLinkedFileExternal = 0x6C694645u;  // "liFE": a file by its path
inline constexpr uint32_t kLinkedFileAlias = 0x6C694641u;     // "liFA": a file by an alias record

struct LinkedFile {
  uint32_t sourceKey;  // the block it came from: "lnk2", "lnkD", "lnk3", "lnkE"
  uint64_t recordLength;
  uint32_t type;  // kLinkedFileData, kLinkedFileExternal or kLinkedFileAlias
  int32_t version;
  char uniqueId[kPlacedIdCapacity];
  PlacedText fileName;
  uint32_t fileType;     // "png ", "8BPB", four spaces when not given
  uint32_t fileCreator;  // "8BIM", ...
  uint64_t declaredDataLength;
  // The file-open descriptor: how to open the file (a layer comp of a PSD).
  uint8_t hasOpenDescriptor;
  int32_t openDescriptorVersion;
  int32_t compId;          // "compInfo" "compID"; -1 when not given
  int32_t originalCompId;  // "compInfo" "originalCompID"; -1 when not given
  // "liFE": the linked-file descriptor, and from version 4 the file's date
  // and size.
  int32_t linkDescriptorVersion;
  PlacedText linkName;      // "Nm  "
  PlacedText fullPath;      // "fullPath"
  PlacedText originalPath;  // "originalPath"
  PlacedText relativePath;  // "relPath"
  int32_t year;
  uint8_t month, day, hour, minute;
  double seconds;
  uint64_t fileSize;
  // The file's bytes, owned: an embedded file ("liFD"), or the copy an
  // external one may carry (mostly none). A record cut short keeps the
  // bytes it holds (dataLength below declaredDataLength, dataCut set).
  uint8_t* data;
  uint64_t dataLength;
  uint8_t dataCut;
  // Version 5 and later.
  PlacedText childDocumentId;
  double assetModTime;  // version 6
  uint8_t assetLocked;  // version 7
};

struct LinkedFileList {
  int32_t count;
  int32_t capacity;
  LinkedFile* files;
};

// Reads one block's records and appends them to the list. Records of a type
// other than the three above are stepped over, as are the 0 to 3 bytes that
// pad each record to 4. Always 0 but for StatusOutOfMemory (the list, a text
// or a file's bytes could not be had within the budget).
StatusCode readLinkedFiles(Document& doc, LinkedFileList& list, uint32_t blockKey);
void releaseLinkedFiles(Document& doc, LinkedFileList& list);

// The index of the first file whose unique id is id, or -1.
int32_t findLinkedFile(const LinkedFileList& list, const char* id);
SmartObjectKind kindOfLinkedFile(const LinkedFile& file);

}  // namespace radadi

#endif
