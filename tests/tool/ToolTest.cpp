// The command-line tool as a user runs it: a table of invocations, each with
// its exit status, the files it must and must not leave, and key lines of its
// output; then the cases a table cannot hold (an export killed midway, a
// file-size limit, a link at a final name, byte-equal pictures).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/DescriptorBuilder.h"
#include "support/PngReader.h"
#include "support/PsdBuilder.h"

#ifndef _WIN32
#include <sys/wait.h>

// The tool is run through a POSIX shell; the Windows build has none.
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;

struct Outcome {
  int exit = -1;
  std::string out, err;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell line in which {tool} is the built tool and {dir} the case's
// own fresh folder.
Outcome shell(std::string line, const fs::path& dir) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"{tool}", TESSARINE_CLI_PATH},
                                 std::pair<std::string, std::string>{"{dir}", dir.string()}})
    for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), "'" + to + "'");
  const fs::path err = dir / "stderr.txt";
  const std::string command = "(" + line + ") 2>'" + err.string() + "'";
  Outcome r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char chunk[4096];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) r.out.append(chunk, got);
  const int status = pclose(pipe);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = readText(err);
  fs::remove(err);
  return r;
}

fs::path freshDir(const std::string& name) {
  const fs::path dir = fs::path(fixture::tempDir()) / ("tool-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

Layer pixel(const std::string& legacy, uint8_t value, const std::u16string& unicode = u"") {
  Layer l;
  l.name = legacy;
  l.channels = {{.id = 0, .plane = {value}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  if (!unicode.empty()) l.blocks.push_back({.key = "luni", .data = Bytes().unicode(unicode)});
  return l;
}

Layer section(const std::string& name, uint32_t type) {
  Layer l;
  l.name = name;
  l.right = 0;
  l.bottom = 0;
  Bytes lsct;
  lsct.u32(type);
  if (type != 3) lsct.key("8BIM").key("pass");
  l.blocks.push_back({.key = "lsct", .data = lsct});
  return l;
}

// Layers whose names try every way out of a file name, a group around a
// hidden layer, and a name that would drive a terminal. Their indices:
// 0 "../../x", 1 "a/b", 2 an emoji, 3 "", 4 300 characters, 5 "inner"
// (hidden, in 6 "Folder"), 7 the terminal's escapes.
std::string namesDocument() {
  Psd psd;
  psd.width = 2;
  psd.height = 2;
  psd.mergedPlanes = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  Layer hidden = pixel("inner", 60);
  hidden.flags = 2;
  Layer loud = pixel("\x1b]0;pwned\x07" "bell", 70);
  loud.blendKey = "mul ";
  loud.opacity = 128;
  psd.layers = {pixel("../../x", 10),
                pixel("a/b", 20),
                pixel("?", 30, u"\U0001F600 smile"),
                pixel("", 40),
                pixel(std::string(255, 'n'), 50, std::u16string(300, u'n')),
                section("</Folder>", 3),
                hidden,
                section("Folder", 1),
                loud};
  return fixture::writeTempFile(fixture::buildPsd(psd), "tool-names.psd");
}

std::string sixteenBitDocument() {
  Psd psd;
  psd.width = 2;
  psd.height = 1;
  psd.depth = 16;
  psd.mergedPlanes = {{0x12, 0x34, 0xFF, 0xFF}, {0x00, 0x01, 0x80, 0x00}, {0xAB, 0xCD, 0x00, 0x00}};
  return fixture::writeTempFile(fixture::buildPsd(psd), "tool-sixteen.psd");
}

// Slow to encode at level 9: twelve layers of 640 x 640 of smooth ramps
// under a little noise, where zlib's longest searches find matches.
std::string slowDocument() {
  static const std::string path = [] {
    Psd psd;
    psd.width = 640;
    psd.height = 640;
    uint32_t state = 12345;
    auto plane = [&](int k) {
      fixture::ByteVector bytes(640 * 640);
      for (size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t x = i % 640, y = i / 640;
        bytes[i] = static_cast<uint8_t>((x * 3 + y * 2 + static_cast<size_t>(k) * 40) / 7 + (state >> 30));
      }
      return bytes;
    };
    for (int k = 0; k < 12; ++k) {
      Layer l;
      l.name = "ramp " + std::to_string(k);
      l.right = 640;
      l.bottom = 640;
      l.channels = {{.id = 0, .plane = plane(k)}, {.id = 1, .plane = plane(k + 1)}, {.id = 2, .plane = plane(k + 2)}};
      psd.layers.push_back(l);
    }
    return fixture::writeTempFile(fixture::buildPsd(psd), "tool-slow.psd");
  }();
  return path;
}

// An ICC profile whose description is a version 2 "desc" or a version 4
// "mluc" (French record first, then English); `broken` points the tag
// past the profile's end.
Bytes iccProfile(bool v4, const std::string& name, bool broken = false) {
  Bytes tag;
  if (v4) {
    tag.key("mluc").u32(0).u32(2).u32(12);
    const uint32_t units = static_cast<uint32_t>(name.size()) * 2;
    tag.text("frFR").u32(2).u32(40).text("enUS").u32(units).u32(42);
    tag.u16('x');
    for (char c : name) tag.u16(static_cast<uint8_t>(c));
  } else {
    tag.key("desc").u32(0).u32(static_cast<uint32_t>(name.size()) + 1).text(name).u8(0);
  }
  Bytes icc;
  icc.u32(0).zeros(124);
  icc.u32(1).key("desc").u32(broken ? 4000 : 144).u32(static_cast<uint32_t>(tag.size()));
  icc.raw(tag);
  icc.patchU32(0, static_cast<uint32_t>(icc.size()));
  return icc;
}

std::string profiledDocument(const Bytes& icc, const std::string& name) {
  Psd psd;
  psd.resources = {{1039, "", icc}, {1005, "", Bytes().u32(300u << 16).u16(1).u16(1).u32(300u << 16).u16(1).u16(1)}};
  return fixture::writeTempFile(fixture::buildPsd(psd), name);
}

// A folder for batches: two good documents, one below a subfolder, and one
// file that is no document.
fs::path batchFolder() {
  const fs::path dir = freshDir("batch-input");
  fs::create_directories(dir / "sub");
  fs::copy_file(fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd", dir / "good.psd");
  fs::copy_file(fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd", dir / "sub/deeper.psd");
  const std::string words = "not a PSD file, only words long enough for a header and more";
  fixture::writeFile((dir / "bad.psd").string(), fixture::ByteVector(words.begin(), words.end()));
  fixture::writeFile((dir / "notes.txt").string(), {'x'});
  return dir;
}

struct Case {
  const char* name;
  std::string line;                       // {tool}, {dir}
  int exit;
  std::vector<std::string> present;       // paths below {dir}
  std::vector<std::string> absent;
  std::vector<std::string> out, err;      // texts each must hold
  std::vector<std::string> outLacks;      // texts stdout must not hold
};

TEST(Tool, Invocations) {
  const std::string names = "'" + namesDocument() + "'";
  const std::string sample = "'" + (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string() + "'";
  std::string eightSlow;
  for (int k = 0; k < 8; ++k) eightSlow += "'" + slowDocument() + "' ";
  const std::string batchDir = batchFolder().string();
  const std::string batch = "'" + batchDir + "'";
  const std::string longName = "4-" + std::string(100, 'n') + ".png";
  const Case cases[] = {
      // Conventions.
      {"help", "{tool} --help", 0, {}, {}, {"usage: tessarine COMMAND", "exit status:", "2  usage error"}},
      {"command help", "{tool} export --help", 0, {}, {}, {"--png-level", "--layer N", "-j N"}},
      {"help command", "{tool} help info", 0, {}, {}, {"usage: tessarine info"}},
      {"version", "{tool} --version", 0, {}, {}, {"tessarine 0.", "zlib 1.", "libpng 1.", "libdeflate 1.", "ISA-L 2."}},
      {"no command", "{tool}", 2, {}, {}, {}, {"a COMMAND is missing (see tessarine --help)"}},
      {"unknown option", "{tool} info --bogus " + sample, 2, {}, {}, {}, {"unknown option '--bogus'"}},
      {"missing value", "{tool} export " + sample + " -o", 2, {}, {}, {}, {"-o needs a value"}},
      {"level out of range", "{tool} export --png-level 10 " + sample + " -o {dir}/o", 2, {}, {"o"}, {},
       {"--png-level wants a number from 0 to 9"}},
      {"both only", "{tool} export --composite-only --layers-only " + sample + " -o {dir}/o", 2, {}, {"o"}},
      {"a folder without -r", "{tool} export " + batch + " -o {dir}/o", 2, {}, {"o"}, {}, {"-r converts"}},
      // info: escaped texts, the tree, the facts.
      {"info tree",
       "{tool} info " + names,
       0,
       {},
       {},
       {"7  Pixel \"\\x1b]0;pwned\\x07bell\"  0,0 1x1, multiply, opacity 50%",
        "6  Group \"Folder\"  pass-through\n    5  Pixel \"inner\"  0,0 1x1, hidden\n",
        "2  Pixel \"\U0001F600 smile\"", "3  Pixel \"\"", "resolution:   not stored", "profile:      none embedded"},
       {},
       {"\x1b", "\x07"}},
      {"info profile v2", "{tool} info '" + profiledDocument(iccProfile(false, "Dot Gain 20%"), "tool-icc2.psd") + "'", 0,
       {}, {}, {"profile:      \"Dot Gain 20%\"\n", "resolution:   300 pixels per inch"}},
      {"info profile v4", "{tool} info '" + profiledDocument(iccProfile(true, "Wide \x1b[2J"), "tool-icc4.psd") + "'", 0,
       {}, {}, {"profile:      \"Wide \\x1b[2J\"\n"}},
      {"info profile broken", "{tool} info '" + profiledDocument(iccProfile(true, "x", true), "tool-icc-bad.psd") + "'",
       0, {}, {}, {"profile:      embedded, without a description\n"}},
      {"info json", "{tool} info --json " + names, 0, {}, {},
       {"\"tree\":[{\"record\":0,\"index\":0,\"type\":\"Pixel\",\"name\":\"../../x\"",
        "\"children\":[{\"record\":6,\"index\":5", "\\u001b]0;pwned\\u0007bell"}},
      {"info pretty", "{tool} info --json --pretty " + sample, 0, {}, {}, {"},\n  \"opens\": true,\n  \"version\": 1,"}},
      // A cut file converts as far as it goes; --strict refuses it.
      {"a cut file converts", "head -c 2000 " + sample + " > {dir}/cut.psd && {tool} export {dir}/cut.psd -o {dir}/cut", 0,
       {"cut/composite.png"}, {}, {}, {"warning: the file is cut short: its parts declare"}},
      {"--strict refuses a cut file",
       "head -c 2000 " + sample + " > {dir}/cut.psd && {tool} export --strict {dir}/cut.psd -o {dir}/cut", 1, {},
       {"cut/composite.png"}, {}, {"damaged (--strict): only the composite was read"}},
      {"--strict takes a whole file", "{tool} render --strict " + sample + " -o {dir}/r.png", 0, {"r.png"}, {}, {}, {}},
      // Every entry names its file; a failed open gives its status too.
      {"info entries name their files", "{tool} info --json --compact " + sample + " {dir}/missing.psd", 1, {}, {},
       {"[{\"file\":\"" + sample.substr(1, sample.size() - 2) + "\",\"resolution\":null,\"profileName\":null,"
        "\"provenance\":{\"composite\":\"usable\",",
        "{\"file\":\"{dir}/missing.psd\",\"opens\":false,\"status\":-2,\"reason\":\"cannot open the file: "},
       {}},
      {"info fails", "{tool} info {dir}/missing.psd " + sample, 1, {}, {}, {"file:         "},
       {"missing.psd: cannot open the file"}},
      // export: names that try to leave the folder, selections, folders.
      {"export names",
       "{tool} export " + names + " -o {dir}/out",
       0,
       {"out/composite.png", "out/0-___.._x.png", "out/1-a_b.png", "out/2-\U0001F600 smile.png", "out/3-layer.png",
        "out/" + longName, "out/5-inner.png", "out/7-_]0;pwned_bell.png", "out/manifest.json"},
       {"x.png", "../x.png", "a", "out/a", "out/6-Folder.png"},
       {"wrote {dir}/out/1-a_b.png"}},
      {"export tree", "{tool} export --tree " + names + " -o {dir}/out", 0,
       {"out/6-Folder/5-inner.png", "out/1-a_b.png"}, {"out/5-inner.png"}},
      {"export tree through a link",
       "mkdir -p {dir}/out {dir}/elsewhere && ln -s ../elsewhere {dir}/out/6-Folder && {tool} export --tree " + names +
           " -o {dir}/out",
       1,
       {"out/1-a_b.png"},
       {"elsewhere/5-inner.png"},
       {},
       {"out/6-Folder: a symbolic link, not followed"}},
      {"export one layer", "{tool} export --layer 1 --layer 2 " + names + " -o {dir}/out", 0,
       {"out/1-a_b.png", "out/2-\U0001F600 smile.png", "out/manifest.json"}, {"out/composite.png", "out/0-___.._x.png"}},
      {"export by name", "{tool} export --name '*smile' --name 'a?b' " + names + " -o {dir}/out", 0,
       {"out/1-a_b.png", "out/2-\U0001F600 smile.png"}, {"out/composite.png", "out/3-layer.png"}},
      {"export no such layer", "{tool} export --layer 99 " + names + " -o {dir}/out", 1, {}, {"out/composite.png"},
       {}, {"no layer 99 (the document has 8 layers"}},
      {"export composite only", "{tool} export --composite-only " + names + " -o {dir}/out", 0,
       {"out/composite.png", "out/manifest.json"}, {"out/1-a_b.png"}},
      {"export layers only", "{tool} export --layers-only " + names + " -o {dir}/out", 0, {"out/1-a_b.png"},
       {"out/composite.png"}},
      {"export into missing folders", "{tool} export " + sample + " -o {dir}/not/yet/there", 0,
       {"not/yet/there/composite.png", "not/yet/there/4-Stripes.png"}},
      {"export older form", "{tool} export " + names + " {dir}/old", 0,
       {"old/composite.png", "old/layer-0.png", "old/layer-6.png", "old/manifest.json"}, {"old/layer-7.png", "old/1-a_b.png"}},
      {"export fails to open", "{tool} export {dir}/missing.psd -o {dir}/out", 1, {}, {"out/composite.png"}, {},
       {"missing.psd: cannot open the file"}},
      {"export where a file stands", "touch {dir}/out && {tool} export " + sample + " -o {dir}/out", 1, {}, {}, {},
       {"exists and is no folder"}},
      // Batches.
      {"batch folder",
       "{tool} export -r -j 3 " + batch + " -o {dir}/out",
       1,
       {"out/good.psd/composite.png", "out/good.psd/manifest.json", "out/deeper.psd/4-Stripes.png"},
       {"out/notes.txt", "out/bad.psd/composite.png"},
       {"2 of 3 files done, 1 failed", "failed: " + batchDir + "/bad.psd: not a PSD file"},
       {"bad.psd: not a PSD file"},
       {"wrote "}},
      {"batch from standard input", "printf '%s\\n%s\\n' " + sample + " " + names + " | {tool} export - -o {dir}/out", 0,
       {"out/sample.psd/composite.png", "out/tool-names.psd/1-a_b.png"}, {}, {"2 of 2 files done, 0 failed"}},
      // Decoding on threads changes nothing a user sees.
      {"info on threads",
       "{tool} info --json -j 1 " + sample + " > {dir}/one && {tool} info --json -j 8 " + sample +
           " > {dir}/eight && cmp {dir}/one {dir}/eight && echo same",
       0, {}, {}, {"same"}},
      {"info threads: 0 is the processors", "{tool} info -j 0 " + sample, 0, {}, {}, {"Pixel \"Disc\""}, {}},
      {"info threads out of range", "{tool} info -j 1025 " + sample, 2, {}, {}, {}, {"-j wants a number from 0 to 1024"}},
      // Eight documents at once share 64 MiB: in 8 MiB each, twelve layers of
      // 1.6 MiB do not fit, so each opens without their pixels and is
      // converted band by band; one at a time, each has it all.
      {"a batch shares its memory budget",
       "{tool} export --memory-budget 64 -j 8 " + eightSlow + " -o {dir}/shared", 0,
       {"shared/tool-slow.psd/composite.png", "shared/tool-slow.psd-8/11-ramp 11.png"}, {}, {},
       {"opened without its pixels"}},
      {"one document at a time has the whole budget",
       "{tool} export --memory-budget 64 -j 1 " + eightSlow + " -o {dir}/alone 2>&1 | grep -c 'without its pixels'",
       1, {}, {}, {"0"}, {}},
      // render: the document drawn from its layers.
      {"render", "{tool} render " + sample + " -o {dir}/r.png", 0, {"r.png"}, {}, {"wrote {dir}/r.png"}},
      {"render overrides", "{tool} render --hide 1 --show 2 --flatten -j 2 " + sample + " -o {dir}/r.png", 0,
       {"r.png"}},
      {"render one layer", "{tool} render --layer 3 " + sample + " -o {dir}/r.png", 0, {"r.png"}},
      {"render no such layer", "{tool} render --hide 9 " + sample + " -o {dir}/r.png", 1, {}, {"r.png"}, {},
       {"--hide 9: no such layer (the document has 5 layers, 0 to 4)"}},
      {"render needs an output", "{tool} render " + sample, 2, {}, {}, {}, {"render needs -o OUT.png"}},
      {"render one file", "{tool} render " + sample + " " + sample + " -o {dir}/r.png", 2, {}, {"r.png"}, {},
       {"render draws one FILE"}},
      {"render fails to open", "{tool} render {dir}/missing.psd -o {dir}/r.png", 1, {}, {"r.png"}, {},
       {"missing.psd: cannot open the file"}},
      {"export rendered", "{tool} export --rendered " + sample + " -o {dir}/out", 0,
       {"out/composite.png", "out/1-Disc.png"}},
      {"export rendered without composite", "{tool} export --rendered --layers-only " + sample + " -o {dir}/out", 2,
       {}, {"out"}, {}, {"--rendered draws composite.png"}},
      {"batch of equal names", "{tool} export " + sample + " " + sample + " -o {dir}/out -j 1", 0,
       {"out/sample.psd/composite.png", "out/sample.psd-2/composite.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = freshDir(std::string("case-") + c.name);
    const Outcome r = shell(c.line, dir);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    auto expand = [&](std::string text) {
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
      return text;
    };
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(dir / p)) << p << "\n" << r.out << r.err;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(dir / p)) << p;
    for (const std::string& t : c.out) EXPECT_NE(r.out.find(expand(t)), std::string::npos) << t << "\n" << r.out;
    for (const std::string& t : c.err) EXPECT_NE(r.err.find(expand(t)), std::string::npos) << t << "\n" << r.err;
    for (const std::string& t : c.outLacks) EXPECT_EQ(r.out.find(t), std::string::npos) << t << "\n" << r.out;
  }
}

// The manifest ties each file to its layer.
TEST(Tool, ManifestNamesFilesLayersAndGroups) {
  const fs::path dir = freshDir("manifest");
  ASSERT_EQ(shell("{tool} export '" + namesDocument() + "' -o {dir}", dir).exit, 0);
  const std::string m = readText(dir / "manifest.json");
  for (const char* part :
       {"\"composite\":\"composite.png\"", "{\"index\":1,\"file\":\"1-a_b.png\",\"name\":\"a/b\",\"kind\":\"Pixel\"",
        "\"index\":5,\"file\":\"5-inner.png\",\"name\":\"inner\"", "\"visible\":false,\"clipping\":false,\"parent\":6}",
        "{\"index\":6,\"file\":null,\"name\":\"Folder\",\"kind\":\"Group\"", "\"blendMode\":\"PassThrough\"",
        "\"name\":\"\\u001b]0;pwned\\u0007bell\"", "\"opacity\":128", "\"blendMode\":\"Multiply\"",
        // The key drawn with, as every interface gives it, and the record's as stored.
        "\"blendMode\":\"PassThrough\",\"blend\":\"pass\",\"blendKey\":\"norm\"",
        "\"blend\":\"mul \",\"blendKey\":\"mul \""})
    EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
}

int pngBitDepth(const fs::path& png) {
  const std::string bytes = readText(png);
  return bytes.size() > 24 ? static_cast<unsigned char>(bytes[24]) : -1;
}

TEST(Tool, DepthSixteenKeepsTheSamples) {
  const fs::path dir = freshDir("sixteen");
  ASSERT_EQ(shell("{tool} export --depth 16 '" + sixteenBitDocument() + "' -o {dir}/wide", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export '" + sixteenBitDocument() + "' -o {dir}/narrow", dir).exit, 0);
  EXPECT_EQ(pngBitDepth(dir / "wide/composite.png"), 16);
  EXPECT_EQ(pngBitDepth(dir / "narrow/composite.png"), 8);
  const fixture::PngImage narrow = fixture::readPng((dir / "narrow/composite.png").string());
  ASSERT_TRUE(narrow.ok);
  EXPECT_EQ(narrow.rgba, (std::vector<uint8_t>{0x12, 0x00, 0xAB, 0xFF, 0xFF, 0x80, 0x00, 0xFF}));
  // The 16-bit samples as stored, big-endian, after row 0's filter byte
  // (None or Up: the same bytes on the first row).
  const std::string png = readText(dir / "wide/composite.png");
  const size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const uint32_t length = (uint32_t{static_cast<uint8_t>(png[idat - 4])} << 24) |
                          (uint32_t{static_cast<uint8_t>(png[idat - 3])} << 16) |
                          (uint32_t{static_cast<uint8_t>(png[idat - 2])} << 8) | static_cast<uint8_t>(png[idat - 1]);
  uLongf rowBytes = 17;
  std::vector<uint8_t> row(rowBytes);
  ASSERT_EQ(uncompress(row.data(), &rowBytes, reinterpret_cast<const Bytef*>(png.data() + idat + 4), length), Z_OK);
  ASSERT_EQ(rowBytes, 17u);
  EXPECT_TRUE(row[0] == 0 || row[0] == 2);
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 1, row.end()),
            (std::vector<uint8_t>{0x12, 0x34, 0x00, 0x01, 0xAB, 0xCD, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00,
                                  0xFF, 0xFF}));
}

// Every level writes the same pixels; level 0 stores them.
TEST(Tool, PngLevelsChangeTheSizeNotThePixels) {
  const fs::path dir = freshDir("levels");
  const std::string sample = (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string();
  ASSERT_EQ(shell("{tool} export --composite-only '" + sample + "' -o {dir}/fast", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export --composite-only --png-level 0 '" + sample + "' -o {dir}/stored", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export --composite-only --png-level 9 '" + sample + "' -o {dir}/small", dir).exit, 0);
  const fixture::PngImage fast = fixture::readPng((dir / "fast/composite.png").string());
  const fixture::PngImage stored = fixture::readPng((dir / "stored/composite.png").string());
  const fixture::PngImage small = fixture::readPng((dir / "small/composite.png").string());
  ASSERT_TRUE(fast.ok && stored.ok && small.ok);
  EXPECT_EQ(fast.rgba, stored.rgba);
  EXPECT_EQ(fast.rgba, small.rgba);
  EXPECT_GT(fs::file_size(dir / "stored/composite.png"), 160u * 120u * 4u);
  EXPECT_LT(fs::file_size(dir / "small/composite.png"), fs::file_size(dir / "fast/composite.png"));
}

// A layerless document's one layer is its composite: the same bytes.
TEST(Tool, EqualPicturesGiveEqualFiles) {
  Psd psd;
  psd.width = 3;
  psd.height = 2;
  psd.mergedPlanes = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
  const std::string file = fixture::writeTempFile(fixture::buildPsd(psd), "tool-layerless.psd");
  const fs::path dir = freshDir("layerless");
  ASSERT_EQ(shell("{tool} export '" + file + "' -o {dir}", dir).exit, 0);
  std::vector<fs::path> layers;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("0-", 0) == 0) layers.push_back(e.path());
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(readText(layers[0]), readText(dir / "composite.png"));
}

// Pictures are compared a band of rows at a time: a layer equal to an
// earlier one is copied, one that differs in its last pixel only (in the last,
// short band) is encoded on its own.
TEST(Tool, OnlyPicturesEqualToTheirLastRowAreCopies) {
  const int width = 64, height = 1100;
  auto plane = [&](int k) {
    fixture::ByteVector bytes(size_t(width) * height);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 / 5 + static_cast<size_t>(k) * 50);
    return bytes;
  };
  Psd psd;
  psd.width = width;
  psd.height = height;
  psd.mergedPlanes = {plane(0), plane(1), plane(2)};
  for (const char* name : {"a", "b", "c"}) {
    Layer l;
    l.name = name;
    l.right = width;
    l.bottom = height;
    l.channels = {{.id = 0, .plane = plane(0)}, {.id = 1, .plane = plane(1)}, {.id = 2, .plane = plane(2)}};
    if (name[0] == 'c') l.channels[2].plane.back() ^= 0xFF;
    psd.layers.push_back(l);
  }
  const std::string file = fixture::writeTempFile(fixture::buildPsd(psd), "tool-bands.psd");
  const fs::path dir = freshDir("bands");
  ASSERT_EQ(shell("{tool} export -j 4 '" + file + "' -o {dir}", dir).exit, 0);
  const std::string composite = readText(dir / "composite.png");
  EXPECT_EQ(readText(dir / "0-a.png"), composite);
  EXPECT_EQ(readText(dir / "1-b.png"), composite);
  EXPECT_NE(readText(dir / "2-c.png"), composite);
  const fixture::PngImage a = fixture::readPng((dir / "0-a.png").string());
  const fixture::PngImage c = fixture::readPng((dir / "2-c.png").string());
  ASSERT_TRUE(a.ok && c.ok);
  ASSERT_EQ(c.rgba.size(), size_t(width) * height * 4);
  EXPECT_EQ(c.rgba[c.rgba.size() - 2], static_cast<uint8_t>(a.rgba[a.rgba.size() - 2] ^ 0xFF));
  EXPECT_TRUE(std::equal(a.rgba.begin(), a.rgba.end() - 2, c.rgba.begin()));
}

// Every PNG under a final name is whole: it ends with its IEND chunk.
void expectOnlyWholePngs(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".png" || name[0] == '.') continue;
    const std::string bytes = readText(e.path());
    ASSERT_GE(bytes.size(), 12u) << name;
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << name << " is partial";
    EXPECT_TRUE(fixture::readPng(e.path().string()).ok) << name;
  }
}

TEST(Tool, AnExportKilledMidwayLeavesNoPartialPng) {
  const fs::path dir = freshDir("killed");
  // Killed as soon as the first PNG stands under its final name, while the
  // next ones are being written.
  const Outcome r = shell("{tool} export -j 2 --png-level 9 '" + slowDocument() +
                              "' -o {dir}/out >/dev/null & pid=$!; "
                              "for i in $(seq 1000); do ls {dir}/out/*.png >/dev/null 2>&1 && break; sleep 0.01; done; "
                              "kill -9 $pid; wait $pid; echo exit $?",
                          dir);
  ASSERT_NE(r.out.find("exit 137"), std::string::npos) << "finished before the kill: " << r.out;
  size_t whole = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) whole += e.path().filename().string()[0] != '.';
  EXPECT_GE(whole, 1u);
  EXPECT_LT(whole, 13u);
  expectOnlyWholePngs(dir / "out");
}

// Interrupted (a kill, Ctrl-C), the tool removes the temporary files it was
// writing, then ends as the signal ends it.
TEST(Tool, AnInterruptedExportLeavesNoTemporaryFile) {
  const fs::path dir = freshDir("terminated");
  const Outcome r = shell("{tool} export -j 4 --png-level 9 '" + slowDocument() +
                              "' -o {dir}/out >/dev/null & pid=$!; "
                              "for i in $(seq 1000); do ls {dir}/out/*.png >/dev/null 2>&1 && break; sleep 0.01; done; "
                              "kill -TERM $pid; wait $pid; echo exit $?",
                          dir);
  ASSERT_NE(r.out.find("exit 143"), std::string::npos) << "not ended by the signal: " << r.out << r.err;
  for (const auto& e : fs::directory_iterator(dir / "out"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  expectOnlyWholePngs(dir / "out");
}

// Past a file-size limit the write fails with its reason; the final name
// holds nothing and the temporary file is gone.
TEST(Tool, AFailedWriteSaysWhyAndLeavesNothing) {
  const fs::path dir = freshDir("fsize");
  const Outcome r = shell("ulimit -f 64; {tool} export --layer 0 '" + slowDocument() + "' -o {dir}/out", dir);
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot write " + (dir / "out/0-ramp 0.png").string() + ": File too large"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "out/0-ramp 0.png"));
  size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir / "out")) leftovers += e.path().extension() != ".json";
  EXPECT_EQ(leftovers, 0u);
}

// A symbolic link at a final name is replaced by the PNG; the file it
// points at is left as it was.
TEST(Tool, ALinkAtAFinalNameIsReplacedNotFollowed) {
  const fs::path dir = freshDir("link");
  fs::create_directories(dir / "out");
  fixture::writeFile((dir / "target.txt").string(), {'k', 'e', 'e', 'p'});
  fs::create_symlink("../target.txt", dir / "out/composite.png");
  fs::create_symlink("../target.txt", dir / "out/manifest.json");
  const std::string sample = (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string();
  const Outcome r = shell("{tool} export --composite-only '" + sample + "' -o {dir}/out", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(readText(dir / "target.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "out/composite.png"));
  EXPECT_TRUE(fixture::readPng((dir / "out/composite.png").string()).ok);
  EXPECT_FALSE(fs::is_symlink(dir / "out/manifest.json"));
}

// The render of the sample is its stored composite (the sample's layers use
// only what the renderer draws); hiding a layer changes it; export
// --rendered writes the same picture as render.
TEST(Tool, RenderDrawsWhatTheLayersShow) {
  const fs::path dir = freshDir("render");
  const std::string sample = "'" + (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string() + "'";
  ASSERT_EQ(shell("{tool} render " + sample + " -o {dir}/r.png", dir).exit, 0);
  ASSERT_EQ(shell("{tool} render --hide 1 " + sample + " -o {dir}/hidden.png", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export --rendered --composite-only " + sample + " -o {dir}/rendered", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export --composite-only " + sample + " -o {dir}/stored", dir).exit, 0);
  const fixture::PngImage render = fixture::readPng((dir / "r.png").string());
  const fixture::PngImage stored = fixture::readPng((dir / "stored/composite.png").string());
  ASSERT_TRUE(render.ok && stored.ok);
  EXPECT_EQ(render.width, 160);
  EXPECT_EQ(render.rgba, stored.rgba);
  EXPECT_EQ(fixture::readPng((dir / "rendered/composite.png").string()).rgba, render.rgba);
  EXPECT_NE(fixture::readPng((dir / "hidden.png").string()).rgba, render.rgba);
  EXPECT_NE(readText(dir / "rendered/manifest.json").find("\"compositeRendered\":true"), std::string::npos);
}

// What stands at an explicit output is respected: a pipe or a device is
// written into (never replaced by a regular file), a link to a regular file
// replaces that file and stays a link, "-" is standard output, missing
// folders are made, and a name that asks for another format is refused.
TEST(Tool, RenderWritesWhereItsOutputPoints) {
  const fs::path dir = freshDir("render-output");
  const std::string sample = "'" + (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string() + "'";
  ASSERT_EQ(shell("{tool} render " + sample + " -o {dir}/plain.png", dir).exit, 0);
  const std::string png = readText(dir / "plain.png");
  ASSERT_EQ(png.substr(0, 4), "\x89PNG");

  ASSERT_EQ(shell("mkfifo {dir}/pipe", dir).exit, 0);
  // (A tool that replaced the pipe would leave its reader waiting: the
  // reader gives up after a while instead of hanging the test.)
  Outcome r = shell("timeout 20 cat {dir}/pipe > {dir}/through-pipe.png & {tool} render " + sample +
                        " -o {dir}/pipe; wait",
                    dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
  EXPECT_EQ(readText(dir / "through-pipe.png"), png);

  // A character device like /dev/null, made in the scratch folder where the
  // machine lets us (as root).
  if (shell("mknod {dir}/null c 1 3", dir).exit == 0) {
    r = shell("{tool} render " + sample + " -o {dir}/null", dir);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(fs::status(dir / "null").type(), fs::file_type::character);
  } else {
    std::printf("skipped the device: mknod is not allowed here\n");
  }

  fixture::writeFile((dir / "real.png").string(), {'o', 'l', 'd'});
  fs::create_symlink("real.png", dir / "link.png");
  r = shell("{tool} render " + sample + " -o {dir}/link.png", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_EQ(readText(dir / "real.png"), png);

  r = shell("{tool} render " + sample + " -o -", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, png);

  r = shell("{tool} render " + sample + " -o {dir}/made/on/the/way.png", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(readText(dir / "made/on/the/way.png"), png);

  r = shell("{tool} render " + sample + " -o {dir}/picture.jpg", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("render writes PNG files"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "picture.jpg"));
}

// Groups nested 4000 deep: what info prints, as text or as indented JSON,
// grows with the document, not with the square of its nesting; deeper than
// the indentation goes, a layer says its level.
TEST(Tool, DeepNestingGivesOutputLinearInTheDocument) {
  const int depth = 4000;
  Psd psd;
  for (int k = 0; k < depth; ++k) psd.layers.push_back(section("</g>", 3));
  psd.layers.push_back(pixel("deepest", 1));
  for (int k = 0; k < depth; ++k) psd.layers.push_back(section("g", 1));
  const fs::path dir = freshDir("deep");
  const std::string file = fixture::writeTempFile(fixture::buildPsd(psd), "tool-deep.psd");
  const Outcome text = shell("{tool} info '" + file + "'", dir);
  const Outcome compact = shell("{tool} info --json --compact '" + file + "'", dir);
  const Outcome pretty = shell("{tool} info --json --pretty '" + file + "'", dir);
  ASSERT_EQ(text.exit, 0) << text.err;
  ASSERT_EQ(pretty.exit, 0) << pretty.err;
  // About a line of 30 characters and the bounded indentation a layer.
  EXPECT_LT(text.out.size(), size_t{depth} * 120) << "plain info";
  EXPECT_LT(pretty.out.size(), compact.out.size() * 4) << "pretty JSON";
  EXPECT_NE(text.out.find("[level 4001] "), std::string::npos);
  EXPECT_NE(text.out.find("\"deepest\""), std::string::npos);
}

// PNG files carry the document's resolution (and its profile, where libpng
// takes it); --no-metadata leaves both out.
TEST(Tool, PngFilesCarryTheDocumentsResolution) {
  const fs::path dir = freshDir("metadata");
  const std::string file = "'" + profiledDocument(iccProfile(false, "Fake"), "tool-metadata.psd") + "'";
  ASSERT_EQ(shell("{tool} export --composite-only " + file + " -o {dir}/with", dir).exit, 0);
  ASSERT_EQ(shell("{tool} export --composite-only --no-metadata " + file + " -o {dir}/without", dir).exit, 0);
  ASSERT_EQ(shell("{tool} render " + file + " -o {dir}/render.png", dir).exit, 0);
  ASSERT_EQ(shell("{tool} render --no-metadata " + file + " -o {dir}/render-bare.png", dir).exit, 0);
  const Outcome json = shell("{tool} info --json --compact " + file, dir);
  EXPECT_NE(json.out.find("\"resolution\":{\"horizontal\":300,\"vertical\":300,\"horizontalUnit\":\"pixels/inch\","),
            std::string::npos)
      << json.out.substr(0, 300);
  EXPECT_NE(json.out.find("\"profileName\":\"Fake\""), std::string::npos) << json.out.substr(0, 300);
  EXPECT_NE(readText(dir / "with/composite.png").find("pHYs"), std::string::npos);
  EXPECT_NE(readText(dir / "render.png").find("pHYs"), std::string::npos);
  EXPECT_EQ(readText(dir / "without/composite.png").find("pHYs"), std::string::npos);
  EXPECT_EQ(readText(dir / "render-bare.png").find("pHYs"), std::string::npos);
  EXPECT_EQ(fixture::readPng((dir / "with/composite.png").string()).rgba,
            fixture::readPng((dir / "without/composite.png").string()).rgba);
}

// docs/cli.md shows the help texts as the tool prints them.
TEST(Tool, TheReadmeHoldsTheHelpTexts) {
  const std::string readme = readText(fs::path(TESSARINE_SOURCE_DIR) / "docs" / "cli.md");
  const fs::path dir = freshDir("readme");
  for (const char* command : {"--help", "info --help", "export --help", "render --help", "text --help"}) {
    const Outcome r = shell(std::string("{tool} ") + command, dir);
    ASSERT_EQ(r.exit, 0);
    EXPECT_NE(readme.find("```\n" + r.out + "```\n"), std::string::npos) << "docs/cli.md lacks the text of " << command;
  }
}

// Progress and indented JSON belong to a terminal (util-linux's `script`
// gives the tool one); piped, neither shows.
TEST(Tool, ATerminalGetsProgressAndIndentedJson) {
  const fs::path dir = freshDir("terminal");
  if (shell("command -v script", dir).exit != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const std::string sample = (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string();
  const std::string batch = "'" + sample + "' '" + sample + "' '" + sample + "'";
  const Outcome onTerminal = shell("script -qec \"{tool} export " + batch + " -o {dir}/tty\" /dev/null", dir);
  EXPECT_NE(onTerminal.out.find("3/3 files, "), std::string::npos) << onTerminal.out;
  EXPECT_NE(onTerminal.out.find("\r\x1b[K3 of 3 files done, 0 failed"), std::string::npos) << onTerminal.out;
  const Outcome piped = shell("{tool} export " + batch + " -o {dir}/piped", dir);
  EXPECT_EQ(piped.err.find("files/s"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.out.find("\x1b"), std::string::npos) << piped.out;
  const Outcome json = shell("script -qec \"{tool} info --json '" + sample + "'\" /dev/null", dir);
  EXPECT_EQ(json.out.rfind("{\r\n  \"file\": ", 0), 0u) << json.out.substr(0, 200);
  EXPECT_NE(json.out.find("\r\n  \"opens\": true,\r\n"), std::string::npos) << json.out.substr(0, 200);
}

// Type layers: `text` prints each one's text, `info` its kind and first
// line. The document is the one the text tests build (a plain layer, a type
// layer "Hello\nworld!", a layer with legacy type settings only).
TEST(Tool, TextAndInfoShowTypeLayers) {
  const std::string typed =
      "'" + (fs::path(TESSARINE_SOURCE_DIR) / "fuzz/seeds/load/fixture-type-layers.psd").string() + "'";
  const std::string sample = "'" + (fs::path(TESSARINE_SOURCE_DIR) / "examples/sample.psd").string() + "'";
  const Case cases[] = {
      {"text", "{tool} text " + typed, 0, {}, {}, {"1  \"Hello\"\n    Hello\n    world!\n"}, {"1 layer with legacy type settings only"},
       {"plain", "old"}},
      {"text of several files", "{tool} text " + typed + " " + typed, 0, {}, {},
       {"fixture-type-layers.psd:\n1  \"Hello\"\n    Hello\n    world!\n\n/"}},
      {"text as JSON", "{tool} text --json --compact " + typed, 0, {}, {},
       {"\"layers\":[{\"index\":1,\"name\":\"Hello\",\"text\":\"Hello\\nworld!\"}]}"}},
      {"text without type layers", "{tool} text " + sample, 0, {}, {}, {}, {"sample.psd: no type layers"}},
      {"text help", "{tool} text --help", 0, {}, {}, {"usage: tessarine text", "--json"}},
      {"help text", "{tool} help text", 0, {}, {}, {"usage: tessarine text"}},
      {"text needs a file", "{tool} text", 2, {}, {}, {}, {"text needs a FILE"}},
      {"text fails to open", "{tool} text {dir}/missing.psd", 1, {}, {}, {}, {"missing.psd: cannot open the file"}},
      {"info type layer", "{tool} info " + typed, 0, {}, {},
       {"1  Type \"Hello\"  0,0 1x1, text \"Hello\"\n", "2  Pixel \"old\"  0,0 1x1, type\n",
        "layers:       3 (3 with pixels of their own)"}},
      {"manifest kind", "{tool} export " + typed + " -o {dir}/out", 0, {"out/1-Hello.png", "out/manifest.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = freshDir(std::string("text-") + c.name);
    const Outcome r = shell(c.line, dir);
    EXPECT_EQ(r.exit, c.exit) << r.out << r.err;
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(dir / p)) << p << "\n" << r.out << r.err;
    for (const std::string& t : c.out) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    for (const std::string& t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << t << "\n" << r.err;
    for (const std::string& t : c.outLacks) EXPECT_EQ(r.out.find(t), std::string::npos) << t << "\n" << r.out;
    if (std::string(c.name) == "manifest kind") {
      EXPECT_NE(readText(dir / "out/manifest.json").find("\"kind\":\"Type\""), std::string::npos);
    }
  }
}

// A document with a thumbnail and one layer comp that hides its one layer:
// export writes the thumbnail as stored and lists it; render --comp draws
// the comp (here nothing), and names a comp it does not find.
std::string thumbnailAndCompDocument() {
  const Bytes jpeg = Bytes().u8(0xFF).u8(0xD8).text("not really a picture").u8(0xFF).u8(0xD9);
  Bytes thumbnail;
  thumbnail.u32(1).u32(4).u32(3).u32(12).u32(36).u32(static_cast<uint32_t>(jpeg.size())).u16(24).u16(1).raw(jpeg);
  fixture::Desc comp(fixture::textKey("Comp"));
  comp.text("Nm  ", u"Hidden").integer(fixture::textKey("compID"), 7).integer(fixture::textKey("capturedInfo"), 1);
  fixture::Desc comps;
  comps.list(fixture::textKey("list"), fixture::DescList().object(comp));
  fixture::Desc setting;
  setting.boolean("enab", false).list(fixture::textKey("compList"), fixture::DescList().integer(7));
  fixture::Desc settings;
  settings.list(fixture::textKey("layerSettings"), fixture::DescList().object(setting));
  const Bytes cmls = settings.block();
  Bytes shmd;
  shmd.u32(1).key("8BIM").key("cmls").u8(0).zeros(3).u32(static_cast<uint32_t>(cmls.size())).raw(cmls);
  Psd psd;
  psd.resources = {{1036, "", thumbnail}, {1065, "", comps.block()}};
  Layer layer = pixel("only", 200);
  layer.channels.push_back({.id = -1, .plane = {255}});
  layer.blocks.push_back({.key = "shmd", .data = shmd});
  psd.layers = {layer};
  return fixture::writeTempFile(fixture::buildPsd(psd), "tool-comp.psd");
}

TEST(Tool, ExportWritesTheThumbnailAndRenderDrawsAComp) {
  const std::string file = thumbnailAndCompDocument();
  const fs::path dir = freshDir("thumbnail-comp");
  ASSERT_EQ(shell("{tool} export '" + file + "' -o {dir}/out", dir).exit, 0);
  const std::string written = readText(dir / "out" / "thumbnail.jpg");
  EXPECT_EQ(written, std::string("\xFF\xD8not really a picture\xFF\xD9"));
  EXPECT_NE(readText(dir / "out" / "manifest.json").find("\"thumbnail\":\"thumbnail.jpg\""), std::string::npos);
  // The legacy form writes what it always wrote.
  ASSERT_EQ(shell("{tool} export '" + file + "' {dir}/legacy", dir).exit, 0);
  EXPECT_FALSE(fs::exists(dir / "legacy" / "thumbnail.jpg"));

  ASSERT_EQ(shell("{tool} render '" + file + "' -o {dir}/plain.png", dir).exit, 0);
  ASSERT_EQ(shell("{tool} render '" + file + "' --comp Hidden -o {dir}/comp.png", dir).exit, 0);
  const fixture::PngImage plain = fixture::readPng((dir / "plain.png").string());
  const fixture::PngImage hidden = fixture::readPng((dir / "comp.png").string());
  ASSERT_EQ(plain.rgba.size(), 4u);
  EXPECT_EQ(plain.rgba[3], 255);
  EXPECT_EQ(hidden.rgba[3], 0);  // the comp hides the one layer
  const Outcome missing = shell("{tool} render '" + file + "' --comp Nowhere -o {dir}/none.png", dir);
  EXPECT_EQ(missing.exit, 1);
  EXPECT_NE(missing.err.find("no layer comp named \"Nowhere\""), std::string::npos) << missing.err;
}


}  // namespace

#endif
