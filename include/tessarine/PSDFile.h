// tessarine: reads PSD documents and hands their pictures to a host.
//
// PSDFile is the whole public interface. Open a document by path, ask for the
// canvas, list the pixel layers, and take each layer or the merged composite
// as a 32-bit premultiplied top-down DIB section (HBITMAP, owned by the
// caller: free it with DeleteObject) or as an RGBA PNG file.
#ifndef TESSARINE_PSDFILE_H
#define TESSARINE_PSDFILE_H

#include "tessarine/win32.h"

// TESSARINE_API marks the one exported class: dllexport while the DLL is
// built, dllimport for hosts, default visibility in the ELF shared library
// (everything else there is hidden).
#if defined(_WIN32)
#if defined(TESSARINE_STATIC)
#define TESSARINE_API
#elif defined(TESSARINE_BUILDING)
#define TESSARINE_API __declspec(dllexport)
#else
#define TESSARINE_API __declspec(dllimport)
#endif
#else
#define TESSARINE_API __attribute__((visibility("default")))
#endif

// Colour mode of a document, with the values of the file format.
enum ColorMode {
  Bitmap = 0,
  Grayscale = 1,
  Indexed = 2,
  RGB = 3,
  CMYK = 4,
  Multichannel = 7,
  Duotone = 8,
  Lab = 9
};

struct DocumentHandle;

class TESSARINE_API PSDFile {
 public:
  PSDFile();
  ~PSDFile();
  // Copies share one document: a close or open through either is seen by
  // both, and the document is released when the last sharer lets go. Copies
  // may be made and dropped on any thread, but calls through two copies at
  // the same time need the caller's lock, as calls through one object do.
  PSDFile(const PSDFile& other);
  PSDFile& operator=(const PSDFile& other);

  bool open(const char* path);
  void close();
  bool IsOpen();

  int width();
  int height();
  ColorMode colorMode();
  int bitsPerPixel();

  // Pixel layers only, bottom-most first; index 0 .. layerCount() - 1.
  int layerCount();
  const char* layerName(int index);
  RECT layerDimension(int index);
  HBITMAP layerBitmap(int index);
  int layerBitsPerPixel(int index);
  int layerOpacity(int index);
  bool saveAsPNG(int index, const char* path);

  // The merged composite stored in the file.
  bool saveAsPNG(const char* path);
  HBITMAP merged();

 private:
  DocumentHandle* handle;
};

#endif  // TESSARINE_PSDFILE_H
