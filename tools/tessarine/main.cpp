// tessarine: command-line front end of the library, on its public C
// interface alone. `tessarine --help` and `tessarine COMMAND --help` say
// what it does; README.md holds the same text.
//
// Exit status 0 when every file was done, 1 when a file failed (it cannot be
// opened, or a picture cannot be written), 2 on a usage error.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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

#include "tessarine/tessarine.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ texts

const char kMainHelp[] =
    "usage: tessarine COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Reads PSD documents (.psd, .psb): shows what they hold and exports their\n"
    "pictures as PNG files.\n"
    "\n"
    "commands:\n"
    "  info FILE...               canvas, layer tree, resolution, colour profile, warnings\n"
    "  export FILE... -o OUTDIR   composite, layers and patterns as PNG, and manifest.json\n"
    "\n"
    "  tessarine COMMAND --help   the options of a command\n"
    "  tessarine --version        the versions of the tool, the library, zlib and libpng\n"
    "\n"
    "Results go to standard output; warnings, errors and progress to standard error.\n"
    "\n"
    "exit status:\n"
    "  0  every file was done\n"
    "  1  a file failed: it cannot be opened, or a picture cannot be written\n"
    "  2  usage error: an unknown command or option, a missing or bad argument\n";

const char kInfoHelp[] =
    "usage: tessarine info [--json] [--pretty | --compact] FILE...\n"
    "\n"
    "Prints the canvas, the layer tree (top-most layer first, groups indented),\n"
    "the resolution, the colour profile's name and what could not be read.\n"
    "Every text from the file is printed with control characters escaped.\n"
    "\n"
    "  --json      the whole document as JSON (docs/json.md); an array for several files\n"
    "  --pretty    indented JSON (the default when standard output is a terminal)\n"
    "  --compact   JSON on one line (the default otherwise)\n";

const char kExportHelp[] =
    "usage: tessarine export [OPTIONS] FILE... -o OUTDIR\n"
    "       tessarine export [OPTIONS] FILE OUTDIR      (older form: layer-<k>.png names)\n"
    "\n"
    "Writes into OUTDIR, creating it when missing: composite.png, <index>-<name>.png\n"
    "for every layer with pixels (index as `info` shows it, the name made safe for a\n"
    "file name), pattern-<i>.png and manifest.json (file, name, position, size,\n"
    "opacity, blend mode, visibility and group of each layer). With several files,\n"
    "-r or -, each file's outputs go to OUTDIR/<file name>/. Each PNG is written to a\n"
    "temporary name in its folder and then renamed: a final name never holds a\n"
    "partial file, and a symbolic link standing there is replaced, not followed.\n"
    "\n"
    "selection:\n"
    "  --layer N          layer N only (repeatable)\n"
    "  --name GLOB        the layers whose name matches GLOB, * and ? (repeatable)\n"
    "  --composite-only   composite.png only\n"
    "  --layers-only      the layers only, no composite and no patterns\n"
    "  --tree             the layers in folders, one folder per group\n"
    "input:\n"
    "  -r                 convert the .psd and .psb files in the folders named, and below\n"
    "  -                  read paths from standard input, one a line\n"
    "  -j N               documents converted at once (default: the processors); one\n"
    "                     document alone encodes its PNG files on N threads\n"
    "output:\n"
    "  -o, --output DIR   the output folder\n"
    "  --png-level L      zlib level 0 (no compression) to 9 (smallest), with libpng's\n"
    "                     adaptive filters; default: fast (zlib's RLE, the Up filter)\n"
    "  --depth 8|16       bits per sample of the PNG files (default 8); 16 keeps the\n"
    "                     samples of 16- and 32-bit documents\n";

void printUsageHint(const std::string& what, const char* command) {
  std::fprintf(stderr, "tessarine: %s (see tessarine %s--help)\n", what.c_str(),
               command != nullptr ? (std::string(command) + " ").c_str() : "");
}

// --------------------------------------------------------------- escaping

// One code point from UTF-8, or -1 for a byte that starts no valid sequence
// (then *length is 1).
int32_t decodeUtf8(const unsigned char* s, size_t available, size_t* length) {
  *length = 1;
  const unsigned char c = s[0];
  if (c < 0x80) return c;
  int extra = 0;
  int32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (available < static_cast<size_t>(extra) + 1) return -1;
  for (int i = 1; i <= extra; ++i) {
    if ((s[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static const int32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

// Code points a terminal acts on or that reorder the text around them: C0
// and C1 controls, DEL, and the bidirectional overrides and isolates.
bool isControl(int32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

// Text from a file as it may reach a terminal: controls as \xNN or \uNNNN,
// bytes that are no UTF-8 as \xNN, and (when quoting) backslash and quote.
std::string escapeText(const std::string& text, bool quoting) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const int32_t cp = decodeUtf8(s + i, text.size() - i, &n);
    char buf[16];
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", s[i]);
      out += buf;
    } else if (isControl(cp)) {
      if (cp == '\n') out += "\\n";
      else if (cp == '\t') out += "\\t";
      else if (cp == '\r') out += "\\r";
      else {
        std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
        out += buf;
      }
    } else if (quoting && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::string quoted(const std::string& text) { return "\"" + escapeText(text, true) + "\""; }

// JSON string of UTF-8 text (control characters as \u escapes).
std::string jsonString(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

// Compact JSON indented, one member a line; arrays of plain values (the 256
// levels of a contour) stay on one line.
std::string prettyJson(const std::string& json) {
  std::string out;
  out.reserve(json.size() * 2);
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  // The end of the string starting at i (its closing quote).
  auto stringEnd = [&](size_t i) {
    for (++i; i < json.size(); ++i) {
      if (json[i] == '\\') ++i;
      else if (json[i] == '"') return i;
    }
    return json.size() - 1;
  };
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      const size_t end = stringEnd(i);
      out.append(json, i, end - i + 1);
      i = end;
      continue;
    }
    switch (c) {
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        if (i + 1 < json.size() && json[i + 1] == close) {
          out += c;
          out += close;
          ++i;
          break;
        }
        if (c == '[') {
          size_t j = i + 1;
          bool flat = true;
          for (; j < json.size() && json[j] != ']'; ++j) {
            if (json[j] == '"') j = stringEnd(j);
            else if (json[j] == '{' || json[j] == '[') {
              flat = false;
              break;
            }
          }
          if (flat && j < json.size()) {
            for (size_t k = i; k <= j; ++k) {
              if (json[k] == '"') {
                const size_t end = stringEnd(k);
                out.append(json, k, end - k + 1);
                k = end;
              } else {
                out += json[k];
                if (json[k] == ',') out += ' ';
              }
            }
            i = j;
            break;
          }
        }
        out += c;
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':': out += ": "; break;
      case '\n': break;
      default: out += c;
    }
  }
  return out;
}

// ------------------------------------------------------------ small facts

const char* colorModeName(int mode) {
  switch (mode) {
    case TESSARINE_BITMAP: return "Bitmap";
    case TESSARINE_GRAYSCALE: return "Grayscale";
    case TESSARINE_INDEXED: return "Indexed";
    case TESSARINE_RGB: return "RGB";
    case TESSARINE_CMYK: return "CMYK";
    case TESSARINE_MULTICHANNEL: return "Multichannel";
    case TESSARINE_DUOTONE: return "Duotone";
    case TESSARINE_LAB: return "Lab";
    default: return "Unknown";
  }
}

struct BlendName {
  const char* key;
  const char* json;  // the names of docs/json.md
  const char* text;  // as `info` prints them
};

const BlendName kBlendNames[] = {
    {"pass", "PassThrough", "pass-through"}, {"norm", "Normal", "normal"},
    {"diss", "Dissolve", "dissolve"},        {"dark", "Darken", "darken"},
    {"mul ", "Multiply", "multiply"},        {"idiv", "ColorBurn", "colour burn"},
    {"lbrn", "LinearBurn", "linear burn"},   {"dkCl", "DarkerColor", "darker colour"},
    {"lite", "Lighten", "lighten"},          {"scrn", "Screen", "screen"},
    {"div ", "ColorDodge", "colour dodge"},  {"lddg", "LinearDodge", "linear dodge"},
    {"lgCl", "LighterColor", "lighter colour"}, {"over", "Overlay", "overlay"},
    {"sLit", "SoftLight", "soft light"},     {"hLit", "HardLight", "hard light"},
    {"vLit", "VividLight", "vivid light"},   {"lLit", "LinearLight", "linear light"},
    {"pLit", "PinLight", "pin light"},       {"hMix", "HardMix", "hard mix"},
    {"diff", "Difference", "difference"},    {"smud", "Exclusion", "exclusion"},
    {"fsub", "Subtract", "subtract"},        {"fdiv", "Divide", "divide"},
    {"hue ", "Hue", "hue"},                  {"sat ", "Saturation", "saturation"},
    {"colr", "Color", "colour"},             {"lum ", "Luminosity", "luminosity"},
};

// The layer's blend mode; a group's is pass-through when the file says so.
const BlendName* blendOf(const tessarine_layer& l) {
  const char* key = l.pass_through != 0 ? "pass" : l.blend_mode;
  for (const BlendName& b : kBlendNames)
    if (std::strcmp(b.key, key) == 0) return &b;
  return nullptr;
}

std::string blendText(const tessarine_layer& l, bool asJson) {
  const BlendName* b = blendOf(l);
  if (b != nullptr) return asJson ? b->json : b->text;
  return escapeText(l.blend_mode, false);
}

// Rounded, but never 100 % for less than 255 nor 0 % for more than 0.
int percent(int value255) {
  const int p = (value255 * 100 + 127) / 255;
  return value255 < 255 && p == 100 ? 99 : (value255 > 0 && p == 0 ? 1 : p);
}

int64_t widthOf(const tessarine_rect& r) { return int64_t{r.right} - r.left; }
int64_t heightOf(const tessarine_rect& r) { return int64_t{r.bottom} - r.top; }

std::string boundsText(const tessarine_rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(widthOf(r)) + "x" +
         std::to_string(heightOf(r));
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The name in an ICC profile's description tag: a version 2 "desc" (ASCII)
// or a version 4 "mluc" (UTF-16, the English record when there is one).
// Every offset and length is the file's and checked against the profile.
std::string profileDescription(const uint8_t* icc, size_t size) {
  if (icc == nullptr || size < 132) return {};
  const uint32_t tags = be32(icc + 128);
  if (tags > (size - 132) / 12) return {};
  for (uint32_t t = 0; t < tags; ++t) {
    const uint8_t* entry = icc + 132 + size_t{t} * 12;
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const uint32_t offset = be32(entry + 4), length = be32(entry + 8);
    if (offset > size || length > size - offset || length < 12) return {};
    const uint8_t* tag = icc + offset;
    if (std::memcmp(tag, "desc", 4) == 0) {
      const size_t count = std::min<size_t>(be32(tag + 8), length - 12);
      const char* text = reinterpret_cast<const char*>(tag + 12);
      return std::string(text, strnlen(text, count));
    }
    if (std::memcmp(tag, "mluc", 4) == 0 && length >= 16) {
      const uint32_t records = be32(tag + 8), recordSize = be32(tag + 12);
      if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
      const uint8_t* chosen = tag + 16;
      for (uint32_t r = 0; r < records; ++r)
        if (std::memcmp(tag + 16 + size_t{r} * recordSize, "en", 2) == 0) {
          chosen = tag + 16 + size_t{r} * recordSize;
          break;
        }
      const uint32_t bytes = be32(chosen + 4), at = be32(chosen + 8);
      if (at > length || bytes > length - at) return {};
      std::string out;
      const uint8_t* units = tag + at;
      for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t cp = (uint32_t{units[i]} << 8) | units[i + 1];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes) {
          const uint32_t low = (uint32_t{units[i + 2]} << 8) | units[i + 3];
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        if (cp == 0) break;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        appendUtf8(out, cp);
      }
      return out;
    }
    return {};
  }
  return {};
}

// ---------------------------------------------------------------- opening

struct Document {
  tessarine_document* doc = nullptr;
  tessarine_open_report report{};
  tessarine_info info{};
  std::vector<tessarine_layer> layers;

  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { tessarine_close(doc); }

  // False, with the reason in report.message, when the file does not open.
  bool open(const std::string& path, bool keep16) {
    tessarine_options options;
    tessarine_options_init(&options);
    options.keep_16bit = keep16 ? 1 : 0;
    if (tessarine_open_file(path.c_str(), &options, &doc, &report) != TESSARINE_OK || doc == nullptr) return false;
    tessarine_get_info(doc, &info);
    for (int i = 0; i < tessarine_layer_count(doc); ++i) {
      tessarine_layer l;
      if (tessarine_get_layer(doc, i, &l) == TESSARINE_OK) layers.push_back(l);
    }
    return true;
  }

  // What the open lost, in words.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    if (report.composite_only != 0 || report.without_pixels != 0) out.push_back(report.message);
    if (info.converts == 0)
      out.push_back(std::to_string(info.depth) + "-bit " + colorModeName(info.color_mode) +
                    " documents have no conversion to colour; their pictures are transparent");
    if (info.declared_size > info.file_size)
      out.push_back("the file is cut short: its parts declare " + std::to_string(info.declared_size) +
                    " bytes, it holds " + std::to_string(info.file_size) + "; the missing bytes read as 0");
    return out;
  }
};

std::mutex gOutputLock;  // whole lines on standard output and error, never interleaved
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

// ------------------------------------------------------------------- info

void printTree(const Document& d) {
  std::vector<std::vector<int>> children(d.layers.size() + 1);
  const int top = static_cast<int>(d.layers.size());
  for (const tessarine_layer& l : d.layers) {
    const int parent = l.parent >= 0 && l.parent < top ? l.parent : top;
    children[static_cast<size_t>(parent)].push_back(l.index);
  }
  // Top-most first, as a layers panel shows them; no recursion (groups may
  // nest as deep as a file likes).
  struct Frame {
    int parent;
    size_t next;
  };
  std::vector<Frame> stack{{top, 0}};
  int width = static_cast<int>(std::to_string(d.layers.empty() ? 0 : d.layers.size() - 1).size());
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<int>& list = children[static_cast<size_t>(f.parent)];
    if (f.next == list.size()) {
      stack.pop_back();
      continue;
    }
    const int index = list[list.size() - 1 - f.next++];
    const tessarine_layer& l = d.layers[static_cast<size_t>(index)];
    std::vector<std::string> facts;
    if (widthOf(l.bounds) > 0 && heightOf(l.bounds) > 0) facts.push_back(boundsText(l.bounds));
    if (l.visible == 0) facts.push_back("hidden");
    const BlendName* blend = blendOf(l);
    if (blend == nullptr || std::strcmp(blend->key, "norm") != 0) facts.push_back(blendText(l, false));
    if (l.opacity != 255) facts.push_back("opacity " + std::to_string(percent(l.opacity)) + "%");
    if (l.fill_opacity != 255) facts.push_back("fill " + std::to_string(percent(l.fill_opacity)) + "%");
    if (l.clipping != 0) facts.push_back("clipped");
    if (l.mask_present != 0) facts.push_back(l.mask_disabled != 0 ? "mask (disabled)" : "mask");
    if (l.is_type != 0) facts.push_back("type");
    const char* effects = "";
    if (tessarine_layer_enabled_effects(d.doc, l.index, &effects) == TESSARINE_OK && effects[0] != '\0')
      facts.push_back(std::string("effects: ") + effects);
    std::string line(static_cast<size_t>(stack.size()) * 2, ' ');
    char number[16];
    std::snprintf(number, sizeof number, "%*d", width, l.index);
    line += std::string(number) + "  " + escapeText(l.kind_name, false) + " " + quoted(l.name);
    for (size_t k = 0; k < facts.size(); ++k) line += (k == 0 ? "  " : ", ") + facts[k];
    std::printf("%s\n", line.c_str());
    if (l.kind == TESSARINE_LAYER_GROUP) stack.push_back({l.index, 0});
  }
}

void printInfo(const std::string& path, const Document& d) {
  const tessarine_info& f = d.info;
  std::printf("file:         %s\n", escapeText(path, false).c_str());
  std::printf("canvas:       %d x %d pixels, %s, %d bit%s per channel\n", f.width, f.height,
              colorModeName(f.color_mode), f.depth, f.depth == 1 ? "" : "s");
  std::printf("channels:     %d (%d of the picture, %d extra)\n", f.channels, f.base_channels, f.extra_channels);
  tessarine_resolution r;
  if (tessarine_get_resolution(d.doc, &r) == TESSARINE_OK) {
    auto unit = [](int u) { return u == 2 ? "pixels per centimetre" : "pixels per inch"; };
    if (r.horizontal == r.vertical && r.horizontal_unit == r.vertical_unit)
      std::printf("resolution:   %g %s\n", r.horizontal, unit(r.horizontal_unit));
    else
      std::printf("resolution:   %g %s x %g %s\n", r.horizontal, unit(r.horizontal_unit), r.vertical,
                  unit(r.vertical_unit));
  } else {
    std::printf("resolution:   not stored\n");
  }
  const uint8_t* icc = nullptr;
  size_t iccSize = 0;
  if (tessarine_get_resource(d.doc, 1039, &icc, &iccSize) == TESSARINE_OK) {
    const std::string name = profileDescription(icc, iccSize);
    std::printf("profile:      %s\n", name.empty() ? "embedded, without a description" : quoted(name).c_str());
  } else {
    std::printf("profile:      none embedded\n");
  }
  int pixelLayers = 0;
  for (const tessarine_layer& l : d.layers) pixelLayers += l.kind == TESSARINE_LAYER_PIXEL;
  std::printf("layers:       %d (%d with pixels of their own)\n", static_cast<int>(d.layers.size()), pixelLayers);
  if (f.pattern_count > 0) std::printf("patterns:     %d\n", f.pattern_count);
  if (!d.layers.empty()) {
    std::printf("\n");
    printTree(d);
  }
  const std::vector<std::string> warnings = d.warnings();
  if (!warnings.empty()) {
    std::printf("\nwarnings:\n");
    for (const std::string& w : warnings) std::printf("  %s\n", escapeText(w, false).c_str());
  }
}

int runInfo(const std::vector<std::string>& files, bool asJson, bool pretty) {
  int status = 0;
  std::string all;  // the JSON of every file
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    Document d;
    std::string json;
    const bool opened = d.open(path, false);
    // Warnings go to standard error whatever the form; the text report
    // lists them among the facts as well.
    if (opened)
      for (const std::string& w : d.warnings()) errorLine(path + ": warning: " + w);
    if (!opened) {
      errorLine(path + ": " + d.report.message);
      status = 1;
      json = std::string("{\"opens\":false,\"reason\":") + jsonString(d.report.message) + "}";
      if (!asJson) continue;
    } else if (asJson) {
      const char* text = nullptr;
      if (tessarine_document_json(d.doc, &text) != TESSARINE_OK) {
        errorLine(path + ": out of memory while writing the JSON");
        status = 1;
        json = "{\"opens\":false,\"reason\":\"out of memory while writing the JSON\"}";
      } else {
        json = text;
        while (!json.empty() && json.back() == '\n') json.pop_back();
      }
    } else {
      if (i > 0) std::printf("\n");
      printInfo(path, d);
      continue;
    }
    if (!asJson) continue;
    all += (all.empty() ? "" : ",") + json;
  }
  if (asJson) {
    if (files.size() > 1) all = "[" + all + "]";
    std::printf("%s\n", pretty ? prettyJson(all).c_str() : all.c_str());
  }
  return status;
}

// ------------------------------------------------------------ file names

// A layer name as part of a file name: no path separators, no characters
// Windows refuses, no controls, no leading dot (so no "..", no hidden
// file), no trailing dot or space, at most kNameBytes bytes of whole UTF-8
// characters. The index before it makes every name unique in its folder.
constexpr size_t kNameBytes = 100;

std::string safeName(const std::string& name, const char* fallback) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    size_t n = 1;
    const int32_t cp = decodeUtf8(s + i, name.size() - i, &n);
    std::string piece;
    if (cp < 0 || isControl(cp) || std::strchr("/\\:*?\"<>|", cp < 0x80 ? static_cast<int>(cp) : 'x') != nullptr)
      piece = "_";
    else
      piece.assign(name, i, n);
    if (out.size() + piece.size() > kNameBytes) break;
    out += piece;
    i += n;
  }
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? fallback : out;
}

// '*' any run, '?' one character (UTF-8 aware), everything else itself.
bool globMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  auto charLength = [](const std::string& s, size_t at) {
    size_t n = 1;
    decodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at, &n);
    return n;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += charLength(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      starT += charLength(text, starT);
      t = starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// ---------------------------------------------------------------- writing

std::atomic<unsigned> gTemporaryCounter{0};

int processId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Writes the bytes under `final` whole or not at all: into a fresh temporary
// file beside it (created exclusively, so nothing standing there is
// followed), then renamed over the final name, which replaces a file or a
// symbolic link there without following it. Empty on success, else why.
std::string writeAtomically(const fs::path& final, const uint8_t* data, size_t size) {
  const fs::path temporary =
      final.parent_path() / ("." + final.filename().string() + ".tmp-" + std::to_string(processId()) + "-" +
                             std::to_string(gTemporaryCounter.fetch_add(1)));
#if defined(_WIN32)
  const int fd = _wopen(temporary.wstring().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
  if (fd < 0) return std::strerror(errno);
  std::string failure;
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
#if defined(_WIN32)
    const int wrote = _write(fd, data + done, static_cast<unsigned>(chunk));
#else
    const ssize_t wrote = ::write(fd, data + done, chunk);
#endif
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failure = wrote < 0 ? std::strerror(errno) : "nothing could be written";
      break;
    }
    done += static_cast<size_t>(wrote);
  }
#if defined(_WIN32)
  if (_close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
#else
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
#endif
  std::error_code ec;
  if (failure.empty()) {
    fs::rename(temporary, final, ec);
    if (ec) failure = ec.message();
  }
  if (!failure.empty()) fs::remove(temporary, ec);
  return failure;
}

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

// ----------------------------------------------------------------- export

// Threads a run may use at once besides those already working. A document's
// export borrows idle ones for its PNG files and gives them back; a batch's
// document threads hand theirs over when no document is left for them, so
// the last, largest documents are not encoded on one thread alone.
class ThreadBudget {
 public:
  explicit ThreadBudget(int spare) : spare_(spare) {}
  bool take() {
    int n = spare_.load();
    while (n > 0)
      if (spare_.compare_exchange_weak(n, n - 1)) return true;
    return false;
  }
  void give() { ++spare_; }

 private:
  std::atomic<int> spare_;
};

struct ExportOptions {
  fs::path outDir;
  bool legacyNames = false;
  std::vector<int> layers;           // --layer
  std::vector<std::string> globs;    // --name
  bool compositeOnly = false;
  bool layersOnly = false;
  bool tree = false;
  int pngLevel = -1;                 // -1: the fast default
  int depth = 8;
  ThreadBudget* budget = nullptr;    // more threads for the PNG files, when idle
  bool quiet = false;                // no "wrote" lines (batches)
};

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

// A PNG already made, for pictures byte for byte equal to an earlier one (a
// layerless document's one layer is its composite): encoded once, copied.
struct Made {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  size_t job = 0;  // the job that makes it
  std::shared_ptr<uint8_t> png;
  size_t size = 0;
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
  bool fetch(const Job& job, std::vector<uint8_t>& pixels, std::string& error);
  bool encode(const Job& job, const std::vector<uint8_t>& pixels, std::shared_ptr<uint8_t>& png, size_t& size,
              std::string& error) const;
  void work(size_t jobIndex);
  std::string manifest() const;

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
};

std::string Exporter::plan() {
  const int count = static_cast<int>(d_.layers.size());
  for (int n : o_.layers)
    if (n < 0 || n >= count)
      return "no layer " + std::to_string(n) + " (the document has " + std::to_string(count) + " layers" +
             (count > 0 ? ", 0 to " + std::to_string(count - 1) : std::string()) + ")";
  const bool selecting = !o_.layers.empty() || !o_.globs.empty();
  if (!o_.layersOnly && !selecting) {
    Job j;
    j.kind = Job::Composite;
    j.file = o_.outDir / "composite.png";
    j.shown = "composite.png";
    j.width = d_.info.width;
    j.height = d_.info.height;
    jobs_.push_back(j);
  }
  int legacyIndex = 0;
  bool matchedAny = false;
  if (!o_.compositeOnly) {
    for (const tessarine_layer& l : d_.layers) {
      if (o_.legacyNames && l.kind != TESSARINE_LAYER_PIXEL) continue;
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

bool Exporter::fetch(const Job& job, std::vector<uint8_t>& pixels, std::string& error) {
  const int format = o_.depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8;
  const size_t bytes = tessarine_buffer_size(format, job.width, job.height);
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
      case Job::Composite: status = tessarine_composite_pixels(d_.doc, format, pixels.data(), bytes, stride); break;
      case Job::Layer: status = tessarine_layer_pixels(d_.doc, job.index, format, pixels.data(), bytes, stride); break;
      case Job::Pattern: status = tessarine_pattern_pixels(d_.doc, job.index, format, pixels.data(), bytes, stride); break;
    }
  }
  if (status != TESSARINE_OK) {
    error = tessarine_status_text(status);
    return false;
  }
  return true;
}

uint64_t hashBytes(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

bool Exporter::encode(const Job& job, const std::vector<uint8_t>& pixels, std::shared_ptr<uint8_t>& png,
                      size_t& size, std::string& error) const {
  const tessarine_png_options options = pngOptions(o_.pngLevel);
  uint8_t* bytes = nullptr;
  const int format = o_.depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8;
  const int status = tessarine_encode_pixels_png(pixels.data(), format, job.width, job.height,
                                                 pixels.size() / static_cast<size_t>(job.height), &options, &bytes,
                                                 &size);
  if (status != TESSARINE_OK) {
    error = tessarine_status_text(status);
    return false;
  }
  png.reset(bytes, tessarine_free);
  return true;
}

void Exporter::work(size_t jobIndex) {
  Job& job = jobs_[jobIndex];
  std::vector<uint8_t> pixels;
  std::string error;
  if (!fetch(job, pixels, error)) {
    job.error = error;
    errorLine(path_ + ": cannot write " + job.file.string() + ": " + error);
    return;
  }
  // Only pictures of a size another one shares can be copies: only those
  // are hashed.
  std::shared_ptr<Made> mine, earlier;
  if (sizesShared_.count({job.width, job.height}) != 0) {
    const auto key = std::make_tuple(job.width, job.height, hashBytes(pixels));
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
  std::shared_ptr<uint8_t> png;
  size_t size = 0;
  if (earlier != nullptr) {
    {
      std::unique_lock<std::mutex> wait(earlier->lock);
      earlier->ready.wait(wait, [&] { return earlier->done; });
      png = earlier->png;
      size = earlier->size;
    }
    // Equal hashes make a copy only when the bytes are equal too.
    std::vector<uint8_t> theirs;
    std::string ignored;
    if (png != nullptr && !(fetch(jobs_[earlier->job], theirs, ignored) && theirs == pixels)) png.reset();
  }
  if (png == nullptr) encode(job, pixels, png, size, error);
  pixels.clear();
  pixels.shrink_to_fit();
  if (mine != nullptr) {
    std::lock_guard<std::mutex> hold(mine->lock);
    mine->png = png;
    mine->size = size;
    mine->done = true;
    mine->ready.notify_all();
  }
  if (png != nullptr) {
    if (job.file.parent_path() != o_.outDir) {
      std::lock_guard<std::mutex> hold(folderLock_);
      error = makeFolder(job.file.parent_path(), o_.outDir);
    }
    if (error.empty()) error = writeAtomically(job.file, png.get(), size);
  }
  if (png != nullptr && error.empty()) {
    job.written = true;
  } else {
    job.error = error;
    errorLine(path_ + ": cannot write " + job.file.string() + ": " + error);
  }
}

std::string Exporter::manifest() const {
  std::string m = "{\"source\":" + jsonString(path_) + ",\"width\":" + std::to_string(d_.info.width) +
                  ",\"height\":" + std::to_string(d_.info.height) + ",\"depth\":" + std::to_string(d_.info.depth) +
                  ",\"pngDepth\":" + std::to_string(o_.depth) + ",\"composite\":";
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
         ",\"blendMode\":" + jsonString(blendText(l, true)) + ",\"visible\":" + (l.visible != 0 ? "true" : "false") +
         ",\"clipping\":" + (l.clipping != 0 ? "true" : "false") +
         ",\"parent\":" + (l.parent >= 0 ? std::to_string(l.parent) : "null") + "}";
  }
  m += "],\"patterns\":[";
  bool first = true;
  for (size_t i = 0; i < patternJob.size(); ++i) {
    const Job* j = patternJob[i];
    if (j == nullptr) continue;
    tessarine_pattern p;
    if (tessarine_get_pattern(d_.doc, static_cast<int>(i), &p) != TESSARINE_OK) continue;
    m += std::string(first ? "" : ",") + "{\"index\":" + std::to_string(i) + ",\"file\":" +
         (j->written ? jsonString(j->shown) : "null") + ",\"name\":" + jsonString(p.name) + ",\"id\":" +
         jsonString(p.id) + ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) + "}";
    first = false;
  }
  return m + "]}\n";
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
  std::string failure;
  for (const Job& j : jobs_) {
    if (!j.written && failure.empty()) failure = "cannot write " + j.file.string() + ": " + j.error;
    // In the order planned, whatever order the threads finished in.
    if (j.written && !o_.quiet) outputLine("wrote " + j.file.string());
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

// One document exported; the first reason it failed, or "".
std::string exportDocument(const std::string& path, const ExportOptions& o) {
  Document d;
  if (!d.open(path, o.depth == 16)) {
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

// ------------------------------------------------------------------ batch

bool isTerminal(FILE* f) {
#if defined(_WIN32)
  return _isatty(_fileno(f)) != 0;
#else
  return isatty(fileno(f)) != 0;
#endif
}

bool isDocumentName(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".psd" || ext == ".psb";
}

std::string humanBytes(double bytes) {
  char buf[32];
  if (bytes >= 1e9) std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  else if (bytes >= 1e6) std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  else std::snprintf(buf, sizeof buf, "%.0f kB", bytes / 1e3);
  return buf;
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
    std::lock_guard<std::mutex> hold(gOutputLock);
    std::fprintf(stderr, "%s%zu/%zu files, %s of %s, %.1f s, %.1f files/s", kClearLine, done.load(), files.size(),
                 humanBytes(static_cast<double>(bytesDone.load())).c_str(), humanBytes(totalBytes).c_str(), seconds,
                 seconds > 0 ? static_cast<double>(done.load()) / seconds : 0.0);
    std::fflush(stderr);
    gProgressShown = true;
  }
  for (std::thread& t : pool) t.join();
  {
    std::lock_guard<std::mutex> hold(gOutputLock);
    clearProgressLocked();
  }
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

// ---------------------------------------------------------------- command line

struct UsageError {
  std::string what;
};

// Arguments of a command: flags, options with a value (`-o DIR`, `-oDIR`,
// `--output=DIR`), and operands; `--` ends the options, `-` is an operand.
class Arguments {
 public:
  Arguments(int argc, char** argv, int first) : args_(argv + first, argv + argc) {}

  bool done() const { return at_ >= args_.size(); }
  // The next argument; sets isOption when it is one (and not after "--").
  std::string next(bool& isOption) {
    std::string a = args_[at_++];
    if (!endOfOptions_ && a == "--") {
      endOfOptions_ = true;
      if (done()) {
        isOption = false;
        return {};
      }
      a = args_[at_++];
    }
    isOption = !endOfOptions_ && a.size() > 1 && a[0] == '-';
    if (isOption) {
      const size_t eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        pendingValue_ = a.substr(eq + 1);
        hasPending_ = true;
        return a.substr(0, eq);
      }
    }
    return a;
  }
  std::string value(const std::string& option) {
    if (hasPending_) {
      hasPending_ = false;
      return pendingValue_;
    }
    if (done()) throw UsageError{option + " needs a value"};
    return args_[at_++];
  }
  void noValue(const std::string& option) {
    if (hasPending_) throw UsageError{option + " takes no value"};
  }

 private:
  std::vector<std::string> args_;
  size_t at_ = 0;
  bool endOfOptions_ = false;
  std::string pendingValue_;
  bool hasPending_ = false;
};

int number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    throw UsageError{option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + escapeText(text, false) + "'"};
  return static_cast<int>(v);
}

int defaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

int commandInfo(Arguments& args) {
  bool asJson = false;
  int pretty = -1;
  std::vector<std::string> files;
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      if (!a.empty()) files.push_back(a);
      continue;
    }
    args.noValue(a);
    if (a == "-h" || a == "--help") {
      std::fputs(kInfoHelp, stdout);
      return 0;
    }
    if (a == "--json") asJson = true;
    else if (a == "--pretty") pretty = 1;
    else if (a == "--compact") pretty = 0;
    else throw UsageError{"unknown option '" + escapeText(a, false) + "' for info"};
  }
  if (files.empty()) throw UsageError{"info needs a FILE"};
  return runInfo(files, asJson, pretty == -1 ? isTerminal(stdout) : pretty == 1);
}

void addFolder(const fs::path& folder, std::vector<std::string>& files) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && isDocumentName(it->path())) found.push_back(it->path().string());
  }
  if (ec) errorLine(folder.string() + ": " + ec.message() + "; the documents found before are converted");
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

int commandExport(Arguments& args) {
  ExportOptions o;
  std::vector<std::string> operands;
  bool recursive = false, haveOut = false, fromInput = false;
  int jobs = defaultThreads();
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      if (a == "-") fromInput = true;
      else if (!a.empty()) operands.push_back(a);
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(kExportHelp, stdout);
      return 0;
    }
    // Short options glued to their value: -oDIR, -j8.
    if ((a.rfind("-o", 0) == 0 || a.rfind("-j", 0) == 0) && a.size() > 2 && a[1] != '-') {
      const std::string v = a.substr(2);
      if (a[1] == 'o') {
        o.outDir = v;
        haveOut = true;
      } else {
        jobs = number("-j", v, 1, 1024);
      }
      continue;
    }
    if (a == "-o" || a == "--output") {
      o.outDir = args.value(a);
      haveOut = true;
    } else if (a == "-j" || a == "--jobs") {
      jobs = number(a, args.value(a), 1, 1024);
    } else if (a == "--layer") {
      o.layers.push_back(number(a, args.value(a), 0, 1 << 30));
    } else if (a == "--name") {
      o.globs.push_back(args.value(a));
    } else if (a == "--png-level") {
      o.pngLevel = number(a, args.value(a), 0, 9);
    } else if (a == "--depth") {
      o.depth = number(a, args.value(a), 8, 16);
      if (o.depth != 8 && o.depth != 16) throw UsageError{"--depth is 8 or 16"};
    } else {
      args.noValue(a);
      if (a == "-r" || a == "--recursive") recursive = true;
      else if (a == "--composite-only") o.compositeOnly = true;
      else if (a == "--layers-only") o.layersOnly = true;
      else if (a == "--tree") o.tree = true;
      else throw UsageError{"unknown option '" + escapeText(a, false) + "' for export"};
    }
  }
  if (o.compositeOnly && (o.layersOnly || !o.layers.empty() || !o.globs.empty() || o.tree))
    throw UsageError{"--composite-only goes with no layer selection"};
  if (!haveOut) {
    // The older form: export FILE OUTDIR, with the layer-<k>.png names.
    if (operands.size() == 2 && !recursive && !fromInput) {
      o.outDir = operands[1];
      operands.pop_back();
      o.legacyNames = true;
      if (o.tree) throw UsageError{"--tree needs -o OUTDIR"};
    } else {
      throw UsageError{"export needs -o OUTDIR"};
    }
  }
  if (o.outDir.empty()) throw UsageError{"the output folder is an empty name"};
  std::vector<std::string> files;
  for (const std::string& f : operands) {
    std::error_code ec;
    if (fs::is_directory(f, ec)) {
      if (!recursive) throw UsageError{"'" + escapeText(f, false) + "' is a folder; -r converts the documents in it"};
      addFolder(f, files);
    } else {
      files.push_back(f);
    }
  }
  if (fromInput) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) files.push_back(line);
    }
  }
  const bool batch = operands.size() > 1 || recursive || fromInput;
  if (files.empty()) {
    if (!batch) throw UsageError{"export needs a FILE"};
    std::printf("0 files to convert\n");
    return 0;
  }
  if (batch) return runBatch(files, o, jobs);
  ThreadBudget budget(jobs - 1);
  o.budget = &budget;
  return exportDocument(files[0], o).empty() ? 0 : 1;
}

int printVersion() {
  std::printf("tessarine %s\nlibrary %s, zlib %s, libpng %s\n", TESSARINE_VERSION_STRING, tessarine_version(),
              tessarine_zlib_version(), tessarine_libpng_version());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  // Past a file-size limit a write fails with EFBIG, and says so, instead of
  // the signal ending the tool without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const char* command = nullptr;
  try {
    if (argc < 2) throw UsageError{"a COMMAND is missing"};
    const std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "help") {
      if (first == "help" && argc > 2) {
        const std::string which = argv[2];
        if (which == "info") return std::fputs(kInfoHelp, stdout), 0;
        if (which == "export") return std::fputs(kExportHelp, stdout), 0;
        throw UsageError{"no command '" + escapeText(which, false) + "'"};
      }
      std::fputs(kMainHelp, stdout);
      return 0;
    }
    if (first == "--version" || first == "-V") return printVersion();
    Arguments args(argc, argv, 2);
    if (first == "info") {
      command = "info";
      return commandInfo(args);
    }
    if (first == "export") {
      command = "export";
      return commandExport(args);
    }
    throw UsageError{"unknown command '" + escapeText(first, false) + "'"};
  } catch (const UsageError& e) {
    printUsageHint(e.what, command);
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessarine: out of memory\n");
    return 1;
  }
}
