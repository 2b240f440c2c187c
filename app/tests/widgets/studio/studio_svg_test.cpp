/*
 * Checks how SVG text is rewritten for display and for thumbnails, and how it is tinted and
 * rendered to a picture. The rewriting tests parse the result again with pugixml and compare
 * single attributes, so attribute order does not matter to them. The rendering tests go through
 * StudioSvgColorMapper and measure pixels, one of them on a generated shape that has first been
 * turned into a thumbnail. Input that can't be used must give an empty optional from the rewriters
 * and a null image from the renderer.
 */
#include "widgets/studio/studio_svg.hpp"

#include <optional>
#include <string>

#include <pugixml.hpp>

#include <QImage>

#include <gtest/gtest.h>

#include "domain/shapes/cnc_shape_svg_generator.hpp"

namespace carvolane::app {
namespace {

// The returned node points into doc, so doc must outlive it and must not be loaded again while the
// node is in use. Text that doesn't parse fails the test but does not stop it.
pugi::xml_node rootOf(pugi::xml_document& doc, const std::string& text) {
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  return doc.document_element();
}

TEST(StudioDisplaySvg, EveryStrokeWidthAndTheRootsBecomeOne) {
  // The root, the group, one path and the circle carry different widths, and one path carries
  // none. Widths that are present are replaced, while the path without one must stay without.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\" stroke-width=\"9\">"
      "<g stroke-width=\"0.25\"><path d=\"M0 0L5 5\" stroke-width=\"2\"/><path d=\"M1 1L2 2\"/></g>"
      "<circle cx=\"5\" cy=\"5\" r=\"2\" stroke-width=\"12\"/></svg>";
  const std::optional<std::string> out = studioDisplaySvg(svg, 1.5);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->find('\n'), std::string::npos) << "written compactly";
  pugi::xml_document doc;
  const pugi::xml_node root = rootOf(doc, *out);
  EXPECT_STREQ(root.attribute("stroke-width").value(), "1.5");
  EXPECT_STREQ(root.child("g").attribute("stroke-width").value(), "1.5");
  EXPECT_STREQ(root.child("g").first_child().attribute("stroke-width").value(), "1.5");
  EXPECT_FALSE(root.child("g").last_child().attribute("stroke-width")) << "inherits the root's";
  EXPECT_STREQ(root.child("circle").attribute("stroke-width").value(), "1.5");
  // A whole width keeps ".0"; a root without the attribute gets it.
  const auto whole = studioDisplaySvg("<svg><path d=\"M0 0\"/></svg>", 12);
  ASSERT_TRUE(whole);
  // A second document, because loading into the first would invalidate root.
  pugi::xml_document again;
  EXPECT_STREQ(rootOf(again, *whole).attribute("stroke-width").value(), "12.0");
  // A path that is never closed and an empty text both give no result.
  EXPECT_FALSE(studioDisplaySvg("<svg><path></svg>", 1));
  EXPECT_FALSE(studioDisplaySvg("", 1));
}

TEST(StudioThumbnailSvg, TheViewBoxBecomesAPaddedSquareAroundTheDesign) {
  // The square's side is 1.1 times the longer side of the box, and the box's centre stays in the
  // middle. For 100 by 50 the side is 110 and the centre (50, 25), so the corner is 50 - 55 = -5
  // and 25 - 55 = -30. The stroke is 0.0375 times the longer side: 3.75 for 100, 3.0 for 80 and
  // 1.5 for 40.
  struct Case {
    const char* name;
    std::string svg;
    double width, height;
    std::optional<std::string> viewBox;  // none: the function fails
    // Expected for both width and height, as a bare number without a unit.
    std::string side;
    std::string stroke;
  } cases[] = {
      {"wide design", "<svg viewBox=\"0 0 100 50\"/>", 100, 50, "-5.0 -30.0 110.0 110.0", "110.0", "3.75"},
      {"commas", "<svg viewBox=\"0,0,100,50\"/>", 100, 50, "-5.0 -30.0 110.0 110.0", "110.0", "3.75"},
      {"runs of blanks and commas", "<svg viewBox=\"  0  0\t100 ,50 \"/>", 100, 50, "-5.0 -30.0 110.0 110.0", "110.0",
       "3.75"},
      {"no view box", "<svg width=\"40mm\" height=\"80mm\"/>", 40, 80, "-24.0 -4.0 88.0 88.0", "88.0", "3.0"},
      {"offset tall box", "<svg viewBox=\"10 -20 20 40\"/>", 20, 40, "-2.0 -22.0 44.0 44.0", "44.0", "1.5"},
      {"plus signs", "<svg viewBox=\"+0 +0 +100 +50\"/>", 100, 50, "-5.0 -30.0 110.0 110.0", "110.0", "3.75"},
      {"three numbers", "<svg viewBox=\"0 0 100\"/>", 100, 50, std::nullopt, "", ""},
      {"a word", "<svg viewBox=\"0 0 wide 50\"/>", 100, 50, std::nullopt, "", ""},
      {"a unit", "<svg viewBox=\"0 0 100mm 50\"/>", 100, 50, std::nullopt, "", ""},
      {"no size", "<svg viewBox=\"0 0 0 0\"/>", 100, 50, std::nullopt, "", ""},
      {"not XML", "<svg viewBox=\"0 0 1 1\">", 100, 50, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = studioThumbnailSvg(c.svg, c.width, c.height);
    // Once both sides agree, passing the next line means that out and c.viewBox both hold a value
    // and can be dereferenced.
    ASSERT_EQ(out.has_value(), c.viewBox.has_value()) << c.name;
    if (!out) continue;
    pugi::xml_document doc;
    const pugi::xml_node root = rootOf(doc, *out);
    EXPECT_EQ(std::string(root.attribute("viewBox").value()), *c.viewBox) << c.name;
    EXPECT_EQ(std::string(root.attribute("width").value()), c.side) << c.name;
    EXPECT_EQ(std::string(root.attribute("height").value()), c.side) << c.name;
    EXPECT_EQ(std::string(root.attribute("stroke-width").value()), c.stroke) << c.name;
  }
}

// How far the opaque part of a picture reaches.
QRect coverage(const QImage& image) {
  // Starts as a null rectangle, which a union ignores. A picture with no pixel above the threshold
  // therefore returns an invalid box, which the caller checks for.
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Alpha above 100 of 255 counts, so the faint outer pixels of a smoothed edge don't widen
      // the box.
      if (qAlpha(image.pixel(x, y)) > 100) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(StudioThumbnailSvg, AGeneratedShapeIsDrawnCentredWithAFivePercentMargin) {
  CncShapeParameters parameters;
  parameters.width = 100;
  parameters.height = 60;
  const auto shape = CncShapeSvgGenerator::generateGeometry(CncShapeType::rectangle, parameters);
  ASSERT_TRUE(shape.ok()) << shape.error();
  const auto thumbnail = studioThumbnailSvg(shape->svg, shape->width, shape->height);
  ASSERT_TRUE(thumbnail);
  // The square is 110 units wide, so 220 pixels make two pixels per unit.
  const QImage image =
      StudioSvgColorMapper(QColor(30, 30, 30)).render(QByteArray::fromStdString(*thumbnail), QSize(220, 220));
  ASSERT_FALSE(image.isNull());
  const QRect box = coverage(image);
  ASSERT_TRUE(box.isValid());
  // 100 of 110 units across, 60 of 110 down, centred; strokes 3.75 units.
  EXPECT_NEAR(box.center().x(), 110, 3);
  EXPECT_NEAR(box.center().y(), 110, 3);
  // 100 units are 200 pixels. The stroke of 3.75 units is 7.5 pixels wide, and half of it lies
  // outside the outline on each side, which adds 7.5 in total.
  EXPECT_NEAR(box.width(), 200 + 7.5, 5);
  EXPECT_NEAR(box.height(), 120 + 7.5, 5);
}

// The tint gives the colour and the source gives only its opacity; the two alphas are multiplied.
// 40 % of 128 is about 51, and 40 % of 255 is 102.
TEST(StudioSvgColorMapper, TheTintKeepsEachColoursOpacity) {
  // Two squares in different colours: opaque and 40 %.
  const QByteArray svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\">"
      "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/>"
      "<rect x=\"10\" y=\"0\" width=\"10\" height=\"10\" fill=\"#00ff00\" fill-opacity=\"0.4\"/></svg>";
  struct Case {
    const char* name;
    QColor tint;
    int opaqueAlpha, faintAlpha;
  } cases[] = {{"half-transparent tint", QColor(0, 90, 200, 128), 128, 51},
               {"opaque tint", QColor(0, 90, 200), 255, 102}};
  for (const Case& c : cases) {
    const StudioSvgColorMapper mapper(c.tint);
    const QImage image = mapper.render(svg, QSize(200, 100)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << c.name;
    // The picture has ten pixels per unit, so x = 50 and x = 150 are the middles of the two
    // squares, away from their smoothed edges.
    const QColor opaque = QColor::fromRgba(image.pixel(50, 50));
    const QColor faint = QColor::fromRgba(image.pixel(150, 50));
    EXPECT_NEAR(opaque.alpha(), c.opaqueAlpha, 2) << c.name;
    EXPECT_NEAR(faint.alpha(), c.faintAlpha, 2) << c.name;
    for (const QColor& seen : {opaque, faint}) {
      // Three steps are allowed for rounding at low alpha: at alpha 51, one step of a
      // premultiplied channel is worth 255 / 51 = 5 in the plain one.
      EXPECT_NEAR(seen.red(), c.tint.red(), 3) << c.name;
      EXPECT_NEAR(seen.green(), c.tint.green(), 3) << c.name;
      EXPECT_NEAR(seen.blue(), c.tint.blue(), 3) << c.name;
    }
    // The colour rule itself, as the renderer's colour would meet it.
    EXPECT_NEAR(mapper.map(QColor(255, 0, 0)).alphaF(), c.tint.alphaF(), 1e-3) << c.name;
    // 102 of 255 is the same 40 % as the faint square.
    EXPECT_NEAR(mapper.map(QColor(0, 255, 0, 102)).alphaF(), c.tint.alphaF() * 0.4, 3e-3) << c.name;
    // rgb() leaves the alpha out, so this compares the colours alone.
    EXPECT_EQ(mapper.map(QColor(0, 255, 0)).rgb(), c.tint.rgb()) << c.name;
  }
  EXPECT_EQ(StudioSvgColorMapper(QColor(1, 2, 3)), StudioSvgColorMapper(QColor(1, 2, 3)));
  // The two tints differ only in alpha, and that is enough to make the mappers unequal.
  EXPECT_FALSE(StudioSvgColorMapper(QColor(1, 2, 3)) == StudioSvgColorMapper(QColor(1, 2, 3, 4)));
  EXPECT_TRUE(StudioSvgColorMapper(Qt::black).render("not svg", QSize(10, 10)).isNull());
  // The SVG is the one rendered above, so it is the size that makes this fail.
  EXPECT_TRUE(StudioSvgColorMapper(Qt::black).render(svg, QSize(100000, 10)).isNull());
}

}  // namespace
}  // namespace carvolane::app
