// Renders in bands on several threads, and distinct documents rendered on
// distinct threads at once; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tessarine/tessarine.h"

namespace {

// The document's render on `threads` threads, or empty when it has none.
std::vector<uint8_t> rendered(const std::string& path, int threads) {
  tessarine_document* doc = nullptr;
  // An empty result stands for failure here, so this helper makes no gtest assertion of its own
  // and the worker threads can call it too; the test checks for emptiness after the joins.
  if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) return {};
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  std::vector<uint8_t> out(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  tessarine_render_options options;
  tessarine_render_options_init(&options);
  options.threads = threads;
  tessarine_render_report report;
  tessarine_render_report_init(&report);
  // An empty buffer ends the condition before the render is tried. Rows are packed without padding
  // at four bytes a pixel, so a width of 100 gives a stride of 400.
  if (out.empty() || tessarine_render(doc, &options, TESSARINE_RGBA8, out.data(), out.size(),
                                      static_cast<size_t>(info.width) * 4, &report) != TESSARINE_OK)
    out.clear();
  tessarine_close(doc);
  return out;
}

TEST(RenderThreads, BandsAndDocumentsAtOnceAgreeWithOneThread) {
  const std::string dir = std::string(TESSARINE_CORPUS_DIR) + "/files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::string> files;
  for (const char* name : {"psdtools__blend-modes__gray-blend-modes.psd", "psdjs__examples__images__example.psd",
                           "psdtools__group-clipping__group-clipping.psd", "gopsd__mod.psd"})
    files.push_back(dir + "/" + name);
  // `together` gets its full length before a thread starts: each worker then assigns to its own
  // element, and nothing reallocates the vector under the others.
  std::vector<std::vector<uint8_t>> alone, together(files.size());
  for (const std::string& f : files) alone.push_back(rendered(f, 1));
  std::vector<std::thread> pool;
  // `i` is captured by value because the loop changes it while workers run. Four files at three
  // threads each ask for twelve rendering threads.
  for (size_t i = 0; i < files.size(); ++i)
    pool.emplace_back([&, i] { together[i] = rendered(files[i], 3); });
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    // Two failed renders would compare equal as empty vectors, so the single-threaded one must
    // hold pixels first.
    EXPECT_FALSE(alone[i].empty()) << files[i];
    EXPECT_EQ(alone[i], together[i]) << files[i];
  }
}

}  // namespace
