// Load benchmarks: large photo-like documents through radadi::loadDocument and
// through PSDFile::open + merged(), each beside the least any reader must do
// with the same bytes (read the file, copy the decoded planes and the output
// pixels into fresh memory; for ZIP also inflate the same streams with zlib).
// One run prints Google Benchmark's table, then a summary with the ratios to
// the baselines, peak heap against its budget, and allocations per channel.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "Fixtures.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

namespace {

using bench::FixtureInfo;

// What run() learns about one document under one kind of body. The heap, resident and status
// fields come from its untimed first pass, the seconds from the timed iterations.
struct Measure {
  double seconds = 0;  // median of the timed iterations
  bench::HeapWindow heap;
  int64_t residentPeak = -1;  // VmHWM above VmRSS at the start; -1: unavailable
  int status = 0;
};

// Keyed by keyOf. run() fills it while the benchmarks execute; baselineFor and printSummary read
// it, and a missing key means that benchmark did not run.
std::map<std::string, Measure> results;
// The registered benchmarks keep pointers to these elements, so the vector must not change after
// registration.
std::vector<FixtureInfo> fixtures;
uint8_t* copySource = nullptr;  // pre-touched source of the baseline copies
// The larger of the plane and picture totals over all documents, so either copy for any document
// stays inside the source.
int64_t copySourceBytes = 0;

// These names are benchmark name suffixes and result keys at once, and run() compares against them
// to decide which kinds get a ratio.
constexpr const char* kCopy = "baseline-copy";
constexpr const char* kZlib = "baseline-zlib";
constexpr const char* kLoad = "loadDocument";
constexpr const char* kOpen = "PSDFile+merged";

std::string keyOf(const FixtureInfo& f, const char* kind) { return f.name + "/" + kind; }

// --- What is measured -------------------------------------------------------

uint8_t* readWholeFile(const FixtureInfo& f) {
  FILE* file = std::fopen(f.path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(f.fileSize)));
  // A short read counts as failure, just like a missing file; the caller sees null and owns the
  // buffer otherwise.
  if (bytes != nullptr && std::fread(bytes, 1, static_cast<size_t>(f.fileSize), file) != static_cast<size_t>(f.fileSize)) {
    std::free(bytes);
    bytes = nullptr;
  }
  std::fclose(file);
  return bytes;
}

// Planes and pictures copied into newly allocated memory, so that the page
// faults of first touch are paid as the library pays them.
int copyPlanesAndPictures(const FixtureInfo& f) {
  auto* planes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(f.planeBytes())));
  auto* pictures = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(f.pictureBytes())));
  if (planes == nullptr || pictures == nullptr) return -4;
  std::memcpy(planes, copySource, static_cast<size_t>(f.planeBytes()));
  std::memcpy(pictures, copySource, static_cast<size_t>(f.pictureBytes()));
  // Nothing else reads the copies, so without these uses the compiler could drop the memcpy calls.
  // Both byte counts must be at least 1 for the index to be valid.
  benchmark::DoNotOptimize(planes[f.planeBytes() - 1]);
  benchmark::DoNotOptimize(pictures[f.pictureBytes() - 1]);
  std::free(planes);
  std::free(pictures);
  return 0;
}

// The baseline for documents without ZIP data. Negative results are this program's own codes: -2
// for an unreadable file, -4 for failed allocation.
int copyBaseline(const FixtureInfo& f) {
  uint8_t* bytes = readWholeFile(f);
  if (bytes == nullptr) return -2;
  const int status = copyPlanesAndPictures(f);
  std::free(bytes);
  return status;
}

// Inflates one stream in a single call, which needs the whole input and the whole output space at
// hand. Both lengths must fit zlib's unsigned int counters.
bool inflateStream(const uint8_t* file, const bench::CompressedStream& s, uint8_t* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(file + s.offset);
  z.avail_in = static_cast<uInt>(s.length);
  z.next_out = out;
  // The expected size caps the output, so a stream that decodes to more cannot run into the next
  // plane.
  z.avail_out = static_cast<uInt>(s.decodedBytes);
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // Z_BUF_ERROR is what Z_FINISH gives when input or output space ends before the stream does, and
  // it is accepted here. Corrupt data still fails. Prediction is not undone, so compression 3
  // costs this baseline the inflate only.
  return rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR;
}

// zlib alone on every ZIP stream of the file, into fresh planes, plus the copy
// baseline above.
int zlibBaseline(const FixtureInfo& f) {
  uint8_t* bytes = readWholeFile(f);
  if (bytes == nullptr) return -2;
  auto* planes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(f.planeBytes())));
  int status = planes != nullptr ? 0 : -4;
  // Position of the next stream's planes in the shared buffer. It advances for raw and RLE streams
  // too, although they are not inflated, so each stream keeps its own region: after streams of 100
  // and 50 decoded bytes, the composite goes to offset 150.
  int64_t at = 0;
  for (const bench::CompressedStream& s : f.layerStreams) {
    if (status == 0 && s.compression >= 2 && !inflateStream(bytes, s, planes + at)) status = -101;
    at += s.decodedBytes;
  }
  if (status == 0 && f.composite.compression >= 2 && !inflateStream(bytes, f.composite, planes + at)) status = -101;
  // Runs only if everything before it succeeded, so the first failure is the one reported.
  if (status == 0) status = copyPlanesAndPictures(f);
  std::free(planes);
  std::free(bytes);
  return status;
}

int loadThroughReader(const FixtureInfo& f) {
  radadi::LoadedDocument* doc = nullptr;
  const radadi::StatusCode status =
      radadi::loadDocument(radadi::Source::file(f.path.c_str()), &doc, radadi::LoadAll).status;
  // Released on any status, since the test is on the pointer and not on success.
  if (doc != nullptr) radadi::releaseDocument(doc);
  return status;
}

// The path through the PSDFile class, including the bitmap that merged() hands out and that has to
// be deleted here. -1 means the open failed, -2 that there was no bitmap.
int loadThroughPsdFile(const FixtureInfo& f) {
  PSDFile file;
  if (!file.open(f.path.c_str())) return -1;
  HBITMAP bitmap = file.merged();
  if (bitmap == nullptr) return -2;
  DeleteObject(bitmap);
  file.close();
  return 0;
}

// --- Harness ----------------------------------------------------------------

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Documents with ZIP data are compared with the inflating baseline, others with the plain copy.
// The result is null if that baseline has not run, for instance because a benchmark filter
// excluded it.
const Measure* baselineFor(const FixtureInfo& f) {
  auto it = results.find(keyOf(f, f.usesZip() ? kZlib : kCopy));
  return it == results.end() ? nullptr : &it->second;
}

// Measures one body on one document in two phases, then stores the result for the summary and
// publishes the counters. A repeated run of the same benchmark overwrites the earlier entry.
void run(benchmark::State& state, const FixtureInfo& f, const char* kind, int (*body)(const FixtureInfo&)) {
  Measure m;
  // One untimed, instrumented pass first: it warms the page cache and gives
  // the heap peak and allocation count without the counters' cost in timing.
  const bool resident = bench::resetResidentPeak();
  // Taken after the peak is reset and before the body runs, so the difference below is the growth
  // the body caused. If either reading is unavailable, residentPeak keeps its -1.
  const int64_t residentStart = bench::residentBytes();
  bench::beginHeapWindow();
  m.status = body(f);
  m.heap = bench::endHeapWindow();
  if (resident && residentStart >= 0) m.residentPeak = bench::residentPeakBytes() - residentStart;

  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = body(f);
    const double s = secondsSince(t0);
    benchmark::DoNotOptimize(status);
    // Registration uses UseManualTime, so the framework reports exactly this interval; the same
    // value goes into times for the median.
    state.SetIterationTime(s);
    times.push_back(s);
  }
  std::sort(times.begin(), times.end());
  m.seconds = times.empty() ? 0 : times[times.size() / 2];
  results[keyOf(f, kind)] = m;

  // Counts the composite and all layer pixels: a 4000 x 3000 document without layers is 12 MP, and
  // a load of 60 ms gives 200 MP/s.
  const double mp = static_cast<double>(f.pixelsProcessed()) / 1e6;
  state.counters["MP/s"] = m.seconds > 0 ? mp / m.seconds : 0;
  state.counters["peakMiB"] = static_cast<double>(m.heap.peakBytes) / (1 << 20);
  state.counters["allocs"] = static_cast<double>(m.heap.allocations);
  state.counters["status"] = m.status;
  if (std::strcmp(kind, kLoad) == 0 || std::strcmp(kind, kOpen) == 0) {
    // Needs the baseline's result to be present already, which is why main registers the baselines
    // before the loads.
    if (const Measure* base = baselineFor(f); base != nullptr && base->seconds > 0)
      state.counters["ratio"] = m.seconds / base->seconds;
  }
  if (m.status != 0) state.SetLabel("status " + std::to_string(m.status));
}

// The largest load-to-baseline ratio that passes. Any ZIP data decides first; 1.5 then applies
// only to a raw composite with no layer streams, so a raw composite with layers gets 2.0.
double targetRatio(const FixtureInfo& f) {
  if (f.usesZip()) return 1.15;
  return f.compositeCompression == 0 && f.layerStreams.empty() ? 1.5 : 2.0;
}

void printSummary() {
  std::printf("\nSummary (median of the timed iterations; ratio = load / baseline; baseline = %s)\n",
              "copy for raw/RLE, zlib + copy for ZIP");
  std::printf("%-18s %7s %8s %9s %9s | %9s %7s %6s %4s | %9s %7s | %9s %9s %6s %4s | %9s %7s | %8s %8s\n",
              "document", "MP", "fileMiB", "copy ms", "zlib ms", "load ms", "MP/s", "ratio", "ok",
              "open ms", "ratio", "peakMiB", "budgetMiB", "frac", "ok", "openPeak", "frac",
              "rssMiB", "allocs");
  const double MiB = 1 << 20;
  for (const FixtureInfo& f : fixtures) {
    auto get = [&](const char* kind) -> const Measure* {
      auto it = results.find(keyOf(f, kind));
      return it == results.end() ? nullptr : &it->second;
    };
    const Measure* copy = get(kCopy);
    const Measure* zlib = get(kZlib);
    const Measure* load = get(kLoad);
    const Measure* open = get(kOpen);
    const Measure* base = baselineFor(f);
    // Leaves out documents for which a filter skipped both loads and the copy.
    if (load == nullptr && open == nullptr && copy == nullptr) continue;
    const double mp = static_cast<double>(f.pixelsProcessed()) / 1e6;
    const double target = targetRatio(f);
    const double loadRatio = load && base && base->seconds > 0 ? load->seconds / base->seconds : 0;
    const double openRatio = open && base && base->seconds > 0 ? open->seconds / base->seconds : 0;
    const double budget = static_cast<double>(f.peakTarget());
    // The PSDFile path also produces a merged bitmap, so its budget grows by the composite picture
    // plus a tenth: 48,000,000 bytes of picture add 52,800,000.
    const double openBudget = budget + 1.1 * static_cast<double>(f.compositePictureBytes);
    const double peak = load ? static_cast<double>(load->heap.peakBytes) : 0;
    const double openPeak = open ? static_cast<double>(open->heap.peakBytes) : 0;
    // Kinds that did not run print as 0, -1 or a dash. The temporary status string lives until the
    // end of this full expression, so its c_str() has to stay inside the call.
    std::printf(
        "%-18s %7.1f %8.1f %9.1f %9.1f | %9.1f %7.1f %6.2f %4s | %9.1f %7.2f | %9.1f %9.1f %6.2f %4s | %9.1f %7.2f | %8.1f %8lld%s\n",
        f.name.c_str(), mp, static_cast<double>(f.fileSize) / MiB, copy ? copy->seconds * 1e3 : 0,
        zlib ? zlib->seconds * 1e3 : 0, load ? load->seconds * 1e3 : 0,
        load && load->seconds > 0 ? mp / load->seconds : 0, loadRatio,
        load ? (loadRatio <= target ? "yes" : "NO") : "-", open ? open->seconds * 1e3 : 0, openRatio,
        peak / MiB, budget / MiB, peak / budget, load ? (peak <= budget ? "yes" : "NO") : "-",
        openPeak / MiB, openPeak / openBudget,
        load && load->residentPeak >= 0 ? static_cast<double>(load->residentPeak) / MiB : -1.0,
        load ? static_cast<long long>(load->heap.allocations) : -1LL,
        load && load->status != 0 ? ("  (load status " + std::to_string(load->status) + ")").c_str() : "");
  }
  std::printf("Targets: raw <= 1.50, RLE <= 2.00, ZIP/ZIP-prediction <= 1.15 (ratio of load ms);"
              " peak heap <= budget (frac <= 1).\n");
}

// Allocations a load makes per channel once the scratch buffers have grown:
// the difference between documents that differ only in one channel per layer
// (or only in the number of same-sized layers), so that the fixed costs of a
// load and the first growth of the scratch buffers cancel out.
void printAllocationProbe() {
  std::printf("\nAllocations per channel (16 vs 32 layers of 256 x 256, 3 vs 4 channels each)\n");
  std::printf("%-16s %10s %10s %10s %14s %12s\n", "compression", "16x3ch", "16x4ch", "32x4ch",
              "per channel", "per layer");
  for (uint16_t compression : {uint16_t{1}, uint16_t{3}}) {
    // The document is built before the window opens, so the builder's allocations are not counted.
    // The inner block destroys the loaded result before the window closes.
    auto count = [&](int layers, bool alpha) -> long long {
      const std::vector<uint8_t> bytes = bench::allocationProbe(layers, 256, alpha, compression);
      bench::beginHeapWindow();
      { fixture::Loaded loaded = fixture::load(bytes); benchmark::DoNotOptimize(loaded.status); }
      return static_cast<long long>(bench::endHeapWindow().allocations);
    };
    // Going from a to b adds one channel to each of 16 layers, and from b to c adds 16 layers,
    // hence both divisions by 16. Counts of 500, 516 and 548 would print 1.00 per channel and 2.00
    // per layer.
    const long long a = count(16, false), b = count(16, true), c = count(32, true);
    std::printf("%-16s %10lld %10lld %10lld %14.2f %12.2f\n", compression == 1 ? "RLE" : "ZIP+prediction",
                a, b, c, static_cast<double>(b - a) / 16.0, static_cast<double>(c - b) / 16.0);
  }
  std::printf("per channel: extra allocations for one more channel in every layer (0 is the target);\n"
              "per layer: extra allocations for one more layer of 4 channels (its picture and record).\n");
}

// An unset or empty variable gives the fallback, but text that is not a number gives atof's 0.
double envDouble(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the framework's own flags from argv, so whatever remains is unknown and ends the
  // program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const char* dataEnv = std::getenv("TESSARINE_BENCH_DATA");
  const std::string dataDir = dataEnv != nullptr && *dataEnv != '\0' ? dataEnv : TESSARINE_BENCH_DATA_DIR;
  const double scale = envDouble("TESSARINE_BENCH_SCALE", 1.0);
  const auto iterations = static_cast<benchmark::IterationCount>(envDouble("TESSARINE_BENCH_ITERATIONS", 3));
  try {
    fixtures = bench::prepareFixtures(dataDir, scale);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot prepare the documents: %s\n", e.what());
    return 1;
  }
  for (const FixtureInfo& f : fixtures)
    copySourceBytes = std::max({copySourceBytes, f.planeBytes(), f.pictureBytes()});
  copySource = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(copySourceBytes)));
  if (copySource == nullptr) return 1;
  // Writing every byte makes the pages resident now; otherwise the first baseline to read them
  // would pay the source's page faults as well.
  std::memset(copySource, 0x5A, static_cast<size_t>(copySourceBytes));

  struct Kind {
    const char* name;
    int (*body)(const FixtureInfo&);
    bool zipOnly;
  };
  // The order matters: benchmarks run as registered, and the ratio of a load needs its baseline
  // finished first.
  const Kind kinds[] = {{kCopy, copyBaseline, false},
                        {kZlib, zlibBaseline, true},
                        {kLoad, loadThroughReader, false},
                        {kOpen, loadThroughPsdFile, false}};
  for (const FixtureInfo& f : fixtures) {
    for (const Kind& k : kinds) {
      if (k.zipOnly && !f.usesZip()) continue;
      // The lambda runs later, inside RunSpecifiedBenchmarks, so it holds a pointer to the element
      // of the global vector and its own copy of the Kind.
      const FixtureInfo* fp = &f;
      const Kind kind = k;
      benchmark::RegisterBenchmark((f.name + "/" + k.name).c_str(),
                                   [fp, kind](benchmark::State& state) { run(state, *fp, kind.name, kind.body); })
          ->Iterations(iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  // The variable only has to exist; even an empty value turns the probe off.
  if (std::getenv("TESSARINE_BENCH_NO_PROBE") == nullptr) printAllocationProbe();
  std::free(copySource);
  return 0;
}
