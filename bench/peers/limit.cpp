// The least work any reader of a PSD document must do to hand out its
// pixels, on one core: map the file, walk just enough of its structure to
// find every layer channel and the merged image, decode them with the
// fastest decoders at hand (a hand-written PackBits loop, libdeflate) and
// interleave each picture into freshly allocated 4-byte BGRA pixels. It
// parses no descriptor, tagged block or resource, makes no mask picture and
// keeps no document model: what it costs is the floor under `tessarine info`
// for the same file (bench/peers/README.md). It uses nothing of tessarine,
// so that a fault shared with the library cannot hide in both timings.
//
//   limit [--checksum] FILE.psd
//
// Prints the planes and bytes decoded, against the bytes the structure says
// they hold, and a checksum of the pictures: sampled (one word a page, so the
// work cannot be optimised away at no cost of its own) or, with --checksum,
// over every byte (FNV-1a, 64-bit; slower, for comparing pictures).
//
// Version-1 (PSD) files, 8-bit RGB or gray only. Every length is checked
// against the mapping; a malformed file ends the run with a message, exit 1.

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A large fresh block's pages, all in one call: one fault a page costs more
// than clearing it, and no reader needs to take them one at a time. The
// clearing itself still counts, as it would for any reader. (A kernel
// without MADV_POPULATE_WRITE refuses, and the faults come as before.)
uint8_t* populated(uint8_t* block, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  if (bytes >= (size_t{1} << 20)) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~uintptr_t{4095};
    madvise(reinterpret_cast<void*>(start), bytes + (reinterpret_cast<uintptr_t>(block) - start),
            MADV_POPULATE_WRITE);
  }
#endif
  return block;
}

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// A read-only view of the mapping with a position; every read is checked.
struct Cursor {
  const uint8_t* base = nullptr;
  size_t size = 0;
  size_t pos = 0;

  void need(size_t n, const char* what) const {
    if (n > size - pos) fail(std::string("truncated ") + what);
  }
  const uint8_t* take(size_t n, const char* what) {
    need(n, what);
    const uint8_t* p = base + pos;
    pos += n;
    return p;
  }
  void skip(size_t n, const char* what) { take(n, what); }
  uint8_t u8(const char* what) { return *take(1, what); }
  uint16_t u16(const char* what) {
    const uint8_t* p = take(2, what);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t u32(const char* what) {
    const uint8_t* p = take(4, what);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  int16_t i16(const char* what) { return static_cast<int16_t>(u16(what)); }
  int32_t i32(const char* what) { return static_cast<int32_t>(u32(what)); }
};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// PackBits into exactly `width` bytes of `out`, reading no further than
// `end`. Photographs make short pieces (literals of about 7 bytes, runs of
// about 2): each is copied or filled 16 bytes at a time, for which `out` has
// 16 bytes of slack past `width`, and a literal's source is over-read the
// same way while the mapping still holds those bytes (`limit`). (One masked
// 16-byte store for either kind, without the branch, measured slower.)
void unpackRow(const uint8_t* src, const uint8_t* end, const uint8_t* limit, uint8_t* out,
               size_t width) {
  uint8_t* o = out;
  uint8_t* const oend = out + width;
  while (src < end) {
    const int n = static_cast<int8_t>(*src++);
    if (n >= 0) {
      const size_t len = static_cast<size_t>(n) + 1;
      if (len > static_cast<size_t>(end - src) || len > static_cast<size_t>(oend - o))
        fail("PackBits literal overruns its row");
      if (static_cast<size_t>(limit - src) >= len + 15) {
        for (size_t i = 0; i < len; i += 16) std::memcpy(o + i, src + i, 16);
      } else {
        std::memcpy(o, src, len);
      }
      src += len;
      o += len;
    } else if (n != -128) {
      const size_t len = static_cast<size_t>(1 - n);
      if (src == end || len > static_cast<size_t>(oend - o)) fail("PackBits run overruns its row");
      const uint8_t v = *src++;
#if defined(__SSE2__)
      const __m128i fill = _mm_set1_epi8(static_cast<char>(v));
      for (size_t i = 0; i < len; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), fill);
#else
      std::memset(o, v, len);
#endif
      o += len;
    }
  }
  if (o != oend) fail("PackBits row decodes short");
}

// Prediction stores each byte as its difference from the one before it in
// the row; a running sum brings the samples back.
void unpredict(uint8_t* plane, size_t width, size_t rows) {
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* r = plane + y * width;
    uint8_t acc = r[0];
    for (size_t x = 1; x < width; ++x) {
      acc = static_cast<uint8_t>(acc + r[x]);
      r[x] = acc;
    }
  }
}

// Where one plane's rows come from: the mapping itself (raw), a plane
// inflated into scratch (ZIP), or PackBits rows decoded one at a time into a
// row buffer, so that an RLE picture needs a few rows of scratch, not planes.
struct Source {
  enum Kind { Constant, Plane, Rle } kind = Constant;
  const uint8_t* plane = nullptr;  // Constant: one row; Plane: the first row
  const uint8_t* counts = nullptr;  // Rle: the big-endian byte count of each row
  const uint8_t* data = nullptr;    // Rle: the next row's bytes
  const uint8_t* end = nullptr;     // Rle: the end of this channel's bytes
  uint8_t* row = nullptr;           // Rle: the decoded row
  uint64_t* decoded = nullptr;      // Rle: the bytes its rows gave, added up

  const uint8_t* rowAt(size_t y, size_t width, const uint8_t* limit) {
    switch (kind) {
      case Constant:
        return plane;
      case Plane:
        return plane + y * width;
      case Rle: {
        const size_t n = be16(counts + 2 * y);
        if (n > static_cast<size_t>(end - data)) fail("RLE row runs past its channel");
        unpackRow(data, data + n, limit, row, width);
        data += n;
        *decoded += width;
        return row;
      }
    }
    return nullptr;
  }
};

void interleaveRow(const uint8_t* b, const uint8_t* g, const uint8_t* r, const uint8_t* a, uint8_t* out,
                   size_t width) {
  size_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i bgLo = _mm_unpacklo_epi8(vb, vg), bgHi = _mm_unpackhi_epi8(vb, vg);
    const __m128i raLo = _mm_unpacklo_epi8(vr, va), raHi = _mm_unpackhi_epi8(vr, va);
    __m128i* o = reinterpret_cast<__m128i*>(out + 4 * x);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
  }
#endif
  for (; x < width; ++x) {
    out[4 * x + 0] = b[x];
    out[4 * x + 1] = g[x];
    out[4 * x + 2] = r[x];
    out[4 * x + 3] = a[x];
  }
}

// A buffer that keeps its largest size: reused across channels and pictures,
// its pages are first touched once. Never zeroed; every byte read from it
// was written first.
struct Scratch {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  uint8_t* get(size_t n) {
    if (n > size) {
      bytes.reset();
      bytes.reset(populated(new uint8_t[n], n));
      size = n;
    }
    return bytes.get();
  }
};

struct Picture {
  std::unique_ptr<uint8_t[]> pixels;
  size_t bytes = 0;
};

struct Reader {
  Cursor file;
  bool gray = false;
  libdeflate_decompressor* inflater = nullptr;
  Scratch planes, rows;
  std::vector<uint8_t> opaque;  // a row of 255: the alpha of a picture without one
  std::vector<Picture> pictures;
  uint64_t planesDecoded = 0, bytesDecoded = 0, bytesExpected = 0, channelsSkipped = 0;

  const uint8_t* limit() const { return file.base + file.size; }

  void inflate(const uint8_t* src, size_t n, uint8_t* out, size_t outBytes) {
    size_t got = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(inflater, src, n, out, outBytes, nullptr, &got);
    if (r != LIBDEFLATE_SUCCESS) fail("ZIP data does not inflate to its plane size");
    bytesDecoded += got;
  }

  // One picture from its four sources (B, G, R, A), row by row.
  void emit(Source (&src)[4], size_t width, size_t height) {
    Picture p;
    p.bytes = width * height * 4;
    p.pixels.reset(populated(new uint8_t[p.bytes], p.bytes));
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* b = src[0].rowAt(y, width, limit());
      // A gray picture's one plane is B, G and R alike.
      const uint8_t* g = gray ? b : src[1].rowAt(y, width, limit());
      const uint8_t* r = gray ? b : src[2].rowAt(y, width, limit());
      const uint8_t* a = src[3].rowAt(y, width, limit());
      interleaveRow(b, g, r, a, p.pixels.get() + y * width * 4, width);
    }
    pictures.push_back(std::move(p));
  }

  // The slot (B, G, R, A) of a channel id; -1 for one this reader does not
  // turn into pixels.
  int slot(int id) const {
    if (id == -1) return 3;
    if (gray) return id == 0 ? 0 : -1;
    if (id >= 0 && id <= 2) return 2 - id;
    return -1;
  }

  void constantSources(Source (&src)[4], size_t width) {
    if (opaque.size() < width) opaque.assign(width, 255);
    for (Source& s : src) {
      s = Source{};
      s.plane = opaque.data();
    }
  }

  struct ChannelRef {
    int id;
    size_t offset;
    size_t length;
  };
  struct Layer {
    int32_t top, left, bottom, right;
    std::vector<ChannelRef> channels;
  };

  void layer(const Layer& l) {
    const int64_t w = int64_t{l.right} - l.left, h = int64_t{l.bottom} - l.top;
    if (w <= 0 || h <= 0) return;  // no picture; its channels hold a compression word each
    if (w > 300000 || h > 300000) fail("layer too large");
    const size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h), area = width * height;
    Source src[4];
    constantSources(src, width);
    uint8_t* rowBuf = rows.get(4 * (width + 16));
    for (const ChannelRef& c : l.channels) {
      const int s = slot(c.id);
      if (s < 0) {
        ++channelsSkipped;  // masks are sized by their own rectangle; no reader must draw them
        continue;
      }
      bytesExpected += area;
      Cursor ch{file.base, c.offset + c.length, c.offset};
      const uint16_t compression = ch.u16("channel compression");
      Source& out = src[s];
      out = Source{};
      switch (compression) {
        case 0:
          out.kind = Source::Plane;
          out.plane = ch.take(area, "raw channel");
          bytesDecoded += area;
          break;
        case 1:
          out.kind = Source::Rle;
          out.counts = ch.take(2 * height, "RLE row counts");
          out.data = ch.base + ch.pos;
          out.end = ch.base + ch.size;
          out.row = rowBuf + s * (width + 16);
          out.decoded = &bytesDecoded;
          break;
        case 2:
        case 3: {
          uint8_t* plane = planes.get(4 * area) + s * area;
          inflate(ch.base + ch.pos, ch.size - ch.pos, plane, area);
          if (compression == 3) unpredict(plane, width, height);
          out.kind = Source::Plane;
          out.plane = plane;
          break;
        }
        default:
          fail("unknown channel compression " + std::to_string(compression));
      }
      ++planesDecoded;
    }
    emit(src, width, height);
  }

  void composite(size_t width, size_t height, size_t channels) {
    const size_t area = width * height;
    const size_t used = std::min<size_t>(channels, gray ? 2 : 4);
    bytesExpected += used * area;
    const uint16_t compression = file.u16("composite compression");
    // The slots of the composite's channels: colour first, then the first
    // alpha (the merged transparency).
    const int slots[4] = {gray ? 0 : 2, gray ? 3 : 1, 0, 3};
    Source src[4];
    constantSources(src, width);
    switch (compression) {
      case 0: {
        const uint8_t* first = file.take(used * area, "raw composite");
        bytesDecoded += used * area;
        for (size_t c = 0; c < used; ++c) {
          Source& s = src[slots[c]];
          s = Source{};
          s.kind = Source::Plane;
          s.plane = first + c * area;
        }
        break;
      }
      case 1: {
        const uint8_t* counts = file.take(2 * channels * height, "composite row counts");
        const uint8_t* data = file.base + file.pos;
        uint8_t* rowBuf = rows.get(4 * (width + 16));
        for (size_t c = 0; c < used; ++c) {
          Source& s = src[slots[c]];
          s = Source{};
          s.kind = Source::Rle;
          s.counts = counts + 2 * c * height;
          s.data = data;
          s.row = rowBuf + c * (width + 16);
          s.decoded = &bytesDecoded;
          // The next channel's rows start after this one's.
          size_t n = 0;
          for (size_t y = 0; y < height; ++y) n += be16(s.counts + 2 * y);
          if (n > static_cast<size_t>(limit() - data)) fail("composite rows run past the file");
          data += n;
          s.end = data;
        }
        break;
      }
      case 2:
      case 3: {
        // One stream for every plane.
        bytesExpected += (channels - used) * area;
        uint8_t* all = planes.get(channels * area);
        inflate(file.base + file.pos, file.size - file.pos, all, channels * area);
        if (compression == 3) unpredict(all, width, channels * height);
        for (size_t c = 0; c < used; ++c) {
          Source& s = src[slots[c]];
          s = Source{};
          s.kind = Source::Plane;
          s.plane = all + c * area;
        }
        break;
      }
      default:
        fail("unknown composite compression " + std::to_string(compression));
    }
    planesDecoded += used;
    emit(src, width, height);
  }

  void read() {
    Cursor& f = file;
    if (std::memcmp(f.take(4, "header"), "8BPS", 4) != 0) fail("not a PSD document");
    const uint16_t version = f.u16("header");
    if (version != 1) fail("version " + std::to_string(version) + " (only version-1 PSD files are read)");
    f.skip(6, "header");
    const uint16_t channels = f.u16("header");
    const uint32_t height = f.u32("header"), width = f.u32("header");
    const uint16_t depth = f.u16("header"), mode = f.u16("header");
    if (depth != 8) fail("depth " + std::to_string(depth) + " (only 8-bit documents are read)");
    if (mode != 1 && mode != 3) fail("colour mode " + std::to_string(mode) + " (only gray and RGB are read)");
    gray = mode == 1;
    if (channels < (gray ? 1 : 3) || width == 0 || height == 0 || width > 30000 || height > 30000)
      fail("bad header");
    f.skip(f.u32("colour mode data length"), "colour mode data");
    f.skip(f.u32("image resources length"), "image resources");

    const size_t section = f.pos;
    const uint32_t sectionLength = f.u32("layer and mask section length");
    f.need(sectionLength, "layer and mask section");
    const size_t merged = section + 4 + sectionLength;
    if (sectionLength >= 4) {
      const uint32_t infoLength = f.u32("layer info length");
      if (infoLength > merged - f.pos) fail("layer info runs past its section");
      const size_t infoEnd = f.pos + infoLength;
      if (infoLength >= 2) {
        const int16_t stored = f.i16("layer count");
        const int count = stored < 0 ? -stored : stored;
        std::vector<Layer> layers(static_cast<size_t>(count));
        for (Layer& l : layers) {
          l.top = f.i32("layer record");
          l.left = f.i32("layer record");
          l.bottom = f.i32("layer record");
          l.right = f.i32("layer record");
          const uint16_t n = f.u16("layer record");
          l.channels.resize(n);
          for (ChannelRef& c : l.channels) {
            c.id = f.i16("channel id");
            c.length = f.u32("channel length");
          }
          if (std::memcmp(f.take(4, "layer record"), "8BIM", 4) != 0) fail("layer record without 8BIM");
          f.skip(4 + 4, "layer record");  // blend key; opacity, clipping, flags, filler
          f.skip(f.u32("layer extra data length"), "layer extra data");
        }
        if (f.pos > infoEnd) fail("layer records run past the layer info");
        // The channel data, layer by layer in record order.
        for (Layer& l : layers) {
          for (ChannelRef& c : l.channels) {
            if (c.length < 2 || c.length > infoEnd - f.pos) fail("channel data runs past the layer info");
            c.offset = f.pos;
            f.pos += c.length;
          }
        }
        for (const Layer& l : layers) layer(l);
      }
    }
    f.pos = merged;
    composite(width, height, channels);
  }
};

uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--checksum") == 0) full = true;
    else if (!path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) {
    std::fprintf(stderr, "usage: limit [--checksum] FILE.psd\n");
    return 2;
  }
  const int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
    std::fprintf(stderr, "limit: %s: cannot open\n", path);
    return 1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    std::fprintf(stderr, "limit: %s: cannot map\n", path);
    return 1;
  }
  Reader reader;
  reader.file = Cursor{static_cast<const uint8_t*>(map), size, 0};
  reader.inflater = libdeflate_alloc_decompressor();
  int status = 0;
  try {
    reader.read();
    uint64_t sum = 0xcbf29ce484222325ull, pixels = 0, compositeSum = 0;
    for (const Picture& p : reader.pictures) {
      pixels += p.bytes / 4;
      if (full) {
        compositeSum = fnv1a(p.pixels.get(), p.bytes, 0xcbf29ce484222325ull);
        sum = fnv1a(reinterpret_cast<const uint8_t*>(&compositeSum), 8, sum);
      } else {
        for (size_t i = 0; i + 8 <= p.bytes; i += 4096) {
          uint64_t word;
          std::memcpy(&word, p.pixels.get() + i, 8);
          sum = (sum ^ word) * 0x100000001b3ull;
        }
      }
    }
    std::printf("%zu pictures, %llu pixels; %llu planes, %llu of %llu plane bytes decoded, %llu channels skipped; "
                "checksum %s %016llx",
                reader.pictures.size(), static_cast<unsigned long long>(pixels),
                static_cast<unsigned long long>(reader.planesDecoded),
                static_cast<unsigned long long>(reader.bytesDecoded),
                static_cast<unsigned long long>(reader.bytesExpected),
                static_cast<unsigned long long>(reader.channelsSkipped), full ? "full" : "sampled",
                static_cast<unsigned long long>(sum));
    if (full) std::printf(", composite %016llx", static_cast<unsigned long long>(compositeSum));
    std::printf("\n");
    if (reader.bytesDecoded != reader.bytesExpected) status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "limit: %s: %s\n", path, e.what());
    status = 1;
  }
  libdeflate_free_decompressor(reader.inflater);
  munmap(map, size);
  return status;
}
