/*
 * Turns a text request into an SVG by one of two routes and prints either the drawing or a
 * one-line JSON summary. Both routes read their shared fields through commonText(), copy them into
 * the generator's spec and hand back a TextDesign, so the printing does not care which one ran.
 * The outline route also loads a font file and needs the engine started before it generates. A
 * refusal at any step travels back as a sentence and becomes exit status 1.
 */
#pragma once

// carvolane-designgen's stroke text and outline text requests, kept beside
// main.cpp's dispatch: {"strokeText": {CncTextSpec JSON}} and {"outlineText":
// {"fontPath", "text", "letterHeight", "letterSpacing", "lineSpacing",
// "alignment", "maximumWidth"?}}.

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/design/cnc_outline_text.hpp"
#include "domain/design/cnc_text.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/utils/excerpt.hpp"
#include "ground/utils/regular_file.hpp"
#include "request_fields.hpp"

namespace carvolane::designgen_text {

using TextJson = nlohmann::ordered_json;

// The engine refuses larger fonts (32 MiB).
inline constexpr std::int64_t kOutlineFontLimit = 33'554'432;

// What both routes hand to runTextRequest(). The assessment is set for stroke text only; without
// it the summary has no "assessment" key.
struct TextDesign {
  std::string svg;
  double width = 0;
  double height = 0;
  std::string fileName;
  std::optional<TextJson> assessment;
};

struct CommonText {
  std::string text;
  app::CncTextAlignment alignment = app::CncTextAlignment::center;
  double letterHeight = 20;
  double letterSpacing = 2;
  double lineSpacing = 8;
  std::optional<double> maximumWidth;
};

// Reads the fields both routes share. Only "text" is required; the others keep a default when
// absent or null, and an empty text is not refused here.
inline Result<CommonText> commonText(const TextJson& spec) {
  CommonText out;
  const auto text = spec.find("text");
  if (text == spec.end() || !text->is_string()) return fail("\"text\" must be a string.");
  out.text = text->get<std::string>();
  if (const auto a = spec.find("alignment"); a != spec.end() && !a->is_null()) {
    if (!a->is_string()) return fail("\"alignment\" must be left, center or right.");
    const auto alignment = app::cncTextAlignmentFromName(a->get<std::string>());
    if (!alignment) return fail("Unknown alignment \"" + app::excerpt(a->get<std::string>()) + "\".");
    out.alignment = *alignment;
  }
  // The range check leaves sign and zero to the generators: a letterSpacing of 0 or -1 passes
  // here, while 0.0005 is refused as too small.
  for (auto [key, field, fallback] :
       {std::tuple{"letterHeight", &out.letterHeight, 20.0}, std::tuple{"letterSpacing", &out.letterSpacing, 2.0},
        std::tuple{"lineSpacing", &out.lineSpacing, 8.0}}) {
    auto v = app::designgen::bounded_field(spec, key, app::designgen::Quantity::length, fallback);
    if (!v.ok()) return v.failure();
    *field = *v;
  }
  // No width means no limit, so an absent or null field leaves the optional empty instead of
  // taking a fallback number.
  if (spec.contains("maximumWidth") && !spec["maximumWidth"].is_null()) {
    auto v = app::designgen::bounded_field(spec, "maximumWidth", app::designgen::Quantity::length);
    if (!v.ok()) return v.failure();
    out.maximumWidth = *v;
  }
  return out;
}

inline Result<TextDesign> strokeText(const TextJson& request) {
  const TextJson& spec_json = request["strokeText"];
  if (!spec_json.is_object()) return fail("\"strokeText\" must be an object.");
  auto common = commonText(spec_json);
  if (!common.ok()) return common.failure();
  app::CncTextSpec spec;
  if (const auto f = spec_json.find("font"); f != spec_json.end() && !f->is_null()) {
    if (!f->is_string()) return fail("\"font\" must be a font name.");
    const auto font = app::cncTextFontFromName(f->get<std::string>());
    if (!font) return fail("Unknown font \"" + app::excerpt(f->get<std::string>()) + "\".");
    spec.font = *font;
  }
  spec.text = common->text;
  spec.alignment = common->alignment;
  spec.letterHeight = common->letterHeight;
  spec.letterSpacing = common->letterSpacing;
  spec.lineSpacing = common->lineSpacing;
  spec.maximumWidth = common->maximumWidth;
  auto svg = spec.toSvg();
  if (!svg.ok()) return svg.failure();
  // Assessed only once toSvg() has succeeded, so a refused spec has already left with its own
  // sentence.
  auto assessment = spec.assess();
  TextJson a = TextJson::object();
  a["strokeCount"] = assessment->strokeCount;
  a["segmentCount"] = assessment->segmentCount;
  a["minimumDetail"] = assessment->minimumDetail;
  a["notes"] = assessment->notes;
  a["fitted"] = spec.isFitted();
  a["effectiveLetterHeight"] = spec.effectiveLetterHeight();
  return TextDesign{*svg, spec.svgWidth(), spec.svgHeight(), spec.filename(), a};
}

// The font file, refused past the engine's 32 MiB before more is read.
inline Result<app::FontBytes> fontFile(const std::string& path) {
  // Only a regular file: a FIFO or a device named here would never end.
  Result<std::string> read = app::readRegularFile(path, static_cast<std::size_t>(kOutlineFontLimit));
  if (!read) {
    const std::string& why = read.error();
    // The reader's error is told apart by its ending, so this wording depends on that error still
    // closing with kNotARegularFile.
    return fail(why.ends_with(app::kNotARegularFile)
                    ? "Cannot read the font file " + app::excerpt(path) + ": it " + app::kNotARegularFile + "."
                    : "Cannot read the font file " + app::excerpt(path) + ".");
  }
  // A file of exactly 33554432 bytes passes; one byte more does not.
  if (read->size() > static_cast<std::size_t>(kOutlineFontLimit)) {
    return fail("Use an OpenType font file smaller than 32 MB.");
  }
  // The bytes are copied into a shared, constant vector, so they outlive the string they were read
  // into.
  return app::FontBytes(std::make_shared<const std::vector<std::uint8_t>>(read->begin(), read->end()));
}

inline Result<TextDesign> outlineText(const TextJson& request) {
  const TextJson& spec_json = request["outlineText"];
  if (!spec_json.is_object()) return fail("\"outlineText\" must be an object.");
  const auto path = spec_json.find("fontPath");
  if (path == spec_json.end() || !path->is_string()) return fail("\"fontPath\" must be the path of a font file.");
  auto common = commonText(spec_json);
  if (!common.ok()) return common.failure();
  auto font = fontFile(path->get<std::string>());
  if (!font.ok()) return font.failure();
  auto& engine = app::EngineLib::instance();
  // The engine is started only after the fields and the font file have passed, so a bad request is
  // answered without waiting for it. An engine that is already running is used as it is.
  if (!engine.isInitialized()) {
    const app::EngineStatus ready = engine.initBlocking();
    if (!ready.ok()) return fail(ready.text());
  }
  app::CncOutlineTextSpec spec;
  spec.fontBytes = *font;
  spec.text = common->text;
  spec.alignment = common->alignment;
  spec.letterHeight = common->letterHeight;
  spec.letterSpacing = common->letterSpacing;
  spec.lineSpacing = common->lineSpacing;
  spec.maximumWidth = common->maximumWidth;
  const auto result = spec.generate();
  if (!result.ok()) return fail(result.text());
  return TextDesign{result->svg, result->width, result->height, spec.filename(), std::nullopt};
}

// Runs a text request: the SVG or the summary line on stdout and 0, or the
// rule's sentence on stderr and 1.
inline int runTextRequest(const TextJson& request, bool summary) {
  // "strokeText" wins when a request carries both keys. Without it the request must hold
  // "outlineText", which outlineText() looks up with a const operator[].
  const Result<TextDesign> design = request.contains("strokeText") ? strokeText(request) : outlineText(request);
  if (!design.ok()) {
    std::cerr << design.error() << "\n";
    return 1;
  }
  if (summary) {
    // The space in "<path " keeps longer element names out of the count, and the step of 6 is the
    // length of that text.
    std::size_t paths = 0;
    for (auto at = design->svg.find("<path "); at != std::string::npos; at = design->svg.find("<path ", at + 6))
      ++paths;
    TextJson line = TextJson::object();
    line["width"] = design->width;
    line["height"] = design->height;
    line["fileName"] = design->fileName;
    line["pathCount"] = paths;
    if (design->assessment) line["assessment"] = *design->assessment;
    std::cout << line.dump() << "\n";
  } else {
    std::cout << design->svg;
  }
  return 0;
}

}  // namespace carvolane::designgen_text
