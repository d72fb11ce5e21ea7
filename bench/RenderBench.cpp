// Render benchmark: the 4000 x 3000 documents with 20 layers of the load
// benchmark, opened through the C interface, then drawn from their layers on
// one thread and in bands on several. The render's goal is under twice the
// time of the open (read and decode) of the same document, single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "tessarine/tessarine.h"

namespace {

std::map<std::string, double> seconds;  // by benchmark name: the median

int iterations() {
  const char* v = std::getenv("TESSARINE_BENCH_ITERATIONS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 3;
}

void record(benchmark::State& state, const std::string& name, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  if (!times.empty()) seconds[name] = times[times.size() / 2];
  state.counters["median_ms"] = times.empty() ? 0 : 1000 * times[times.size() / 2];
}

void open(benchmark::State& state, const std::string& name, const std::string& path) {
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    tessarine_document* doc = nullptr;
    const int status = tessarine_open_file(path.c_str(), nullptr, &doc, nullptr);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (status != TESSARINE_OK) state.SkipWithError(tessarine_status_text(status));
    tessarine_close(doc);
  }
  record(state, name, times);
}

void render(benchmark::State& state, const std::string& name, const tessarine_document* doc, int threads) {
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
  std::vector<uint8_t> pixels(size);
  tessarine_render_options options;
  tessarine_render_options_init(&options);
  options.threads = threads;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = tessarine_render(doc, &options, TESSARINE_RGBA8, pixels.data(), size,
                                        static_cast<size_t>(info.width) * 4, nullptr);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (status != TESSARINE_OK) state.SkipWithError(tessarine_status_text(status));
    benchmark::DoNotOptimize(pixels.data());
  }
  record(state, name, times);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dataDir = std::getenv("TESSARINE_BENCH_DATA");
  const char* scaleText = std::getenv("TESSARINE_BENCH_SCALE");
  const double scale = scaleText != nullptr ? std::atof(scaleText) : 1.0;
  const std::vector<bench::FixtureInfo> fixtures =
      bench::prepareFixtures(dataDir != nullptr ? dataDir : TESSARINE_BENCH_DATA_DIR, scale > 0 ? scale : 1.0);
  // At most 8 threads: the machines these run on are shared.
  const int many = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  std::vector<tessarine_document*> opened;
  std::vector<std::string> names;
  for (const bench::FixtureInfo& f : fixtures) {
    if (f.layerCount < 20 || f.depth != 8) continue;
    tessarine_document* doc = nullptr;
    if (tessarine_open_file(f.path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) continue;
    opened.push_back(doc);
    names.push_back(f.name);
    const std::string path = f.path;
    benchmark::RegisterBenchmark(("open/" + f.name).c_str(),
                                 [name = "open/" + f.name, path](benchmark::State& s) { open(s, name, path); })
        ->Iterations(iterations())->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int threads : {1, many}) {
      const std::string name = "render/" + f.name + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [name, doc, threads](benchmark::State& s) { render(s, name, doc, threads); })
          ->Iterations(iterations())->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nrender against open (median seconds; goal: one thread under 2x the open)\n");
  for (const std::string& n : names) {
    const double o = seconds["open/" + n];
    const double one = seconds["render/" + n + "/threads:1"];
    const double par = seconds["render/" + n + "/threads:" + std::to_string(many)];
    if (o <= 0) continue;
    std::printf("  %-18s open %.3f  render 1 thread %.3f (%.2fx)  %d threads %.3f (%.2fx)\n", n.c_str(), o, one,
                one / o, many, par, par / o);
  }
  // The same layers under four tone adjustments, under four colour
  // adjustments, and with three effects on each (the worst case) and on
  // every fourth (five layers of all sizes): the goal is at most 1.5 times
  // the render without.
  const double plain = seconds["render/layers8-rle/threads:1"];
  const struct {
    const char* name;
    const char* what;
  } rows[] = {{"adjust8-rle", "tone adjustments"},
              {"color8-rle", "colour adjustments"},
              {"layers8-rle-fx", "effects on 20 layers"},
              {"layers8-rle-fx5", "effects on 5 layers"}};
  for (const auto& row : rows) {
    const double with = seconds["render/" + std::string(row.name) + "/threads:1"];
    if (plain > 0 && with > 0)
      std::printf("  %s: render 1 thread %.3f against %.3f without (%.2fx; goal under 1.5x)\n", row.what, with, plain,
                  with / plain);
  }
  for (tessarine_document* d : opened) tessarine_close(d);
  return 0;
}
