// Stroke text in every font, with accents, Greek and Cyrillic, slanted and
// fitted, read back by the engine's SVG reader and by Qt's renderer: one
// open path per stroke drawn, every point inside the document.

#include <gtest/gtest.h>

// The engine's reader first: Qt's `emit` keyword macro would eat its sink's
// method of that name.
#include "design/svg/svg_import.hpp"

#include <QByteArray>
#include <QSvgRenderer>

#include <string>

#include "domain/design/cnc_text.hpp"

namespace carvolane::app {
namespace {

TEST(TextSvgSweep, EveryFontReadsBackStrokeForStroke) {
  const char* texts[] = {"CARVOLANE 0123456789", "ÅÄÖ ÇĘŁ ŐŰ Ș ẞ Æ Œ Є", "ΑΒΓΔ ΣΩ ΆΏ",
                         "АБВ ЖЩЯ ЁЇЎ",          "-_.,:;/+&!?",          "A\u0301\u0327 E\u0323\u031B\nTWO LINES"};
  int checked = 0;
  for (CncTextFont font : kCncTextFonts) {
    for (const char* text : texts) {
      for (std::optional<double> fit : {std::optional<double>(), std::optional<double>(60.0)}) {
        CncTextSpec spec;
        spec.text = text;
        spec.font = font;
        spec.alignment = CncTextAlignment::right;
        spec.letterHeight = 12;
        spec.letterSpacing = 1.5;
        spec.lineSpacing = 4;
        spec.maximumWidth = fit;
        SCOPED_TRACE(std::string(name(font)) + " " + text + (fit ? " fitted" : ""));
        const auto svg = spec.toSvg();
        ASSERT_TRUE(svg.ok()) << svg.error();
        const auto assessment = spec.assess();
        const double W = spec.svgWidth();
        const double H = spec.svgHeight();
        EXPECT_TRUE(QSvgRenderer(QByteArray::fromStdString(*svg)).isValid());
        auto design = parse_svg(*svg, 0);
        ASSERT_TRUE(design.ok()) << design.error();
        EXPECT_NEAR(design->width, W, 1e-4);
        EXPECT_NEAR(design->height, H, 1e-4);
        EXPECT_EQ(design->paths.size(), static_cast<std::size_t>(assessment->strokeCount));
        std::size_t closed = 0;
        for (const auto& path : design->paths) {
          closed += path.closed ? 1 : 0;
          for (const auto& p : path.points) {
            // Hershey flourishes may reach into the margin, never past the page.
            ASSERT_TRUE(p.x >= -1e-6 && p.x <= W + 1e-6 && p.y >= -1e-6 && p.y <= H + 1e-6)
                << "(" << p.x << ", " << p.y << ") outside " << W << " x " << H;
          }
        }
        EXPECT_EQ(closed, 0u);  // centre lines stay open, even where they return to their start
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 7 * 6 * 2);
}

}  // namespace
}  // namespace carvolane::app
