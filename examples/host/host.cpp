// A tessarine host: what an application does with tessarine.dll (or
// libtessarine.so), through the exported PSDFile class and the platform's own
// bitmap calls only.
//
//   host FILE.psd OUTDIR
//
// Prints the canvas and the pixel layers in the layout of `tessarine info`,
// takes the merged composite as a DIB section, reads its description and bits
// back with GetObject (the bits go to OUTDIR/merged.bgra), and writes
// OUTDIR/composite.png and OUTDIR/layer-<k>.png like `tessarine export`.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "tessarine/PSDFile.h"

namespace {

const char* colorModeName(ColorMode mode) {
  switch (mode) {
    case Bitmap: return "Bitmap";
    case Grayscale: return "Grayscale";
    case Indexed: return "Indexed";
    case RGB: return "RGB";
    case CMYK: return "CMYK";
    case Multichannel: return "Multichannel";
    case Duotone: return "Duotone";
    case Lab: return "Lab";
  }
  return "Unknown";
}

// Layer names are Latin-1 bytes; the console gets UTF-8.
std::string latin1ToUtf8(const char* name) {
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads the composite back through GDI: the section's description and its
// premultiplied, top-down BGRA bits.
bool dumpMerged(PSDFile& file, const std::string& outDir) {
  HBITMAP bitmap = file.merged();
  if (bitmap == nullptr) {
    std::printf("merged:        none\n");
    return false;
  }
  DIBSECTION ds;
  std::memset(&ds, 0, sizeof ds);
  bool ok = GetObject(bitmap, sizeof ds, &ds) == static_cast<int>(sizeof ds);
  if (ok) {
    const BITMAPINFOHEADER& h = ds.dsBmih;
    std::printf("merged:        %ld x %ld, %u bits, compression %lu, %lu bytes, rows of %ld bytes\n",
                static_cast<long>(h.biWidth), static_cast<long>(h.biHeight < 0 ? -h.biHeight : h.biHeight),
                static_cast<unsigned>(h.biBitCount), static_cast<unsigned long>(h.biCompression),
                static_cast<unsigned long>(h.biSizeImage), static_cast<long>(ds.dsBm.bmWidthBytes));
    const size_t bytes = static_cast<size_t>(ds.dsBm.bmWidthBytes) * static_cast<size_t>(ds.dsBm.bmHeight);
    const std::string path = outDir + "/merged.bgra";
    FILE* out = std::fopen(path.c_str(), "wb");
    ok = out != nullptr && ds.dsBm.bmBits != nullptr &&
         std::fwrite(ds.dsBm.bmBits, 1, bytes, out) == bytes;
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    if (!ok) std::fprintf(stderr, "host: cannot write %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "host: GetObject refused the merged bitmap\n");
  }
  DeleteObject(bitmap);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Same bytes as on Linux: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 3) {
    std::fprintf(stderr, "usage: host FILE.psd OUTDIR\n");
    return 2;
  }
  PSDFile file;
  if (!file.open(argv[1])) {
    std::fprintf(stderr, "host: cannot open %s\n", argv[1]);
    return 1;
  }
  const std::string outDir = argv[2];
  std::printf("width:         %d\n", file.width());
  std::printf("height:        %d\n", file.height());
  std::printf("colour mode:   %s\n", colorModeName(file.colorMode()));
  std::printf("bits per pixel: %d\n", file.bitsPerPixel());
  std::printf("layers:        %d\n", file.layerCount());
  if (file.layerCount() > 0) {
    std::printf("\n%5s  %-32s %8s %8s %8s %8s %7s %4s\n", "index", "name", "left", "top", "right",
                "bottom", "opacity", "bpp");
    for (int k = 0; k < file.layerCount(); ++k) {
      const RECT r = file.layerDimension(k);
      std::printf("%5d  %-32s %8d %8d %8d %8d %7d %4d\n", k, latin1ToUtf8(file.layerName(k)).c_str(),
                  static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                  static_cast<int>(r.bottom), file.layerOpacity(k), file.layerBitsPerPixel(k));
    }
  }
  std::printf("\n");

  int status = dumpMerged(file, outDir) ? 0 : 1;
  if (!file.saveAsPNG((outDir + "/composite.png").c_str())) {
    std::fprintf(stderr, "host: cannot write the composite\n");
    status = 1;
  }
  for (int k = 0; k < file.layerCount(); ++k) {
    const RECT r = file.layerDimension(k);
    if (int64_t{r.right} - r.left <= 0 || int64_t{r.bottom} - r.top <= 0) continue;  // nothing to draw
    const std::string name = outDir + "/layer-" + std::to_string(k) + ".png";
    if (!file.saveAsPNG(k, name.c_str())) {
      std::fprintf(stderr, "host: cannot write %s\n", name.c_str());
      status = 1;
    }
  }
  return status;
}
