/*
 * Applies one edit at a time to a relief design by making a changed copy that the design's own
 * reader validates. While the heightmap locks its aspect, changing one side recomputes the other,
 * and a partner outside the size limits gives an empty optional rather than a failure. Callers
 * therefore have three outcomes to tell apart: a new design, a refusal and a failure with a
 * message.
 */
#include "domain/studio/relief/relief_edits.hpp"

#include <utility>

#include "domain/studio/relief/relief_schemas.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

// Heights are tested against the width control's limits too. If the control is not found, every
// length is refused, and a NaN fails both comparisons.
bool ReliefEdits::sizeAllowed(double length) {
  const auto width = ReliefSchemas::control(ReliefPattern::heightmap, "width");
  return width && length >= width->min && length <= width->max;
}

Result<std::optional<ReliefDesign>> ReliefEdits::field(const ReliefDesign& design, std::string_view key, double value) {
  auto edited = design.withField(key, value);
  if (!edited) return edited.failure();
  const auto& source = design.heightmap();
  if (!source || !source->lockAspect || (key != "width" && key != "height")) {
    return std::optional<ReliefDesign>(std::move(edited).value());
  }
  // aspect() is width over height. With an aspect of 2, a width of 100 gives a height of 50, and a
  // height of 100 gives a width of 200.
  const double partner = key == "width" ? value / source->aspect() : value * source->aspect();
  if (!sizeAllowed(partner)) return std::optional<ReliefDesign>();
  auto tied = edited->withField(key == "width" ? "height" : "width", partner);
  if (!tied) return tied.failure();
  return std::optional<ReliefDesign>(std::move(tied).value());
}

Result<std::optional<ReliefDesign>> ReliefEdits::heightmap(const ReliefDesign& design, std::string_view key,
                                                           HeightmapValue value) {
  const auto& old = design.heightmap();
  if (!old) return std::optional<ReliefDesign>();
  // Read back without its image, which no key here changes.
  HeightmapSource emptied = *old;
  emptied.png = SharedText();
  json::Json edited = emptied.toJson();
  // Each alternative is stored under its own JSON type, so the reader's typed checks decide
  // whether it suits the key.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          edited.set(key, nullptr);
        } else {
          edited.set(key, v);
        }
      },
      value);
  auto read = HeightmapSource::fromJson(edited.view());
  if (!read) return read.failure();
  HeightmapSource source = std::move(read).value();
  // The reader saw an empty image, so the old text is put back by sharing it.
  source.png = old->png;
  double w = design.width();
  double h = design.height();
  // Only a change between even and odd rotation swaps the sides: 0 to 1 turns a 100 by 50 panel
  // into 50 by 100, while 0 to 2 leaves it alone.
  if (key == "rotation" && (source.rotation % 2) != (old->rotation % 2)) std::swap(w, h);
  if (source.lockAspect) {
    // The width leads here, so switching the lock on keeps the width and refits the height.
    h = w / source.aspect();
    if (!sizeAllowed(h)) return std::optional<ReliefDesign>();
  }
  auto withSource = design.withHeightmap(source);
  if (!withSource) return withSource.failure();
  auto sized = withSource->withSize(w, h);
  if (!sized) return sized.failure();
  return std::optional<ReliefDesign>(std::move(sized).value());
}

Result<ReliefDesign> ReliefEdits::resetHeightmap(const ReliefDesign& design) {
  if (!design.heightmap()) return fail("Heightmap reliefs, and only they, require an image");
  // The copy keeps the image, its name, its pixel counts and the background threshold.
  HeightmapSource source = *design.heightmap();
  source.invert = false;
  source.rotation = 0;
  source.flipX = false;
  source.flipY = false;
  source.lockAspect = true;
  return ReliefSchemas::heightmapDesign(source);
}

}  // namespace carvolane::app
