/*
 * Rewrites SVG text for display and paints SVG in a single tint. The two text functions parse the
 * document, set one stroke width throughout and write it out again; the thumbnail one also sets a
 * square viewBox with a margin. They return nothing when the input cannot be read. The colour
 * mapper works separately, on the finished bytes, and turns them into an image.
 */
#include "common/number_text.hpp"

#include "widgets/studio/studio_svg.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include <QPainter>
#include <QSvgRenderer>

namespace carvolane::app {
namespace {

// The default flags skip the declaration and doctype, which would then be missing from the output.
// Comments are still dropped.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;

// Fails on malformed XML or a missing root element; the root's name is not checked.
bool load(pugi::xml_document& doc, std::string_view svg) {
  const pugi::xml_parse_result parsed = doc.load_buffer(svg.data(), svg.size(), kParse, pugi::encoding_utf8);
  return parsed && doc.document_element();
}

std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw format adds no indentation that could end up in text elements. The no-declaration flag
  // stops pugixml from adding a declaration; one found in the source is still written.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(out).str();
}

void setAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value.c_str());
}

// The root gets the width in any case, and elements below it only where they already have the
// attribute; the rest inherit. In an svg holding a g with stroke-width 2 and a plain path inside,
// svg and g are set and the path is left alone.
void restroke(pugi::xml_document& doc, double strokeWidth) {
  const std::string width = text::shortest_real(strokeWidth);
  pugi::xml_node root = doc.document_element();
  setAttribute(root, "stroke-width", width);
  // Iterative: a deeply nested document must not exhaust the stack.
  std::vector<pugi::xml_node> pending;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) pending.push_back(child);
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    if (node.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = node.attribute("stroke-width")) a.set_value(width.c_str());
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) pending.push_back(child);
  }
}

bool isSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<double> readNumber(std::string_view piece) {
  // from_chars takes no plus sign; SVG numbers may have one.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    // Without this test "+-5" would be read as -5 once the plus is gone.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece has to be used up, so "24px" fails. from_chars also accepts "inf" and "nan",
  // which isfinite() turns away.
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Trimmed, split at every run of blanks or commas; every piece a number.
std::optional<std::array<double, 4>> readViewBox(std::string_view text) {
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    if (at == text.size()) break;
    std::size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::optional<double> number = readNumber(text.substr(at, end - at));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    at = end;
  }
  // "0,0 24 24" passes and "0 0 24" fails. Numbers after the fourth are ignored, though they must
  // still be readable.
  if (numbers.size() < 4) return std::nullopt;
  return std::array<double, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

std::optional<std::string> studioDisplaySvg(std::string_view svg, double strokeWidth) {
  pugi::xml_document doc;
  if (!load(doc, svg)) return std::nullopt;
  restroke(doc, strokeWidth);
  return serialise(doc);
}

// Width and height set the stroke and stand in for a missing viewBox. The output size comes from
// the box instead.
std::optional<std::string> studioThumbnailSvg(std::string_view svg, double width, double height) {
  pugi::xml_document doc;
  if (!load(doc, svg)) return std::nullopt;
  const double larger = std::max(width, height);
  // In proportion to the larger side: 1.5 at 40, 0.9 at 24.
  restroke(doc, larger / 40 * 1.5);
  pugi::xml_node root = doc.document_element();
  std::array<double, 4> box{0, 0, width, height};
  if (pugi::xml_attribute viewBox = root.attribute("viewBox")) {
    const auto read = readViewBox(viewBox.value());
    // An unreadable viewBox fails the call; the fallback box is for a missing one.
    if (!read) return std::nullopt;
    box = *read;
  }
  const double g = std::max(box[2], box[3]);
  // A box of no size has no picture to centre; the library shows the icon.
  if (!(g > 0) || !std::isfinite(g)) return std::nullopt;
  // The longer side gets a margin of a twentieth at both ends. A box of 0 0 40 20 gives side 44
  // and the viewBox -2 -12 44 44, with the picture centred both ways.
  const double side = g + g / 40 * 2 * 2;
  const std::string sideText = text::shortest_real(side);
  setAttribute(root, "viewBox",
               text::shortest_real(box[0] + (box[2] - side) / 2) + " " +
                   text::shortest_real(box[1] + (box[3] - side) / 2) + " " + sideText + " " + sideText);
  setAttribute(root, "width", sideText);
  setAttribute(root, "height", sideText);
  return serialise(doc);
}

// Only the alpha of the given colour counts: 0.5 under a tint of alpha 0.5 gives the tint's colour
// at 0.25.
QColor StudioSvgColorMapper::map(const QColor& resolved) const {
  QColor out = tint_;
  out.setAlphaF(float(tint_.alphaF() * resolved.alphaF()));
  return out;
}

// The size is in image pixels: 96 by 96 at ratio 2 displays as 48 by 48. An empty or oversized
// size, or an SVG the renderer rejects, gives a null image.
QImage StudioSvgColorMapper::render(const QByteArray& svg, QSize size, qreal devicePixelRatio) const {
  if (size.width() <= 0 || size.height() <= 0 || size.width() > 4096 || size.height() > 4096) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined content, and SourceIn below would tint any leftover alpha.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The renderer has no colour hook: what it drew keeps its coverage and
    // opacity as alpha, and takes the tint's colour at the tint's alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Multiplies the tint by the alpha already drawn, the same result per pixel as map().
    painter.fillRect(image.rect(), tint_);
  }
  // Set after painting; earlier it would scale the painter's coordinates and the picture would
  // overshoot the image.
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

}  // namespace carvolane::app
