// Stroke text layout, drawing, rules, assessment and file names, on the
// worked examples of single-line lettering.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include <nlohmann/json.hpp>

#include "domain/design/cnc_text.hpp"

namespace carvolane::app {
namespace {

// Arguments a test leaves out take these defaults, and nearly every expected coordinate in the
// tests depends on them. Another default height, letter spacing or line spacing would move the
// hand-computed numbers.
CncTextSpec spec(std::string text, CncTextFont font = CncTextFont::technical, double height = 10, double spacing = 2,
                 double lineSpacing = 8, std::optional<double> maxWidth = std::nullopt) {
  CncTextSpec s;
  s.text = std::move(text);
  s.font = font;
  s.alignment = CncTextAlignment::left;
  s.letterHeight = height;
  s.letterSpacing = spacing;
  s.lineSpacing = lineSpacing;
  s.maximumWidth = maxWidth;
  return s;
}

// Collects the d attributes in document order, so an index counts strokes across letters and
// lines: for "AB", 0 and 1 belong to A and 2 to 4 to B. The pattern needs d to be the sole
// attribute of a self-closed path element, so a path written with a further attribute would drop
// out of the result and shift the indices.
std::vector<std::string> paths(const std::string& svg) {
  std::vector<std::string> out;
  const std::regex re("<path d=\"([^\"]*)\"/>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(CncText, TwoLettersAtTenMillimetres) {
  const CncTextSpec s = spec("AB");
  ASSERT_TRUE(s.validate().ok());
  // A advances 0.72 of the letter height, 7.2 mm here, and B the same. Spacing goes between
  // letters and not after the last: 7.2 + 2 + 7.2 = 16.4.
  EXPECT_DOUBLE_EQ(s.layout().lineWidths[0], 16.4);
  EXPECT_DOUBLE_EQ(s.layout().margin, 3);
  // The margin is added on both sides of each direction: 16.4 + 2 * 3 = 22.4 wide and 10 + 2 * 3 =
  // 16 high.
  EXPECT_DOUBLE_EQ(s.svgWidth(), 22.4);
  EXPECT_DOUBLE_EQ(s.svgHeight(), 16);
  const auto svg = s.toSvg();
  ASSERT_TRUE(svg.ok());
  // rfind with position 0 can match only at the start, which makes it a prefix test. In the first
  // path the feet stand on y 3 + 10 = 13 and the apex is at x 3 + 7.2 / 2 = 6.6.
  EXPECT_EQ(svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22.4\" height=\"16\" viewBox=\"0 0 22.4 16\">"
                       "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" "
                       "stroke-linejoin=\"round\"><path d=\"M 3 13 L 6.6 3 L 10.2 13 \"/>",
                       0),
            0u);
  EXPECT_EQ(svg->substr(svg->size() - 10), "</g></svg>");
  const auto d = paths(*svg);
  ASSERT_EQ(d.size(), 5u);  // A: 2, B: 3
  // B's origin is the margin plus A's advance plus the spacing: 3 + 7.2 + 2 = 12.2.
  EXPECT_EQ(d[2].rfind("M 12.2 ", 0), 0u) << d[2];
  EXPECT_EQ(svg->find('\n'), std::string::npos);
  // Coordinates are written as plain decimals. Since M and L are the path commands used, an e or E
  // could come only from a number in exponent form.
  for (const auto& path : d) EXPECT_EQ(path.find_first_of("eE"), std::string::npos) << path;
}

TEST(CncText, FitToWidthHalvesTheLayout) {
  // The limit applies to the whole drawing, margins included: 22.4 mm of natural width against
  // 11.2 gives a scale of 0.5, so the 10 mm letters come out 5 mm high.
  const CncTextSpec fitted = spec("AB", CncTextFont::technical, 10, 2, 8, 11.2);
  EXPECT_DOUBLE_EQ(fitted.fitScale(), 0.5);
  EXPECT_DOUBLE_EQ(fitted.svgWidth(), 11.2);
  EXPECT_TRUE(fitted.isFitted());
  EXPECT_DOUBLE_EQ(fitted.effectiveLetterHeight(), 5);
  ASSERT_TRUE(fitted.toSvg().ok());
  EXPECT_NE(fitted.toSvg()->find("width=\"11.2\""), std::string::npos);

  // Fitting only shrinks. At a natural width of 22.4 mm the text is already under 100, so the
  // scale stays exactly 1 and the spec doesn't count as fitted.
  const CncTextSpec roomy = spec("AB", CncTextFont::technical, 10, 2, 8, 100);
  EXPECT_EQ(roomy.fitScale(), 1);
  EXPECT_FALSE(roomy.isFitted());
}

TEST(CncText, LinesStackByHeightAndSpacing) {
  const CncTextSpec s = spec("A\nB");
  const auto d = paths(*s.toSvg());
  // A's first point sits on the first baseline (y 13); B's stem starts on the
  // second cap line, 18 mm below the first (3 + 18).
  EXPECT_EQ(d[0], "M 3 13 L 6.6 3 L 10.2 13 ");
  EXPECT_EQ(d[2].rfind("M 3 21 L 3 31 ", 0), 0u) << d[2];
  // Two 10 mm lines with 8 mm between them make 28, plus the margin above and below.
  EXPECT_DOUBLE_EQ(s.svgHeight(), 28 + 2 * 3);
  // A carriage return before the line feed ends the line the same way.
  EXPECT_EQ(*spec("A\r\nB").toSvg(), *s.toSvg());
}

TEST(CncText, PrecomposedAndCombiningAccentsDrawTheSame) {
  const CncTextSpec precomposed = spec("Ä");
  const CncTextSpec combining = spec("A\u0308");
  EXPECT_EQ(*precomposed.toSvg(), *combining.toSvg());
  const auto a = precomposed.tokensForLine(U"Ä");
  const auto b = combining.tokensForLine(U"A\u0308");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].key, b[0].key);
  EXPECT_EQ(a[0].accents, b[0].accents);
  // The key and accents decide what is drawn, while source keeps the code points as they were
  // typed. The two tokens therefore agree in everything compared except source.
  EXPECT_EQ(a[0].source, U"Ä");
  EXPECT_EQ(b[0].source, U"A\u0308");
  // The diaeresis reaches above the cap line, so the drawing grows upwards.
  EXPECT_LT(precomposed.layout().minY, 0);
  // Layout y runs downwards from the cap line at 0 to the baseline at the letter height, here 10.
  // An accent above gives a negative minY, and a cedilla pushes maxY past 10.
  EXPECT_GT(precomposed.svgHeight(), spec("A").svgHeight());
  EXPECT_GT(spec("Ç").layout().maxY, 10);
}

TEST(CncText, LettersBeyondTheFontsAreRefusedWithTheirSource) {
  struct Case {
    std::string text;
    CncTextFont font;
    std::string message;
  };
  const std::string tail = " CNC stroke font. Use Latin letters with accents, Greek, or Cyrillic.";
  // The message quotes the first piece that cannot be drawn. A combining mark needs a letter
  // directly before it, so one after a space or at the start of the text is refused by itself. In
  // the fifth case the diaeresis joins the A and is accepted, which leaves the euro sign as the
  // one reported.
  const Case cases[] = {
      {"straße", CncTextFont::technical, "\"ß\" is not supported by the Technical" + tail},
      {"5 €", CncTextFont::gothic, "\"€\" is not supported by the Gothic" + tail},
      {"A \u0301", CncTextFont::classic, "\"\u0301\" is not supported by the Classic" + tail},
      {"\u0308A", CncTextFont::script, "\"\u0308\" is not supported by the Script" + tail},
      {"A\u0308€", CncTextFont::wide, "\"€\" is not supported by the Wide" + tail},
  };
  for (const Case& c : cases) {
    const CncTextSpec s = spec(c.text, c.font);
    // Validation, drawing and assessment must refuse with the same sentence, so a caller may use
    // any of them without validating first.
    EXPECT_EQ(s.validate().error(), c.message) << c.text;
    EXPECT_EQ(s.toSvg().error(), c.message);
    EXPECT_EQ(s.assess().error(), c.message);
  }
  // Æ and the capital sharp s are ligatures; ẞ is SS.
  EXPECT_TRUE(spec("Æ").validate().ok());
  const auto sharp = paths(*spec("ẞ").toSvg());
  EXPECT_EQ(sharp.size(), 2u);
}

TEST(CncText, RulesInTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // This text breaks both the length rule and the line rule. The case below expects the length
  // sentence, which fixes the order of the two checks.
  std::string long_lines;
  for (int i = 0; i < 60; ++i) long_lines += "A\n";
  long_lines += "A";  // 121 units and 61 lines
  struct Case {
    CncTextSpec s;
    const char* message;
  };
  // Apart from that long text, the cases probe single rules at their edges. NaN needs its own
  // handling because every ordered comparison with it is false, and infinity is refused although
  // it is positive. Zero is legal for both spacings, so the last two cases can fail only on the
  // maximum width, where an explicit 0.0 differs from no limit.
  const Case cases[] = {
      {spec(" \n\t "), "Enter text to create a toolpath."},
      {spec(long_lines), "Use 120 characters or fewer."},
      {spec(std::string(121, 'A')), "Use 120 characters or fewer."},
      {spec("A\nB\nC\nD\nE\nF\nG\nH\nI"), "Use 8 lines or fewer."},
      {spec("A\n\nB"), "Each text line must contain at least one character."},
      {spec("AB\n"), "Each text line must contain at least one character."},
      {spec("A", CncTextFont::technical, 0), "Letter height must be greater than zero."},
      {spec("A", CncTextFont::technical, nan), "Letter height must be greater than zero."},
      {spec("A", CncTextFont::technical, 10, -1), "Letter spacing must be zero or greater."},
      {spec("A", CncTextFont::technical, 10, inf), "Letter spacing must be zero or greater."},
      {spec("A", CncTextFont::technical, 10, 0, -0.5), "Line spacing must be zero or greater."},
      {spec("A", CncTextFont::technical, 10, 0, 0, 0.0), "Maximum width must be greater than zero."},
      {spec("A", CncTextFont::technical, 10, 0, 0, inf), "Maximum width must be greater than zero."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.s.validate().error(), c.message) << c.s.text;
  EXPECT_TRUE(spec(std::string(120, 'A')).validate().ok());
  EXPECT_TRUE(spec("A\n  ").validate().ok());  // a line of spaces is a line
  EXPECT_TRUE(spec("A", CncTextFont::technical, 10, 0, 0).validate().ok());
  // 60 characters outside the basic plane are 120 UTF-16 units; one more is too many.
  std::string astral;
  for (int i = 0; i < 60; ++i) astral += "\U0001F600";
  // This rules out only the length sentence and doesn't claim that the text is valid. The second
  // check adds one unit, 60 * 2 + 1 = 121, and must bring the length sentence back.
  EXPECT_NE(spec(astral).validate().error(), "Use 120 characters or fewer.");
  EXPECT_EQ(spec(astral + "A").validate().error(), "Use 120 characters or fewer.");
}

TEST(CncText, SlantedShearsAndWidens) {
  const CncTextSpec s = spec("A", CncTextFont::slanted);
  // Line width 7.2 + 1.6; the apex at the cap line moves 1.6 right, the feet stay.
  EXPECT_DOUBLE_EQ(s.layout().width, 8.8);
  EXPECT_EQ(paths(*s.toSvg())[0], "M 3 13 L 8.2 3 L 10.2 13 ");
}

TEST(CncText, AlignmentMovesShorterLines) {
  CncTextSpec s = spec("AB\nA");
  s.alignment = CncTextAlignment::center;
  // The first line owns strokes 0 to 4, so index 5 is the A below it, with its feet at y 3 + 18 +
  // 10 = 31. Centred it starts at 3 + 4.6 = 7.6, and right-aligned at 3 + 9.2 = 12.2.
  EXPECT_EQ(paths(*s.toSvg())[5].rfind("M 7.6 31 ", 0), 0u);  // (16.4 - 7.2) / 2 = 4.6
  s.alignment = CncTextAlignment::right;
  EXPECT_EQ(paths(*s.toSvg())[5].rfind("M 12.2 31 ", 0), 0u);
}

TEST(CncText, AssessmentCountsAndNotes) {
  const auto a = spec("AB").assess();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->strokeCount, 5);
  // A stroke has one segment fewer than it has points. A's two strokes give 2 + 1 and B's three
  // give 1 + 4 + 4, 12 in total.
  EXPECT_EQ(a->segmentCount, 2 + 1 + 1 + 4 + 4);
  // The streamed notes[0] is evaluated only when the check fails, that is when there is a note to
  // read, so an empty list is never indexed.
  EXPECT_TRUE(a->notes.empty()) << a->notes[0];
  EXPECT_GT(a->minimumDetail, 0.75);

  const auto script = spec("A", CncTextFont::script, 8).assess();
  ASSERT_FALSE(script->notes.empty());
  EXPECT_EQ(script->notes[0], "Script is most legible at 10 mm or taller.");

  const auto gothic = spec("GOTHIC", CncTextFont::gothic, 12).assess();
  // The height note comes first and the dense-detail note last, and other notes may stand between
  // them. The 40 mm case below shows that the dense-detail note doesn't depend on the height.
  ASSERT_GE(gothic->notes.size(), 2u);
  EXPECT_EQ(gothic->notes.front(), "Gothic is most legible at 15 mm or taller.");
  EXPECT_EQ(gothic->notes.back(), "Gothic uses dense detail and will produce a longer engraving toolpath.");
  EXPECT_EQ(spec("GOTHIC", CncTextFont::gothic, 40).assess()->notes.back(),
            "Gothic uses dense detail and will produce a longer engraving toolpath.");

  // A 2 mm period's dot is a short segment.
  const auto dot = spec("A.", CncTextFont::technical, 2).assess();
  ASSERT_EQ(dot->notes.size(), 2u);
  EXPECT_EQ(dot->notes[0], "Technical is most legible at 4 mm or taller.");
  EXPECT_EQ(dot->notes[1].rfind("Smallest detail is 0.", 0), 0u) << dot->notes[1];
  EXPECT_NE(dot->notes[1].find(" mm. Verify it against the cutter diameter."), std::string::npos);
}

TEST(CncText, FileNames) {
  struct Case {
    std::string text;
    CncTextFont font;
    std::string name;
  };
  // Letters are lowered, and each run of other ASCII characters becomes one hyphen, trimmed at
  // both ends. A letter outside ASCII is spelled as u and its hexadecimal code point, so Ä
  // (U+00C4) gives uc4. If nothing remains the word text stands in, and the text part is cut at 32
  // characters.
  const Case cases[] = {
      {"Hello World", CncTextFont::wide, "text-wide-hello-world.svg"},
      {"Ä", CncTextFont::technical, "text-technical-uc4.svg"},
      {"***", CncTextFont::technical, "text-technical-text.svg"},
      {std::string(40, 'x'), CncTextFont::gothic, "text-gothic-" + std::string(32, 'x') + ".svg"},
      {"--a  b--", CncTextFont::script, "text-script-a-b.svg"},
  };
  for (const Case& c : cases) EXPECT_EQ(spec(c.text, c.font).filename(), c.name);
}

TEST(CncText, JsonHasTheKeysInOrder) {
  // The whole string is compared, so key order and number format count too. maximumWidth is absent
  // when no limit is set, rather than written as null.
  EXPECT_EQ(
      spec("Hi").toJson().dump(),
      R"({"text":"Hi","font":"technical","alignment":"left","letterHeight":10.0,"letterSpacing":2.0,"lineSpacing":8.0})");
  EXPECT_EQ(spec("Hi", CncTextFont::gothic, 10, 2, 8, 50.5).toJson()["maximumWidth"], 50.5);
  EXPECT_EQ(spec("Hi"), spec("Hi"));
  EXPECT_EQ(spec("Hi").hash(), spec("Hi").hash());
  // The two specs differ in nothing but the maximum width, so equality has to take it into
  // account.
  EXPECT_NE(spec("Hi"), spec("Hi", CncTextFont::technical, 10, 2, 8, 5.0));
}

// Each character maps to at most one capital. ß has no single-character capital under that mapping
// and stays as it is, where full case conversion would give SS and let straße through.
TEST(CncText, NormalisationIsThePerCharacterCapital) { EXPECT_EQ(spec("straße ǆ ω").normalizedText(), U"STRAßE Ǆ Ω"); }

}  // namespace
}  // namespace carvolane::app
