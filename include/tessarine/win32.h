// The few Win32 types and services a tessarine host sees: RECT and SetRect for
// layer rectangles, HBITMAP and the DIB-section calls for pictures.
//
// On Windows these are the real ones from <windows.h>. Elsewhere this header
// declares a small stand-in with the same names, layouts and semantics, so a
// host written against the Windows interface compiles and runs unchanged; the
// stand-in lives in src/RADADI/platform/.
#ifndef TESSARINE_WIN32_H
#define TESSARINE_WIN32_H

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#include <cstdint>

// The stand-in's services are exported from the shared library beside
// PSDFile: a host needs DeleteObject and GetObject for the bitmaps it gets.
#define TESSARINE_PLATFORM_API __attribute__((visibility("default")))

typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef void* HDC;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

// An opaque GDI bitmap object.
struct TessarineBitmapObject;
typedef TessarineBitmapObject* HBITMAP;

#define BI_RGB 0u
#define DIB_RGB_COLORS 0u

extern "C" {
// Sets the four edges of a rectangle; FALSE only for a null rectangle.
TESSARINE_PLATFORM_API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);

// Creates a bitmap from a 32-bit BI_RGB header (negative height: top-down) and
// returns its pixel memory through bits. Null when the header is refused or
// memory runs out. The section handle and offset must be null and 0.
TESSARINE_PLATFORM_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage,
                                                void** bits, HANDLE section, DWORD offset);

// Frees a bitmap made by CreateDIBSection; FALSE for null or unknown objects.
TESSARINE_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);

// Copies the bitmap's description into buffer: sizeof(BITMAP) gives the
// BITMAP, sizeof(DIBSECTION) the DIBSECTION. Returns the bytes written, 0 on
// failure; a null buffer asks for the size.
TESSARINE_PLATFORM_API int GetObject(HANDLE object, int size, LPVOID buffer);
}

#endif  // !_WIN32
#endif  // TESSARINE_WIN32_H
