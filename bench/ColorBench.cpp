// Colour management benchmark: an 8000 x 6000 8-bit CMYK picture through the
// document's profile to sRGB, the table walked on one core (the goal: under
// 0.5 s; beside it the walk one pixel at a time), and the open of the same
// document with and without conversion, on one thread and on all. The profile is the corpus's "Japan Color 2001
// Coated" (../shared/corpus); without the corpus the benchmark says so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "color/InkBytesWalk.h"
#include "color/SrgbTransform.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A photo-like picture: smooth fields with a few levels of noise, so that
// no two neighbours are alike and no cache of the last pixel helps.
std::vector<fixture::ByteVector> inkPlanes(int32_t width, int32_t height) {
  std::vector<fixture::ByteVector> planes(4, fixture::ByteVector(static_cast<size_t>(width) * height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int noise = static_cast<int>((static_cast<uint32_t>(i) * 2654435761u) >> 29);
      planes[0][i] = static_cast<uint8_t>(127 + 120 * std::sin(x / 300.0) * std::cos(y / 500.0) + noise);
      planes[1][i] = static_cast<uint8_t>(127 + 120 * std::sin(y / 200.0 + x / 900.0) + noise);
      planes[2][i] = static_cast<uint8_t>(127 + 100 * std::cos((x + y) / 700.0) + noise);
      planes[3][i] = static_cast<uint8_t>(200 + 50 * std::sin(x / 1500.0) + noise);
    }
  return planes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string path = std::string(TESSARINE_CORPUS_DIR) + "/files/gopsd__cmyk16bit.psd";
  tessarine_document* source = nullptr;
  if (tessarine_open_file(path.c_str(), nullptr, &source, nullptr) != TESSARINE_OK) {
    std::printf("skipped: the corpus is absent (%s): no CMYK profile to convert through\n", path.c_str());
    return 0;
  }
  const uint8_t* icc = nullptr;
  size_t iccSize = 0;
  tessarine_get_resource(source, 1039, &icc, &iccSize);
  const fixture::ByteVector profile(icc, icc + iccSize);
  tessarine_close(source);

  const int32_t width = 8000, height = 6000;
  const auto planes = inkPlanes(width, height);
  radadi::SrgbTransform t;
  std::string why;
  auto t0 = std::chrono::steady_clock::now();
  if (!radadi::makeSrgbTransform(radadi::SampleSpace::Cmyk, false, profile.data(), profile.size(),
                                 radadi::RenderingIntent::RelativeColorimetric, uint64_t{1} << 30, t, why)) {
    std::printf("the engine refused the profile: %s\n", why.c_str());
    return 1;
  }
  const double build = seconds(t0);
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  radadi::SrgbPlanes p{};
  for (int k = 0; k < 4; ++k) p.data[k] = planes[static_cast<size_t>(k)].data(), p.stride[k] = 1;
  std::vector<double> walks;
  for (int run = 0; run < 3; ++run) {
    t0 = std::chrono::steady_clock::now();
    radadi::transformToSrgb(t, p, int64_t{width} * height, bgra.data(), nullptr);
    walks.push_back(seconds(t0));
  }
  std::printf("table: %d points an ink, made in %.3f s\n", t.points, build);
  std::printf("8000 x 6000 CMYK 8-bit to sRGB, one core: %.3f s (goal 0.5 s)\n", median(walks));
  // The same walk one pixel at a time, as a processor without AVX2 takes it.
  walks.clear();
  for (int run = 0; run < 3; ++run) {
    t0 = std::chrono::steady_clock::now();
    radadi::inkBytesToBgraOneByOne(t, p, int64_t{width} * height, bgra.data());
    walks.push_back(seconds(t0));
  }
  std::printf("  one pixel at a time: %.3f s (%s)\n", median(walks),
              radadi::inkBytesWalkHasLanes(t.points) ? "the lanes above are AVX2" : "as above: no AVX2 here");

  fixture::Psd psd;
  psd.colorMode = 4;
  psd.channels = 4;
  psd.width = width;
  psd.height = height;
  psd.mergedPlanes = planes;
  fixture::Resource r;
  r.id = 1039;
  r.data.raw(profile);
  psd.resources.push_back(r);
  const fixture::ByteVector file = fixture::buildPsd(psd);
  for (const int threads : {1, 0}) {
    for (const int color : {TESSARINE_COLOR_STORED, TESSARINE_COLOR_SRGB}) {
      std::vector<double> opens;
      for (int run = 0; run < 3; ++run) {
        tessarine_options o;
        tessarine_options_init(&o);
        o.threads = threads;
        o.color = color;
        tessarine_document* doc = nullptr;
        t0 = std::chrono::steady_clock::now();
        const int status = tessarine_open_memory(file.data(), file.size(), &o, &doc, nullptr);
        opens.push_back(seconds(t0));
        tessarine_close(doc);
        if (status != TESSARINE_OK) return 1;
      }
      std::printf("open, %s threads, %s: %.3f s\n", threads == 1 ? "1" : "all",
                  color == TESSARINE_COLOR_SRGB ? "sRGB through the profile" : "stored values", median(opens));
    }
  }
  return 0;
}
