#include "Console.h"

#include <mutex>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Text.h"

namespace tool {
namespace {

std::mutex gOutputLock;
bool gProgressShown = false;

// Back to the start of the progress line, clearing it. A Windows console
// may not take escape sequences: spaces clear it there.
#if defined(_WIN32)
const char kClearLine[] = "\r                                                                               \r";
#else
const char kClearLine[] = "\r\033[K";
#endif

void clearProgressLocked() {
  if (gProgressShown) {
    std::fputs(kClearLine, stderr);
    gProgressShown = false;
  }
}

}  // namespace

// Lines carry paths and names from outside: escaped like every text.
void errorLine(const std::string& line) {
  const std::string text = escapeText(line, false);
  std::lock_guard<std::mutex> hold(gOutputLock);
  clearProgressLocked();
  std::fprintf(stderr, "tessarine: %s\n", text.c_str());
}

void outputLine(const std::string& line) {
  const std::string text = escapeText(line, false);
  std::lock_guard<std::mutex> hold(gOutputLock);
  std::fprintf(stdout, "%s\n", text.c_str());
}

void showProgress(const std::string& text) {
  std::lock_guard<std::mutex> hold(gOutputLock);
  std::fprintf(stderr, "%s%s", kClearLine, text.c_str());
  std::fflush(stderr);
  gProgressShown = true;
}

void clearProgress() {
  std::lock_guard<std::mutex> hold(gOutputLock);
  clearProgressLocked();
}

bool isTerminal(FILE* f) {
#if defined(_WIN32)
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

}  // namespace tool
