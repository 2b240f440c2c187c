#pragma once

// One design being composed in the studio: how it is made (its source),
// whether it is tiled over a canvas, and the tiling settings. Drafts are
// immutable values; two drafts are equal when their JSON texts are equal,
// which the session relies on to ignore edits that change nothing.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "domain/design/repeat_pattern.hpp"
#include "domain/shapes/cnc_shape_parameters.hpp"
#include "domain/shapes/cnc_shape_type.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "domain/studio/studio_kinds.hpp"

namespace carvolane::app {

namespace json {
class Json;
class Value;
}  // namespace json

enum class StudioSizing { preserveDimensions, fitToCell };

std::string_view name(StudioOutput output);
std::optional<StudioOutput> studioOutputFromName(std::string_view name);
std::string_view name(StudioSizing sizing);
std::optional<StudioSizing> studioSizingFromName(std::string_view name);
StudioOutput outputOf(StudioItemKind kind);

struct ShapeSource {
  CncShapeType type = CncShapeType::rectangle;
  CncShapeParameters parameters;
};

// The motif's sketch design document, kept as its encoded text so the
// source stays a value.
class MotifSource {
 public:
  MotifSource(std::string templateId, std::string documentText)
      : template_(std::move(templateId)), documentText_(std::move(documentText)) {}
  const std::string& templateId() const { return template_; }
  const std::string& documentText() const { return documentText_; }
  // A fresh object decoded from the text on every call.
  Result<json::Json> document() const;

 private:
  std::string template_;
  std::string documentText_;
};

struct LatticeSource {
  RepeatPatternMotif motif = RepeatPatternMotif::diamondLattice;
};

class ReliefSource {
 public:
  explicit ReliefSource(ReliefDesign design) : design_(std::move(design)) {}
  // The engine's default design of a pattern.
  static Result<ReliefSource> defaults(const std::string& pattern);
  const ReliefDesign& design() const { return design_; }
  // The design's own value, else the pattern control's default; a key the
  // pattern has no control for fails with "Not a <pattern> parameter".
  Result<double> parameter(std::string_view key) const;
  Result<ReliefSource> withParameter(std::string_view key, double value) const;
  json::Json definition() const;

 private:
  ReliefDesign design_;
};

class StudioSource {
 public:
  using Kind = std::variant<ShapeSource, MotifSource, LatticeSource, ReliefSource>;
  StudioSource(Kind source) : source_(std::move(source)) {}           // NOLINT: every source is a source
  StudioSource(ShapeSource source) : source_(std::move(source)) {}    // NOLINT
  StudioSource(MotifSource source) : source_(std::move(source)) {}    // NOLINT
  StudioSource(LatticeSource source) : source_(std::move(source)) {}  // NOLINT
  StudioSource(ReliefSource source) : source_(std::move(source)) {}   // NOLINT

  static Result<StudioSource> fromJson(const json::Value& value);
  json::Json toJson() const;
  // "shape_roundedRectangle", "motif_<template>", "lattice_ogee", "relief_scallop".
  std::string itemId() const;
  StudioItemKind kind() const;

  const Kind& value() const { return source_; }
  const ShapeSource* shape() const { return std::get_if<ShapeSource>(&source_); }
  const MotifSource* motif() const { return std::get_if<MotifSource>(&source_); }
  const LatticeSource* lattice() const { return std::get_if<LatticeSource>(&source_); }
  const ReliefSource* relief() const { return std::get_if<ReliefSource>(&source_); }

 private:
  // The JSON with a relief image left empty (see ReliefDesign::imagelessJson).
  json::Json toJson(bool withImage) const;
  friend class StudioDraft;
  Kind source_;
};

// Tiling settings, lengths in millimetres.
struct StudioRepeat {
  // The default stock is 300 by 300 mm.
  double width = 300;
  double height = 300;
  double tileWidth = 24;
  double tileHeight = 24;
  double gapPercent = 12;
  double spacingX = 5;
  double spacingY = 5;
  RepeatPatternMode mode = RepeatPatternMode::grid;
  bool border = false;
  StudioSizing sizing = StudioSizing::preserveDimensions;

  // Any subset of the fields, by name: repeat.copyWith({.tileWidth = 30}).
  struct Changes {
    std::optional<double> width, height, tileWidth, tileHeight, gapPercent, spacingX, spacingY;
    std::optional<RepeatPatternMode> mode;
    std::optional<bool> border;
    std::optional<StudioSizing> sizing;
  };
  StudioRepeat copyWith(const Changes& changes) const;

  static Result<StudioRepeat> fromJson(const json::Value& value);
  json::Json toJson() const;
  bool operator==(const StudioRepeat&) const = default;
};

class StudioDraft {
 public:
  explicit StudioDraft(StudioSource source, bool repeated = false, StudioRepeat repeat = {});

  static Result<StudioDraft> fromJson(const json::Value& value);
  static Result<StudioDraft> fromText(std::string_view text);
  json::Json toJson() const;
  std::string text() const;
  // text() added to `out` with no copy of its own: a height map's base64 is
  // tens of megabytes.
  void appendText(std::string& out) const;
  // The length of text() when the image needs no escaping (always, for the
  // base64 the readers accept).
  std::size_t textSize() const;

  StudioDraft copyWith(std::optional<StudioSource> source, std::optional<bool> repeated = std::nullopt,
                       std::optional<StudioRepeat> repeat = std::nullopt) const;

  const StudioSource& source() const { return source_; }
  bool repeated() const { return repeated_; }
  const StudioRepeat& repeat() const { return repeat_; }
  std::string itemId() const { return source_.itemId(); }

  // By the JSON text, memoised: the text without a relief image, then the
  // image by its shared holder.
  bool operator==(const StudioDraft& other) const;
  std::size_t hash() const;

 private:
  const SharedText* image() const;
  StudioSource source_;
  bool repeated_ = false;
  StudioRepeat repeat_;
  std::shared_ptr<const std::string> imagelessText_;
};

// What a project restore needs of a document's draft hint: the version
// checked and, for a relief source, its design. Hints of other sources are
// left to the studio to read when it reopens them.
Result<std::optional<ReliefDesign>> reliefDesignOfDraftHint(const json::Value& value);

}  // namespace carvolane::app
