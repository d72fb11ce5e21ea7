// The engine data parser: a lexer, a tree built without recursion in two
// passes over the bytes (the first counts the nodes, so the tree is one exact
// allocation), and the walk that takes runs, paragraphs and fonts from it.
#include "text/EngineData.h"

#include <algorithm>
#include <cstring>

#include "descriptors/Descriptor.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "text/Utf16.h"

namespace radadi {
namespace {

// --- Lexer ------------------------------------------------------------------

enum class Tok : uint8_t { End, DictOpen, DictClose, ArrayOpen, ArrayClose, Name, String, Number, Bool, Other };

struct Token {
  Tok kind = Tok::End;
  int64_t start = 0;   // names: after the slash; strings: after the parenthesis
  int64_t length = 0;  // names and strings: their bytes (escapes included)
  double number = 0;   // numbers, and booleans as 0 or 1
};

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool isDelimiter(uint8_t c) {
  return c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '%';
}
bool isRegular(uint8_t c) { return !isSpace(c) && !isDelimiter(c); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Powers of ten a double holds exactly: a mantissa of at most 19 digits
// scaled by one of these is the correctly rounded value for the few digits
// engine data writes.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double scaleByTen(double v, int64_t exponent) {
  // Beyond the table in steps; far beyond, the result is 0 or infinite anyway.
  exponent = std::clamp<int64_t>(exponent, -400, 400);
  while (exponent > 22) {
    v *= 1e22;
    exponent -= 22;
  }
  while (exponent < -22) {
    v /= 1e22;
    exponent += 22;
  }
  return exponent >= 0 ? v * kPowersOfTen[exponent] : v / kPowersOfTen[-exponent];
}

// "12", "-1.5", ".583", "+3." as the editor writes them; false for anything else.
bool parseNumber(const uint8_t* p, int64_t n, double& out) {
  int64_t i = 0;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  uint64_t mantissa = 0;
  int32_t digits = 0;
  int64_t exponent = 0;
  bool any = false;
  bool fraction = false;
  for (; i < n; ++i) {
    if (p[i] == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (!isDigit(p[i])) return false;
    any = true;
    if (digits < 19) {
      mantissa = mantissa * 10 + (p[i] - '0');
      if (mantissa != 0) ++digits;
      if (fraction) --exponent;
    } else if (!fraction) {
      ++exponent;
    }
  }
  if (!any) return false;
  const double v = scaleByTen(static_cast<double>(mantissa), exponent);
  out = negative ? -v : v;
  return true;
}

class Lexer {
 public:
  Lexer(const uint8_t* data, int64_t size) : data_(data), size_(size) {}

  // Every token but End consumes at least one byte.
  Token next();
  // A string ran into the end of the data.
  bool cut() const { return cut_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  bool cut_ = false;
};

Token Lexer::next() {
  while (pos_ < size_) {
    const uint8_t c = data_[pos_];
    if (isSpace(c)) {
      ++pos_;
    } else if (c == '%') {  // a comment runs to the end of its line
      while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
  Token t;
  if (pos_ >= size_) return t;
  const uint8_t c = data_[pos_];
  t.start = pos_;
  const bool doubled = pos_ + 1 < size_ && data_[pos_ + 1] == c;
  switch (c) {
    case '<':
    case '>':
      // A single angle bracket (a hex string elsewhere) carries nothing here.
      t.kind = !doubled ? Tok::Other : c == '<' ? Tok::DictOpen : Tok::DictClose;
      pos_ += doubled ? 2 : 1;
      return t;
    case '[': t.kind = Tok::ArrayOpen; ++pos_; return t;
    case ']': t.kind = Tok::ArrayClose; ++pos_; return t;
    case '/':
      t.kind = Tok::Name;
      t.start = ++pos_;
      while (pos_ < size_ && isRegular(data_[pos_])) ++pos_;
      t.length = pos_ - t.start;
      return t;
    case '(': {
      // The bytes are UTF-16: a parenthesis inside is always escaped, so
      // the first bare one ends the string (no nesting is counted).
      t.kind = Tok::String;
      t.start = ++pos_;
      while (pos_ < size_ && data_[pos_] != ')') pos_ += data_[pos_] == '\\' ? 2 : 1;
      if (pos_ >= size_) {
        pos_ = size_;
        cut_ = true;
        t.length = size_ - t.start;
      } else {
        t.length = pos_ - t.start;
        ++pos_;
      }
      return t;
    }
    default: break;
  }
  if (!isRegular(c)) {  // ")", "{", "}" out of place
    t.kind = Tok::Other;
    ++pos_;
    return t;
  }
  while (pos_ < size_ && isRegular(data_[pos_])) ++pos_;
  const uint8_t* word = data_ + t.start;
  const int64_t length = pos_ - t.start;
  if (length == 4 && std::memcmp(word, "true", 4) == 0) {
    t.kind = Tok::Bool;
    t.number = 1;
  } else if (length == 5 && std::memcmp(word, "false", 5) == 0) {
    t.kind = Tok::Bool;
  } else if (parseNumber(word, length, t.number)) {
    t.kind = Tok::Number;
  } else {
    t.kind = Tok::Other;
  }
  return t;
}

// --- Tree -------------------------------------------------------------------

enum class NodeKind : uint8_t { Dict, Array, Name, String, Number, Bool, Other };

// Children are linked in file order; a node's index is always above its
// parent's and its previous sibling's, so every walk over links ends.
struct Node {
  NodeKind kind;
  int32_t next;   // next sibling, -1 at the end
  int32_t first;  // first child, -1 none
  int32_t last;
  int64_t keyStart;   // the key of a dictionary's value; keyLength -1 elsewhere
  int64_t keyLength;
  int64_t start;      // names and strings
  int64_t length;
  double number;
};

struct Tree {
  const uint8_t* data;
  Node* nodes;
  int64_t count;
};

NodeKind kindOf(Tok t) {
  switch (t) {
    case Tok::DictOpen: return NodeKind::Dict;
    case Tok::ArrayOpen: return NodeKind::Array;
    case Tok::Name: return NodeKind::Name;
    case Tok::String: return NodeKind::String;
    case Tok::Number: return NodeKind::Number;
    case Tok::Bool: return NodeKind::Bool;
    default: return NodeKind::Other;
  }
}

// One pass over the bytes: with nodes null it only counts (at most
// capacity), otherwise it fills nodes[0, capacity). Node 0 is a root array
// holding the top-level values. Returns the node count.
int64_t buildTree(const uint8_t* data, int64_t size, Node* nodes, int64_t capacity, bool& cut) {
  Lexer lexer(data, size);
  int64_t count = 0;
  auto add = [&](NodeKind kind, const Token& t, int64_t keyStart, int64_t keyLength, int64_t parent) {
    const int64_t index = count++;
    if (nodes == nullptr) return index;
    Node& n = nodes[index];
    n = Node{kind, -1, -1, -1, keyStart, keyLength, t.start, t.length, t.number};
    if (parent >= 0) {
      Node& p = nodes[parent];
      if (p.last >= 0) nodes[p.last].next = static_cast<int32_t>(index);
      else p.first = static_cast<int32_t>(index);
      p.last = static_cast<int32_t>(index);
    }
    return index;
  };

  // The open containers: their node, kind, and the key a dictionary has read
  // and not yet given a value.
  int64_t open[kMaxEngineDepth + 1];
  NodeKind openKind[kMaxEngineDepth + 1];
  int64_t keyStart[kMaxEngineDepth + 1];
  int64_t keyLength[kMaxEngineDepth + 1];
  int32_t depth = 0;
  open[0] = add(NodeKind::Array, Token{}, 0, -1, -1);
  openKind[0] = NodeKind::Array;
  keyLength[0] = -1;
  // Containers past the depth bound are stepped over: only their nesting is counted.
  int64_t skipping = 0;

  for (Token t = lexer.next(); t.kind != Tok::End; t = lexer.next()) {
    const bool opens = t.kind == Tok::DictOpen || t.kind == Tok::ArrayOpen;
    const bool closes = t.kind == Tok::DictClose || t.kind == Tok::ArrayClose;
    if (skipping > 0) {
      if (opens) ++skipping;
      if (closes) --skipping;
      continue;
    }
    if (closes) {
      // A close that does not match the innermost container is dropped.
      const NodeKind matches = t.kind == Tok::DictClose ? NodeKind::Dict : NodeKind::Array;
      if (depth > 0 && openKind[depth] == matches) --depth;
      continue;
    }
    const bool inDict = openKind[depth] == NodeKind::Dict;
    if (inDict && keyLength[depth] < 0) {
      // A key is due: a name becomes it; anything else is stepped over.
      if (t.kind == Tok::Name) {
        keyStart[depth] = t.start;
        keyLength[depth] = t.length;
      } else if (opens) {
        skipping = 1;
      }
      continue;
    }
    const int64_t ks = inDict ? keyStart[depth] : 0;
    const int64_t kl = inDict ? keyLength[depth] : -1;
    keyLength[depth] = -1;
    if (count >= capacity) {  // only reached by input whose nodes exceed the index range
      cut = true;
      break;
    }
    if (opens && depth >= kMaxEngineDepth) {
      cut = true;
      skipping = 1;
      continue;
    }
    const int64_t index = add(kindOf(t.kind), t, ks, kl, open[depth]);
    if (opens) {
      ++depth;
      open[depth] = index;
      openKind[depth] = kindOf(t.kind);
      keyLength[depth] = -1;
    }
  }
  if (depth > 0 || skipping > 0 || lexer.cut()) cut = true;
  return count;
}

bool keyIs(const Tree& tree, const Node& n, const char* key) {
  const int64_t length = static_cast<int64_t>(std::strlen(key));
  return n.keyLength == length && std::memcmp(tree.data + n.keyStart, key, static_cast<size_t>(length)) == 0;
}

// The value of key in a dictionary (the last one, as a later key replaces
// an earlier one), or -1.
int32_t child(const Tree& tree, int32_t dict, const char* key) {
  if (dict < 0 || tree.nodes[dict].kind != NodeKind::Dict) return -1;
  int32_t found = -1;
  for (int32_t c = tree.nodes[dict].first; c >= 0; c = tree.nodes[c].next) {
    if (keyIs(tree, tree.nodes[c], key)) found = c;
  }
  return found;
}

template <typename... Keys>
int32_t path(const Tree& tree, int32_t node, const char* key, Keys... more) {
  node = child(tree, node, key);
  if constexpr (sizeof...(more) > 0) return path(tree, node, more...);
  return node;
}

int64_t elementCount(const Tree& tree, int32_t array) {
  if (array < 0 || tree.nodes[array].kind != NodeKind::Array) return 0;
  int64_t n = 0;
  for (int32_t c = tree.nodes[array].first; c >= 0; c = tree.nodes[c].next) ++n;
  return n;
}

int32_t firstElement(const Tree& tree, int32_t array) {
  return array >= 0 && tree.nodes[array].kind == NodeKind::Array ? tree.nodes[array].first : -1;
}

int32_t nextElement(const Tree& tree, int32_t element) { return element >= 0 ? tree.nodes[element].next : -1; }

int32_t elementAt(const Tree& tree, int32_t array, double index) {
  if (!(index >= 0)) return -1;
  int32_t c = firstElement(tree, array);
  for (double i = 0; c >= 0 && i < index; ++i) c = tree.nodes[c].next;
  return c;
}

bool numberOf(const Tree& tree, int32_t node, double& out) {
  if (node < 0) return false;
  const Node& n = tree.nodes[node];
  if (n.kind != NodeKind::Number && n.kind != NodeKind::Bool) return false;
  out = n.number;
  return true;
}

int32_t intOf(double v) { return truncateDescriptorDouble(v); }

// The code units of a string node: escapes undone, then UTF-16 big-endian
// after a byte order mark, else one unit per byte. Counts only when out is
// null; out holds at least the node's byte length.
int64_t stringUnits(const Tree& tree, int32_t node, uint16_t* out) {
  if (node < 0 || tree.nodes[node].kind != NodeKind::String) return 0;
  const Node& n = tree.nodes[node];
  const uint8_t* p = tree.data + n.start;
  int64_t bytes = 0;  // unescaped bytes seen
  int64_t units = 0;
  bool wide = false;
  uint8_t high = 0;
  for (int64_t i = 0; i < n.length; ++i) {
    uint8_t b = p[i];
    if (b == '\\' && i + 1 < n.length) b = p[++i];
    ++bytes;
    if (bytes == 1) {
      high = b;
      continue;
    }
    if (bytes == 2 && high == 0xFE && b == 0xFF) {
      wide = true;
      continue;
    }
    if (!wide) {
      // One byte a unit, the first byte held back for the mark included.
      if (bytes == 2) {
        if (out != nullptr) out[units] = high;
        ++units;
      }
      if (out != nullptr) out[units] = b;
      ++units;
    } else if (bytes % 2 == 1) {
      high = b;
    } else {
      if (out != nullptr) out[units] = static_cast<uint16_t>(high << 8 | b);
      ++units;
    }
  }
  if (!wide && bytes == 1) {
    if (out != nullptr) out[units] = high;
    ++units;
  }
  return units;
}

// --- Runs -------------------------------------------------------------------

void setStyleDefaults(EngineStyleRun& run) {
  run.font = -1;
  run.fontSize = 12;
  run.autoKerning = 1;
  run.autoLeading = 1;
  run.fillFlag = 1;
  run.horizontalScale = 1;
  run.verticalScale = 1;
  run.fillColor = EngineColor{1, 4, {1, 0, 0, 0}};
  run.strokeColor = EngineColor{1, 4, {1, 0, 0, 0}};
}

void setParagraphDefaults(EngineParagraph& p) { p.autoLeading = 1.2; }

void readColor(const Tree& tree, int32_t dict, EngineColor& color) {
  EngineColor c{};
  double v = 0;
  if (numberOf(tree, child(tree, dict, "Type"), v)) c.type = intOf(v);
  const int32_t values = child(tree, dict, "Values");
  for (int32_t e = firstElement(tree, values); e >= 0 && c.valueCount < 4; e = nextElement(tree, e)) {
    if (numberOf(tree, e, v)) c.values[c.valueCount++] = v;
  }
  color = c;
}

// What one style sheet sets, over what the run holds; each key it sets is
// added to stated when given.
void applyStyle(const Tree& tree, int32_t sheet, EngineStyleRun& run, uint32_t* stated) {
  if (sheet < 0 || tree.nodes[sheet].kind != NodeKind::Dict) return;
  for (int32_t c = tree.nodes[sheet].first; c >= 0; c = tree.nodes[c].next) {
    const Node& n = tree.nodes[c];
    uint32_t field = 0;
    double v = 0;
    const bool number = numberOf(tree, c, v);
    const uint8_t flag = v != 0 ? 1 : 0;
    if (n.kind == NodeKind::Dict) {
      if (keyIs(tree, n, "FillColor")) {
        readColor(tree, c, run.fillColor);
        field = StyleFillColor;
      } else if (keyIs(tree, n, "StrokeColor")) {
        readColor(tree, c, run.strokeColor);
        field = StyleStrokeColor;
      }
    } else if (!number) {
      continue;
    } else if (keyIs(tree, n, "Font")) {
      run.font = intOf(v);
      field = StyleFont;
    } else if (keyIs(tree, n, "FontSize")) {
      run.fontSize = v;
      field = StyleFontSize;
    } else if (keyIs(tree, n, "FauxBold")) {
      run.fauxBold = flag;
      field = StyleFauxBold;
    } else if (keyIs(tree, n, "FauxItalic")) {
      run.fauxItalic = flag;
      field = StyleFauxItalic;
    } else if (keyIs(tree, n, "Tracking")) {
      run.tracking = v;
      field = StyleTracking;
    } else if (keyIs(tree, n, "Kerning")) {
      run.kerning = v;
      field = StyleKerning;
    } else if (keyIs(tree, n, "AutoKerning")) {
      run.autoKerning = flag;
      field = StyleAutoKerning;
    } else if (keyIs(tree, n, "Leading")) {
      run.leading = v;
      field = StyleLeading;
    } else if (keyIs(tree, n, "AutoLeading")) {
      run.autoLeading = flag;
      field = StyleAutoLeading;
    } else if (keyIs(tree, n, "BaselineShift")) {
      run.baselineShift = v;
      field = StyleBaselineShift;
    } else if (keyIs(tree, n, "FontCaps")) {
      run.fontCaps = intOf(v);
      field = StyleFontCaps;
    } else if (keyIs(tree, n, "FontBaseline")) {
      run.fontBaseline = intOf(v);
      field = StyleFontBaseline;
    } else if (keyIs(tree, n, "HorizontalScale")) {
      run.horizontalScale = v;
      field = StyleHorizontalScale;
    } else if (keyIs(tree, n, "VerticalScale")) {
      run.verticalScale = v;
      field = StyleVerticalScale;
    } else if (keyIs(tree, n, "FillFlag")) {
      run.fillFlag = flag;
      field = StyleFillFlag;
    } else if (keyIs(tree, n, "StrokeFlag")) {
      run.strokeFlag = flag;
      field = StyleStrokeFlag;
    } else if (keyIs(tree, n, "Underline")) {
      run.underline = flag;
      field = StyleUnderline;
    } else if (keyIs(tree, n, "Strikethrough")) {
      run.strikethrough = flag;
      field = StyleStrikethrough;
    }
    if (stated != nullptr) *stated |= field;
  }
}

void applyParagraph(const Tree& tree, int32_t sheet, EngineParagraph& p, uint32_t* stated) {
  if (sheet < 0 || tree.nodes[sheet].kind != NodeKind::Dict) return;
  for (int32_t c = tree.nodes[sheet].first; c >= 0; c = tree.nodes[c].next) {
    const Node& n = tree.nodes[c];
    double v = 0;
    if (!numberOf(tree, c, v)) continue;
    uint32_t field = 0;
    if (keyIs(tree, n, "Justification")) {
      p.justification = intOf(v);
      field = ParagraphJustification;
    } else if (keyIs(tree, n, "FirstLineIndent")) {
      p.firstLineIndent = v;
      field = ParagraphFirstLineIndent;
    } else if (keyIs(tree, n, "StartIndent")) {
      p.startIndent = v;
      field = ParagraphStartIndent;
    } else if (keyIs(tree, n, "EndIndent")) {
      p.endIndent = v;
      field = ParagraphEndIndent;
    } else if (keyIs(tree, n, "SpaceBefore")) {
      p.spaceBefore = v;
      field = ParagraphSpaceBefore;
    } else if (keyIs(tree, n, "SpaceAfter")) {
      p.spaceAfter = v;
      field = ParagraphSpaceAfter;
    } else if (keyIs(tree, n, "AutoLeading")) {
      p.autoLeading = v;
      field = ParagraphAutoLeading;
    } else if (keyIs(tree, n, "LeadingType")) {
      p.leadingType = intOf(v);
      field = ParagraphLeadingType;
    }
    if (stated != nullptr) *stated |= field;
  }
}

// The normal sheet of a set: set[index], index read from the resources.
int32_t normalSheet(const Tree& tree, int32_t resources, const char* indexKey, const char* setKey) {
  double index = 0;
  if (!numberOf(tree, child(tree, resources, indexKey), index)) return -1;
  return elementAt(tree, child(tree, resources, setKey), index);
}

// Run lengths, summed into starts; both saturate at the 32-bit range.
void setRange(EngineRange& range, int64_t& start, const Tree& tree, int32_t lengthNode) {
  double v = 0;
  const int32_t length = numberOf(tree, lengthNode, v) ? std::max(intOf(v), 0) : 0;
  range.startUnits = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
  range.lengthUnits = length;
  start += length;
}

// The number of runs: as many as the longer of the run array and the length
// array (a missing length counts 0, a missing style takes the sheets).
int64_t runCountOf(const Tree& tree, int32_t runs) {
  return std::max(elementCount(tree, child(tree, runs, "RunArray")), elementCount(tree, child(tree, runs, "RunLengthArray")));
}

StatusCode readStyleRuns(Document& doc, const Tree& tree, int32_t engine, int32_t resources, EngineText& text) {
  const int32_t runs = child(tree, engine, "StyleRun");
  const int64_t count = runCountOf(tree, runs);
  if (count == 0) return StatusOk;
  text.runs = docAllocArray<EngineStyleRun>(doc, static_cast<uint64_t>(count));
  if (text.runs == nullptr) return StatusOutOfMemory;
  text.runCount = static_cast<int32_t>(count);
  const int32_t normal = child(tree, normalSheet(tree, resources, "TheNormalStyleSheet", "StyleSheetSet"),
                               "StyleSheetData");
  const int32_t fallback = path(tree, runs, "DefaultRunData", "StyleSheet", "StyleSheetData");
  // The sheets every run falls back to, resolved once: each run then reads
  // only its own sheet, so the work stays linear in the data however many
  // runs and sheet entries it holds.
  EngineStyleRun base{};
  setStyleDefaults(base);
  applyStyle(tree, normal, base, nullptr);
  applyStyle(tree, fallback, base, nullptr);
  int32_t element = firstElement(tree, child(tree, runs, "RunArray"));
  int32_t length = firstElement(tree, child(tree, runs, "RunLengthArray"));
  int64_t start = 0;
  for (int64_t i = 0; i < count; ++i) {
    EngineStyleRun& run = text.runs[i];
    run = base;
    applyStyle(tree, path(tree, element, "StyleSheet", "StyleSheetData"), run, &run.stated);
    setRange(run.range, start, tree, length);
    element = nextElement(tree, element);
    length = nextElement(tree, length);
  }
  return StatusOk;
}

StatusCode readParagraphs(Document& doc, const Tree& tree, int32_t engine, int32_t resources, EngineText& text) {
  const int32_t runs = child(tree, engine, "ParagraphRun");
  const int64_t count = runCountOf(tree, runs);
  if (count == 0) return StatusOk;
  text.paragraphs = docAllocArray<EngineParagraph>(doc, static_cast<uint64_t>(count));
  if (text.paragraphs == nullptr) return StatusOutOfMemory;
  text.paragraphCount = static_cast<int32_t>(count);
  const int32_t normal = child(
      tree, normalSheet(tree, resources, "TheNormalParagraphSheet", "ParagraphSheetSet"), "Properties");
  const int32_t fallback = path(tree, runs, "DefaultRunData", "ParagraphSheet", "Properties");
  EngineParagraph base{};
  setParagraphDefaults(base);
  applyParagraph(tree, normal, base, nullptr);
  applyParagraph(tree, fallback, base, nullptr);
  int32_t element = firstElement(tree, child(tree, runs, "RunArray"));
  int32_t length = firstElement(tree, child(tree, runs, "RunLengthArray"));
  int64_t start = 0;
  for (int64_t i = 0; i < count; ++i) {
    EngineParagraph& p = text.paragraphs[i];
    p = base;
    applyParagraph(tree, path(tree, element, "ParagraphSheet", "Properties"), p, &p.stated);
    setRange(p.range, start, tree, length);
    element = nextElement(tree, element);
    length = nextElement(tree, length);
  }
  return StatusOk;
}

StatusCode readFonts(Document& doc, const Tree& tree, int32_t resources, EngineText& text) {
  const int32_t set = child(tree, resources, "FontSet");
  const int64_t count = elementCount(tree, set);
  if (count == 0) return StatusOk;
  text.fonts = docAllocArray<EngineFont>(doc, static_cast<uint64_t>(count));
  if (text.fonts == nullptr) return StatusOutOfMemory;
  text.fontCount = static_cast<int32_t>(count);

  // One scratch buffer for the longest name's units; the names' UTF-8 in
  // one block beside the fonts.
  int64_t longest = 0;
  int64_t total = 0;
  for (int32_t e = firstElement(tree, set); e >= 0; e = nextElement(tree, e)) {
    const int32_t name = child(tree, e, "Name");
    if (name >= 0) longest = std::max(longest, tree.nodes[name].length);
  }
  uint16_t* units = docAllocArray<uint16_t>(doc, static_cast<uint64_t>(longest));
  if (units == nullptr) return StatusOutOfMemory;
  for (int32_t e = firstElement(tree, set); e >= 0; e = nextElement(tree, e)) {
    total += utf8Length(units, stringUnits(tree, child(tree, e, "Name"), units)) + 1;
  }
  text.fontNames = docAllocArray<char>(doc, static_cast<uint64_t>(total));
  if (text.fontNames == nullptr) {
    docFree(doc, units, static_cast<uint64_t>(longest) * 2);
    return StatusOutOfMemory;
  }
  int64_t at = 0;
  int32_t i = 0;
  for (int32_t e = firstElement(tree, set); e >= 0; e = nextElement(tree, e), ++i) {
    EngineFont& font = text.fonts[i];
    font.name = text.fontNames + at;
    at += encodeUtf8(units, stringUnits(tree, child(tree, e, "Name"), units), text.fontNames + at) + 1;
    double v = 0;
    if (numberOf(tree, child(tree, e, "FontType"), v)) font.fontType = intOf(v);
    if (numberOf(tree, child(tree, e, "Script"), v)) font.script = intOf(v);
    if (numberOf(tree, child(tree, e, "Synthetic"), v)) font.synthetic = intOf(v);
  }
  docFree(doc, units, static_cast<uint64_t>(longest) * 2);
  return StatusOk;
}

StatusCode readEngineText(Document& doc, const Tree& tree, int32_t top, EngineText& text) {
  const int32_t engine = child(tree, top, "EngineDict");
  int32_t resources = child(tree, top, "ResourceDict");
  if (resources < 0) resources = child(tree, top, "DocumentResources");
  text.textUnits = static_cast<int32_t>(
      std::min<int64_t>(stringUnits(tree, path(tree, engine, "Editor", "Text"), nullptr), INT32_MAX));
  double v = 0;
  text.writingDirection =
      numberOf(tree, path(tree, engine, "Rendered", "Shapes", "WritingDirection"), v) ? intOf(v) : -1;
  text.antiAlias = numberOf(tree, child(tree, engine, "AntiAlias"), v) ? intOf(v) : -1;
  StatusCode status = readFonts(doc, tree, resources, text);
  if (status == StatusOk) status = readStyleRuns(doc, tree, engine, resources, text);
  if (status == StatusOk) status = readParagraphs(doc, tree, engine, resources, text);
  return status;
}

}  // namespace

StatusCode parseEngineData(Document& doc, const uint8_t* data, int64_t size, EngineText& text) {
  text.writingDirection = -1;
  text.antiAlias = -1;
  if (data == nullptr || size <= 0) return StatusOk;
  bool cut = false;
  const int64_t count = buildTree(data, size, nullptr, INT32_MAX, cut);
  Node* nodes = docAllocArray<Node>(doc, static_cast<uint64_t>(count));
  if (nodes == nullptr) return StatusOutOfMemory;
  cut = false;
  const Tree tree{data, nodes, buildTree(data, size, nodes, count, cut)};
  int32_t top = -1;
  for (int32_t c = nodes[0].first; c >= 0 && top < 0; c = nodes[c].next) {
    if (nodes[c].kind == NodeKind::Dict) top = c;
  }
  StatusCode status = StatusOk;
  if (top >= 0) {
    text.found = 1;
    text.cut = cut ? 1 : 0;
    status = readEngineText(doc, tree, top, text);
  }
  docFree(doc, nodes, static_cast<uint64_t>(count) * sizeof(Node));
  return status;
}

void placeRangesInText(EngineText& text, const uint16_t* units, int64_t unitCount) {
  auto place = [&](EngineRange& range, Utf8Offsets& offsets) {
    const int64_t start = offsets.offsetOf(range.startUnits);
    const int64_t end = offsets.offsetOf(int64_t{range.startUnits} + range.lengthUnits);
    range.start = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
    range.length = static_cast<int32_t>(std::min<int64_t>(end - start, INT32_MAX));
  };
  // Starts only grow along each list, as the walk over the text needs.
  Utf8Offsets runOffsets(units, unitCount);
  for (int32_t i = 0; i < text.runCount; ++i) place(text.runs[i].range, runOffsets);
  Utf8Offsets paragraphOffsets(units, unitCount);
  for (int32_t i = 0; i < text.paragraphCount; ++i) place(text.paragraphs[i].range, paragraphOffsets);
}

void releaseContents(EngineText& text) {
  freeAndNull(text.runs);
  freeAndNull(text.paragraphs);
  freeAndNull(text.fonts);
  freeAndNull(text.fontNames);
  text.runCount = 0;
  text.paragraphCount = 0;
  text.fontCount = 0;
}

}  // namespace radadi
