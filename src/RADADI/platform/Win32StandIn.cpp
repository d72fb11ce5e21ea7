// Stand-in for the Win32 services tessarine uses, for hosts without Windows.
// A bitmap is one heap block: a header recording the DIB description followed
// by the pixel memory, so DeleteObject is a single free.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tessarine/win32.h"

namespace {

// Provides 32-bit bitmaps in ordinary heap memory behind the Win32 calls that create, describe and
// delete them. CreateDIBSection hands out a record as the handle, and GetObject and DeleteObject
// accept it only while it carries this mark. The pixels belong to the record, so a pointer
// obtained through bits is valid only until DeleteObject.
constexpr uint32_t kBitmapMagic = 0x54534442u;  // "TSDB": marks live bitmaps

}  // namespace

// What a bitmap handle points to. header keeps the caller's signed biHeight, while height holds
// its magnitude; bits is a block of its own that is freed with the record.
struct TessarineBitmapObject {
  uint32_t magic;
  BITMAPINFOHEADER header;
  LONG width;
  LONG height;  // absolute value of biHeight
  void* bits;
};

extern "C" {

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return 0;
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
  return 1;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  // Cleared first, so every refusal below leaves the caller with null.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB)
    return nullptr;
  // Like GDI, refuse empty or degenerate sizes.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
  const uint64_t width = static_cast<uint64_t>(h.biWidth);
  // Widened before negating: a biHeight of -600 gives 600 rows.
  const uint64_t height = static_cast<uint64_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight)
                                                                : h.biHeight);
  const uint64_t bytes = width * height * 4u;  // both below 2^31: no overflow
  // The cap is 16 GiB: 65536 x 65536 pixels at 4 bytes is exactly 2^34 and still passes.
  if (bytes > (uint64_t{1} << 34)) return nullptr;
  auto* object = static_cast<TessarineBitmapObject*>(std::calloc(1, sizeof(TessarineBitmapObject)));
  if (object == nullptr) return nullptr;
  // Pixels start as zero. At 4 bytes a pixel the rows meet the DIB's 4-byte alignment without
  // padding.
  object->bits = std::calloc(static_cast<size_t>(bytes), 1);
  if (object->bits == nullptr) {
    std::free(object);
    return nullptr;
  }
  object->magic = kBitmapMagic;
  object->header = h;
  // Only the basic header was copied, so a larger size given by the caller must not be kept.
  object->header.biSize = sizeof(BITMAPINFOHEADER);
  object->header.biSizeImage = static_cast<DWORD>(bytes);
  object->width = h.biWidth;
  object->height = static_cast<LONG>(height);
  if (bits != nullptr) *bits = object->bits;
  return object;
}

BOOL DeleteObject(HGDIOBJ handle) {
  auto* object = static_cast<TessarineBitmapObject*>(handle);
  if (object == nullptr || object->magic != kBitmapMagic) return 0;
  object->magic = 0;
  std::free(object->bits);
  std::free(object);
  return 1;
}

int GetObject(HANDLE handle, int size, LPVOID buffer) {
  auto* object = static_cast<TessarineBitmapObject*>(handle);
  if (object == nullptr || object->magic != kBitmapMagic) return 0;
  // A null buffer asks how many bytes the full description needs.
  if (buffer == nullptr) return static_cast<int>(sizeof(DIBSECTION));
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = object->width;
  bm.bmHeight = object->height;
  bm.bmWidthBytes = object->width * 4;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 32;
  bm.bmBits = object->bits;
  // The larger structure is tried first, since a buffer that holds a DIBSECTION would also pass
  // the BITMAP test. The result is the number of bytes written, and 0 with the buffer untouched
  // when neither fits.
  if (size >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = object->header;
    std::memcpy(buffer, &ds, sizeof ds);
    return static_cast<int>(sizeof(DIBSECTION));
  }
  if (size >= static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(buffer, &bm, sizeof bm);
    return static_cast<int>(sizeof(BITMAP));
  }
  return 0;
}

}  // extern "C"
