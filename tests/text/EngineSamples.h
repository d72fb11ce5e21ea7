// Engine data as the editor writes it, cut down to what the tests are about,
// and the parser run over bytes with a document of its own.
#ifndef TESSARINE_TESTS_TEXT_ENGINESAMPLES_H
#define TESSARINE_TESTS_TEXT_ENGINESAMPLES_H

#include <string>

#include "loader/Loader.h"
#include "reader/Document.h"
#include "text/EngineData.h"

namespace fixture {

// A string value: "(", FE FF, the UTF-16 big-endian units with "(", ")" and
// "\" bytes escaped, ")".
inline std::string engineString(const std::u16string& s) {
  std::string out = "(\xFE\xFF";
  for (char16_t u : s) {
    for (unsigned char b : {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u & 0xFF)}) {
      if (b == '(' || b == ')' || b == '\\') out += '\\';
      out += static_cast<char>(b);
    }
  }
  return out + ")";
}

// Two style runs (lengths 6 and 7 units of "Hello world!\r"), one paragraph,
// three fonts, normal sheets that set what the runs leave out.
inline std::string sampleEngineData() {
  return "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor\n\t\t<<\n\t\t\t/Text " + engineString(u"Hello world!\r") +
         "\n\t\t>>\n"
         "\t\t/ParagraphRun << /DefaultRunData << /ParagraphSheet << /Properties << /SpaceAfter 4.0 >> >> >>\n"
         "\t\t\t/RunArray [ << /ParagraphSheet << /DefaultStyleSheet 0 /Properties <<\n"
         "\t\t\t\t/Justification 2 /FirstLineIndent 1.5 /StartIndent -2.0 /EndIndent .25 /SpaceBefore 3.0 >> >> >> ]\n"
         "\t\t\t/RunLengthArray [ 13 ] /IsJoinable 1 >>\n"
         "\t\t/StyleRun << /DefaultRunData << /StyleSheet << /StyleSheetData << /Tracking 5 >> >> >>\n"
         "\t\t\t/RunArray [\n"
         "\t\t\t<< /StyleSheet << /StyleSheetData << /Font 0 /FontSize 33.0 /FauxBold true /AutoLeading false\n"
         "\t\t\t\t/Leading 27.6 /Kerning -20 /AutoKerning false /BaselineShift 1.5 /FontCaps 2 /HorizontalScale 1.1\n"
         "\t\t\t\t/VerticalScale .9 /FillColor << /Type 1 /Values [ 1.0 .5 .25 0.0 ] >>\n"
         "\t\t\t\t/StrokeColor << /Type 1 /Values [ .5 0.0 1.0 0.0 ] >> /StrokeFlag true >> >> >>\n"
         "\t\t\t<< /StyleSheet << /StyleSheetData << /Font 2 /FauxItalic true /Tracking 100 >> >> >>\n"
         "\t\t\t]\n"
         "\t\t\t/RunLengthArray [ 6 7 ] /IsJoinable 2 >>\n"
         "\t\t/AntiAlias 4\n"
         "\t\t/Rendered << /Version 1 /Shapes << /WritingDirection 2 /Children [ ] >> >>\n"
         "\t>>\n"
         "\t/ResourceDict\n\t<<\n"
         "\t\t/TheNormalStyleSheet 1 /TheNormalParagraphSheet 0\n"
         "\t\t/ParagraphSheetSet [ << /Name " + engineString(u"Normal") +
         " /Properties << /Justification 0 /AutoLeading 1.5 /SpaceAfter 9.0 >> >> ]\n"
         "\t\t/StyleSheetSet [ << /StyleSheetData << /FontSize 1.0 >> >>\n"
         "\t\t\t<< /Name " + engineString(u"Normal RGB") +
         " /StyleSheetData << /Font 1 /FontSize 12.0 /Tracking 0 /Underline true >> >> ]\n"
         "\t\t/FontSet [\n"
         "\t\t<< /Name " + engineString(u"HelveticaNeue-Light") + " /Script 0 /FontType 1 /Synthetic 0 >>\n"
         "\t\t<< /Name " + engineString(u"AdobeInvisFont") + " /Script 0 /FontType 0 /Synthetic 0 >>\n"
         "\t\t<< /Name " + engineString(u"Caf\u00e9(Bold)") + " /Script 3 /FontType 2 /Synthetic 1 >>\n"
         "\t\t]\n\t>>\n>>";
}

// The engine data parser over bytes, with the document it allocates from.
struct EngineRun {
  radadi::LoadedDocument* doc = radadi::createDocument();
  radadi::EngineText text{};
  radadi::StatusCode status = 0;

  explicit EngineRun(const std::string& bytes, uint64_t budget = 0) {
    if (budget != 0) doc->limits.memoryBudget = budget;
    status = radadi::parseEngineData(*doc, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<int64_t>(bytes.size()), text);
  }
  ~EngineRun() {
    radadi::releaseContents(text);
    radadi::releaseDocument(doc);
  }
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;
};

}  // namespace fixture

#endif
