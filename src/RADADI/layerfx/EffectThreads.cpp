/*
 * Prepares the effects of many layers in parallel under one shared memory allowance. Worker
 * threads and the calling thread draw jobs from an atomic counter, reserve each job's estimate
 * before starting it and give back what it did not use. Results go straight into the caller's
 * slots, and a slot not marked ready is left to the caller.
 */
#include "layerfx/EffectThreads.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "loader/LoadedDocument.h"

namespace radadi {

void prepareEffectsOnThreads(const LoadedDocument& doc, const std::vector<int32_t>& records, uint64_t allowance,
                             int32_t threads, bool inks, std::vector<PreparedEffects>& out) {
  struct Job {
    int32_t record;
    uint64_t estimate;
  };
  std::vector<Job> jobs;
  jobs.reserve(records.size());
  for (int32_t r : records)
    if (r >= 0 && r < doc.layerCount && static_cast<size_t>(r) < out.size())
      jobs.push_back({r, layerEffectsBytes(doc, doc.layers[r])});
  // The largest first, so that no thread is left with a large one at the end.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.estimate > b.estimate; });
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> reserved{0};
  auto work = [&] {
    for (size_t k = next++; k < jobs.size(); k = next++) {
      const Job& job = jobs[k];
      uint64_t held = reserved.load();
      do {
        // Testing the estimate first keeps the subtraction from wrapping. With an allowance of 100
        // and an estimate of 60, 30 held lets the job in, while 50 held exceeds the 40 left and
        // skips it.
        if (job.estimate > allowance || held > allowance - job.estimate) break;
      } while (!reserved.compare_exchange_weak(held, held + job.estimate));
      if (job.estimate > allowance || held > allowance - job.estimate) continue;
      PreparedEffects& result = out[static_cast<size_t>(job.record)];
      uint64_t used = 0;
      try {
        std::shared_ptr<const LayerEffectsPaint> paint;
        if (prepareLayerEffects(doc, doc.layers[job.record], job.estimate, used, paint, inks) == StatusOk) {
          result.paint = std::move(paint);
          result.used = used;
          result.ready = true;
        }
      } catch (...) {
        result = PreparedEffects{};
      }
      if (!result.ready) used = 0;
      // A finished job keeps only its real use reserved, and a failed one returns its whole
      // estimate.
      reserved -= job.estimate - used;
    }
  };
  const int32_t count = std::clamp(threads, 1, static_cast<int32_t>(std::min<size_t>(jobs.size(), 256)));
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(count) - 1);
    for (int32_t t = 1; t < count; ++t) pool.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked: those started and this one share the jobs.
  }
  work();
  for (std::thread& th : pool) th.join();
}

}  // namespace radadi
