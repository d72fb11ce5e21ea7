// Distinct documents on distinct threads at once, and PSDFile copies made
// and dropped on several threads; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"

namespace {

// Returns up to `most` paths in whatever order the directory iterator gives, which the standard
// leaves unspecified. A missing folder gives an empty list, which the tests turn into a skip.
std::vector<std::string> corpusFiles(size_t most) {
  std::vector<std::string> files;
  const std::string dir = std::string(TESSARINE_CORPUS_DIR) + "/files";
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (files.size() == most) break;
    files.push_back(entry.path().string());
  }
  return files;
}

// Opens and converts everything; the sum of the bytes is the thread's result.
uint64_t convert(const std::string& path) {
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) return 0;
  uint64_t sum = 0;
  std::vector<uint8_t> buffer;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  buffer.resize(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  // The emptiness test comes first so that neither the call nor the division by the height is
  // reached without pixels. The stride is the buffer's size shared among the rows: 4800 bytes over
  // 10 rows gives 480.
  if (!buffer.empty() &&
      tessarine_composite_pixels(doc, TESSARINE_RGBA8, buffer.data(), buffer.size(),
                                 buffer.size() / static_cast<size_t>(info.height)) == TESSARINE_OK)
    for (uint8_t b : buffer) sum += b;
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    const char* json = nullptr;
    tessarine_layer_attachments_json(doc, i, &json);
    // One buffer serves the composite and then each layer in turn, resized to fit. A layer whose
    // size comes out as 0 skips the pixel call, and `buffer[0]` is read only after a successful
    // one.
    buffer.resize(tessarine_buffer_size(TESSARINE_BGRA8_PREMULTIPLIED, layer.width, layer.height));
    if (!buffer.empty() && tessarine_layer_pixels(doc, i, TESSARINE_BGRA8_PREMULTIPLIED, buffer.data(),
                                                  buffer.size(), static_cast<size_t>(layer.width) * 4) ==
                               TESSARINE_OK)
      sum += buffer[0];
  }
  tessarine_close(doc);
  return sum;
}

TEST(Threads, EightDocumentsOnEightThreads) {
  const std::vector<std::string> files = corpusFiles(8);
  if (files.size() < 8) GTEST_SKIP() << "the corpus is not beside the project";
  std::vector<uint64_t> alone;
  // The reference sums are finished on this thread before the first worker starts, so they come
  // from conversions that had no company.
  for (const std::string& f : files) alone.push_back(convert(f));
  std::vector<uint64_t> together(files.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < files.size(); ++i) threads.emplace_back([&, i] { together[i] = convert(files[i]); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(together, alone);
}

TEST(Threads, PSDFileCopiesDroppedOnOtherThreads) {
  const std::vector<std::string> files = corpusFiles(1);
  if (files.empty()) GTEST_SKIP() << "the corpus is not beside the project";
  for (int round = 0; round < 20; ++round) {
    auto* original = new PSDFile;
    ASSERT_TRUE(original->open(files[0].c_str()));
    // Read now because `original` is deleted before the comparison at the end of the round.
    const int width = original->width();
    // All eight copies are made from `*original` on this thread; the workers start from copies of
    // their own and never touch `original`.
    std::vector<PSDFile> copies(8, *original);
    std::vector<std::thread> threads;
    std::vector<int> seen(8, 0);
    for (int i = 0; i < 8; ++i) {
      // The init capture runs on this thread while the closure is built, so a worker uses its own
      // `copy` and not the `copies` vector. `mutable` leaves that member non-const. When the
      // worker ends, `dropped` goes first and the closure's copy after it.
      threads.emplace_back([&, i, copy = std::move(copies[static_cast<size_t>(i)])]() mutable {
        seen[static_cast<size_t>(i)] = copy.width();
        PSDFile dropped = copy;  // one more copy, made and dropped here
      });
    }
    // Deleting before the joins lets the original's destructor overlap with workers that are still
    // reading, copying or destroying theirs. After the joins there would be no such overlap.
    delete original;  // dropped while the threads hold their copies
    for (std::thread& t : threads) t.join();
    for (int w : seen) EXPECT_EQ(w, width);
  }
}

}  // namespace
