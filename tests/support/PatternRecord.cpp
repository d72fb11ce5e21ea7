// The "Patt" records the renderer's pattern tests tile.
#include "support/PsdBuilder.h"

namespace fixture {

// Height goes before width in the body, though the parameters come in the other order.
Bytes rgbPatternRecord(const std::string& id, int16_t w, int16_t h, const std::vector<ByteVector>& planes) {
  Bytes body;
  body.u32(1).u32(3).i16(h).i16(w).unicode(u"P");
  body.u8(static_cast<uint32_t>(id.size())).text(id);
  body.u32(3).u32(0).u32(0).u32(0).u32(static_cast<uint32_t>(h)).u32(static_cast<uint32_t>(w));
  body.u32(static_cast<uint32_t>(planes.size()));
  // The 23 counts the fixed bytes after this length field: 4 + 16 + 2 + 1.
  for (const ByteVector& plane : planes)
    body.u32(1).u32(static_cast<uint32_t>(23 + plane.size())).u32(8).zeros(16).u16(8).u8(0).raw(plane);
  // The stored length leaves out the zero padding.
  Bytes record;
  record.u32(static_cast<uint32_t>(body.size())).raw(body);
  while ((record.size() - 4) % 4 != 0) record.u8(0);
  return record;
}

}  // namespace fixture
