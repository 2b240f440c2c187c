/*
 * Turns a text request into an SVG from the engine plus its canvas size and path count. A spec's
 * generate() hands the spec to a generator owned by the calling thread, which returns its last
 * answer while sameInputs() finds the request unchanged. Otherwise it calls the engine and passes
 * a good reply through readOutlineTextSvg(), then decides whether the outcome is worth keeping.
 */
#include "domain/design/cnc_outline_text.hpp"

#include <charconv>
#include <regex>

#include "domain/design/cnc_text.hpp"
#include "domain/design/stroke_font.hpp"
#include "ground/bindings/engine_api.hpp"

#include <QFile>

namespace carvolane::app {

namespace {

// The whole string must be one number: "12.5" passes, while "1.2.3" stops at the second dot and
// gives nullopt. The canvas pattern accepts both, so this is the check that refuses the second.
std::optional<double> plainNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

FontBytes readDefaultOutlineFont() {
  QFile file(QString::fromLatin1(kDefaultOutlineFontResource));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

EngineResult<CncOutlineTextResult> readOutlineTextSvg(std::string svg) {
  static const std::regex canvas("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"");
  std::smatch match;
  if (!std::regex_search(svg, match, canvas)) return stateFailure("The font engine returned an invalid SVG canvas.");
  const auto width = plainNumber(match[1].str());
  const auto height = plainNumber(match[2].str());
  if (!width || !height) return stateFailure("The font engine returned an invalid SVG canvas.");
  CncOutlineTextResult result;
  result.width = *width;
  result.height = *height;
  static constexpr std::string_view kPath = "<path ";
  for (auto at = svg.find(kPath); at != std::string::npos; at = svg.find(kPath, at + kPath.size())) {
    ++result.pathCount;
  }
  result.svg = std::move(svg);
  return result;
}

// Equal pointers settle the font at once; otherwise the bytes are compared, so the same font read
// twice still matches.
bool CncOutlineTextSpec::sameInputs(const CncOutlineTextSpec& other) const {
  const bool sameFont =
      fontBytes == other.fontBytes || (fontBytes && other.fontBytes && *fontBytes == *other.fontBytes);
  return sameFont && text == other.text && alignment == other.alignment && letterHeight == other.letterHeight &&
         letterSpacing == other.letterSpacing && lineSpacing == other.lineSpacing && maximumWidth == other.maximumWidth;
}

std::string CncOutlineTextSpec::filename() const {
  return "text-outline-" + designTextSlug(utf32Of(text), true) + ".svg";
}

// One generator per thread means the remembered answer is not shared between threads and needs no
// lock.
EngineResult<CncOutlineTextResult> CncOutlineTextSpec::generate() const {
  thread_local OutlineTextGenerator generator;
  return generator.generate(*this);
}

OutlineTextGenerator::OutlineTextGenerator(Engine engine) : engine_(std::move(engine)) {
  if (!engine_) engine_ = generateOutlineTextSvg;
}

EngineResult<CncOutlineTextResult> OutlineTextGenerator::generate(const CncOutlineTextSpec& spec) {
  if (lastSpec_ && lastResult_ && lastSpec_->sameInputs(spec)) return *lastResult_;
  static const std::vector<std::uint8_t> kNoFont;
  ++engineCalls_;
  // A null font reaches the engine as an empty byte vector, so its answer decides what happens.
  auto reply = engine_(spec.fontBytes ? *spec.fontBytes : kNoFont, spec.text, spec.letterHeight, spec.letterSpacing,
                       spec.lineSpacing, spec.maximumWidth, std::string(name(spec.alignment)));
  EngineResult<CncOutlineTextResult> result =
      reply.ok() ? readOutlineTextSvg(std::move(*reply)) : EngineResult<CncOutlineTextResult>(reply.failure());
  // Only answers that depend on the request alone are kept: a library that
  // is not open yet may be by the next rebuild.
  const bool keep = result.ok() || reply.ok() || reply.kind() == EngineFailureKind::engineError;
  if (keep) {
    lastSpec_ = spec;
    lastResult_ = result;
  } else {
    // Dropping the older answer too means that the next call asks the engine again, whatever its
    // inputs.
    lastSpec_.reset();
    lastResult_.reset();
  }
  return result;
}

}  // namespace carvolane::app
