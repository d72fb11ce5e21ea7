// Band reads against the whole picture: a 4000 x 3000 RGB composite stored as
// ZIP (and as ZIP with prediction) read through tessarine_read_band in 100
// bands, beside the same function reading all its rows at once and beside
// the open of the same document with its composite. The three are timed in
// turn in every round of one run (paired), so that a busy machine slows all
// of them alike; the medians are printed. Goal: 100 bands within 1.3 x the
// whole read -- the decoder of each plane runs on from band to band instead
// of inflating the stream again from its start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

constexpr int kBands = 100;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The document, generated once into the data directory.
std::string documentOf(const std::string& dir, const char* name, fixture::Compression compression, int32_t width,
                       int32_t height) {
  const std::string path = dir + "/bands-" + name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".psd";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  fixture::Psd psd;
  psd.width = width;
  psd.height = height;
  psd.channels = 3;
  psd.mergedCompression = compression;
  for (uint32_t c = 0; c < 3; ++c) psd.mergedPlanes.push_back(bench::photoPlane(width, height, 8, c + 1));
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return "";
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) return "";
  std::filesystem::rename(tmp, path);
  return path;
}

// Rows [0, height) in `bands` calls of tessarine_read_band; false on a failure.
bool readInBands(const tessarine_document* doc, int width, int height, int bands, std::vector<uint8_t>& pixels) {
  const size_t stride = static_cast<size_t>(width) * 4;
  const int rows = (height + bands - 1) / bands;
  for (int y = 0; y < height; y += rows) {
    const int n = std::min(rows, height - y);
    if (tessarine_read_band(doc, -1, y, n, TESSARINE_RGBA8, pixels.data() + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(n) * stride, stride) != TESSARINE_OK)
      return false;
  }
  return true;
}

}  // namespace

int main() {
  const char* dataEnv = std::getenv("TESSARINE_BENCH_DATA");
  const std::string dir = dataEnv != nullptr && *dataEnv != '\0' ? dataEnv : TESSARINE_BENCH_DATA_DIR;
  const char* scaleText = std::getenv("TESSARINE_BENCH_SCALE");
  const double scale = scaleText != nullptr && std::atof(scaleText) > 0 ? std::atof(scaleText) : 1.0;
  const char* roundsText = std::getenv("TESSARINE_BENCH_ITERATIONS");
  const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 7;
  const int32_t width = std::max<int32_t>(16, static_cast<int32_t>(4000 * scale));
  const int32_t height = std::max<int32_t>(kBands, static_cast<int32_t>(3000 * scale));

  std::printf("%-10s %9s %9s %9s %12s %11s %6s\n", "composite", "whole ms", "bands ms", "open ms", "bands/whole",
              "bands/open", "goal");
  int failures = 0;
  const struct {
    const char* name;
    fixture::Compression compression;
  } kinds[] = {{"zip", fixture::Zip}, {"zippred", fixture::ZipPredicted}};
  for (const auto& kind : kinds) {
    const std::string path = documentOf(dir, kind.name, kind.compression, width, height);
    tessarine_document* doc = nullptr;
    if (path.empty() || tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    std::vector<uint8_t> whole(static_cast<size_t>(width) * height * 4);
    std::vector<uint8_t> banded(whole.size());
    std::vector<double> wholeTimes, bandTimes, openTimes;
    bool ok = true;
    for (int round = 0; round <= rounds && ok; ++round) {
      double t0 = now();
      ok = readInBands(doc, width, height, 1, whole);
      const double w = now() - t0;
      t0 = now();
      ok = ok && readInBands(doc, width, height, kBands, banded);
      const double b = now() - t0;
      t0 = now();
      tessarine_document* opened = nullptr;
      ok = ok && tessarine_open_file(path.c_str(), nullptr, &opened, nullptr) == TESSARINE_OK;
      const double o = now() - t0;
      tessarine_close(opened);
      if (round == 0) continue;  // warms the page cache
      wholeTimes.push_back(w);
      bandTimes.push_back(b);
      openTimes.push_back(o);
    }
    // The bands are the picture's rows.
    ok = ok && whole == banded;
    tessarine_close(doc);
    if (!ok) {
      std::fprintf(stderr, "%s: a read failed or the bands differ from the whole picture\n", kind.name);
      ++failures;
      continue;
    }
    const double w = median(wholeTimes), b = median(bandTimes), o = median(openTimes);
    std::printf("%-10s %9.1f %9.1f %9.1f %12.2f %11.2f %6s\n", kind.name, w * 1e3, b * 1e3, o * 1e3, b / w, b / o,
                b <= 1.3 * w ? "yes" : "NO");
  }
  std::printf("%d bands of %d x %d RGB, 8 bits, %d paired rounds (medians); goal: bands/whole <= 1.30\n", kBands,
              width, height, rounds);
  return failures == 0 ? 0 : 1;
}
