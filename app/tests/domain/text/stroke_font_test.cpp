// The stroke fonts' glyph sources: the polyline table's advances, the decoded
// Hershey rows, the composed Greek, Cyrillic, ligature and accent glyphs.

#include <gtest/gtest.h>

#include "domain/design/hershey_glyph_data.hpp"
#include "domain/design/stroke_font.hpp"

namespace carvolane::app {
namespace {

using namespace stroke_font;

TEST(StrokeFont, AdvancesOfThePolylineFonts) {
  struct Case {
    CncTextFont font;
    char32_t c;
    double advance;
  };
  // Advances are fractions of the letter height. Wide is technical times 1.22, for example 0.45 *
  // 1.22 = 0.549 for the space and 0.96 * 1.22 = 1.1712 for M. Slanted keeps technical's 0.72 for
  // A, because the room for the slant is added in the layout and not in the glyph.
  const Case cases[] = {
      {CncTextFont::technical, U' ', 0.45}, {CncTextFont::wide, U' ', 0.549},     {CncTextFont::technical, U'M', 0.96},
      {CncTextFont::technical, U'W', 0.96}, {CncTextFont::technical, U'I', 0.35}, {CncTextFont::technical, U'1', 0.35},
      {CncTextFont::technical, U'A', 0.72}, {CncTextFont::wide, U'M', 1.1712},    {CncTextFont::wide, U'I', 0.427},
      {CncTextFont::wide, U'A', 0.8784},    {CncTextFont::slanted, U'A', 0.72},
  };
  for (const Case& c : cases) {
    const GlyphRef g = glyphFor(c.font, c.c);
    ASSERT_TRUE(g) << static_cast<int>(c.c);
    EXPECT_NEAR(g->advance, c.advance, 1e-12) << name(c.font) << " " << static_cast<int>(c.c);
  }
  // A space is a real glyph with an advance and no strokes. That sets it apart from an unsupported
  // character, for which the lookup gives an empty reference.
  EXPECT_TRUE(glyphFor(CncTextFont::technical, U' ')->strokes.empty());
}

TEST(StrokeFont, HersheySpacesAndTheFixedLetters) {
  // The divisor is the height of the font's metrics, bottom minus top: 11 - (-12) = 23 for classic
  // and 9 - (-12) = 21 for script.
  EXPECT_NEAR(glyphFor(CncTextFont::classic, U' ')->advance, 16.0 / 23, 1e-12);
  EXPECT_NEAR(glyphFor(CncTextFont::script, U' ')->advance, 16.0 / 21, 1e-12);
  EXPECT_NEAR(glyphFor(CncTextFont::gothic, U' ')->advance, 16.0 / 21, 1e-12);
  EXPECT_NEAR(glyphFor(CncTextFont::compact, U' ')->advance, 0.8, 1e-12);
  // Rows run A to Z, then the ten digits, so row 36 is the space. It holds just the pair of side
  // bounds, J and Z, which lie 16 apart and give the 16 in the advances above.
  for (const auto* set : {hershey::kClassic, hershey::kScript, hershey::kGothic}) EXPECT_STREQ(set[36].text, "  1JZ");
  EXPECT_STREQ(hershey::kCompact[36].text, "  1NV");
  // These literals pin the first row of each table character by character. Spaces and doubled
  // backslashes are part of the data, and losing one would shift the pairs after it.
  EXPECT_STREQ(hershey::kCompact[0].text, "  9MWRMNV RRMVV RPSTS");
  EXPECT_STREQ(hershey::kClassic[0].text, "  9I[RFJ[ RRFZ[ RMTWT");
  EXPECT_STREQ(hershey::kScript[0].text, " 20G[G[IZLWOSSLVFV[UXSUQSNQLQKRKTLVNXQZT[Y[");
  EXPECT_STREQ(hershey::kGothic[0].text,
               " 60G]LINGPFRFSGZW[X]X RQGRHYXZZ[YYX RNGPGQHXXYZZ[[[]X RLMMLOKPKQL RPLPM RMLOLPN RG[IYKXNXPY "
               "RJYNYOZ RG[JZMZN[PY RRJLX RNSVS");
  EXPECT_STREQ(hershey::kGreek[0].text, "  9I[RFJ[ RRFZ[ RMTWT");
  EXPECT_STREQ(hershey::kCyrillic[0].text, " 18H\\RFK[ RRFY[ RRIX[ RMUVU RI[O[ RU[[[");
}

TEST(StrokeFont, EveryBuiltInSetDecodesAndHasItsKeys) {
  const std::u32string keys = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.,:;/+&!?";
  for (CncTextFont font : kCncTextFonts) {
    for (char32_t c : keys) {
      const GlyphRef g = glyphFor(font, c);
      ASSERT_TRUE(g) << name(font) << " " << static_cast<int>(c);
      EXPECT_GT(g->advance, 0);
      for (const auto& stroke : g->strokes) EXPECT_FALSE(stroke.empty());
      // The space is exempt because it only advances. For any other key an empty glyph would leave
      // a silent gap in the drawing.
      if (c != U' ') {
        EXPECT_FALSE(g->strokes.empty()) << name(font) << " " << static_cast<int>(c);
      }
    }
  }
  for (char32_t c : std::u32string(U"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")) {
    const GlyphRef g = glyphFor(CncTextFont::technical, c);
    ASSERT_TRUE(g) << static_cast<int>(c);
    EXPECT_FALSE(g->strokes.empty());
  }
}

TEST(StrokeFont, DecodingFollowsTheGlyphLineRule) {
  // Classic A at -12 / 11: apex (R, F) is x 0.5, y 0; feet on the baseline row [.
  auto a = decodeHersheyGlyph("  9I[RFJ[ RRFZ[ RMTWT", {-12, 11});
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a->strokes.size(), 3u);
  EXPECT_EQ(a->strokes[0], (GlyphStroke{{0.5, 0}, {1.0 / 18, 21.0 / 23}}));
  EXPECT_NEAR(a->advance, 18.0 / 23, 1e-12);
  // A width of 21 at -12 / 9 is one letter height.
  EXPECT_NEAR(decodeHersheyGlyph("  1G\\", {-12, 9})->advance, 1.0, 1e-12);
  // Leading and doubled pen-ups and a trailing odd character add nothing.
  auto lifted = decodeHersheyGlyph("  9JZ RRFRG R RRHRIX", {-12, 9});
  ASSERT_TRUE(lifted.ok());
  // The points are RF, RG and then RH, RI. The extra pen-ups around them start no empty strokes,
  // and the last X has no partner to form a pair.
  EXPECT_EQ(lifted->strokes.size(), 2u);
  for (const auto& s : lifted->strokes) EXPECT_EQ(s.size(), 2u);

  // A glyph needs both bounds, and the right one must lie strictly beyond the left. Equal bounds
  // are refused too, since x is divided by the width.
  EXPECT_EQ(decodeHersheyGlyph("  9J", {-12, 9}).error(), "Invalid Hershey glyph data.");
  EXPECT_EQ(decodeHersheyGlyph("  9ZJ", {-12, 9}).error(), "Invalid Hershey glyph width.");
  EXPECT_EQ(decodeHersheyGlyph("  9JJ", {-12, 9}).error(), "Invalid Hershey glyph width.");
  EXPECT_EQ(hersheyMetricsFor(CncTextFont::wide).error(), "This font does not use Hershey glyph data.");
}

TEST(StrokeFont, GreekAndCyrillicAreTheSameInEveryFontButWide) {
  const GlyphRef gothic = glyphFor(CncTextFont::gothic, U'Σ');
  const GlyphRef technical = glyphFor(CncTextFont::technical, U'Σ');
  const GlyphRef wide = glyphFor(CncTextFont::wide, U'Σ');
  ASSERT_TRUE(gothic && technical && wide);
  EXPECT_EQ(*gothic, *technical);
  // Stroke points are fractions of the glyph's width, so widening changes the advance alone and
  // leaves the strokes equal.
  EXPECT_EQ(wide->strokes, gothic->strokes);
  EXPECT_NEAR(wide->advance, gothic->advance * 1.22, 1e-12);
  // Greek Alpha is the classic A's glyph text, decoded at the same metrics.
  EXPECT_EQ(glyphFor(CncTextFont::technical, U'Α')->strokes, glyphFor(CncTextFont::classic, U'A')->strokes);
}

TEST(StrokeFont, LigaturesAndSubstitutes) {
  const GlyphRef ae = glyphFor(CncTextFont::technical, U'Æ');
  ASSERT_TRUE(ae);
  EXPECT_NEAR(ae->advance, 1.26, 1e-12);
  // The A keeps its width of 0.72 inside a glyph 1.26 wide, so its points are rescaled by 0.72 /
  // 1.26. The E begins at 0.54, before the A ends, and the two overlap. Strokes 0 and 1 are the
  // A's, which makes index 2 the E's first.
  EXPECT_NEAR(ae->strokes[0][1].x, 0.5 * 0.72 / 1.26, 1e-12);  // the A's apex
  EXPECT_NEAR(ae->strokes[2][1].x, 0.54 / 1.26, 1e-12);        // the E's left edge
  EXPECT_EQ(ae->strokes.size(), 4u);

  const GlyphRef ie = glyphFor(CncTextFont::script, U'Є');
  const GlyphRef c = glyphFor(CncTextFont::script, U'C');
  ASSERT_TRUE(ie && c);
  // Є is built from the font's own C with one bar appended, so the bar has to be the last stroke.
  EXPECT_EQ(ie->strokes.size(), c->strokes.size() + 1);
  EXPECT_EQ(ie->strokes.back(), (GlyphStroke{{0.02, 0.53}, {0.68, 0.53}}));

  ASSERT_TRUE(glyphFor(CncTextFont::gothic, U'ẞ'));
  EXPECT_FALSE(glyphFor(CncTextFont::technical, U'€'));
  // The lookup doesn't change case. Callers must capitalise the text first, or lower-case letters
  // are reported as unsupported.
  EXPECT_FALSE(glyphFor(CncTextFont::classic, U'a'));
}

TEST(StrokeFont, RecipesCoverTheTableAndShareBases) {
  // The exact count makes any added or dropped recipe show up here, so it has to change together
  // with the table.
  EXPECT_EQ(recipeKeys().size(), 110u);
  for (char32_t key : recipeKeys()) {
    const GlyphRecipe* r = recipeFor(key);
    ASSERT_TRUE(r) << static_cast<int>(key);
    EXPECT_LE(r->accents.size(), 1u);
    // A recipe draws its base glyph and adds the accent to it, so the base must itself resolve to
    // a glyph.
    EXPECT_TRUE(glyphFor(CncTextFont::technical, r->base)) << static_cast<int>(key);
  }
  struct Case {
    char32_t key;
    char32_t base;
    std::vector<GlyphAccent> accents;
  };
  // An empty accent list means the letter is drawn as its plain base, as with Þ and Ґ. Different
  // keys may also share a whole recipe: Ð and Đ both give D with a crossbar.
  const Case cases[] = {
      {U'Ð', U'D', {GlyphAccent::crossbar}},
      {U'Đ', U'D', {GlyphAccent::crossbar}},
      {U'Þ', U'P', {}},
      {U'Ї', U'I', {GlyphAccent::diaeresis}},
      {U'Ґ', U'Г', {}},
      {U'Ș', U'S', {GlyphAccent::cedilla}},
      {U'Ώ', U'Ω', {GlyphAccent::acute}},
      {U'Ў', U'У', {GlyphAccent::breve}},
      {U'Ł', U'L', {GlyphAccent::stroke}},
      {U'İ', U'I', {GlyphAccent::dotAbove}},
      {U'Ǎ', U'A', {GlyphAccent::caron}},
  };
  for (const Case& c : cases) {
    const GlyphRecipe* r = recipeFor(c.key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->base, c.base) << static_cast<int>(c.key);
    EXPECT_EQ(r->accents, c.accents) << static_cast<int>(c.key);
  }
  EXPECT_EQ(accentStrokes(GlyphAccent::diaeresis).size(), 2u);
  // The ring adds one stroke to the A's two. Accents leave the advance alone, so an accented
  // letter takes the same room in a line as its base.
  const FontGlyph withRing = withAccents(*glyphFor(CncTextFont::technical, U'A'), {GlyphAccent::ring});
  EXPECT_EQ(withRing.strokes.size(), 3u);
  EXPECT_EQ(withRing.advance, 0.72);
}

}  // namespace
}  // namespace carvolane::app
