#pragma once

// The read-only library of router bits: the catalogue asset, read once per
// process, and the built-in bits that serve before it is loaded and whenever
// it lacks a default.

#include <QCoro/QCoroFwd>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "domain/tools/tool_preset.hpp"
#include "types/settings.hpp"

namespace carvolane::app {

using ToolPresetList = std::vector<ToolPreset>;

// Named sizes that steer the choice of a default bit (millimetres). A value
// that is not finite counts as not given.
struct ToolSizeHint {
  std::optional<double> maxDiameter;
  std::optional<double> preferredDiameter;
  std::optional<double> preferredShank;
};

inline const QString kToolCatalogAsset = QStringLiteral(":/assets/tools/catalog.json");

class ToolCatalog {
 public:
  // The catalogue: the cached list once loaded, else the asset read, decoded
  // and cached. A failure (unreadable asset, rejected catalogue) leaves the
  // cache empty, so a later call tries again. UI thread only.
  static QCoro::Task<Result<ToolPresetList>> load(QString assetPath = kToolCatalogAsset);

  // Every preset of a catalogue text, in order; the first rejected preset
  // rejects the whole catalogue.
  static Result<ToolPresetList> decode(std::string_view text);

  // The loaded preset with this id; nothing before loading (never loads).
  static const ToolPreset* find(const std::optional<std::string>& id);
  static bool isLoaded();

  // The bit a new tool of `type` starts from.
  static const ToolPreset& defaultPresetForType(ToolType type, const ToolSizeHint& hint = {});
  // defaultPresetForType applied over `current` with the bit's default material.
  static Tool defaultToolForType(ToolType type, const std::optional<Tool>& current, const ToolSizeHint& hint = {});

  // The built-in bits by default name ("flat", "flat_quarter", "v_bit",
  // "chamfer", "ball_nose", "tapered_ball_nose"), and the bull-nose template.
  static const std::vector<std::pair<std::string, ToolPreset>>& _defaults();
  static const ToolPreset& _genericBullNose();
};

}  // namespace carvolane::app
