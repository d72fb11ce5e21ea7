// tessarine: command-line front end of the library, on its public C
// interface alone. `tessarine --help` and `tessarine COMMAND --help` say
// what it does; docs/cli.md and the manual page hold the same text.
//
// Exit status 0 when every file was done, 1 when a file failed (it cannot be
// opened, or a picture cannot be written), 2 on a usage error.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include "Console.h"
#include "Export.h"
#include "Info.h"
#include "Machine.h"
#include "Render.h"
#include "Text.h"
#include "TypeText.h"
#include "tessarine/tessarine.h"

namespace fs = std::filesystem;

namespace {

using namespace tool;

// ------------------------------------------------------------------ texts

const char kMainHelp[] =
    "usage: tessarine COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Reads PSD documents (.psd, .psb): shows what they hold, exports their\n"
    "pictures as PNG files and draws them from their layers.\n"
    "\n"
    "commands:\n"
    "  info FILE...               canvas, layer tree, resolution, colour profile, warnings\n"
    "  export FILE... -o OUTDIR   composite, layers and patterns as PNG, and manifest.json\n"
    "  render FILE -o OUT.png     the document drawn from its layers\n"
    "  text FILE...               the text of every type layer\n"
    "\n"
    "  tessarine COMMAND --help   the options of a command\n"
    "  tessarine --version        the versions of the tool, the library and every library\n"
    "                             it runs with\n"
    "\n"
    "Results go to standard output; warnings, errors and progress to standard error.\n"
    "\n"
    "exit status:\n"
    "  0  every file was done\n"
    "  1  a file failed: it cannot be opened, or a picture cannot be written\n"
    "  2  usage error: an unknown command or option, a missing or bad argument\n";

// The help texts are not tied to the parsers: an option added to a command's loop has to be added
// to its text by hand.
const char kInfoHelp[] =
    "usage: tessarine info [--json] [--pretty | --compact] [-j N] FILE...\n"
    "\n"
    "Prints the canvas, the layer tree (top-most layer first, groups indented),\n"
    "the resolution, the colour profile's name and what could not be read.\n"
    "Every text from the file is printed with control characters escaped.\n"
    "\n"
    "  --json      the whole document as JSON (docs/json.md); an array for several files\n"
    "  --pretty    indented JSON (the default when standard output is a terminal)\n"
    "  --compact   JSON on one line (the default otherwise)\n"
    "  -j N        threads each document's layers are decoded on (default, and 0: the\n"
    "              processors)\n"
    "  --memory-budget MIB\n"
    "              memory a document may hold (default: 4 GiB, or half of this\n"
    "              machine's memory where that is less)\n"
    "  --strict    a damaged file (cut short, or its layers unreadable) fails\n"
    "              (exit 1) instead of being read as far as it goes\n";

const char kExportHelp[] =
    "usage: tessarine export [OPTIONS] FILE... -o OUTDIR\n"
    "       tessarine export [OPTIONS] FILE OUTDIR      (older form: layer-<k>.png names)\n"
    "\n"
    "Writes into OUTDIR, creating it when missing: composite.png, <index>-<name>.png\n"
    "for every layer with pixels (index as `info` shows it, the name made safe for a\n"
    "file name), pattern-<i>.png, thumbnail.jpg (the file's thumbnail as stored) and\n"
    "manifest.json (file, name, position, size, opacity, blend mode, visibility and\n"
    "group of each layer). With several files, -r or -, each file's outputs go to\n"
    "OUTDIR/<file name>/. Each PNG is written to a temporary name in its folder and\n"
    "then renamed: a final name never holds a partial file, and a symbolic link\n"
    "standing there is replaced, not followed.\n"
    "\n"
    "selection:\n"
    "  --layer N          layer N only (repeatable)\n"
    "  --name GLOB        the layers whose name matches GLOB, * and ? (repeatable)\n"
    "  --composite-only   composite.png only\n"
    "  --layers-only      the layers only, no composite and no patterns\n"
    "  --tree             the layers in folders, one folder per group\n"
    "  --rendered         composite.png drawn from the layers (as `render` does) instead\n"
    "                     of the composite stored in the file\n"
    "  --stored           composite.png from the file even where it stores a\n"
    "                     placeholder (otherwise drawn from the layers, with a\n"
    "                     warning); a composite the file matted on white comes out\n"
    "                     straight either way (the older form writes it as stored)\n"
    "input:\n"
    "  -r                 convert the .psd and .psb files in the folders named, and below\n"
    "  -                  read paths from standard input, one a line\n"
    "  -j N               documents converted at once (default, and 0: the processors);\n"
    "                     one document alone is decoded and encodes its PNG files on N\n"
    "                     threads\n"
    "  --memory-budget MIB\n"
    "                     memory the documents converted at once share (default: 4 GiB,\n"
    "                     or half of this machine's memory where that is less); a\n"
    "                     document over its share opens without its pixels and is\n"
    "                     converted band by band\n"
    "output:\n"
    "  -o, --output DIR   the output folder\n"
    "  --png-level L      zlib level 0 (no compression) to 9 (smallest), with libpng's\n"
    "                     adaptive filters; default: fast (zlib's RLE, the Up filter)\n"
    "  --depth 8|16       bits per sample of the PNG files (default 8); 16 keeps the\n"
    "                     samples of 16- and 32-bit documents\n"
    "  --no-metadata      PNG files without the document's resolution (pHYs) and\n"
    "                     embedded colour profile (iCCP), which they carry by default\n"
    "  --srgb             colours in sRGB through the document's embedded ICC profile\n"
    "                     (default for CMYK and Lab documents, which a PNG cannot hold)\n"
    "  --no-srgb          the stored values (CMYK and Lab through fixed formulas); RGB\n"
    "                     and gray documents keep theirs by default, with their profile\n"
    "                     in the PNG\n"
    "  --strict           a damaged file (cut short, or its layers unreadable) fails\n"
    "                     (exit 1) instead of being converted as far as it goes\n"
    "  --smart-objects    also each embedded smart-object file, once, in smart-objects/\n"
    "                     (named from its stored name made safe), listed in the manifest\n";

const char kRenderHelp[] =
    "usage: tessarine render [OPTIONS] FILE -o OUT.png\n"
    "\n"
    "Draws the document from its layers, as the editor composites them (blend modes,\n"
    "opacity, masks, clipping, groups, blending ranges), into a PNG of the canvas.\n"
    "What the render meets and does not draw yet (layer effects, adjustment layers,\n"
    "knockout, ...) is named in a warning: the picture is then approximate.\n"
    "\n"
    "  -o, --output FILE  the PNG file: a new or regular file is written whole or not\n"
    "                     at all (its folders made); a pipe or device is written\n"
    "                     into; - is standard output\n"
    "  --comp NAME        the layers shown and hidden as layer comp NAME has them\n"
    "                     (--hide and --show apply over it)\n"
    "  --hide N           draw layer N hidden (repeatable; a group hides its layers)\n"
    "  --show N           draw layer N shown (repeatable)\n"
    "  --layer N          layer or group N alone, on an empty canvas\n"
    "  --flatten          onto white, opaque\n"
    "  -j N               layers decoded, bands of rows drawn and the PNG deflated on N\n"
    "                     threads (default, and 0: the processors)\n"
    "  --memory-budget MIB\n"
    "                     memory the document may hold (default: 4 GiB, or half of this\n"
    "                     machine's memory where that is less)\n"
    "  --png-level L      zlib level 0 to 9 (default: fast, as for export)\n"
    "  --depth 8|16       bits per sample of the PNG (default 8)\n"
    "  --no-metadata      without the document's resolution (pHYs) and embedded\n"
    "                     colour profile (iCCP), which the PNG carries by default\n"
    "  --srgb             colours in sRGB through the document's embedded ICC profile\n"
    "                     (default for CMYK and Lab documents, which a PNG cannot hold)\n"
    "  --no-srgb          the stored values (CMYK and Lab through fixed formulas); RGB\n"
    "                     and gray documents keep theirs by default, with their profile\n"
    "                     in the PNG\n"
    "  --strict           a damaged file (cut short, or its layers unreadable) fails\n"
    "                     (exit 1) instead of being drawn as far as it goes\n";

// `command` is null until main has recognised one. The hint then reads "see tessarine --help",
// otherwise for example "see tessarine export --help"; the space after the command name comes with
// the name, so none is doubled.
void printUsageHint(const std::string& what, const char* command) {
  std::fprintf(stderr, "tessarine: %s (see tessarine %s--help)\n", what.c_str(),
               command != nullptr ? (std::string(command) + " ").c_str() : "");
}

// ---------------------------------------------------------------- command line

struct UsageError {
  // Thrown at whatever depth the parsing has reached and caught in main, which prints it with the
  // usage hint and returns 2.
  std::string what;
};

// Arguments of a command: flags, options with a value (`-o DIR`, `-oDIR`,
// `-j8`, `--output=DIR`), and operands; `--` ends the options, `-` is an
// operand.
class Arguments {
 public:
  // Copies the arguments from `first` on. main passes 2, which skips the program name and the
  // command; with nothing after the command the list is empty.
  Arguments(int argc, char** argv, int first) : args_(argv + first, argv + argc) {}

  // Callers test this before each next(), which reads args_ without a bounds check of its own.
  bool done() const { return at_ >= args_.size(); }
  // The next argument; sets isOption when it is one (and not after "--").
  std::string next(bool& isOption) {
    std::string a = args_[at_++];
    if (!endOfOptions_ && a == "--") {
      endOfOptions_ = true;
      // A "--" at the very end has nothing after it. The empty operand returned here is dropped by
      // the commands, which ignore empty operands.
      if (done()) {
        isOption = false;
        return {};
      }
      a = args_[at_++];
    }
    // A lone "-" is too short to be an option, and after "--" everything is an operand, even
    // "-x.psd".
    isOption = !endOfOptions_ && a.size() > 1 && a[0] == '-';
    // Only -o and -j may be glued to a value: "-j8" returns "-j" and keeps "8" for value(). Other
    // short options are returned whole, so "-rx" comes back as an unknown option.
    if (isOption && a[1] != '-' && a.size() > 2 && (a[1] == 'o' || a[1] == 'j')) {
      // Short options glued to their value: -oDIR, -j8.
      pendingValue_ = a.substr(2);
      hasPending_ = true;
      return a.substr(0, 2);
    }
    if (isOption) {
      // Split at the first '=', so "--output=a=b" keeps "a=b" as the value. "--output=" keeps an
      // empty value, which still counts as given.
      const size_t eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        pendingValue_ = a.substr(eq + 1);
        hasPending_ = true;
        return a.substr(0, eq);
      }
    }
    return a;
  }
  // Call it right after next() has returned the option. A glued value goes first; otherwise the
  // following argument is taken whatever it looks like, so "-o --tree" names a folder "--tree".
  std::string value(const std::string& option) {
    if (hasPending_) {
      hasPending_ = false;
      return pendingValue_;
    }
    if (done()) throw UsageError{option + " needs a value"};
    return args_[at_++];
  }
  // Refuses "--json=1". Without this check the kept value would stay pending and be handed to the
  // next option that reads one.
  void noValue(const std::string& option) {
    if (hasPending_) throw UsageError{option + " takes no value"};
  }

 private:
  std::vector<std::string> args_;
  // Index of the next unread argument; next() and value() both move it on.
  size_t at_ = 0;
  // Set at the first "--" and not reset, so a second "--" is an ordinary operand.
  bool endOfOptions_ = false;
  std::string pendingValue_;
  // Kept apart from the value itself, because an empty value is a valid one.
  bool hasPending_ = false;
};

// The whole text has to be a decimal number in [low, high]: "8x" stops at the x and is refused,
// and so is an empty text.
int number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it after a success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The range is tested on the long, before the cast, so a value too wide for int is refused
  // rather than cut down.
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    throw UsageError{option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + escapeText(text, false) + "'"};
  return static_cast<int>(v);
}

int defaultThreads() { return processorCount(); }

// -j N: 0 is one thread per processor, as for the library and Python.
int threadsOption(const std::string& option, const std::string& text) {
  // The result is at least 1, since processorCount() does not return 0; commandExport relies on
  // that when it subtracts 1. An explicit count may go up to 1024, above the 256 at which the
  // processor count is capped.
  const int n = number(option, text, 0, 1024);
  return n == 0 ? defaultThreads() : n;
}

// --memory-budget MIB, in bytes.
uint64_t budgetOption(const std::string& option, const std::string& text) {
  // Widened before the shift: 4096 MiB is 4294967296 bytes, more than an int holds. The largest
  // value accepted, 1 << 24 MiB, comes to 2^44 bytes.
  return static_cast<uint64_t>(number(option, text, 1, 1 << 24)) << 20;
}

// Options and files may come in any order. Options that take a value are handled before noValue(),
// which would refuse a glued one such as "-j8"; a new option with a value has to go above that
// call.
int commandInfo(Arguments& args) {
  bool asJson = false;
  // -1 means neither --pretty nor --compact was given. The last of the two wins, and the terminal
  // is asked only when the value is still -1.
  int pretty = -1;
  int threads = defaultThreads();
  uint64_t memoryBudget = defaultMemoryBudget();
  bool strict = false;
  std::vector<std::string> files;
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      if (!a.empty()) files.push_back(a);
      continue;
    }
    if (a == "-j" || a == "--jobs") {
      threads = threadsOption(a, args.value(a));
      continue;
    }
    if (a == "--memory-budget") {
      memoryBudget = budgetOption(a, args.value(a));
      continue;
    }
    args.noValue(a);
    // Help ends the command at once, before the check for a missing FILE. A bad option ahead of it
    // has already been refused by then.
    if (a == "-h" || a == "--help") {
      std::fputs(kInfoHelp, stdout);
      return 0;
    }
    if (a == "--json") asJson = true;
    else if (a == "--strict") strict = true;
    else if (a == "--pretty") pretty = 1;
    else if (a == "--compact") pretty = 0;
    else throw UsageError{"unknown option '" + escapeText(a, false) + "' for info"};
  }
  if (files.empty()) throw UsageError{"info needs a FILE"};
  return runInfo(files, asJson, pretty == -1 ? isTerminal(stdout) : pretty == 1, threads, memoryBudget, strict);
}

// The same loop as for info, without -j and --strict: runText opens each document on one thread
// and has no strict mode to pass on.
int commandText(Arguments& args) {
  bool asJson = false;
  int pretty = -1;
  uint64_t memoryBudget = defaultMemoryBudget();
  std::vector<std::string> files;
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      if (!a.empty()) files.push_back(a);
      continue;
    }
    if (a == "--memory-budget") {
      memoryBudget = budgetOption(a, args.value(a));
      continue;
    }
    args.noValue(a);
    // The comma drops the result of fputs, so the exit status is 0.
    if (a == "-h" || a == "--help") return std::fputs(kTextHelp, stdout), 0;
    if (a == "--json") asJson = true;
    else if (a == "--pretty") pretty = 1;
    else if (a == "--compact") pretty = 0;
    else throw UsageError{"unknown option '" + escapeText(a, false) + "' for text"};
  }
  if (files.empty()) throw UsageError{"text needs a FILE"};
  return runText(files, asJson, pretty == -1 ? isTerminal(stdout) : pretty == 1, memoryBudget);
}

// Adds the documents in a folder and below it. Each folder's finds are sorted by path, as the
// order of a directory walk is unspecified; folders keep the order in which they were named.
void addFolder(const fs::path& folder, std::vector<std::string>& files) {
  std::vector<std::string> found;
  std::error_code ec;
  // Passing `ec` to the constructor and to increment() makes an unreadable folder end the loop
  // instead of throwing. Folders refused for lack of permission are skipped and do not count as
  // errors.
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is passed over while the
    // walk goes on.
    std::error_code typeError;
    if (it->is_regular_file(typeError) && isDocumentName(it->path())) found.push_back(it->path().string());
  }
  // A walk that broke off is only warned about: what was found before is still sorted and added,
  // and the exit status is not touched here.
  if (ec) errorLine(folder.string() + ": " + ec.message() + "; the documents found before are converted");
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// Works in stages: read the options, refuse combinations that contradict each other, settle the
// output folder, turn operands and standard input into one list of files, then run a batch or a
// single export. Usage errors up to the list of files are raised before any document is opened.
int commandExport(Arguments& args) {
  ExportOptions o;
  std::vector<std::string> operands;
  bool recursive = false, haveOut = false, fromInput = false;
  int jobs = defaultThreads();
  o.memoryBudget = defaultMemoryBudget();
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      // "-" is tested by its text alone, so it means standard input even after "--".
      if (a == "-") fromInput = true;
      else if (!a.empty()) operands.push_back(a);
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(kExportHelp, stdout);
      return 0;
    }
    if (a == "-o" || a == "--output") {
      o.outDir = args.value(a);
      haveOut = true;
    } else if (a == "-j" || a == "--jobs") {
      jobs = threadsOption(a, args.value(a));
    } else if (a == "--memory-budget") {
      o.memoryBudget = budgetOption(a, args.value(a));
    } else if (a == "--layer") {
      // The bound only keeps the number sane: how many layers there are is not known before a
      // document is opened.
      o.layers.push_back(number(a, args.value(a), 0, 1 << 30));
    } else if (a == "--name") {
      o.globs.push_back(args.value(a));
    } else if (a == "--png-level") {
      o.pngLevel = number(a, args.value(a), 0, 9);
    } else if (a == "--depth") {
      o.depth = number(a, args.value(a), 8, 16);
      // The range check above lets 9 to 15 through, so the two real depths are tested here.
      if (o.depth != 8 && o.depth != 16) throw UsageError{"--depth is 8 or 16"};
    } else {
      args.noValue(a);
      // For switches that set the same field the last one wins: "--srgb --no-srgb" leaves the
      // stored values.
      if (a == "-r" || a == "--recursive") recursive = true;
      else if (a == "--composite-only") o.compositeOnly = true;
      else if (a == "--layers-only") o.layersOnly = true;
      else if (a == "--tree") o.tree = true;
      else if (a == "--rendered") o.rendered = true;
      else if (a == "--no-metadata") o.metadata = false;
      else if (a == "--srgb") o.color = TESSARINE_COLOR_SRGB;
      else if (a == "--no-srgb") o.color = TESSARINE_COLOR_STORED;
      else if (a == "--strict") o.strict = true;
      else if (a == "--stored") o.stored = true;
      else if (a == "--smart-objects") o.smartObjects = true;
      else throw UsageError{"unknown option '" + escapeText(a, false) + "' for export"};
    }
  }
  // These checks wait until all options are read, because either half of a pair may come first.
  // --composite-only with --rendered passes: both are about composite.png.
  if (o.rendered && o.stored) throw UsageError{"--rendered and --stored name two composites; choose one"};
  if (o.rendered && (o.layersOnly || !o.layers.empty() || !o.globs.empty()))
    throw UsageError{"--rendered draws composite.png, which this selection leaves out"};
  if (o.compositeOnly && (o.layersOnly || !o.layers.empty() || !o.globs.empty() || o.tree))
    throw UsageError{"--composite-only goes with no layer selection"};
  if (!haveOut) {
    // The older form: export FILE OUTDIR, with the layer-<k>.png names.
    if (operands.size() == 2 && !recursive && !fromInput) {
      o.outDir = operands[1];
      // Taken off the list so that the folder is not converted as a document and a single file
      // remains, which keeps the older form out of batch mode.
      operands.pop_back();
      o.legacyNames = true;
      if (o.tree) throw UsageError{"--tree needs -o OUTDIR"};
    } else {
      throw UsageError{"export needs -o OUTDIR"};
    }
  }
  // Catches "--output=" and an empty argument after -o; both count as an output given above.
  if (o.outDir.empty()) throw UsageError{"the output folder is an empty name"};
  std::vector<std::string> files;
  for (const std::string& f : operands) {
    std::error_code ec;
    // With an error code a path that is missing or cannot be examined is simply no folder. It goes
    // into the list as a file, and its failure shows when it is exported.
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
      // getline removes only the line feed, so a list with CRLF endings would leave a carriage
      // return at the end of each path.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) files.push_back(line);
    }
  }
  // Decided by how the files were named, not by how many there are: -r on a folder with one
  // document is still a batch, so the output layout does not change with the folder's contents.
  const bool batch = operands.size() > 1 || recursive || fromInput;
  if (files.empty()) {
    // An empty list is a usage error only when nothing was asked for. A folder or an input list
    // without documents is a finished job with exit status 0.
    if (!batch) throw UsageError{"export needs a FILE"};
    std::printf("0 files to convert\n");
    return 0;
  }
  if (batch) return runBatch(files, o, jobs);
  // jobs is at least 1, so this is never negative: -j 8 gives a budget of 7 and -j 1 gives 0. The
  // budget lives on this stack frame and `o` holds a pointer to it, so it has to outlast the
  // export below.
  ThreadBudget budget(jobs - 1);
  o.budget = &budget;
  // One document alone: its layers decode on the threads a batch would give
  // to documents (a batch keeps one a document: they already fill the cores).
  o.decodeThreads = jobs;
  // exportDocument returns an empty text on success.
  return exportDocument(files[0], o).empty() ? 0 : 1;
}

// Reads the options into a RenderRequest and checks what can be checked without the document.
// Whether the layer numbers and the comp exist is left to runRender, whose failures return 1
// instead of 2.
int commandRender(Arguments& args) {
  RenderRequest r;
  r.threads = defaultThreads();
  r.memoryBudget = defaultMemoryBudget();
  std::vector<std::string> files;
  while (!args.done()) {
    bool isOption = false;
    const std::string a = args.next(isOption);
    if (!isOption) {
      if (!a.empty()) files.push_back(a);
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(kRenderHelp, stdout);
      return 0;
    }
    if (a == "-o" || a == "--output") {
      r.out = args.value(a);
      // Tested here so that an empty name gets its own message; an empty r.out after the loop then
      // means that -o was not given at all.
      if (r.out.empty()) throw UsageError{"the output file is an empty name"};
    } else if (a == "-j" || a == "--jobs") {
      r.threads = threadsOption(a, args.value(a));
    } else if (a == "--memory-budget") {
      r.memoryBudget = budgetOption(a, args.value(a));
    } else if (a == "--comp") {
      r.comp = args.value(a);
    } else if (a == "--hide") {
      r.hide.push_back(number(a, args.value(a), 0, 1 << 30));
    } else if (a == "--show") {
      r.show.push_back(number(a, args.value(a), 0, 1 << 30));
    } else if (a == "--layer") {
      // A repeated --layer replaces the earlier one, while --hide and --show add to their lists.
      r.layer = number(a, args.value(a), 0, 1 << 30);
    } else if (a == "--png-level") {
      r.pngLevel = number(a, args.value(a), 0, 9);
    } else if (a == "--depth") {
      r.depth = number(a, args.value(a), 8, 16);
      if (r.depth != 8 && r.depth != 16) throw UsageError{"--depth is 8 or 16"};
    } else {
      args.noValue(a);
      if (a == "--flatten") r.flatten = true;
      else if (a == "--no-metadata") r.metadata = false;
      else if (a == "--srgb") r.color = TESSARINE_COLOR_SRGB;
      else if (a == "--no-srgb") r.color = TESSARINE_COLOR_STORED;
      else if (a == "--strict") r.strict = true;
      else throw UsageError{"unknown option '" + escapeText(a, false) + "' for render"};
    }
  }
  if (files.empty()) throw UsageError{"render needs a FILE"};
  if (files.size() > 1) throw UsageError{"render draws one FILE (export --rendered converts many)"};
  if (r.out.empty()) throw UsageError{"render needs -o OUT.png"};
  // "-" is standard output and has no extension to check.
  if (r.out != "-") {
    // PNG is the one format: a name that asks for another is refused, not
    // filled with PNG bytes.
    std::string extension = std::filesystem::path(r.out).extension().string();
    // Lower case, so "OUT.PNG" passes. The cast to unsigned char is needed because tolower is
    // undefined for negative values, which a plain char of a UTF-8 name can have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name without an extension is accepted, which lets devices and pipes such as /dev/stdout
    // through.
    if (!extension.empty() && extension != ".png")
      throw UsageError{"render writes PNG files: '" + escapeText(r.out, false) + "' asks for " + extension};
  }
  r.file = files[0];
  return runRender(r);
}

int printVersion() {
  // The first version is a macro fixed when the tool is compiled; the other two texts are asked of
  // the library at run time.
  std::printf("tessarine %s\nlibrary %s, %s\n", TESSARINE_VERSION_STRING, tessarine_version(), tessarine_libraries());
  return 0;
}

#if !defined(_WIN32)
// An interrupt (Ctrl-C, a kill, a closed terminal) removes the temporary
// files being written before the tool ends, as the signal would have ended
// it. The signals are blocked in every thread and taken by one of its own, so
// the removal runs outside a signal handler.
void removeTemporariesOnInterrupt() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // A new thread inherits the mask of the thread that starts it, so this has to run before any
  // other thread exists. If blocking fails, the signals keep their usual effect and no temporaries
  // are removed.
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  // The set is captured by value: the thread is detached and outlives this function's locals.
  std::thread([signals] {
    int received = 0;
    // Sleeps until one of the blocked signals is pending and takes it, so the removal below may
    // lock and allocate like ordinary code.
    if (sigwait(&signals, &received) != 0) return;
    removeTemporaries();
    // The order matters: restore the default action, unblock, then raise. Raised while still
    // blocked, the signal would stay pending. raise() aims at the calling thread, so unblocking
    // here is enough, and the parent process sees a death by that signal.
    std::signal(received, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    std::raise(received);
  }).detach();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  // Past a file-size limit a write fails with EFBIG, and says so, instead of
  // the signal ending the tool without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Comes before any command, because the threads started later have to inherit the blocked
  // signals.
  removeTemporariesOnInterrupt();
#endif
  // Declared outside the try so that the handler can read it. Each branch sets it before calling
  // its command, and a usage error then points to that command's own help.
  const char* command = nullptr;
  try {
    if (argc < 2) throw UsageError{"a COMMAND is missing"};
    const std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "help") {
      // Only the word "help" looks at a following command: "help render" prints the render text,
      // while "--help render" prints the main one.
      if (first == "help" && argc > 2) {
        const std::string which = argv[2];
        if (which == "info") return std::fputs(kInfoHelp, stdout), 0;
        if (which == "export") return std::fputs(kExportHelp, stdout), 0;
        if (which == "render") return std::fputs(kRenderHelp, stdout), 0;
        if (which == "text") return std::fputs(kTextHelp, stdout), 0;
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
    if (first == "render") {
      command = "render";
      return commandRender(args);
    }
    if (first == "text") {
      command = "text";
      return commandText(args);
    }
    // `command` is still null here, so the hint leads to the main help.
    throw UsageError{"unknown command '" + escapeText(first, false) + "'"};
  } catch (const UsageError& e) {
    printUsageHint(e.what, command);
    return 2;
  } catch (const std::bad_alloc&) {
    // A fixed text printed directly: building a std::string at this point could run out of memory
    // again.
    std::fprintf(stderr, "tessarine: out of memory\n");
    return 1;
  }
}
