// The engine data of a type layer: the "EngineData" bytes of its text
// descriptor, a PostScript-like text of dictionaries, arrays, numbers,
// booleans, names and strings, from which the text's character style runs,
// paragraphs, fonts and writing direction are taken.
//
//   << /Key value ... >>   dictionary; keys are names, each followed by one value
//   [ value ... ]          array
//   /Name                  name
//   ( bytes )              string: a backslash takes the next byte as it is;
//                          UTF-16 big-endian after FE FF, else one byte a unit
//   12  -1.5  .583         numbers;  true  false  booleans
//
// The parser takes a pointer and a length and trusts nothing in them: no
// recursion, nesting bounded by kMaxEngineDepth (deeper containers are
// stepped over whole), every token consumes at least one byte, and every
// count comes from the bytes present. A string or container cut off by the
// end of the data ends there.
//
// What the runs hold, from the engine data's own dictionaries:
//   /EngineDict /StyleRun      /RunArray [ << /StyleSheet << /StyleSheetData << ... >> >> >> ... ]
//                              /RunLengthArray [ n ... ]   lengths in UTF-16 code units
//   /EngineDict /ParagraphRun  /RunArray [ << /ParagraphSheet << /Properties << ... >> >> >> ... ]
//                              /RunLengthArray [ n ... ]
//   /ResourceDict /FontSet     [ << /Name (PostScript name) /FontType /Script /Synthetic >> ... ]
//   /ResourceDict /StyleSheetSet, /ParagraphSheetSet with /TheNormalStyleSheet and
//                              /TheNormalParagraphSheet: the sheets a run falls back to
// A run states only what differs from its sheet: each value is what the run
// says, else what the run array's default run data says, else the normal
// sheet's, else the editor's own default (no font, 12 points, auto kerning
// and auto leading on, scales 1, fill and stroke opaque black, fill on; a
// paragraph's auto leading 1.2, everything else 0); `stated` tells which the
// run itself gave.
#ifndef RADADI_TEXT_ENGINEDATA_H
#define RADADI_TEXT_ENGINEDATA_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

// Real engine data nests about a dozen levels.
inline constexpr int32_t kMaxEngineDepth = 64;

// A colour as stored: /Type (1: the four values are alpha, red, green, blue
// in 0..1) and up to four /Values.
struct EngineColor {
  int32_t type;
  int32_t valueCount;
  double values[4];
};

// Bits of EngineStyleRun::stated and EngineParagraph::stated.
enum EngineStyleField : uint32_t {
  StyleFont = 1u << 0,
  StyleFontSize = 1u << 1,
  StyleFauxBold = 1u << 2,
  StyleFauxItalic = 1u << 3,
  StyleTracking = 1u << 4,
  StyleKerning = 1u << 5,
  StyleAutoKerning = 1u << 6,
  StyleLeading = 1u << 7,
  StyleAutoLeading = 1u << 8,
  StyleBaselineShift = 1u << 9,
  StyleFontCaps = 1u << 10,
  StyleFontBaseline = 1u << 11,
  StyleHorizontalScale = 1u << 12,
  StyleVerticalScale = 1u << 13,
  StyleFillColor = 1u << 14,
  StyleStrokeColor = 1u << 15,
  StyleFillFlag = 1u << 16,
  StyleStrokeFlag = 1u << 17,
  StyleUnderline = 1u << 18,
  StyleStrikethrough = 1u << 19,
};

enum EngineParagraphField : uint32_t {
  ParagraphJustification = 1u << 0,
  ParagraphFirstLineIndent = 1u << 1,
  ParagraphStartIndent = 1u << 2,
  ParagraphEndIndent = 1u << 3,
  ParagraphSpaceBefore = 1u << 4,
  ParagraphSpaceAfter = 1u << 5,
  ParagraphAutoLeading = 1u << 6,
  ParagraphLeadingType = 1u << 7,
};

// The range of a run: as stored (UTF-16 code units of the engine's text,
// which ends with a carriage return the layer's text does not have), and in
// bytes of the layer's UTF-8 text once placeRangesInText has run (0 before).
struct EngineRange {
  int32_t startUnits;
  int32_t lengthUnits;
  int32_t start;
  int32_t length;
};

struct EngineStyleRun {
  EngineRange range;
  uint32_t stated;        // EngineStyleField bits the run itself set
  int32_t font;           // index into EngineText::fonts; -1 none
  double fontSize;        // points, before the layer's transform
  uint8_t fauxBold;
  uint8_t fauxItalic;
  uint8_t autoKerning;    // kerning from the font's metrics (kerning then unused)
  uint8_t autoLeading;    // leading from the paragraph's auto leading factor
  uint8_t fillFlag;
  uint8_t strokeFlag;
  uint8_t underline;
  uint8_t strikethrough;
  double tracking;        // thousandths of an em
  double kerning;         // thousandths of an em
  double leading;         // points
  double baselineShift;   // points
  int32_t fontCaps;       // 0 normal, 1 small caps, 2 all caps
  int32_t fontBaseline;   // 0 normal, 1 superscript, 2 subscript
  double horizontalScale; // 1 = 100 %
  double verticalScale;
  EngineColor fillColor;
  EngineColor strokeColor;
};

struct EngineParagraph {
  EngineRange range;
  uint32_t stated;         // EngineParagraphField bits the run itself set
  // 0 left, 1 right, 2 centre, 3 justified with the last line left, 4 ...
  // last line right, 5 ... last line centred, 6 justified all
  int32_t justification;
  double firstLineIndent;  // points
  double startIndent;
  double endIndent;
  double spaceBefore;
  double spaceAfter;
  double autoLeading;      // line spacing factor of auto leading (1.2)
  int32_t leadingType;
};

struct EngineFont {
  const char* name;  // PostScript name, UTF-8, NUL-terminated (in EngineText::fontNames)
  int32_t fontType;
  int32_t script;
  int32_t synthetic;
};

struct EngineText {
  int32_t runCount;
  EngineStyleRun* runs;
  int32_t paragraphCount;
  EngineParagraph* paragraphs;
  int32_t fontCount;
  EngineFont* fonts;
  char* fontNames;           // every font's name, owned here
  int32_t textUnits;         // code units of /EngineDict /Editor /Text
  int32_t writingDirection;  // /EngineDict /Rendered /Shapes /WritingDirection: 0 horizontal, 2 vertical; -1 absent
  int32_t antiAlias;         // /EngineDict /AntiAlias as stored; -1 absent
  uint8_t found;             // the bytes held a dictionary
  uint8_t cut;               // a string or container ended with the data, or nesting went past kMaxEngineDepth
};

// Parses size bytes at data into text (zero-filled by the caller). 0, or -4
// when the document's budget or the heap refuses its arrays; bytes that are
// not engine data give an empty result and 0. What it allocated is released
// by releaseContents, also after a failure.
StatusCode parseEngineData(Document& doc, const uint8_t* data, int64_t size, EngineText& text);

// Fills each run's and paragraph's UTF-8 range from its stored one, over
// the units of the layer's text (carriage returns counting as line feeds,
// one byte each). Ranges past the text's end are cut to it.
void placeRangesInText(EngineText& text, const uint16_t* units, int64_t unitCount);

void releaseContents(EngineText& text);

}  // namespace radadi

#endif
