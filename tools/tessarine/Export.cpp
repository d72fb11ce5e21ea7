#include "Export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Console.h"
#include "Facts.h"
#include "Placeholder.h"
#include "Render.h"
#include "Text.h"
#include "tessarine/tessarine.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> gTemporaryCounter{0};
std::mutex gTemporariesLock;
std::set<fs::path> gTemporaries;  // temporary files being written
bool gInterrupted = false;        // no temporary file is made any more

int processId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// A file that stands under its final name whole or not at all: written into
// a fresh temporary file beside it (created exclusively, so nothing standing
// there is followed), then renamed over the final name, which replaces a file
// or a symbolic link there without following it.
class AtomicFile {
 public:
  explicit AtomicFile(const fs::path& final) : final_(final) {
    temporary_ = final.parent_path() / ("." + final.filename().string() + ".tmp-" + std::to_string(processId()) +
                                        "-" + std::to_string(gTemporaryCounter.fetch_add(1)));
    // Listed while it stands, so that an interrupted tool removes it.
    {
      std::lock_guard<std::mutex> hold(gTemporariesLock);
      if (gInterrupted) {
        error_ = "interrupted";
        return;
      }
      gTemporaries.insert(temporary_);
    }
    listed_ = true;
#if defined(_WIN32)
    fd_ = _wopen(temporary_.wstring().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
    if (fd_ < 0) error_ = std::strerror(errno);
    created_ = fd_ >= 0;
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() {
    if (fd_ >= 0) closeFile();
    std::error_code ec;
    if (created_ && !committed_) fs::remove(temporary_, ec);
    if (listed_) {
      std::lock_guard<std::mutex> hold(gTemporariesLock);
      gTemporaries.erase(temporary_);
    }
  }

  // "" while every byte so far was taken, else why not.
  const std::string& error() const { return error_; }

  // Small pieces (libpng hands over a chunk's parts one by one) are
  // gathered, so that the disk sees few large writes.
  bool write(const uint8_t* data, size_t size) {
    if (!error_.empty()) return false;
    if (size > kBuffer - buffer_.size()) {
      if (!writeAll(buffer_.data(), buffer_.size())) return false;
      buffer_.clear();
      if (size >= kBuffer) return writeAll(data, size);
    }
    if (buffer_.capacity() == 0) buffer_.reserve(kBuffer);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
  }

  // Puts the bytes under the final name: "" on success, else why.
  std::string commit() {
    if (error_.empty() && writeAll(buffer_.data(), buffer_.size())) buffer_.clear();
    if (fd_ >= 0 && !closeFile() && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    if (error_.empty()) {
      std::error_code ec;
      fs::rename(temporary_, final_, ec);
      if (ec) error_ = ec.message();
    }
    committed_ = error_.empty();
    return error_;
  }

 private:
  static constexpr size_t kBuffer = size_t{128} << 10;

  bool writeAll(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size && error_.empty()) {
      const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
#if defined(_WIN32)
      const int wrote = _write(fd_, data + done, static_cast<unsigned>(chunk));
#else
      const ssize_t wrote = ::write(fd_, data + done, chunk);
#endif
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? std::strerror(errno) : "nothing could be written";
        break;
      }
      done += static_cast<size_t>(wrote);
    }
    return error_.empty();
  }

  bool closeFile() {
#if defined(_WIN32)
    return _close(fd_) == 0;
#else
    return ::close(fd_) == 0;
#endif
  }

  const fs::path final_;
  fs::path temporary_;
  int fd_ = -1;
  bool listed_ = false;
  bool created_ = false;  // by us: only then is it ours to remove
  bool committed_ = false;
  std::vector<uint8_t> buffer_;
  std::string error_;
};

}  // namespace

std::string writeAtomically(const fs::path& final, const uint8_t* data, size_t size) {
  AtomicFile file(final);
  if (!file.error().empty()) return file.error();
  file.write(data, size);
  return file.commit();
}

namespace {

// Writes every byte to an open descriptor; "" or why not.
std::string writeToDescriptor(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
#if defined(_WIN32)
    const int wrote = _write(fd, data + done, static_cast<unsigned>(chunk));
#else
    const ssize_t wrote = ::write(fd, data + done, chunk);
#endif
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? std::strerror(errno) : "nothing could be written";
    done += static_cast<size_t>(wrote);
  }
  return {};
}

}  // namespace

std::string writeOutput(const std::string& name, const uint8_t* data, size_t size) {
  if (name == "-") {
    std::fflush(stdout);
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    return writeToDescriptor(_fileno(stdout), data, size);
#else
    return writeToDescriptor(STDOUT_FILENO, data, size);
#endif
  }
  const fs::path path(name);
  std::error_code ec;
  const fs::file_status target = fs::status(path, ec);
  if (!ec && fs::exists(target) && !fs::is_regular_file(target)) {
    // A pipe, a device or a terminal the user named (directly or through a
    // link): written into, as cp would; renaming a file over it would
    // replace the node and the bytes would never reach what reads it.
    if (fs::is_directory(target)) return "a folder, not a file";
#if defined(_WIN32)
    const int fd = _wopen(path.wstring().c_str(), _O_WRONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
    if (fd < 0) return std::strerror(errno);
    std::string error = writeToDescriptor(fd, data, size);
#if defined(_WIN32)
    const bool closed = _close(fd) == 0;
#else
    const bool closed = ::close(fd) == 0;
#endif
    if (!closed && error.empty()) error = std::strerror(errno);
    return error;
  }
  // A link to a regular file: the file it names is replaced, and the link
  // stays.
  fs::path final = path;
  if (fs::is_symlink(fs::symlink_status(path, ec)) && fs::exists(target)) {
    final = fs::canonical(path, ec);
    if (ec) return ec.message();
  }
  if (final.has_parent_path() && !fs::exists(final.parent_path(), ec)) {
    fs::create_directories(final.parent_path(), ec);
    if (ec) return "cannot make the folder " + final.parent_path().string() + ": " + ec.message();
  }
  return writeAtomically(final, data, size);
}

namespace {

// Creates `folder` and what is missing above it. The output folder the user
// named may be reached through links of the user's; below it (the folders of
// --tree), only real folders are entered: a link standing where a group's
// folder goes is refused, never followed. Empty on success, else why.
std::string makeFolder(const fs::path& folder, const fs::path& outDir) {
  std::error_code ec;
  if (!fs::is_directory(outDir, ec)) {
    ec.clear();
    const fs::file_status st = fs::symlink_status(outDir, ec);
    if (!ec && fs::exists(st)) return outDir.string() + ": exists and is no folder";
    ec.clear();
    fs::create_directories(outDir, ec);
    if (ec) return outDir.string() + ": " + ec.message();
  }
  const fs::path below = folder.lexically_relative(outDir);
  fs::path partial = outDir;
  for (const fs::path& part : below) {
    if (part == ".") continue;
    partial /= part;
    const fs::file_status st = fs::symlink_status(partial, ec);
    if (!ec && fs::is_directory(st)) continue;
    if (!ec && fs::is_symlink(st)) return partial.string() + ": a symbolic link, not followed";
    if (!ec && fs::exists(st)) return partial.string() + ": exists and is no folder";
    ec.clear();
    if (!fs::create_directory(partial, ec) && ec) return partial.string() + ": " + ec.message();
  }
  return {};
}

}  // namespace

// The tool's fast PNG default: zlib's run-length strategy over rows
// filtered with Up. On photo-like pictures it encodes about 16 times faster
// than libpng's default (level 6, filtered strategy, adaptive filters) for
// files 1.5 % larger; bench/PngSettings.cpp measures the choices.
tessarine_png_options pngOptions(int level) {
  tessarine_png_options o;
  tessarine_png_options_init(&o);
  if (level >= 0) {
    o.level = level;
  } else {
    o.strategy = 3;  // Z_RLE
    o.filters = TESSARINE_PNG_FILTER_UP;
  }
  return o;
}

namespace {

struct Job {
  enum Kind { Composite, Layer, Pattern } kind = Composite;
  int index = -1;
  fs::path file;
  std::string shown;   // the path as printed and listed in the manifest (relative to OUTDIR)
  int width = 0, height = 0;
  // The result.
  bool written = false;
  std::string error;
};

// A PNG already written, for pictures byte for byte equal to an earlier one
// (a layerless document's one layer is its composite): encoded once, its
// file copied.
struct Made {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  bool written = false;
  size_t job = 0;  // the job that makes it
};

// Where a job's rows come from. The document's own pictures are read a band
// at a time, so that no whole copy of one stands beside it; a pattern
// (small) and the rendered composite (drawn whole) are fetched first.
struct Picture {
  const Job* job = nullptr;
  std::vector<uint8_t> whole;  // empty: the rows are the document's
  size_t rowBytes = 0;
};

class Exporter {
 public:
  Exporter(const std::string& path, Document& d, const ExportOptions& o) : path_(path), d_(d), o_(o) {}

  // Plans the files: "" or why the selection fits the document not.
  std::string plan();
  // Writes them, the manifest last: "" when all were written, else the
  // first failure.
  std::string run();

 private:
  int format() const { return o_.depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8; }
  bool prepare(const Job& job, Picture& picture, std::string& error);
  bool fetch(const Job& job, std::vector<uint8_t>& pixels, std::string& error);
  int rows(const Picture& picture, int first, int count, uint8_t* out, size_t stride);
  int bandRows(const Picture& picture) const;
  bool hash(const Picture& picture, uint64_t& h, std::string& error);
  bool same(const Picture& a, const Picture& b);
  int renderComposite(int format, uint8_t* pixels, size_t bytes, size_t stride);
  bool encode(const Picture& picture, AtomicFile& file, std::string& error);
  bool copy(const Job& from, AtomicFile& file);
  void work(size_t jobIndex);
  std::string manifest() const;
  std::string writeSmartObjects();

  const std::string path_;
  Document& d_;
  const ExportOptions& o_;
  std::vector<Job> jobs_;
  size_t patternCount_ = 0;
  std::mutex docLock_;                    // one thread in the document at a time
  std::mutex madeLock_;
  std::mutex folderLock_;
  std::map<std::tuple<int, int, uint64_t>, std::shared_ptr<Made>> made_;
  std::set<std::pair<int, int>> sizesSeen_, sizesShared_;
  std::atomic<size_t> next_{0};
  bool renderGapsSaid_ = false;  // under docLock_
  // composite.png is drawn from the layers: asked for (--rendered), or the
  // file stores a placeholder.
  bool drawComposite_ = false;
  // --smart-objects: what was written, as manifest entries.
  std::vector<std::string> smartObjectEntries_;
  // The thumbnail beside the composite, as the file stores it (a JPEG).
  bool thumbnailPlanned_ = false;
  bool thumbnailWritten_ = false;
};

std::string Exporter::plan() {
  const int count = static_cast<int>(d_.layers.size());
  for (int n : o_.layers)
    if (n < 0 || n >= count)
      return "no layer " + std::to_string(n) + " (the document has " + std::to_string(count) + " layers" +
             (count > 0 ? ", 0 to " + std::to_string(count - 1) : std::string()) + ")";
  const bool selecting = !o_.layers.empty() || !o_.globs.empty();
  drawComposite_ = o_.rendered;
  if (!o_.layersOnly && !selecting) {
    if (!o_.rendered && !o_.legacyNames) drawComposite_ = placeholderDrawn(path_, d_, o_.stored);
    Job j;
    j.kind = Job::Composite;
    j.file = o_.outDir / "composite.png";
    j.shown = "composite.png";
    j.width = d_.info.width;
    j.height = d_.info.height;
    jobs_.push_back(j);
    thumbnailPlanned_ = !o_.legacyNames;
  }
  int legacyIndex = 0;
  bool matchedAny = false;
  if (!o_.compositeOnly) {
    for (const tessarine_layer& l : d_.layers) {
      // PSDFile's layers: the pixel layers, type and smart object layers among them.
      if (o_.legacyNames && l.kind != TESSARINE_LAYER_PIXEL && l.kind != TESSARINE_LAYER_TYPE &&
          l.kind != TESSARINE_LAYER_SMART_OBJECT)
        continue;
      const int legacy = legacyIndex++;
      bool chosen = !selecting;
      if (std::find(o_.layers.begin(), o_.layers.end(), l.index) != o_.layers.end()) chosen = true;
      for (const std::string& g : o_.globs) chosen = chosen || globMatch(g, l.name);
      if (!chosen) continue;
      matchedAny = true;
      if (l.width <= 0 || l.height <= 0) {
        // Groups and empty layers hold no picture; asked for by number, say so.
        if (std::find(o_.layers.begin(), o_.layers.end(), l.index) != o_.layers.end())
          errorLine(path_ + ": layer " + std::to_string(l.index) + " has no pixels; nothing written for it");
        continue;
      }
      Job j;
      j.kind = Job::Layer;
      j.index = l.index;
      j.width = l.width;
      j.height = l.height;
      fs::path relative;
      if (o_.legacyNames) {
        relative = "layer-" + std::to_string(legacy) + ".png";
      } else {
        if (o_.tree) {
          std::vector<int> groups;
          for (int p = l.parent; p >= 0 && p < count && groups.size() <= d_.layers.size(); p = d_.layers[static_cast<size_t>(p)].parent)
            groups.push_back(p);
          for (auto g = groups.rbegin(); g != groups.rend(); ++g)
            relative /= std::to_string(*g) + "-" + safeName(d_.layers[static_cast<size_t>(*g)].name, "group");
        }
        relative /= std::to_string(l.index) + "-" + safeName(l.name, "layer") + ".png";
      }
      j.file = o_.outDir / relative;
      j.shown = relative.generic_string();
      jobs_.push_back(j);
    }
  }
  if (selecting && !matchedAny) return "no layer matches the selection";
  patternCount_ = static_cast<size_t>(std::max(d_.info.pattern_count, 0));
  if (!selecting && !o_.compositeOnly && !o_.layersOnly) {
    for (int i = 0; i < d_.info.pattern_count; ++i) {
      tessarine_pattern p;
      tessarine_pattern_init(&p);
      if (tessarine_get_pattern(d_.doc, i, &p) != TESSARINE_OK || p.width <= 0 || p.height <= 0) continue;
      Job j;
      j.kind = Job::Pattern;
      j.index = i;
      j.width = p.width;
      j.height = p.height;
      j.file = o_.outDir / ("pattern-" + std::to_string(i) + ".png");
      j.shown = j.file.filename().string();
      jobs_.push_back(j);
    }
  }
  for (const Job& j : jobs_) {
    const std::pair<int, int> size{j.width, j.height};
    if (!sizesSeen_.insert(size).second) sizesShared_.insert(size);
  }
  return {};
}

// The document drawn from its layers as stored; what the render met and did
// not draw is said once, so that the user knows the picture is approximate.
int Exporter::renderComposite(int format, uint8_t* pixels, size_t bytes, size_t stride) {
  tessarine_render_report report;
  tessarine_render_report_init(&report);
  const int status = tessarine_render(d_.doc, nullptr, format, pixels, bytes, stride, &report);
  if (status == TESSARINE_OK && !renderGapsSaid_) {
    for (const std::string& gap : renderGaps(d_, report)) errorLine(path_ + ": warning: " + gap);
    renderGapsSaid_ = true;
  }
  return status;
}

bool Exporter::fetch(const Job& job, std::vector<uint8_t>& pixels, std::string& error) {
  const size_t bytes = tessarine_buffer_size(format(), job.width, job.height);
  if (bytes == 0) {
    error = "the picture is too large for this machine's memory";
    return false;
  }
  try {
    pixels.resize(bytes);
  } catch (const std::bad_alloc&) {
    error = "out of memory for its " + std::to_string(bytes) + " bytes of pixels";
    return false;
  }
  const size_t stride = bytes / static_cast<size_t>(job.height);
  int status = TESSARINE_OK;
  {
    std::lock_guard<std::mutex> hold(docLock_);
    switch (job.kind) {
      case Job::Composite:
        status = drawComposite_ ? renderComposite(format(), pixels.data(), bytes, stride)
                             : tessarine_composite_pixels(d_.doc, format(), pixels.data(), bytes, stride);
        break;
      case Job::Layer: status = tessarine_layer_pixels(d_.doc, job.index, format(), pixels.data(), bytes, stride); break;
      case Job::Pattern: status = tessarine_pattern_pixels(d_.doc, job.index, format(), pixels.data(), bytes, stride); break;
    }
  }
  if (status != TESSARINE_OK) {
    error = tessarine_status_text(status);
    return false;
  }
  return true;
}

bool Exporter::prepare(const Job& job, Picture& picture, std::string& error) {
  picture.job = &job;
  picture.rowBytes = tessarine_buffer_size(format(), job.width, 1);
  if (picture.rowBytes == 0 || tessarine_buffer_size(format(), job.width, job.height) == 0) {
    error = "the picture is too large for this machine's memory";
    return false;
  }
  const bool held = job.kind == Job::Layer || (job.kind == Job::Composite && !drawComposite_);
  return held || fetch(job, picture.whole, error);
}

int Exporter::rows(const Picture& picture, int first, int count, uint8_t* out, size_t stride) {
  const Job& job = *picture.job;
  if (!picture.whole.empty()) {
    for (int r = 0; r < count; ++r)
      std::memcpy(out + static_cast<size_t>(r) * stride,
                  picture.whole.data() + static_cast<size_t>(first + r) * picture.rowBytes, picture.rowBytes);
    return TESSARINE_OK;
  }
  std::lock_guard<std::mutex> hold(docLock_);
  // The older form writes the composite as the file stores it, matted or
  // not, as it always has.
  if (job.kind == Job::Composite && o_.legacyNames)
    return tessarine_stored_composite_band(d_.doc, first, count, format(), out, stride * static_cast<size_t>(count),
                                           stride);
  // A document that opened without its pixels holds no pictures to copy
  // rows from: its rows are decoded again from its file.
  const auto band = d_.report.without_pixels != 0 ? tessarine_read_band : tessarine_pixels_band;
  return band(d_.doc, job.kind == Job::Composite ? -1 : job.index, first, count, format(), out,
              stride * static_cast<size_t>(count), stride);
}

// Pictures of one size are cut into the same bands, so that their hashes
// can be compared.
int Exporter::bandRows(const Picture& picture) const {
  const size_t rows = std::max<size_t>((size_t{128} << 10) / picture.rowBytes, 1);
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(picture.job->height)));
}

bool Exporter::hash(const Picture& picture, uint64_t& h, std::string& error) {
  const int band = bandRows(picture);
  std::vector<uint8_t> bytes(picture.rowBytes * static_cast<size_t>(band));
  h = 0x9E3779B97F4A7C15ull ^ (picture.rowBytes * static_cast<size_t>(picture.job->height));
  for (int first = 0; first < picture.job->height; first += band) {
    const int count = std::min(band, picture.job->height - first);
    const int status = rows(picture, first, count, bytes.data(), picture.rowBytes);
    if (status != TESSARINE_OK) {
      error = tessarine_status_text(status);
      return false;
    }
    const size_t size = picture.rowBytes * static_cast<size_t>(count);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    for (; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  }
  return true;
}

// Equal hashes make a copy only when the bytes are equal too.
bool Exporter::same(const Picture& a, const Picture& b) {
  if (a.rowBytes != b.rowBytes || a.job->height != b.job->height) return false;
  const int band = bandRows(a);
  std::vector<uint8_t> mine(a.rowBytes * static_cast<size_t>(band)), theirs(mine.size());
  for (int first = 0; first < a.job->height; first += band) {
    const int count = std::min(band, a.job->height - first);
    const size_t size = a.rowBytes * static_cast<size_t>(count);
    if (rows(a, first, count, mine.data(), a.rowBytes) != TESSARINE_OK ||
        rows(b, first, count, theirs.data(), b.rowBytes) != TESSARINE_OK ||
        std::memcmp(mine.data(), theirs.data(), size) != 0)
      return false;
  }
  return true;
}

// The PNG goes to the file as libpng makes it, from bands of the picture:
// neither it nor the picture is ever whole in memory.
bool Exporter::encode(const Picture& picture, AtomicFile& file, std::string& error) {
  struct Stream {
    Exporter* self;
    const Picture* picture;
    AtomicFile* file;
  } stream{this, &picture, &file};
  tessarine_png_options options = pngOptions(o_.pngLevel);
  // The document's resolution and profile go with its pictures; the legacy
  // form writes what it always wrote.
  if (o_.metadata && !o_.legacyNames) tessarine_png_metadata(d_.doc, &options);
  // A large picture is deflated on the run's idle threads too, given back
  // once it is written.
  int borrowed = 0;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(picture.job->width)} * static_cast<uint32_t>(picture.job->height) * 4u;
  while (o_.budget != nullptr && bytes >= (uint64_t{1} << 20) && borrowed < 255 && o_.budget->take()) ++borrowed;
  options.threads = 1 + borrowed;
  const int status = tessarine_stream_pixels_png(
      format(), picture.job->width, picture.job->height, &options,
      [](void* user, int first, int count, void* out, size_t stride) {
        auto* s = static_cast<Stream*>(user);
        return s->self->rows(*s->picture, first, count, static_cast<uint8_t*>(out), stride);
      },
      [](void* user, const uint8_t* data, size_t size) { return static_cast<Stream*>(user)->file->write(data, size) ? 0 : 1; },
      &stream);
  for (int i = 0; i < borrowed; ++i) o_.budget->give();
  if (status == TESSARINE_OK) return true;
  // The file's own reason (a full disk, a size limit) says more than the status.
  error = !file.error().empty() ? file.error() : tessarine_status_text(status);
  return false;
}

// The earlier job's file, byte for byte; false when it cannot be read whole
// (the picture is then encoded instead).
bool Exporter::copy(const Job& from, AtomicFile& file) {
#if defined(_WIN32)
  const int fd = _wopen(from.file.wstring().c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = ::open(from.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
#endif
  if (fd < 0) return false;
  std::vector<uint8_t> chunk(size_t{256} << 10);
  bool ok = true;
  for (;;) {
#if defined(_WIN32)
    const int got = _read(fd, chunk.data(), static_cast<unsigned>(chunk.size()));
#else
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0 || !file.write(chunk.data(), static_cast<size_t>(got))) break;
  }
#if defined(_WIN32)
  _close(fd);
#else
  ::close(fd);
#endif
  return ok;
}

void Exporter::work(size_t jobIndex) {
  Job& job = jobs_[jobIndex];
  std::string error;
  auto fail = [&] {
    job.error = error;
    errorLine(path_ + ": cannot write " + job.file.string() + ": " + error);
  };
  Picture picture;
  if (!prepare(job, picture, error)) return fail();
  // Only pictures of a size another one shares can be copies: only those
  // are hashed.
  std::shared_ptr<Made> mine, earlier;
  if (sizesShared_.count({job.width, job.height}) != 0) {
    uint64_t h = 0;
    if (!hash(picture, h, error)) return fail();
    const auto key = std::make_tuple(job.width, job.height, h);
    std::lock_guard<std::mutex> hold(madeLock_);
    auto found = made_.find(key);
    if (found != made_.end()) {
      earlier = found->second;
    } else {
      mine = std::make_shared<Made>();
      mine->job = jobIndex;
      made_[key] = mine;
    }
  }
  // Whoever waits on this job's file hears how it ended, on every path.
  struct Announce {
    std::shared_ptr<Made> made;
    const Job& job;
    ~Announce() {
      if (made == nullptr) return;
      std::lock_guard<std::mutex> hold(made->lock);
      made->written = job.written;
      made->done = true;
      made->ready.notify_all();
    }
  } announce{mine, job};
  // Compared now, while the earlier one may still be encoding: both stay
  // in the document.
  bool copyable = false;
  if (earlier != nullptr) {
    Picture theirs;
    std::string ignored;
    copyable = prepare(jobs_[earlier->job], theirs, ignored) && same(picture, theirs);
  }
  if (job.file.parent_path() != o_.outDir) {
    std::lock_guard<std::mutex> hold(folderLock_);
    error = makeFolder(job.file.parent_path(), o_.outDir);
    if (!error.empty()) return fail();
  }
  if (copyable) {
    std::unique_lock<std::mutex> wait(earlier->lock);
    earlier->ready.wait(wait, [&] { return earlier->done; });
    copyable = earlier->written;
  }
  std::optional<AtomicFile> file(std::in_place, job.file);
  bool copied = false;
  if (copyable && file->error().empty()) {
    copied = copy(jobs_[earlier->job], *file);
    // A copy cut short leaves its bytes in the file: the encoder starts afresh.
    if (!copied) file.emplace(job.file);
  }
  if (!file->error().empty()) {
    error = file->error();
    return fail();
  }
  if (!copied && !encode(picture, *file, error)) return fail();
  picture.whole.clear();
  picture.whole.shrink_to_fit();
  error = file->commit();
  if (!error.empty()) return fail();
  job.written = true;
}

std::string Exporter::manifest() const {
  std::string m = "{\"source\":" + jsonString(path_) + ",\"width\":" + std::to_string(d_.info.width) +
                  ",\"height\":" + std::to_string(d_.info.height) + ",\"depth\":" + std::to_string(d_.info.depth) +
                  ",\"pngDepth\":" + std::to_string(o_.depth) +
                  ",\"compositeRendered\":" + (drawComposite_ ? "true" : "false") + ",\"composite\":";
  std::string composite = "null";
  std::vector<const Job*> layerJob(d_.layers.size(), nullptr), patternJob(patternCount_, nullptr);
  for (const Job& j : jobs_) {
    if (j.kind == Job::Composite && j.written) composite = jsonString(j.shown);
    if (j.kind == Job::Layer) layerJob[static_cast<size_t>(j.index)] = &j;
    if (j.kind == Job::Pattern) patternJob[static_cast<size_t>(j.index)] = &j;
  }
  m += composite + ",\"layers\":[";
  for (size_t i = 0; i < d_.layers.size(); ++i) {
    const tessarine_layer& l = d_.layers[i];
    const Job* j = layerJob[i];
    if (i > 0) m += ",";
    m += "{\"index\":" + std::to_string(l.index) + ",\"file\":" + (j != nullptr && j->written ? jsonString(j->shown) : "null");
    if (j != nullptr && !j->written) m += ",\"error\":" + jsonString(j->error);
    m += ",\"name\":" + jsonString(l.name) + ",\"kind\":" + jsonString(l.kind_name) +
         ",\"left\":" + std::to_string(l.bounds.left) + ",\"top\":" + std::to_string(l.bounds.top) +
         ",\"width\":" + std::to_string(std::max<int64_t>(widthOf(l.bounds), 0)) +
         ",\"height\":" + std::to_string(std::max<int64_t>(heightOf(l.bounds), 0)) +
         ",\"opacity\":" + std::to_string(l.opacity) + ",\"fillOpacity\":" + std::to_string(l.fill_opacity) +
         ",\"blendMode\":" + jsonString(blendText(l, true)) + ",\"blend\":" + jsonString(l.blend_mode) +
         ",\"blendKey\":" + jsonString(l.blend_key) +
         ",\"visible\":" + (l.visible != 0 ? "true" : "false") +
         ",\"clipping\":" + (l.clipping != 0 ? "true" : "false") +
         ",\"parent\":" + (l.parent >= 0 ? std::to_string(l.parent) : "null") + "}";
  }
  m += "],\"patterns\":[";
  bool first = true;
  for (size_t i = 0; i < patternJob.size(); ++i) {
    const Job* j = patternJob[i];
    if (j == nullptr) continue;
    tessarine_pattern p;
    tessarine_pattern_init(&p);
    if (tessarine_get_pattern(d_.doc, static_cast<int>(i), &p) != TESSARINE_OK) continue;
    m += std::string(first ? "" : ",") + "{\"index\":" + std::to_string(i) + ",\"file\":" +
         (j->written ? jsonString(j->shown) : "null") + ",\"name\":" + jsonString(p.name) + ",\"id\":" +
         jsonString(p.id) + ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) + "}";
    first = false;
  }
  m += "]";
  if (o_.smartObjects) {
    m += ",\"smartObjects\":[";
    for (size_t i = 0; i < smartObjectEntries_.size(); ++i) m += (i > 0 ? "," : "") + smartObjectEntries_[i];
    m += "]";
  }
  if (thumbnailPlanned_) m += std::string(",\"thumbnail\":") + (thumbnailWritten_ ? "\"thumbnail.jpg\"" : "null");
  return m + "}\n";
}

// Each embedded file once, in smart-objects/: named from its stored file
// name made safe as a layer's name is, the same bytes under two names (or
// two ids) written once, different bytes under one name told apart by a
// number before the extension. Written as every output is (a temporary
// file renamed), so a link standing where a file goes is replaced, never
// followed. "" or the first failure.
std::string Exporter::writeSmartObjects() {
  struct Written {
    std::string shown;
    std::string sha256;
    std::vector<int> files;  // linked-file indices
  };
  std::vector<Written> written;
  std::set<std::string> namesTaken;
  std::string failure;
  const fs::path folder = o_.outDir / "smart-objects";
  const int count = tessarine_linked_file_count(d_.doc);
  for (int i = 0; i < count; ++i) {
    tessarine_linked_file f;
    tessarine_linked_file_init(&f);
    if (tessarine_get_linked_file(d_.doc, i, &f) != TESSARINE_OK) continue;
    if (f.kind != TESSARINE_LINKED_EMBEDDED || f.data == nullptr) continue;
    auto same = std::find_if(written.begin(), written.end(), [&](const Written& w) { return w.sha256 == f.sha256; });
    if (same != written.end()) {
      same->files.push_back(i);
      continue;
    }
    const std::string base = safeName(f.file_name, "smart-object");
    const size_t dot = base.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    // Told apart without regard to case, as the file systems that ignore it
    // would see them.
    auto folded = [](std::string text) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    std::string name = base;
    for (int n = 2; namesTaken.count(folded(name)) != 0; ++n) name = stem + "-" + std::to_string(n) + extension;
    namesTaken.insert(folded(name));
    std::string error = makeFolder(folder, o_.outDir);
    const fs::path path = folder / name;
    if (error.empty()) error = writeAtomically(path, f.data, static_cast<size_t>(f.data_size));
    if (!error.empty()) {
      errorLine(path_ + ": cannot write " + path.string() + ": " + error);
      if (failure.empty()) failure = "cannot write " + path.string() + ": " + error;
      continue;
    }
    if (!o_.quiet) outputLine("wrote " + path.string());
    written.push_back({"smart-objects/" + name, f.sha256, {i}});
  }
  for (const Written& w : written) {
    tessarine_linked_file f;
    tessarine_linked_file_init(&f);
    if (tessarine_get_linked_file(d_.doc, w.files.front(), &f) != TESSARINE_OK) continue;
    std::string entry = "{\"file\":" + jsonString(w.shown) + ",\"fileName\":" + jsonString(f.file_name) +
                        ",\"fileType\":" + jsonString(f.file_type) + ",\"size\":" + std::to_string(f.data_size) +
                        ",\"sha256\":" + jsonString(w.sha256) + ",\"linkedFiles\":[";
    std::string ids = ",\"uniqueIds\":[";
    for (size_t k = 0; k < w.files.size(); ++k) {
      tessarine_linked_file g;
      tessarine_linked_file_init(&g);
      if (tessarine_get_linked_file(d_.doc, w.files[k], &g) != TESSARINE_OK) continue;
      entry += (k > 0 ? "," : "") + std::to_string(w.files[k]);
      ids += (k > 0 ? "," : "") + jsonString(g.unique_id);
    }
    entry += "]" + ids + "],\"layers\":[";
    bool first = true;
    for (const tessarine_layer& l : d_.layers) {
      if (l.kind != TESSARINE_LAYER_SMART_OBJECT) continue;
      tessarine_smart_object so;
      tessarine_smart_object_init(&so);
      if (tessarine_layer_smart_object(d_.doc, l.index, &so) != TESSARINE_OK) continue;
      if (std::find(w.files.begin(), w.files.end(), so.linked_file) == w.files.end()) continue;
      entry += (first ? "" : ",") + std::to_string(l.index);
      first = false;
    }
    smartObjectEntries_.push_back(entry + "]}");
  }
  return failure;
}

std::string Exporter::run() {
  const std::string folderError = makeFolder(o_.outDir, o_.outDir);
  if (!folderError.empty()) {
    errorLine(path_ + ": cannot make the output folder " + folderError);
    return "cannot make the output folder " + folderError;
  }
  std::vector<std::thread> helpers;
  auto help = [this] {
    for (size_t i = next_++; i < jobs_.size(); i = next_++) work(i);
    o_.budget->give();
  };
  for (size_t i = next_++; i < jobs_.size(); i = next_++) {
    // Before each picture, idle threads join in on the ones still waiting.
    while (o_.budget != nullptr && next_ < jobs_.size() && helpers.size() + 1 < jobs_.size() - i &&
           o_.budget->take())
      helpers.emplace_back(help);
    work(i);
  }
  for (std::thread& t : helpers) t.join();
  std::string failure = o_.smartObjects ? writeSmartObjects() : "";
  for (const Job& j : jobs_) {
    if (!j.written && failure.empty()) failure = "cannot write " + j.file.string() + ": " + j.error;
    // In the order planned, whatever order the threads finished in.
    if (j.written && !o_.quiet) outputLine("wrote " + j.file.string());
  }
  tessarine_thumbnail thumbnail;
  tessarine_thumbnail_init(&thumbnail);
  if (thumbnailPlanned_ && tessarine_get_thumbnail(d_.doc, &thumbnail) == TESSARINE_OK && thumbnail.jpeg_size > 0) {
    // An older file's thumbnail (1033) decodes with red and blue swapped;
    // it is written as stored, and said so.
    const fs::path file = o_.outDir / "thumbnail.jpg";
    const std::string thumbError = writeAtomically(file, thumbnail.jpeg, thumbnail.jpeg_size);
    if (!thumbError.empty()) {
      errorLine(path_ + ": cannot write " + file.string() + ": " + thumbError);
      if (failure.empty()) failure = "cannot write " + file.string() + ": " + thumbError;
    } else {
      thumbnailWritten_ = true;
      if (thumbnail.bgr != 0) errorLine(path_ + ": warning: the thumbnail is an older one: its JPEG decodes with red and blue swapped");
      if (!o_.quiet) outputLine("wrote " + file.string());
    }
  }
  const std::string text = manifest();
  const fs::path manifestPath = o_.outDir / "manifest.json";
  const std::string error =
      writeAtomically(manifestPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!error.empty()) {
    errorLine(path_ + ": cannot write " + manifestPath.string() + ": " + error);
    if (failure.empty()) failure = "cannot write " + manifestPath.string() + ": " + error;
  } else if (!o_.quiet) {
    outputLine("wrote " + manifestPath.string());
  }
  return failure;
}

std::string humanBytes(double bytes) {
  char buf[32];
  if (bytes >= 1e9) std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  else if (bytes >= 1e6) std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  else std::snprintf(buf, sizeof buf, "%.0f kB", bytes / 1e3);
  return buf;
}

}  // namespace

void removeTemporaries() {
  std::lock_guard<std::mutex> hold(gTemporariesLock);
  std::error_code ec;
  for (const fs::path& p : gTemporaries) fs::remove(p, ec);
  gTemporaries.clear();
  gInterrupted = true;
}

std::string exportDocument(const std::string& path, const ExportOptions& o) {
  Document d;
  if (!d.open(path, o.depth == 16, o.decodeThreads, o.memoryBudget, o.strict,
              o.legacyNames ? TESSARINE_COLOR_STORED : o.color)) {
    errorLine(path + ": " + d.report.message);
    return d.report.message;
  }
  for (const std::string& w : d.warnings()) errorLine(path + ": warning: " + w);
  Exporter exporter(path, d, o);
  const std::string refused = exporter.plan();
  if (!refused.empty()) {
    errorLine(path + ": " + refused);
    return refused;
  }
  return exporter.run();
}

bool isDocumentName(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".psd" || ext == ".psb";
}

int runBatch(const std::vector<std::string>& files, ExportOptions options, int jobs) {
  // Each document's folder: its file name made safe, unique in OUTDIR.
  std::vector<fs::path> folders;
  std::set<std::string> taken;
  for (const std::string& f : files) {
    const std::string base = safeName(fs::path(f).filename().string(), "document");
    // Unique also where the file system ignores case.
    auto folded = [](std::string n) {
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return n;
    };
    std::string name = base;
    for (int k = 2; !taken.insert(folded(name)).second; ++k) name = base + "-" + std::to_string(k);
    folders.push_back(options.outDir / name);
  }
  std::vector<double> sizes(files.size(), 0);
  double totalBytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    const auto n = fs::file_size(files[i], ec);
    sizes[i] = ec ? 0 : static_cast<double>(n);
    totalBytes += sizes[i];
  }
  options.quiet = true;
  const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), files.size());
  ThreadBudget budget(std::max(jobs, 1) - static_cast<int>(threads));
  options.budget = &budget;
  // The documents converted at once share the run's memory: each may hold
  // its part, and one that needs more opens without its pixels and is
  // converted band by band.
  if (options.memoryBudget > 0) options.memoryBudget = std::max<uint64_t>(options.memoryBudget / threads, 1);
  // Largest first: a large document started last would finish alone.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::string> reasons(files.size());
  std::atomic<size_t> next{0}, done{0};
  std::atomic<uint64_t> bytesDone{0};
  std::mutex finished;
  std::condition_variable changed;
  const auto start = std::chrono::steady_clock::now();
  auto loop = [&] {
    for (size_t k = next++; k < files.size(); k = next++) {
      const size_t i = order[k];
      ExportOptions mine = options;
      mine.outDir = folders[i];
      reasons[i] = exportDocument(files[i], mine);
      bytesDone += static_cast<uint64_t>(sizes[i]);
      {
        std::lock_guard<std::mutex> hold(finished);
        ++done;
      }
      changed.notify_all();
    }
    budget.give();
  };
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) pool.emplace_back(loop);
  const bool progress = isTerminal(stderr);
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (bool finishedAll = false; progress && !finishedAll;) {
    {
      std::unique_lock<std::mutex> wait(finished);
      finishedAll = changed.wait_for(wait, std::chrono::milliseconds(200), [&] { return done == files.size(); });
    }
    const double seconds = elapsed();
    char line[160];
    std::snprintf(line, sizeof line, "%zu/%zu files, %s of %s, %.1f s, %.1f files/s", done.load(), files.size(),
                  humanBytes(static_cast<double>(bytesDone.load())).c_str(), humanBytes(totalBytes).c_str(), seconds,
                  seconds > 0 ? static_cast<double>(done.load()) / seconds : 0.0);
    showProgress(line);
  }
  for (std::thread& t : pool) t.join();
  clearProgress();
  const double seconds = elapsed();
  size_t failed = 0;
  for (const std::string& r : reasons) failed += !r.empty();
  std::printf("%zu of %zu files done, %zu failed, in %.2f s (%.1f files/s, %s)\n", files.size() - failed,
              files.size(), failed, seconds, seconds > 0 ? static_cast<double>(files.size()) / seconds : 0.0,
              humanBytes(totalBytes).c_str());
  for (size_t i = 0; i < files.size(); ++i)
    if (!reasons[i].empty())
      std::printf("failed: %s: %s\n", escapeText(files[i], false).c_str(), escapeText(reasons[i], false).c_str());
  return failed == 0 ? 0 : 1;
}

}  // namespace tool
