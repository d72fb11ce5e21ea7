// Whole documents with smart objects: layers whose "SoLd"/"SoLE"/"PlLd"
// blocks name files by their unique ids, and the linked-file blocks at the
// end of the layer and mask section that hold them.
#ifndef TESSARINE_TESTS_SUPPORT_SMARTOBJECTDOCUMENT_H
#define TESSARINE_TESTS_SUPPORT_SMARTOBJECTDOCUMENT_H

#include <string>
#include <vector>

#include "support/PsdBuilder.h"

namespace fixture {

// One linked-file record ("liFD" with its bytes, "liFA"; version 2, no
// file-open descriptor), its 8-byte length first, padded to 4.
struct LinkedFileSpec {
  std::string type = "liFD";
  std::string id;
  std::u16string name;
  std::string fileType = "png ";
  ByteVector data;
};
Bytes linkedFileRecord(const LinkedFileSpec& file);

struct SmartLayerSpec {
  std::string name;
  std::string id;           // the linked file it shows
  std::string key = "SoLd"; // "SoLd", "SoLE", or "PlLd" alone
  bool withPlacedLayer = true;  // a "PlLd" beside the smart object, as the editor writes
  double left = 0, top = 0, right = 1, bottom = 1;  // the corners placed
};
// "SoLd"/"SoLE" data: "soLD", version 4, the descriptor.
Bytes smartObjectData(const SmartLayerSpec& layer);
// "PlLd" data: "plcL", version 3, with its corners and no warp.
Bytes placedLayerData(const SmartLayerSpec& layer);

// A 1 x 1 RGB document with one pixel layer per smart layer and the files
// in one block of blockKey ("lnk2", "lnkD", "lnk3"); version 2 makes it a
// large document.
Psd smartObjectPsd(const std::vector<SmartLayerSpec>& layers, const std::vector<LinkedFileSpec>& files,
                   const std::string& blockKey = "lnk2", uint16_t version = 1);

}  // namespace fixture

#endif
