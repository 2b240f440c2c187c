#pragma once

// A rectangular canvas filled with a grid of equal tiles, each holding a
// lattice motif or a copy of a design, written as a millimetre SVG document.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace carvolane::app {

enum class RepeatPatternMode { grid, brick, halfDrop, mirrored };

enum class RepeatPatternMotif {
  diamondLattice,
  chevron,
  hexagon,
  wave,
  herringbone,
  scallop,
  ogee,
  moroccanTile,
  seedOfLife,
  artDecoFan,
  greekKey,
  basketWeave,
};

inline constexpr int kRepeatPatternModeCount = 4;
inline constexpr int kRepeatPatternMotifCount = 12;

std::string_view name(RepeatPatternMode mode);
std::string_view displayLabel(RepeatPatternMode mode);
std::string toString(RepeatPatternMode mode);  // "RepeatPatternMode.brick"
std::optional<RepeatPatternMode> repeatPatternModeFromName(std::string_view name);

std::string_view name(RepeatPatternMotif motif);
std::string_view displayLabel(RepeatPatternMotif motif);
std::string toString(RepeatPatternMotif motif);  // "RepeatPatternMotif.ogee"
std::optional<RepeatPatternMotif> repeatPatternMotifFromName(std::string_view name);

// Most bytes a custom repeat may write: its design content times the placed
// tiles, so 1024 copies of a large drawing are refused before they are built.
inline constexpr std::size_t kRepeatPatternMaxBytes = std::size_t{64} * 1024 * 1024;

struct RepeatPatternSpec {
  RepeatPatternMotif motif = RepeatPatternMotif::diamondLattice;
  RepeatPatternMode mode = RepeatPatternMode::grid;
  double width = 0;
  double height = 0;
  double tileWidth = 0;
  double tileHeight = 0;
  double gapPercent = 0;
  bool includeBorder = false;

  // The sentence of the first rule the pattern breaks.
  Status validate() const;
  // columns x rows, each at least 1; does not validate.
  std::size_t tileCount() const;
  // Tiles wholly on the canvas after the mode's shift.
  Result<std::size_t> placedTileCount() const;
  Result<std::string> toSvg() const;
  Result<std::string> toCustomSvg(std::string_view designSvg, double designWidth, double designHeight,
                                  double viewBoxMinX, double viewBoxMinY, bool preserveSize) const;
  // An SVG document's content without its root element's tags.
  static std::string extractSvgInner(std::string_view text);

  nlohmann::ordered_json toJson() const;
  bool operator==(const RepeatPatternSpec&) const = default;
  std::size_t hash() const;
};

}  // namespace carvolane::app
