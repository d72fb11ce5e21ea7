/*
 * Turns a Psd description into document bytes, and hands bytes to the library or to disk for
 * tests. buildPsd writes the sections in file order through one Bytes buffer; buildLayerInfoBody
 * supplies the layer records, and encodePlanes compresses both layer channels and the merged
 * image. Section lengths are reserved first and patched once the content is written, so each begin
 * call needs its finish call with the same mark and width. Version 2 switches the widened lengths
 * to 8 bytes and the PackBits row counts to 4.
 */
#include "support/PsdBuilder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "reader/Stream.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fixture {

// Keeps the low 8 bits; a larger value is cut without an error, as in u16 and u32 with their
// widths.
Bytes& Bytes::u8(uint32_t v) {
  data.push_back(static_cast<uint8_t>(v));
  return *this;
}
Bytes& Bytes::u16(uint32_t v) {
  data.push_back(static_cast<uint8_t>(v >> 8));
  data.push_back(static_cast<uint8_t>(v));
  return *this;
}
Bytes& Bytes::u32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<uint8_t>(v >> s));
  return *this;
}
// Copies the bit pattern into an integer and shifts it out, so the order is big-endian whatever
// the host's own byte order.
Bytes& Bytes::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<uint8_t>(bits >> s));
  return *this;
}
Bytes& Bytes::f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}
// A wrong length throws here, because it would shift every field written after it.
Bytes& Bytes::key(const std::string& fourChars) {
  if (fourChars.size() != 4) throw std::invalid_argument("key must be four characters: " + fourChars);
  return text(fourChars);
}
Bytes& Bytes::raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  data.insert(data.end(), b, b + n);
  return *this;
}
Bytes& Bytes::zeros(size_t n) {
  data.insert(data.end(), n, 0);
  return *this;
}
// Padding counts from the length byte, not from the start of the buffer. With padTo 4, "ab" takes
// 3 bytes plus 1 zero, and an empty string takes 4 zeros. padTo must not be 0.
Bytes& Bytes::pascal(const std::string& s, size_t padTo) {
  const size_t start = data.size();
  u8(static_cast<uint32_t>(s.size()));
  text(s);
  while ((data.size() - start) % padTo != 0) data.push_back(0);
  return *this;
}
// Adds no terminator; a caller that wants one puts it in the string, where it is counted.
Bytes& Bytes::unicode(const std::u16string& s) {
  u32(static_cast<uint32_t>(s.size()));
  for (char16_t c : s) u16(c);
  return *this;
}
// The mark is an offset, not a pointer, so it stays valid when later writes reallocate the buffer.
size_t Bytes::beginLength32() {
  const size_t mark = data.size();
  u32(0);
  return mark;
}
size_t Bytes::beginLength(bool wide) {
  const size_t mark = data.size();
  zeros(wide ? 8 : 4);
  return mark;
}

// The length leaves out its own field: with a wide mark at 10 and 30 bytes written so far, it is
// 30 - 10 - 8 = 12. A different wide here than in beginLength would give a wrong count and
// overwrite the wrong bytes.
void Bytes::finishLength(size_t mark, bool wide) {
  const size_t width = wide ? 8 : 4;
  const uint64_t n = data.size() - mark - width;
  for (size_t i = 0; i < width; ++i) data[mark + i] = static_cast<uint8_t>(n >> (8 * (width - 1 - i)));
}

Bytes& Bytes::u64(uint64_t v) {
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

void Bytes::finishLength32(size_t mark) {
  patchU32(mark, static_cast<uint32_t>(data.size() - mark - 4));
}
// Overwrites in place without growing the buffer; at() throws when the position lies outside it.
void Bytes::patchU32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) data.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Aligns the size of the whole buffer, unlike pascal, which aligns only its own field. The
// multiple must not be 0.
void Bytes::padTo(size_t multiple) {
  while (data.size() % multiple != 0) data.push_back(0);
}

// Repeats of 2 to 128 bytes become a header of 257 - run and the byte; other bytes go out as a
// header of count - 1 and the bytes themselves. The row 5 5 5 7 8 becomes 254 5 1 7 8. Header 128
// is never produced, since repeats give 129 to 255 and literals 0 to 127.
ByteVector packBitsRow(const uint8_t* row, size_t n) {
  ByteVector out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // A literal has at least one byte and stops just before the next equal pair, which then starts
    // a repeat run.
    size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
  return out;
}

ByteVector zlibCompress(const ByteVector& bytes) {
  // compressBound gives the worst-case size, so the output buffer cannot be too small. compress2
  // then replaces size with the bytes really used, and the resize below trims to that.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  ByteVector out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

// Each row keeps its first sample as it is and stores the rest as differences from the left
// neighbour, wrapping on underflow: the 8-bit row 10 12 11 becomes 10 2 255. Rows are independent.
// A plane shorter than the given size is handled as far as it reaches.
ByteVector predictRows(const ByteVector& plane, int32_t width, int32_t height, int depth) {
  ByteVector out = plane;
  if (depth == 32) {
    // Each row split into its four byte planes (most significant first),
    // then bytewise differences over the whole row.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t r = 0; r < height; ++r) {
      const size_t start = static_cast<size_t>(r) * rowBytes;
      // An incomplete last row stays as it was copied, neither split nor differenced.
      if (start + rowBytes > out.size()) break;
      ByteVector split(rowBytes);
      for (size_t i = 0; i < static_cast<size_t>(width); ++i)
        for (size_t b = 0; b < 4; ++b) split[b * width + i] = plane[start + 4 * i + b];
      // Runs from the end down because it works in place: each left neighbour must still hold its
      // original value when it is subtracted.
      for (size_t i = rowBytes; i-- > 1;) split[i] = static_cast<uint8_t>(split[i] - split[i - 1]);
      std::copy(split.begin(), split.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    }
  } else if (depth == 16) {
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t x = width - 1; x >= 1; --x) {
        const size_t i = (static_cast<size_t>(r) * width + x) * 2;
        // x counts down, so a later step may still fall inside a short plane; hence continue and
        // not break.
        if (i + 1 >= out.size()) continue;
        const uint16_t cur = static_cast<uint16_t>((plane[i] << 8) | plane[i + 1]);
        const uint16_t prev = static_cast<uint16_t>((plane[i - 2] << 8) | plane[i - 1]);
        // Subtracts whole samples so the borrow crosses bytes: 0x0100 - 0x00FF gives 00 01, where
        // bytewise differences would give 01 01.
        const uint16_t d = static_cast<uint16_t>(cur - prev);
        out[i] = static_cast<uint8_t>(d >> 8);
        out[i + 1] = static_cast<uint8_t>(d);
      }
    }
  } else {
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t x = width - 1; x >= 1; --x) {
        const size_t i = static_cast<size_t>(r) * width + x;
        if (i >= out.size()) continue;
        // Reads from plane, not out, so differences already written do not feed into later ones.
        out[i] = static_cast<uint8_t>(plane[i] - plane[i - 1]);
      }
    }
  }
  return out;
}

// One-bit rows round up to whole bytes, so width 9 takes 2. Other depths are expected to be
// multiples of 8.
int32_t rowBytes(int32_t width, int depth) {
  if (depth == 1) return (width + 7) / 8;
  return width * (depth / 8);
}

// Raw and Zip take the planes at whatever size they have; Rle cuts or fills them to rows of
// rowLength, and ZipPredicted uses widthInSamples and depth to find the samples.
ByteVector encodePlanes(const std::vector<ByteVector>& planes, int32_t rowLength, int32_t rows,
                        Compression compression, int32_t widthInSamples, int depth, int countBytes) {
  ByteVector all;
  for (const ByteVector& p : planes) all.insert(all.end(), p.begin(), p.end());
  switch (compression) {
    case Raw:
      return all;
    case Rle: {
      // Counts and packed rows grow in separate buffers because the table for all planes must
      // stand before the first row.
      Bytes counts;
      ByteVector body;
      for (const ByteVector& p : planes) {
        for (int32_t r = 0; r < rows; ++r) {
          // The row starts as zeros, so samples missing from a short plane are packed as 0.
          ByteVector row(static_cast<size_t>(rowLength), 0);
          const size_t at = static_cast<size_t>(r) * static_cast<size_t>(rowLength);
          for (int32_t i = 0; i < rowLength && at + static_cast<size_t>(i) < p.size(); ++i)
            row[static_cast<size_t>(i)] = p[at + static_cast<size_t>(i)];
          ByteVector packed = packBitsRow(row.data(), row.size());
          if (countBytes == 4) {
            counts.u32(static_cast<uint32_t>(packed.size()));
          } else {
            counts.u16(static_cast<uint32_t>(packed.size()));
          }
          body.insert(body.end(), packed.begin(), packed.end());
        }
      }
      counts.raw(body);
      return counts.data;
    }
    case Zip:
      return zlibCompress(all);
    case ZipPredicted: {
      ByteVector predicted;
      for (const ByteVector& p : planes) {
        // Each plane is predicted separately, so no difference reaches across a plane boundary;
        // the results are then compressed as one stream.
        ByteVector q = predictRows(p, widthInSamples, rows, depth);
        predicted.insert(predicted.end(), q.begin(), q.end());
      }
      return zlibCompress(predicted);
    }
  }
  // Reached for a compression value outside the enumerators, which a test can cast in; the planes
  // then go out uncompressed.
  return all;
}

namespace {

// The blocks whose lengths large documents widen to 8 bytes.
bool widenedKey(const std::string& key) {
  for (const char* k : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "lnk3",
                        "lnkE", "FEid", "FXid", "PxSD", "cinf", "pths", "extd", "extn", "artd", "FELS"})
    if (key == k) return true;
  return false;
}

void writeBlock(Bytes& out, const TaggedBlock& block, bool large) {
  out.key(block.signature).key(block.key);
  // Widening through a signed type keeps a negative override negative: -1 is stored as all one
  // bits in either length width.
  const uint64_t length = block.lengthOverride ? static_cast<uint64_t>(static_cast<int64_t>(*block.lengthOverride))
                                               : block.data.size();
  if (large && (widenedKey(block.key) || block.signature == "8B64")) {
    out.u64(length);
  } else {
    out.u32(static_cast<uint32_t>(length));
  }
  out.raw(block.data);
  // The pad byte follows the real data size and is not counted in the stored length.
  if (block.padToEven && block.data.size() % 2 == 1) out.u8(0);
}

// The 2-byte compression code is written even when the rectangle is empty or rawData replaces the
// rest, so an empty channel is 2 bytes long.
ByteVector channelBytes(const Channel& c, int32_t width, int32_t height, int depth, bool large) {
  Bytes b;
  b.u16(c.compression);
  if (c.rawData) {
    b.raw(*c.rawData);
  } else if (width > 0 && height > 0) {
    b.raw(encodePlanes({c.plane}, rowBytes(width, depth), height, c.compression, width, depth, large ? 4 : 2));
  }
  return b.data;
}

// Mask channels (-2, -3) use the mask rectangle; others the layer's.
void channelSize(const Layer& layer, const Channel& c, int32_t& w, int32_t& h) {
  w = layer.right - layer.left;
  h = layer.bottom - layer.top;
  // Mask data under 16 bytes cannot hold a rectangle, so such a channel falls back to the layer's
  // size.
  if ((c.id == -2 || c.id == -3) && layer.maskData && layer.maskData->size() >= 16) {
    const ByteVector& m = layer.maskData->data;
    // The long form: real flags and background at 18 and 19, its rectangle at 20.
    size_t base = (c.id == -3 && m.size() >= 36) ? 20 : 0;
    auto at = [&](size_t i) {
      return static_cast<int32_t>((uint32_t(m[i]) << 24) | (uint32_t(m[i + 1]) << 16) |
                                  (uint32_t(m[i + 2]) << 8) | m[i + 3]);
    };
    // The rectangle is stored as top, left, bottom, right. With base 20 the last byte read is 35,
    // which is why the long form needs 36 bytes.
    w = at(base + 12) - at(base + 4);
    h = at(base + 8) - at(base);
  }
}

}  // namespace

// Channel data is encoded while the records are written, because each record lists its channels'
// lengths, but it is kept aside in data and appended after the last record in the same order.
Bytes buildLayerInfoBody(const Psd& psd, const std::vector<Layer>& layers, bool negativeCount) {
  const int depth = psd.depthOfLayers != 0 ? psd.depthOfLayers : psd.depth;
  const bool large = psd.version == 2;
  Bytes out;
  const int32_t count = static_cast<int32_t>(layers.size());
  // Only the sign changes; the number of records written stays the same.
  out.i16(negativeCount ? -count : count);
  std::vector<std::vector<ByteVector>> data(layers.size());
  for (size_t li = 0; li < layers.size(); ++li) {
    const Layer& layer = layers[li];
    out.i32(layer.top).i32(layer.left).i32(layer.bottom).i32(layer.right);
    out.u16(static_cast<uint32_t>(layer.channels.size()));
    for (const Channel& c : layer.channels) {
      int32_t w = 0, h = 0;
      channelSize(layer, c, w, h);
      data[li].push_back(channelBytes(c, w, h, depth, large));
      out.i16(c.id);
      // The length includes the compression code, as channelBytes puts it in front. An override
      // changes the stored number and leaves the data alone.
      const uint64_t length = c.lengthOverride ? static_cast<uint64_t>(static_cast<int64_t>(*c.lengthOverride))
                                               : data[li].back().size();
      if (large) {
        out.u64(length);
      } else {
        out.u32(static_cast<uint32_t>(length));
      }
    }
    out.key(layer.signature).key(layer.blendKey);
    out.u8(layer.opacity).u8(layer.clipping).u8(layer.flags).u8(0);
    Bytes extra;
    if (layer.rawExtraData) {
      extra = *layer.rawExtraData;
    } else {
      if (layer.maskData) {
        extra.u32(static_cast<uint32_t>(layer.maskData->size())).raw(*layer.maskData);
      } else {
        extra.u32(0);
      }
      if (layer.blendingRanges) {
        extra.u32(static_cast<uint32_t>(layer.blendingRanges->size())).raw(*layer.blendingRanges);
      } else {
        // The default is 8 bytes for the composite and 8 per channel, so a layer with 3 channels
        // gets 32.
        Bytes ranges;
        ranges.u16(0x0000).u16(0xFFFF).u16(0x0000).u16(0xFFFF);
        for (size_t i = 0; i < layer.channels.size(); ++i)
          ranges.u16(0x0000).u16(0xFFFF).u16(0x0000).u16(0xFFFF);
        extra.u32(static_cast<uint32_t>(ranges.size())).raw(ranges);
      }
      extra.pascal(layer.name, 4);
      for (const TaggedBlock& block : layer.blocks) writeBlock(extra, block, large);
    }
    // The override replaces only the stored length; extra is still written in full.
    out.u32(layer.extraLengthOverride ? static_cast<uint32_t>(*layer.extraLengthOverride)
                                      : static_cast<uint32_t>(extra.size()));
    out.raw(extra);
  }
  for (const auto& channels : data)
    for (const ByteVector& c : channels) out.raw(c);
  return out;
}

// The header comes first, then colour mode data, resources, layer and mask information, and the
// merged image. A raw field replaces the content of its section, while the length in front is
// still computed from the bytes written.
ByteVector buildPsd(const Psd& psd) {
  Bytes out;
  out.key(psd.signature).u16(psd.version).zeros(6);
  out.u16(psd.channels).i32(psd.height).i32(psd.width).u16(psd.depth).u16(psd.colorMode);

  out.u32(static_cast<uint32_t>(psd.colorModeData.size())).raw(psd.colorModeData);

  {
    // The resource section keeps a 4-byte length in version 2 as well; only the layer and mask
    // lengths below widen.
    const size_t mark = out.beginLength32();
    if (psd.rawResources) {
      out.raw(*psd.rawResources);
    } else {
      for (const Resource& r : psd.resources) {
        out.key(r.signature).u16(r.id).pascal(r.name, 2);
        out.u32(r.sizeOverride ? *r.sizeOverride : static_cast<uint32_t>(r.data.size()));
        out.raw(r.data);
        // Padding follows the bytes written, not sizeOverride, so a false size does not move the
        // next resource.
        if (r.data.size() % 2 == 1) out.u8(0);
      }
    }
    out.finishLength32(mark);
  }

  const bool large = psd.version == 2;
  {
    const size_t mark = out.beginLength(large);
    if (psd.rawLayerAndMask) {
      out.raw(*psd.rawLayerAndMask);
    } else if (!psd.layers.empty() || psd.writeLayerInfo || psd.rawLayerInfo || psd.globalMask ||
               !psd.globalBlocks.empty()) {
      // This inner length covers the layer info alone and is finished before the global mask; the
      // outer one at mark also covers the mask and the global blocks. With only those present, the
      // inner length is 0.
      const size_t info = out.beginLength(large);
      if (psd.rawLayerInfo) {
        out.raw(*psd.rawLayerInfo);
      } else if (!psd.layers.empty() || psd.writeLayerInfo) {
        out.raw(buildLayerInfoBody(psd, psd.layers, psd.negativeLayerCount));
        // Runs before finishLength, so a pad byte is counted in the layer info length.
        out.padTo(2);
      }
      out.finishLength(info, large);
      if (psd.globalMask) {
        out.u32(static_cast<uint32_t>(psd.globalMask->size())).raw(*psd.globalMask);
      } else {
        out.u32(0);
      }
      for (const TaggedBlock& block : psd.globalBlocks) writeBlock(out, block, large);
    }
    out.finishLength(mark, large);
  }

  if (psd.rawImageData) {
    out.raw(*psd.rawImageData);
  } else {
    // One compression code serves all merged planes, unlike layer channels, which carry one each.
    out.u16(psd.mergedCompression);
    const int32_t rb = rowBytes(psd.width, psd.depth);
    const size_t planeBytes = static_cast<size_t>(rb) * static_cast<size_t>(psd.height);
    std::vector<ByteVector> planes(psd.channels);
    for (size_t i = 0; i < planes.size(); ++i) {
      planes[i] = i < psd.mergedPlanes.size() ? psd.mergedPlanes[i] : ByteVector();
      // Fills a short plane with zeros and cuts a long one, so the planes match the header's size.
      // Planes beyond psd.channels are ignored.
      planes[i].resize(planeBytes, 0);
    }
    out.raw(encodePlanes(planes, rb, psd.height, psd.mergedCompression, psd.width, psd.depth, large ? 4 : 2));
  }
  return out.data;
}

Loaded::~Loaded() {
  // doc is null after a move, so the document is released once, by the object that holds it last.
  if (doc != nullptr) radadi::releaseDocument(doc);
}

// Reports failure through status and limit instead of throwing on it. The result keeps no copy of
// bytes.
Loaded load(const ByteVector& bytes, const radadi::LoadOptions& options) {
  Loaded result;
  const radadi::LoadResult r = radadi::loadDocument(radadi::Source::memory(bytes), &result.doc, options);
  result.status = r.status;
  result.limit = r.limitHit;
  return result;
}

StreamOver::StreamOver(ByteVector input) : bytes(std::move(input)), doc(radadi::createDocument()) {
  if (doc == nullptr) throw std::bad_alloc();
  // The source is made from the member, not the parameter, which has been moved from by now.
  radadi::openStream(doc->stream, radadi::Source::memory(bytes));
}

// The body runs before the members are destroyed, so the document is gone before the bytes it
// reads.
StreamOver::~StreamOver() { radadi::releaseDocument(doc); }

namespace {

// The process's scratch folder goes when the process does: every test runs in
// a process of its own, and each would otherwise leave its files behind. A
// forked child that exits leaves the folder to the process that made it.
struct ScratchFolder {
  std::string path;
  bool made = false;
#if !defined(_WIN32)
  // Taken when the folder object is constructed; a forked child inherits the value, so its own
  // getpid() differs.
  pid_t owner = getpid();
#endif
  ~ScratchFolder() {
    if (!made) return;
#if !defined(_WIN32)
    if (getpid() != owner) return;
#endif
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Both statics are set up on the first call, so later calls in the process return the same folder.
// The lambda fills in folder, which must therefore be declared before dir.
std::string tempDir() {
  static ScratchFolder folder;
  static std::string dir = [] {
    std::string base = std::filesystem::temp_directory_path().string() + "/tessarine-tests-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
#if defined(_WIN32)
    // No mkdtemp: fill the X's from the process id and a counter until a
    // fresh directory is made.
    const size_t x = buf.size() - 7;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
      // Six digits and the terminator fill the 7 bytes from x. Process 1234 at attempt 5 gives
      // 1234005 % 1000000, so 234005.
      std::snprintf(&buf[x], 7, "%06u", (static_cast<unsigned>(_getpid()) * 1000u + attempt) % 1000000u);
      std::error_code ec;
      // Returns false when the directory already exists, which moves on to the next number.
      if (std::filesystem::create_directory(buf.data(), ec)) {
        folder.path = buf.data();
        folder.made = true;
        return folder.path;
      }
    }
    // The shared folder is used as it is; made stays false, so the destructor does not delete it.
    return std::filesystem::temp_directory_path().string();
#else
    const char* made = mkdtemp(buf.data());
    // As on Windows, the fallback leaves made false and is not removed at exit.
    if (made == nullptr) return std::string("/tmp");
    folder.path = made;
    folder.made = true;
    return folder.path;
#endif
  }();
  return dir;
}

void writeFile(const std::string& path, const ByteVector& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  // Empty input skips the write but still leaves an empty file, since opening has created or
  // truncated it.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A name used twice in one process overwrites the earlier file. Folders inside name are not
// created.
std::string writeTempFile(const ByteVector& bytes, const std::string& name) {
  const std::string path = tempDir() + "/" + name;
  writeFile(path, bytes);
  return path;
}

}  // namespace fixture
