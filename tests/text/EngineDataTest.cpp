// The engine data parser: what it takes from well-formed data, how run
// values fall back to their sheets, its strings and numbers, the placing of
// ranges in UTF-8 text, and input built to hurt it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/EngineSamples.h"
#include "text/Utf16.h"

namespace {

using fixture::EngineRun;
using fixture::engineString;
using fixture::sampleEngineData;
using namespace radadi;
using namespace std::string_literals;

// One parse of the sample feeds all the checks below. The first run states nearly everything
// itself. The second states three keys, so its other values show the fallback: the run's own
// sheet, then the array's default run data, then the normal sheet, then a built-in default.
TEST(EngineData, ReadsRunsParagraphsFontsAndDirection) {
  EngineRun run(sampleEngineData());
  ASSERT_EQ(run.status, StatusOk);
  const EngineText& t = run.text;
  EXPECT_EQ(t.found, 1);
  EXPECT_EQ(t.cut, 0);
  // "Hello world!" is 12 units and the closing return makes 13, the sum of the run lengths 6 and
  // 7.
  EXPECT_EQ(t.textUnits, 13);
  EXPECT_EQ(t.writingDirection, 2);
  EXPECT_EQ(t.antiAlias, 4);

  ASSERT_EQ(t.fontCount, 3);
  EXPECT_STREQ(t.fonts[0].name, "HelveticaNeue-Light");
  EXPECT_STREQ(t.fonts[1].name, "AdobeInvisFont");
  EXPECT_STREQ(t.fonts[2].name, "Caf\xC3\xA9(Bold)");  // escaped parentheses, a two-byte character
  EXPECT_EQ(t.fonts[0].fontType, 1);
  EXPECT_EQ(t.fonts[2].script, 3);
  EXPECT_EQ(t.fonts[2].synthetic, 1);

  ASSERT_EQ(t.runCount, 2);
  const EngineStyleRun& a = t.runs[0];
  EXPECT_EQ(a.range.startUnits, 0);
  EXPECT_EQ(a.range.lengthUnits, 6);
  EXPECT_EQ(a.font, 0);
  EXPECT_DOUBLE_EQ(a.fontSize, 33.0);
  EXPECT_EQ(a.fauxBold, 1);
  EXPECT_EQ(a.fauxItalic, 0);
  EXPECT_EQ(a.autoLeading, 0);
  EXPECT_DOUBLE_EQ(a.leading, 27.6);
  EXPECT_DOUBLE_EQ(a.kerning, -20);
  EXPECT_EQ(a.autoKerning, 0);
  EXPECT_DOUBLE_EQ(a.baselineShift, 1.5);
  EXPECT_EQ(a.fontCaps, 2);
  EXPECT_DOUBLE_EQ(a.horizontalScale, 1.1);
  EXPECT_DOUBLE_EQ(a.verticalScale, 0.9);
  EXPECT_EQ(a.fillColor.type, 1);
  ASSERT_EQ(a.fillColor.valueCount, 4);
  EXPECT_DOUBLE_EQ(a.fillColor.values[1], 0.5);
  EXPECT_DOUBLE_EQ(a.fillColor.values[2], 0.25);
  EXPECT_DOUBLE_EQ(a.strokeColor.values[0], 0.5);
  EXPECT_DOUBLE_EQ(a.strokeColor.values[2], 1.0);
  EXPECT_EQ(a.strokeFlag, 1);
  // The normal sheet says Tracking 0, so the 5 also proves that default run data goes before the
  // sheet.
  EXPECT_DOUBLE_EQ(a.tracking, 5);  // from the run array's default run data
  EXPECT_EQ(a.underline, 1);        // from the normal sheet
  // The bits stand for keys written in the run's own sheet. Tracking and underline have values
  // here but no bit, because they were filled in from elsewhere.
  EXPECT_EQ(a.stated, StyleFont | StyleFontSize | StyleFauxBold | StyleAutoLeading | StyleLeading | StyleKerning |
                          StyleAutoKerning | StyleBaselineShift | StyleFontCaps | StyleHorizontalScale |
                          StyleVerticalScale | StyleFillColor | StyleStrokeColor | StyleStrokeFlag);

  const EngineStyleRun& b = t.runs[1];
  EXPECT_EQ(b.range.startUnits, 6);
  EXPECT_EQ(b.range.lengthUnits, 7);
  EXPECT_EQ(b.font, 2);
  EXPECT_DOUBLE_EQ(b.fontSize, 12.0);  // the normal sheet (index 1), not sheet 0
  EXPECT_EQ(b.fauxItalic, 1);
  EXPECT_DOUBLE_EQ(b.tracking, 100);
  EXPECT_EQ(b.autoKerning, 1);  // the editor's default
  EXPECT_EQ(b.autoLeading, 1);
  EXPECT_DOUBLE_EQ(b.fillColor.values[0], 1.0);  // opaque black by default
  EXPECT_DOUBLE_EQ(b.fillColor.values[1], 0.0);
  // The size of 12 is usable but not stated: a filled-in value must not set its bit.
  EXPECT_EQ(b.stated, StyleFont | StyleFauxItalic | StyleTracking);

  ASSERT_EQ(t.paragraphCount, 1);
  const EngineParagraph& p = t.paragraphs[0];
  EXPECT_EQ(p.range.lengthUnits, 13);
  EXPECT_EQ(p.justification, 2);
  EXPECT_DOUBLE_EQ(p.firstLineIndent, 1.5);
  EXPECT_DOUBLE_EQ(p.startIndent, -2.0);
  EXPECT_DOUBLE_EQ(p.endIndent, 0.25);
  EXPECT_DOUBLE_EQ(p.spaceBefore, 3.0);
  EXPECT_DOUBLE_EQ(p.spaceAfter, 4.0);   // default run data over the normal sheet's 9
  EXPECT_DOUBLE_EQ(p.autoLeading, 1.5);  // the normal sheet
  // Space after and auto leading are absent for the same reason: their values come from the
  // default run data and the normal sheet.
  EXPECT_EQ(p.stated, ParagraphJustification | ParagraphFirstLineIndent | ParagraphStartIndent |
                          ParagraphEndIndent | ParagraphSpaceBefore);
}

TEST(EngineData, RangesArePlacedInTheUtf8Text) {
  // a, euro sign (3 bytes), G clef (a surrogate pair, 4 bytes), carriage
  // return (a line feed, 1 byte), b; the engine's text adds a final return.
  const std::u16string text = u"a\u20AC\U0001D11E\rb";
  // The text has 6 units and 1 + 3 + 4 + 1 + 1 = 10 bytes. For lengths 1, 3, 3 the boundaries fall
  // at units 1 and 4, which are bytes 1 and 8. For 3, 4 the boundary at unit 3 splits the pair and
  // moves to unit 4, so the first run covers 8 bytes. A length of 100 is held to the 10 bytes
  // there are.
  struct Case {
    std::vector<int> lengths;
    std::vector<std::pair<int, int>> expected;  // UTF-8 start, length
  } cases[] = {
      {{1, 3, 3}, {{0, 1}, {1, 7}, {8, 2}}},  // the last run's final return lies past the text
      {{3, 4}, {{0, 8}, {8, 2}}},             // a boundary inside the pair moves past it
      {{0, 7}, {{0, 0}, {0, 10}}},
      {{100}, {{0, 10}}},
  };
  for (const Case& c : cases) {
    std::string lengths;
    for (int l : c.lengths) {
      lengths += ' ';
      lengths += std::to_string(l);
    }
    // Neither part has a RunArray, so the lengths alone must produce the runs and the paragraphs.
    // Both get the same lengths and so must land on the same starts.
    EngineRun run("<< /EngineDict << /StyleRun << /RunLengthArray [" + lengths +
                  " ] >> /ParagraphRun << /RunLengthArray [" + lengths + " ] >> >> >>");
    ASSERT_EQ(run.status, StatusOk);
    std::vector<uint16_t> units(text.begin(), text.end());
    // Parsing yields ranges in UTF-16 units; the byte fields start and length are checked after
    // this step, which needs the text itself. The units passed leave out the engine's final
    // return, so the lengths reach one unit past them.
    placeRangesInText(run.text, units.data(), static_cast<int64_t>(units.size()));
    ASSERT_EQ(run.text.runCount, static_cast<int32_t>(c.expected.size())) << lengths;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(run.text.runs[i].range.start, c.expected[i].first) << lengths << " run " << i;
      EXPECT_EQ(run.text.runs[i].range.length, c.expected[i].second) << lengths << " run " << i;
      EXPECT_EQ(run.text.paragraphs[i].range.start, c.expected[i].first) << lengths << " paragraph " << i;
    }
  }
  std::vector<uint16_t> units(text.begin(), text.end());
  // The extra zero byte ends the string for c_str() after the 10 encoded bytes.
  std::string utf8(static_cast<size_t>(utf8Length(units.data(), 6)) + 1, '\0');
  EXPECT_EQ(encodeUtf8(units.data(), 6, utf8.data()), 10);
  EXPECT_STREQ(utf8.c_str(), "a\xE2\x82\xAC\xF0\x9D\x84\x9E\nb");
}

TEST(EngineData, StringsAndNumbersAsTheEditorWritesThem) {
  struct Case {
    const char* what;
    // Values with zero bytes carry the s suffix, since a plain character pointer would end at the
    // first zero. "\x00" and "A" are separate literals because A would otherwise be read as a
    // further hex digit.
    std::string value;       // the value of /Name in the one font
    // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD. A value of the wrong
    // type gives an empty name, yet the font still counts, which keeps font indices in step.
    const char* name;        // what the font's name becomes
  } strings[] = {
      {"UTF-16 with a mark", engineString(u"Ab"), "Ab"},
      {"escaped parenthesis and backslash", engineString(u"(\\)"), "(\\)"},
      {"bytes without a mark", "(Plain\\)Name)"s, "Plain)Name"},
      {"empty", "()"s, ""},
      {"a mark alone", "(\xFE\xFF)"s, ""},
      {"an odd byte after the mark is dropped", "(\xFE\xFF\x00" "A\x00)"s, "A"},
      {"a lone surrogate", "(\xFE\xFF\xD8\x00)"s, "\xEF\xBF\xBD"},
      {"a name, not a string", "/Helvetica"s, ""},
  };
  for (const Case& c : strings) {
    EngineRun run("<< /ResourceDict << /FontSet [ << /Name " + c.value + " >> ] >> >>");
    ASSERT_EQ(run.text.fontCount, 1) << c.what;
    EXPECT_STREQ(run.text.fonts[0].name, c.name) << c.what;
  }

  struct Number {
    const char* text;
    // Two dots, a sign or dot without digits, and an exponent are not numbers here, while true
    // reads as 1.
    bool isNumber;
    double value;
  } numbers[] = {
      {"12", true, 12},     {"-1.5", true, -1.5},  {".583", true, 0.583}, {"+3.", true, 3},
      {"-.25", true, -0.25}, {"007", true, 7},      {"0.1000000000000000000001", true, 0.1},
      {"123456789012345678901234", true, 1.2345678901234568e23},
      {"1.2.3", false, 0},  {"-", false, 0},       {".", false, 0},      {"1e5", false, 0}, {"true", true, 1},
  };
  for (const Number& n : numbers) {
    // With no RunLengthArray the run must come from RunArray alone.
    EngineRun run(std::string("<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << "
                              "/FontSize ") + n.text + " >> >> >> ] >> >> >>");
    ASSERT_EQ(run.text.runCount, 1) << n.text;
    // The stated bit tells a refused number from an accepted one, because fontSize holds some
    // fallback value either way.
    EXPECT_EQ((run.text.runs[0].stated & StyleFontSize) != 0, n.isNumber) << n.text;
    if (n.isNumber) {
      EXPECT_DOUBLE_EQ(run.text.runs[0].fontSize, n.value) << n.text;
    }
  }
}

// The stray part mixes unmatched closers and braces with values that have no key before them.
// StyleRun comes after it, so the run is found just when the parser is back in step with the keys.
TEST(EngineData, LaterKeysReplaceEarlierOnesAndStrayTokensAreSteppedOver) {
  EngineRun run(
      "% a comment line\n<< /EngineDict << /AntiAlias 1 /AntiAlias 3 ) } { < > 7 (stray) << /In 1 >> [ 1 ]"
      " /StyleRun << /RunLengthArray [ 2 ] ] >> >> >> /Trailing 1");
  ASSERT_EQ(run.status, StatusOk);
  EXPECT_EQ(run.text.antiAlias, 3);
  ASSERT_EQ(run.text.runCount, 1);  // the stray "]" inside the dictionary is dropped
  EXPECT_EQ(run.text.runs[0].range.lengthUnits, 2);
  EXPECT_EQ(run.text.cut, 0);
}

TEST(EngineData, HostileInputEndsCleanly) {
  // A parser that called itself for each bracket could run out of stack on inputs nested this
  // deeply.
  const std::string deepArrays0(200000, '[');
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<< /a ";
  // Lengths come before the deep array and RunArray after it, so the result shows whether the
  // reader finds its place again behind the matching closers.
  std::string deepArrays = "<< /EngineDict << /StyleRun << /RunLengthArray [ 4 ] /X ";
  for (int i = 0; i < 100; ++i) deepArrays += "[ ";
  for (int i = 0; i < 100; ++i) deepArrays += "] ";
  deepArrays += "/RunArray [ << /StyleSheet << /StyleSheetData << /FontSize 9 >> >> >> ] >> >> >>";
  struct Case {
    const char* what;
    std::string bytes;
    // Set once an outer dictionary is met, even if it never ends; garbage and bare arrays leave it
    // 0.
    uint8_t found;
    // Set when the input ends inside something open or a container is too deep to read. A key
    // without a value does not set it. The status stays StatusOk in each case.
    uint8_t cut;
  } cases[] = {
      {"empty", "", 0, 0},
      {"no dictionary", "garbage 1 2 3 [ ]", 0, 0},
      {"an array bomb, no dictionary in it", deepArrays0, 0, 0},
      {"a dictionary bomb", nested, 1, 1},
      {"an unterminated string", "<< /EngineDict << /Editor << /Text (\xFE\xFF\x00" "a\\"s, 1, 1},
      {"an unterminated dictionary", "<< /EngineDict << /AntiAlias 2", 1, 1},
      {"a key without a value", "<< /EngineDict << /AntiAlias >> >>", 1, 0},
      {"huge and negative lengths, a font index far out",
       "<< /EngineDict << /StyleRun << /RunLengthArray [ 4294967295 -7 1e300 1e999 ] /RunArray [ << /StyleSheet << "
       "/StyleSheetData << /Font 1000000000000 >> >> >> ] >> >> /ResourceDict << /TheNormalStyleSheet "
       "1000000000000000000 /StyleSheetSet [ ] >> >>",
       1, 0},
      {"containers too deep, stepped over whole", deepArrays, 1, 1},
  };
  for (const Case& c : cases) {
    EngineRun run(c.bytes);
    EXPECT_EQ(run.status, StatusOk) << c.what;
    EXPECT_EQ(run.text.found, c.found) << c.what;
    EXPECT_EQ(run.text.cut, c.cut) << c.what;
  }
  {
    // Index 7 is the case with the huge lengths, so a case inserted before it must move this
    // number.
    EngineRun run(cases[7].bytes);
    // Four lengths stand against one RunArray entry, and the longer array sets the run count.
    ASSERT_EQ(run.text.runCount, 4);
    EXPECT_EQ(run.text.runs[0].range.lengthUnits, INT32_MAX);  // saturated
    EXPECT_EQ(run.text.runs[1].range.lengthUnits, 0);
    // The start adds up the lengths before it, so it stands at the limit already and must not wrap
    // to a negative number.
    EXPECT_EQ(run.text.runs[1].range.startUnits, INT32_MAX);
    // The index is clamped but still names no font, so whoever uses it must compare it with
    // fontCount first.
    EXPECT_EQ(run.text.runs[0].font, INT32_MAX);
  }
  {
    // What follows a container beyond the bound is read as if it were not there.
    EngineRun run(deepArrays);
    ASSERT_EQ(run.text.runCount, 1);
    EXPECT_DOUBLE_EQ(run.text.runs[0].fontSize, 9);
    EXPECT_EQ(run.text.runs[0].range.lengthUnits, 4);
  }
}

TEST(EngineData, ManyRunsOverALargeNormalSheetTakeLinearTime) {
  // 20000 runs, 20000 entries in the normal sheet: resolving the sheet for
  // each run anew would be 4e8 entry visits.
  std::string data = "<< /EngineDict << /StyleRun << /RunLengthArray [";
  for (int i = 0; i < 20000; ++i) data += " 1";
  data += " ] >> >> /ResourceDict << /TheNormalStyleSheet 0 /StyleSheetSet [ << /StyleSheetData <<";
  // The filler keys come before FontSize, so the one value the runs need lies at the far end of
  // the sheet.
  for (int i = 0; i < 20000; ++i) data += " /K" + std::to_string(i) + " 1";
  data += " /FontSize 7 >> >> ] >> >>";
  EngineRun run(data);
  ASSERT_EQ(run.text.runCount, 20000);
  EXPECT_DOUBLE_EQ(run.text.runs[19999].fontSize, 7);
  EXPECT_EQ(run.text.runs[19999].range.startUnits, 19999);
}

TEST(EngineData, EveryCutOfRealisticDataParses) {
  const std::string full = sampleEngineData();
  // The upper bound is included, so the last round parses the whole data and must report no cut.
  for (size_t n = 0; n <= full.size(); ++n) {
    // An exact-sized copy, so that the address sanitizer sees a read past it.
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    LoadedDocument* doc = createDocument();
    EngineText text{};
    // An empty vector may have no storage, so the parser is given null with length 0 and must
    // accept it.
    EXPECT_EQ(parseEngineData(*doc, bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(n), text), 0);
    // Before the opening "<<" is complete nothing is found and cut stays 0. After that each
    // shorter prefix is cut, because the sample ends exactly with its closing ">>".
    EXPECT_EQ(text.cut, n < full.size() && text.found ? 1 : 0) << n;
    for (int32_t i = 0; i < text.runCount; ++i) EXPECT_GE(text.runs[i].range.lengthUnits, 0);
    // The contents go before the document, since they were allocated from it.
    releaseContents(text);
    releaseContents(text);  // twice is harmless
    releaseDocument(doc);
  }
}

TEST(EngineData, ABudgetTooSmallFailsAsALimit) {
  EngineRun run(sampleEngineData(), 2048);
  EXPECT_EQ(run.status, StatusOutOfMemory);
  // The status speaks of memory in general; limitHit tells that the budget was the cause.
  EXPECT_EQ(run.doc->limitHit, Limit::MemoryBudget);
  // The same data within a budget it fits: what the tree needs is given back.
  EngineRun fits(sampleEngineData(), 1 << 20);
  EXPECT_EQ(fits.status, StatusOk);
  EXPECT_LT(fits.doc->bytesAllocated, 4096u);
}

}  // namespace
