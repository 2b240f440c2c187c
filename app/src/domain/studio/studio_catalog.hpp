#pragma once

// The fixed list of designs the studio offers, the default source each new
// draft of an item starts from, and the descriptors the inspectors use for
// shape parameters and motif component parameters.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "domain/shapes/cnc_shape_type.hpp"
#include "domain/studio/studio_draft.hpp"
#include "domain/studio/studio_parameter.hpp"

namespace carvolane::app {

class StudioCatalogItem {
 public:
  using SourceBuilder = std::function<Result<StudioSource>()>;

  StudioCatalogItem(std::string id, std::string name, std::string category, std::string description,
                    StudioItemKind kind, std::string icon, SourceBuilder builder);

  // The item shown for a relief draft made from an imported height map;
  // made anew on every call, holding that very source.
  static StudioCatalogItem imported(const ReliefSource& source);

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& category() const { return category_; }
  const std::string& description() const { return description_; }
  StudioItemKind kind() const { return kind_; }
  StudioOutput output() const { return outputOf(kind_); }
  // A resource name: one shared by all shapes, one by all lattices, one by
  // all reliefs, one per motif template and one for imported images.
  const std::string& icon() const { return icon_; }

  // Built on first use and kept (a relief source asks the engine's schemas,
  // so a failure is returned and the next call tries again).
  Result<StudioSource> source() const;
  // A new draft of the default source with the default repeat.
  Result<StudioDraft> defaultDraft() const;

 private:
  struct Cache;
  std::string id_;
  std::string name_;
  std::string category_;
  std::string description_;
  StudioItemKind kind_;
  std::string icon_;
  std::shared_ptr<Cache> cache_;
};

class StudioCatalog {
 public:
  // Shapes, motifs and compositions, lattices, then reliefs; built once.
  static const std::vector<StudioCatalogItem>& items();
  static std::vector<StudioCatalogItem> of(StudioOutput output);
  static const StudioCatalogItem* find(std::string_view id);
  // An item with the draft's id exists, or the draft is an imported height map.
  static bool accepts(const StudioDraft& draft);
  // "All", then each distinct category in order of first appearance.
  static std::vector<std::string> categoriesOf(StudioOutput output);
  static std::vector<StudioParameter> shapeParameters(CncShapeType type);
};

// Which of a motif component's parameters the inspector shows first, which
// under details, and how it labels, explains and hides them.
struct StudioMotifLayout {
  std::vector<std::string> primary;
  std::vector<std::string> detail;

  // The layout of a component kind; none for a kind the studio has no layout for.
  static std::optional<StudioMotifLayout> of(std::string_view kind);
  // The transform keys the component has, in their fixed order, then its
  // other keys, in its own order, that are neither primary nor detail.
  static std::vector<std::string> advanced(std::string_view kind, const std::vector<std::string>& keys);
  static std::string label(std::string_view kind, std::string_view key, const std::string& engineLabel);
  // `descriptorKind` is the engine descriptor's kind ("ratio" and so on).
  static std::optional<std::string> help(std::string_view kind, std::string_view key, std::string_view descriptorKind);
  using Lookup = std::function<std::optional<double>(std::string_view key)>;
  static bool visible(std::string_view kind, std::string_view key, const Lookup& values);

  bool operator==(const StudioMotifLayout&) const = default;
};

}  // namespace carvolane::app
