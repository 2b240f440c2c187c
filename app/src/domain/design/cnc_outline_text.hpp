#pragma once

// Outline text: closed glyph outlines of an OpenType font laid out by the
// engine, and the size and path count read back from the SVG it returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/models/studio_cache_models.hpp"
#include "ground/bindings/engine_result.hpp"

namespace carvolane::app {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct CncOutlineTextResult {
  std::string svg;  // the engine's reply, unchanged
  double width = 0;
  double height = 0;
  int pathCount = 0;
  bool operator==(const CncOutlineTextResult&) const = default;
};

struct CncOutlineTextSpec {
  FontBytes fontBytes;  // the whole font file
  std::string text;     // as typed; not upper-cased
  CncTextAlignment alignment = CncTextAlignment::center;
  double letterHeight = 20;
  double letterSpacing = 2;
  double lineSpacing = 8;
  std::optional<double> maximumWidth;

  // Runs the engine on this thread (through this thread's reuse of the last
  // reply). Engine refusals arrive unchanged; a reply without a readable
  // canvas is a state failure.
  EngineResult<CncOutlineTextResult> generate() const;
  std::string filename() const;

  // Same font contents and the same values.
  bool sameInputs(const CncOutlineTextSpec& other) const;
};

// The default outline font, compiled in as a resource: "Noto Sans".
inline constexpr const char* kDefaultOutlineFontResource = ":/assets/fonts/NotoSans-Regular.ttf";
inline constexpr const char* kDefaultOutlineFontName = "Noto Sans";
// Its bytes, or null when the resource cannot be read.
FontBytes readDefaultOutlineFont();

// Reads width, height and path count from an engine reply.
EngineResult<CncOutlineTextResult> readOutlineTextSvg(std::string svg);

// Calls the engine for outline text and keeps its last answer: the sheet
// rebuilds on every change, and a change that leaves the request as it was
// (a mode switch back, a stroke-only field) then costs no engine call with
// the whole font.
class OutlineTextGenerator {
 public:
  using Engine = std::function<EngineResult<std::string>(const std::vector<std::uint8_t>& font, const std::string& text,
                                                         double letterHeight, double tracking, double lineSpacing,
                                                         std::optional<double> maxWidth, const std::string& alignment)>;

  // The default engine is the bindings' generateOutlineTextSvg.
  explicit OutlineTextGenerator(Engine engine = {});

  EngineResult<CncOutlineTextResult> generate(const CncOutlineTextSpec& spec);
  int engineCalls() const { return engineCalls_; }

 private:
  Engine engine_;
  std::optional<CncOutlineTextSpec> lastSpec_;
  std::optional<EngineResult<CncOutlineTextResult>> lastResult_;
  int engineCalls_ = 0;
};

}  // namespace carvolane::app
