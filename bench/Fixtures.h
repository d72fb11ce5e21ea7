// The benchmark's documents: generated once with the test fixture builder,
// cached on disk, and described by a small walk over their own bytes (where
// each compressed stream lies, how large the planes and pictures are) so that
// the baselines work on exactly the bytes the library reads.
#ifndef TESSARINE_BENCH_FIXTURES_H
#define TESSARINE_BENCH_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A photo-like plane of w x h samples (depth 8, or 16 big-endian): smooth
// low-frequency structure under a few levels of sensor noise.
std::vector<uint8_t> photoPlane(int32_t w, int32_t h, int depth, uint32_t seed);

struct CompressedStream {
  int64_t offset = 0;        // first byte after the compression code
  int64_t length = 0;        // bytes of compressed data
  uint16_t compression = 0;  // 0 raw, 1 RLE, 2 ZIP, 3 ZIP with prediction
  int64_t decodedBytes = 0;  // bytes of the plane(s) it decodes into
};

struct FixtureInfo {
  std::string name;
  std::string path;
  int64_t fileSize = 0;
  int32_t width = 0, height = 0;
  int depth = 8;
  int channels = 3;
  uint16_t compositeCompression = 0;

  int32_t layerCount = 0;
  int64_t layerChannels = 0;
  int64_t layerPlaneBytes = 0;     // all layer channel planes (decoded)
  int64_t layerPictureBytes = 0;   // all layer pictures (4 bytes/pixel) and mask planes
  int64_t layerPixels = 0;
  int64_t largestChannelCompressed = 0;
  int64_t largestLayerPlanes = 0;  // all channel planes of the largest layer

  int64_t compositeCompressed = 0;  // image data after its compression code
  int64_t compositePlaneBytes = 0;
  int64_t compositePictureBytes = 0;

  std::vector<CompressedStream> layerStreams;
  CompressedStream composite;  // one stream over all planes (as the writer stores it)

  bool usesZip() const;
  int64_t planeBytes() const { return compositePlaneBytes + layerPlaneBytes; }
  int64_t pictureBytes() const { return compositePictureBytes + layerPictureBytes; }
  int64_t pixelsProcessed() const {
    return static_cast<int64_t>(width) * height + layerPixels;
  }
  // Peak memory a load may use (see bench/README.md for the rule).
  int64_t peakTarget() const;
};

// Creates (or reuses) every benchmark document in dataDir; dimensions are
// multiplied by scale (1.0: the documented sizes). Throws on I/O failure.
std::vector<FixtureInfo> prepareFixtures(const std::string& dataDir, double scale);

// Small in-memory documents for counting allocations per channel: `layers`
// layers of side x side pixels, each with colour channels plus an optional
// transparency channel, in the given compression (1 or 3).
std::vector<uint8_t> allocationProbe(int layers, int side, bool withAlpha, uint16_t compression);

}  // namespace bench

#endif
