/*
 * Checks how outline_text_svg turns font bytes and a text into an SVG document or one error
 * sentence. Most tests call it through outline(), which fills in a height of 10 mm, no spacing and
 * left alignment, and then read the SVG in one of three ways: attribute() takes a number from the
 * root element, path_boxes() takes raw glyph coordinates without their transforms, and
 * document_box() sends the document through the SVG importer to get final positions. A test whose
 * system font is absent skips itself, while the damaged fonts come from the test data directory.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "design/outline_text/outline_text.hpp"
#include "design/svg/svg_import.hpp"

namespace carvolane {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kData = CARVOLANE_TEST_DATA_DIR;
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kFreeSerif = "/usr/share/fonts/opentype/freefont/FreeSerif.otf";
const std::string kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// A file that cannot be opened gives an empty vector and no error, so a test that needs the
// content has to check for that.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads a system font, or skips: the fonts come from Debian packages that
// scripts/install-deps installs.
#define LOAD_FONT(var, path)                                                         \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " is not installed"; \
  const Bytes var = read_file(path)

Result<std::string> outline(const Bytes& font, std::string_view text, double height = 10, double letter = 0,
                            double line = 0, std::optional<double> max = std::nullopt,
                            std::string_view align = "left") {
  return outline_text_svg(font, text, height, letter, line, max, align);
}

// The numbers of an attribute such as width="12.5" or of translate(a b).
double attribute(const std::string& svg, const std::string& name) {
  // The leading space and the trailing =" keep a longer name such as stroke-width from matching
  // width. The first match counts, which for width and height is the root element.
  const auto at = svg.find(" " + name + "=\"");
  EXPECT_NE(at, std::string::npos) << name;
  // Skips the space, the name, the equals sign and the quote, 8 characters for width; strtod stops
  // at the closing quote.
  return std::strtod(svg.c_str() + at + name.size() + 3, nullptr);
}

struct Box {
  // An empty box runs from plus to minus infinity, so the first point added sets both ends, and
  // EXPECT_NEAR on a box that got no point fails.
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// The point box of every path's data (control points included), one per
// glyph, in line coordinates.
std::vector<Box> path_boxes(const std::string& svg) {
  std::vector<Box> boxes;
  static const std::regex path_re("<path d=\"([^\"]*)\"/>");
  // Matches plain decimals, without exponents or a leading point, which is the form the writer has
  // to keep for this helper to work.
  static const std::regex number_re("-?[0-9]+(\\.[0-9]+)?");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path_re); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    std::vector<double> numbers;
    for (auto n = std::sregex_iterator(d.begin(), d.end(), number_re); n != std::sregex_iterator(); ++n) {
      numbers.push_back(std::stod(n->str()));
    }
    Box box;
    // Takes the numbers in pairs as x and y whatever the command letter is. That holds for
    // commands made of whole points, such as M, L, Q and C; an H or V would shift the pairing.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) box.add(numbers[i], numbers[i + 1]);
    boxes.push_back(box);
  }
  return boxes;
}

// Every outline of the document as read back by the SVG importer.
Box document_box(const std::string& svg) {
  auto design = parse_svg(svg, 0.001);
  EXPECT_TRUE(design.ok()) << design.error();
  Box box;
  if (!design.ok()) return box;
  for (const auto& path : design->paths) {
    EXPECT_TRUE(path.closed);
    for (const auto& p : path.points) box.add(p.x, p.y);
  }
  return box;
}

// ---- Checks ----

struct CheckCase {
  const char* name;
  std::string text;
  double height, letter, line;
  std::optional<double> max;
  std::string align;
  std::string message;
};

TEST(OutlineTextChecks, EachCheckHasItsSentenceAndTheEarlierOneWins) {
  // If the font is missing, GTEST_SKIP returns from the function it stands in, which is why this
  // is a macro used directly in test bodies and not a helper function.
  LOAD_FONT(font, kDejaVu);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // U+3000 is an ideographic space, so blank goes beyond ASCII. Line breaks count as characters:
  // the case that is too long in both ways has 60 + 9 + 60 = 129 of them. Without the breaks it
  // would have just 120, and the line limit would answer. Center with a capital shows that
  // alignment names are case-sensitive.
  const std::vector<CheckCase> cases = {
      {"blank", " \t\u3000 ", 10, 0, 0, {}, "left", "Enter text to create a toolpath."},
      {"121 characters", std::string(121, 'A'), 10, 0, 0, {}, "left", "Use 120 characters or fewer."},
      {"nine lines", "A\nA\nA\nA\nA\nA\nA\nA\nA", 10, 0, 0, {}, "left", "Use 8 lines or fewer."},
      {"trailing break", "AB\n", 10, 0, 0, {}, "left", "Each text line must contain at least one character."},
      {"two breaks", "A\r\n\r\nB", 10, 0, 0, {}, "left", "Each text line must contain at least one character."},
      {"height 0", "A", 0, 0, 0, {}, "left", "Letter height must be greater than zero."},
      {"height NaN", "A", nan, 0, 0, {}, "left", "Letter height must be greater than zero."},
      {"letter spacing", "A", 10, -0.1, 0, {}, "left", "Letter spacing must be zero or greater."},
      {"letter spacing inf", "A", 10, inf, 0, {}, "left", "Letter spacing must be zero or greater."},
      {"line spacing", "A", 10, 0, -1, {}, "left", "Line spacing must be zero or greater."},
      {"max width 0", "A", 10, 0, 0, 0.0, "left", "Maximum width must be greater than zero."},
      {"max width NaN", "A", 10, 0, 0, nan, "left", "Maximum width must be greater than zero."},
      {"Center", "A", 10, 0, 0, {}, "Center", "Text alignment must be left, center, or right."},
      // Two failures at once: the earlier check speaks.
      {"blank and bad height", "   ", -1, 0, 0, {}, "left", "Enter text to create a toolpath."},
      {"too long and too many lines",
       std::string(60, 'A') + "\n\n\n\n\n\n\n\n\n" + std::string(60, 'A'),
       10,
       0,
       0,
       {},
       "left",
       "Use 120 characters or fewer."},
      {"empty line and bad spacing",
       "A\n\nB",
       10,
       -1,
       0,
       {},
       "left",
       "Each text line must contain at least one character."},
      {"bad spacing and alignment", "A", 10, 0, -1, {}, "middle", "Line spacing must be zero or greater."},
  };
  for (const auto& c : cases) {
    auto r = outline_text_svg(font, c.text, c.height, c.letter, c.line, c.max, c.align);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
}

TEST(OutlineTextChecks, FontBytesAreCheckedBeforeTheTextAndThenOpened) {
  // Empty font and empty text fail together, and the font's size is judged first.
  EXPECT_EQ(outline({}, "").error(), "Use an OpenType font file smaller than 32 MB.");
  Bytes too_big(kOutlineFontMaxBytes + 1, 0);
  EXPECT_EQ(outline(too_big, "A").error(), "Use an OpenType font file smaller than 32 MB.");
  // Exactly the limit passes the size check and fails only as a font.
  Bytes at_limit(kOutlineFontMaxBytes, 0);
  EXPECT_EQ(outline(at_limit, "A").error(), "The selected file is not a supported OpenType font.");
  // The same unusable font as above, but the blank text is reported: the order is font size, text,
  // then opening the font.
  EXPECT_EQ(outline(at_limit, "   ").error(), "Enter text to create a toolpath.");
  const std::string junk = "<svg>not a font</svg>";
  EXPECT_EQ(outline(Bytes(junk.begin(), junk.end()), "A").error(),
            "The selected file is not a supported OpenType font.");
}

TEST(OutlineTextChecks, BrokenFontsGiveOneSentenceEach) {
  struct FontCase {
    const char* file;
    const char* text;
    const char* message;
  };
  const FontCase cases[] = {
      // FreeType refuses to open a face whose units per em are 0.
      {"upem_zero.ttf", "AB", "The selected file is not a supported OpenType font."},
      {"empty_glyph.ttf", "A", "The selected text has no visible font outlines."},
      {"dejavu_cut_12.ttf", "AB", "The selected file is not a supported OpenType font."},
      {"dejavu_cut_200.ttf", "AB", "The selected file is not a supported OpenType font."},
  };
  for (const auto& c : cases) {
    const Bytes font = read_file(kData + "/" + c.file);
    // Without this, a missing data file would be an empty font and fail with the size message,
    // hiding the real cause.
    ASSERT_FALSE(font.empty()) << c.file;
    auto r = outline(font, c.text);
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.error(), c.message) << c.file;
  }
  // Cut in the middle or just before its end the font may still open;
  // whatever FreeType makes of it, the answer is a document or a sentence.
  for (const char* file : {"dejavu_cut_696.ttf", "dejavu_cut_1376.ttf"}) {
    const Bytes cut = read_file(kData + "/" + file);
    // No fixed outcome is expected here; the point is that the call returns and that a failure
    // carries a sentence.
    auto r = outline(cut, "ABHi");
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << file;
    }
  }
}

TEST(OutlineTextChecks, AHugeCompositeGlyphStopsAtTheDataCapEarly) {
  const Bytes font = read_file(kData + "/huge_composite.ttf");
  ASSERT_FALSE(font.empty());
  // One glyph is a large but readable outline...
  auto one = outline(font, "A");
  ASSERT_TRUE(one.ok()) << one.error();
  // Shows that the glyph is really large: 120 of them come to more than 24 million characters. A
  // text of 120 characters is still within the text limit, so the refusal below comes from the
  // output size.
  EXPECT_GT(one->size(), 200'000u);
  // ...and 120 of them would be hundreds of megabytes.
  auto many = outline(font, std::string(120, 'A'));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error(), "The selected text produces too much vector data. Use fewer characters or a simpler font.");
}

TEST(OutlineTextChecks, FontsWithoutOutlinesOrCharacters) {
  LOAD_FONT(dejavu, kDejaVu);
  EXPECT_EQ(outline(dejavu, "A\u4E2D").error(), "The selected font does not contain every character in this text.");
  // A lone CR stays in its line and is shaped like any character.
  EXPECT_EQ(outline(dejavu, "A\rB").error(), "The selected font does not contain every character in this text.");
  LOAD_FONT(emoji, kEmoji);
  EXPECT_EQ(outline(emoji, "A").error(), "The selected font does not contain scalable outlines.");
}

// ---- Layout ----

TEST(OutlineTextLayout, HiAtTenMillimetres) {
  LOAD_FONT(font, kDejaVu);
  auto r = outline(font, "Hi");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string& svg = *r;
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", 0), 0u);
  // The margin is a fifth of the letter height plus 1 mm, so 3 mm at a height of 10. The 6 added
  // below is that margin on both sides.
  EXPECT_NE(svg.find("<g fill=\"#000\" fill-rule=\"evenodd\" transform=\"translate(3 "), std::string::npos);
  EXPECT_NE(svg.find(") scale(1)\">"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 10), "</g></svg>");
  const Box box = document_box(svg);
  const double W = attribute(svg, "width");
  const double H = attribute(svg, "height");
  EXPECT_NEAR(box.minY, 3, 1e-4);
  EXPECT_NEAR(box.minX, 3, 1e-4);
  EXPECT_NEAR(W, box.maxX - box.minX + 6, 1e-3);
  EXPECT_NEAR(H, box.maxY - box.minY + 6, 1e-3);
}

TEST(OutlineTextLayout, LineBreaksAndPitch) {
  LOAD_FONT(font, kDejaVu);
  auto crlf = outline(font, "A\r\nB");
  auto lf = outline(font, "A\nB");
  ASSERT_TRUE(crlf.ok() && lf.ok());
  EXPECT_EQ(*crlf, *lf);
  // 120 characters with 7 breaks pass the character limit.
  std::string text;
  // Seven lines of 13 letters with their breaks make 98, and the last line of 22 brings the total
  // to 120 on the allowed eight lines.
  for (int i = 0; i < 8; ++i) text += std::string(i < 7 ? 13 : 22, 'H') + (i < 7 ? "\n" : "");
  ASSERT_EQ(text.size(), 120u);
  EXPECT_TRUE(outline(font, text, 5).ok());
  // Lines of spaces keep their pitch: the A line's group sits at k * pitch.
  auto spaced = outline(font, "  \nA\n   ", 10, 0, 2.5);
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_NE(spaced->find("<g transform=\"translate("), std::string::npos);
  // The pitch is the letter height plus the line spacing, 10 + 2.5 = 12.5. A is on the second
  // line, so its group moves down by one pitch.
  EXPECT_NE(spaced->find(" 12.5)\"><path"), std::string::npos);
  // Their own boxes run from -0.8 to 0.2 font units (s = 10 / 2048 mm), so
  // the document spans from the first space line's top to the last one's foot.
  EXPECT_NEAR(attribute(*spaced, "height"), 2 * 3 + 2 * 12.5 + 10.0 / 2048, 1e-3);
}

TEST(OutlineTextLayout, SpacesAroundTextMoveNoOutlineInAnyAlignment) {
  LOAD_FONT(font, kDejaVu);
  for (const char* align : {"left", "center", "right"}) {
    auto plain = outline(font, "AB", 10, 0, 0, {}, align);
    auto padded = outline(font, "  AB  ", 10, 0, 0, {}, align);
    ASSERT_TRUE(plain.ok() && padded.ok());
    const Box a = document_box(*plain);
    const Box b = document_box(*padded);
    EXPECT_NEAR(a.minX, b.minX, 1e-4) << align;
    EXPECT_NEAR(a.maxX, b.maxX, 1e-4) << align;
    EXPECT_NEAR(a.minY, b.minY, 1e-4) << align;
    EXPECT_EQ(attribute(*plain, "width"), attribute(*padded, "width")) << align;
  }
}

TEST(OutlineTextLayout, AlignmentLinesUpLeftCentresOrRightEdges) {
  LOAD_FONT(font, kDejaVu);
  auto boxes_of = [&](const char* align) {
    auto r = outline(font, "HHHH\nH", 10, 0, 0, {}, align);
    EXPECT_TRUE(r.ok());
    auto design = parse_svg(*r, 0.001);
    std::vector<Box> lines(2);
    for (const auto& path : design->paths) {
      // With no extra spacing the second line starts one letter height, 10, below the first, whose
      // top is at the margin of 3. Points further down than 13 are therefore taken as the second
      // line.
      for (const auto& p : path.points) lines[p.y > 3 + 10 ? 1 : 0].add(p.x, p.y);
    }
    return lines;
  };
  const auto left = boxes_of("left");
  EXPECT_NEAR(left[0].minX, left[1].minX, 1e-4);
  const auto centre = boxes_of("center");
  // min + max is twice the centre, so the tolerance is doubled as well.
  EXPECT_NEAR(centre[0].minX + centre[0].maxX, centre[1].minX + centre[1].maxX, 2e-4);
  const auto right = boxes_of("right");
  EXPECT_NEAR(right[0].maxX, right[1].maxX, 1e-4);
}

TEST(OutlineTextLayout, MaximumWidthOnlyShrinks) {
  LOAD_FONT(font, kDejaVu);
  auto free = outline(font, "HiH");
  ASSERT_TRUE(free.ok());
  const double widest = attribute(*free, "width") - 6;
  auto wide = outline(font, "HiH", 10, 0, 0, widest * 2);
  // A limit wider than the text must not scale it up; the document stays the same to the byte.
  EXPECT_EQ(*wide, *free);
  auto half = outline(font, "HiH", 10, 0, 0, widest / 2);
  ASSERT_TRUE(half.ok());
  EXPECT_NE(half->find(") scale(0.5)\">"), std::string::npos);
  // The scale applies to the margins too: 3 * 0.5 = 1.5 mm on each side.
  EXPECT_NEAR(attribute(*half, "width"), widest / 2 + 2 * 1.5, 1e-3);
}

TEST(OutlineTextLayout, LetterSpacingGoesBetweenGlyphsOnly) {
  LOAD_FONT(font, kDejaVu);
  auto tight = outline(font, "HH");
  // Negative zero passes the zero-or-greater check and must leave no trace, such as a -0, in the
  // output.
  auto zero = outline(font, "HH", 10, -0.0);
  auto spaced = outline(font, "HH", 10, 2);
  ASSERT_TRUE(tight.ok() && zero.ok() && spaced.ok());
  EXPECT_EQ(*tight, *zero);
  // Two letters have one gap, so the width grows by 2 and not by 4.
  EXPECT_NEAR(attribute(*spaced, "width") - attribute(*tight, "width"), 2, 1e-3);
}

// ---- Real fonts ----

TEST(OutlineTextFonts, GlyphBoxesAreFreeTypesControlBoxesPlaced) {
  LOAD_FONT(font, kDejaVu);
  // 2048 mm per em makes a font unit one millimetre, so the written numbers
  // are the pen's own values.
  auto r = outline(font, "HiBA", 2048);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto boxes = path_boxes(*r);
  ASSERT_EQ(boxes.size(), 4u);
  // A separate FreeType instance reads the same bytes and gives the expected values. It does not
  // copy the font, so the bytes must outlive the face.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  double pen = 0;
  const char* letters = "HiBA";
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(letters[i]), FT_LOAD_NO_SCALE), 0);
    FT_BBox cbox;
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    // The control box includes off-curve points, just as path_boxes does. FreeType's y points up
    // and SVG's down, so the top edge is -yMax.
    EXPECT_NEAR(boxes[static_cast<std::size_t>(i)].minX, cbox.xMin + pen, 1e-6) << letters[i];
    EXPECT_NEAR(boxes[static_cast<std::size_t>(i)].maxX, cbox.xMax + pen, 1e-6) << letters[i];
    EXPECT_NEAR(boxes[static_cast<std::size_t>(i)].minY, -cbox.yMax, 1e-6) << letters[i];
    EXPECT_NEAR(boxes[static_cast<std::size_t>(i)].maxY, -cbox.yMin, 1e-6) << letters[i];
    // Adding bare advances is right as long as shaping puts no kerning between these letters; a
    // pair that kerns would shift the later boxes.
    pen += static_cast<double>(face->glyph->advance.x);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(OutlineTextFonts, CffLigaturesCollectionsAndRightToLeft) {
  LOAD_FONT(serif, kFreeSerif);
  auto ffi = outline(serif, "ffi");
  ASSERT_TRUE(ffi.ok()) << ffi.error();
  EXPECT_LT(path_boxes(*ffi).size(), 3u);
  EXPECT_NE(ffi->find("C"), std::string::npos);  // cubic outlines

  LOAD_FONT(hei, kMicroHei);
  auto cjk = outline(hei, "中文字");
  ASSERT_TRUE(cjk.ok()) << cjk.error();
  EXPECT_EQ(path_boxes(*cjk).size(), 3u);

  LOAD_FONT(dejavu, kDejaVu);
  // Hebrew alef bet gimel: in visual order the first glyph written is the
  // last letter, so the leftmost outline is gimel's.
  auto hebrew = outline(dejavu, "\u05D0\u05D1\u05D2", 2048);
  auto gimel = outline(dejavu, "\u05D2", 2048);
  ASSERT_TRUE(hebrew.ok() && gimel.ok());
  const auto boxes = path_boxes(*hebrew);
  ASSERT_EQ(boxes.size(), 3u);
  const auto g = path_boxes(*gimel).at(0);
  // Gimel alone also starts at pen position 0, so the two left edges can be compared directly.
  EXPECT_NEAR(boxes[0].minX, g.minX, 1e-6);
  EXPECT_NEAR(boxes[0].maxX - boxes[0].minX, g.maxX - g.minX, 1e-6);
  EXPECT_LT(boxes[0].maxX, boxes[2].minX + 1);
}

TEST(OutlineTextFonts, EveryResultReadsBackInsideItsMargins) {
  LOAD_FONT(dejavu, kDejaVu);
  for (const char* align : {"left", "center", "right"}) {
    for (std::optional<double> max : {std::optional<double>{}, std::optional<double>{40.0}}) {
      auto r = outline(dejavu, "Carve\nthe sign\n\u05E9\u05DC\u05D5\u05DD", 12, 0.5, 3, max, align);
      ASSERT_TRUE(r.ok()) << r.error();
      const double W = attribute(*r, "width");
      const double H = attribute(*r, "height");
      const auto at = r->find(") scale(");
      ASSERT_NE(at, std::string::npos);
      const double f = std::strtod(r->c_str() + at + 8, nullptr);
      // The margin shrinks with the text: unscaled it is 0.2 * 12 + 1 = 3.4 mm, and letter spacing
      // does not enter into it.
      const double m = (0.2 * 12 + 1) * f;
      const Box box = document_box(*r);
      // The scale is written with four decimals like every number, so a
      // fitted text is placed within 5e-5 of its size, not within 1e-4 mm.
      const double tol = f == 1 ? 1e-4 : 1e-4 + 5e-5 * W / f;
      EXPECT_GE(box.minX, m - tol) << align;
      EXPECT_LE(box.maxX, W - m + tol) << align;
      EXPECT_NEAR(box.minY, m, tol) << align;
      EXPECT_LE(box.maxY, H - m + tol) << align;
      if (max) {
        EXPECT_LE(W - 2 * m, *max + 1e-3);
      }
    }
  }
}

TEST(OutlineTextFonts, ThreadsWithDifferentFontsGetTheSerialResults) {
  LOAD_FONT(dejavu, kDejaVu);
  LOAD_FONT(serif, kFreeSerif);
  const Bytes small = read_file(kData + "/dejavu_small.ttf");
  const std::vector<const Bytes*> fonts = {&dejavu, &serif, &small};
  std::vector<std::string> serial;
  for (const Bytes* f : fonts) serial.push_back(*outline(*f, "ABHi\nBA", 8, 0.3, 1, {}, "center"));
  // Sized up front so that no thread makes it grow. Thread t writes slots t * 3 to t * 3 + 2, so
  // no two threads touch the same string and no lock is needed.
  std::vector<std::string> parallel(8 * fonts.size());
  {
    // std::jthread joins on destruction, so the end of this block waits for the threads before the
    // results are compared.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < fonts.size(); ++i) {
          // Shifts the starting font by the thread number, so that neighbouring threads begin with
          // different fonts: thread 1 takes 1, 2, 0.
          const std::size_t k = (i + t) % fonts.size();
          auto r = outline(*fonts[k], "ABHi\nBA", 8, 0.3, 1, {}, "center");
          parallel[t * fonts.size() + k] = r.ok() ? *r : r.error();
        }
      });
    }
  }
  for (std::size_t i = 0; i < parallel.size(); ++i) EXPECT_EQ(parallel[i], serial[i % fonts.size()]);
}

}  // namespace
}  // namespace carvolane
