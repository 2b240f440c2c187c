#pragma once

// Where the job's notes lie (a lead left out, a shape too small for the
// tool), drawn over the line views as outlined boxes so the user can find the
// place a sentence names before cutting. A note's box may be far smaller than
// a pixel at the zoom that fits the stock, so every marker keeps a minimum
// size on the screen around the place it marks.

#include <cstddef>
#include <optional>
#include <vector>

#include "domain/render_engine/color.hpp"
#include "domain/render_engine/scene.hpp"
#include "types/design.hpp"
#include "types/settings.hpp"

namespace carvolane::render {

struct NoteMarker {
  std::size_t note = 0;  // index into the job's note list
  Rect screen;           // logical px, y down
  bool highlighted = false;
  bool operator==(const NoteMarker&) const = default;
};

class NoteLayer : public SceneLayer {
 public:
  // A marker is never smaller than this on the screen, side by side.
  static constexpr double kMinSidePx = 16;
  // Room between the marked place and the outline, so the outline does not
  // hide the cut it points at.
  static constexpr double kMarginPx = 4;

  // `boxes` in stock millimetres, one per note; none for a note about the
  // whole job.
  NoteLayer(std::vector<std::optional<Rect>> boxes, std::optional<std::size_t> highlighted, bool darkTheme)
      : boxes_(std::move(boxes)), highlighted_(highlighted), dark_(darkTheme) {}

  // The notes' boxes on the stock: toolpath coordinates moved by the origin
  // as the toolpath is drawn. A box with no extent at (0, 0), or one that is
  // not finite or inverted, places nothing.
  static std::vector<std::optional<Rect>> stockBoxes(const std::vector<JobNote>& notes,
                                                     const GeneratorSettings& settings);
  // The theme's warning colour.
  static Argb color(bool darkTheme);

  // The markers for the projection, the highlighted one last so it is drawn
  // over its neighbours.
  std::vector<NoteMarker> markers(const Projector& projector) const;
  void paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) override;

  const std::vector<std::optional<Rect>>& boxes() const { return boxes_; }
  std::optional<std::size_t> highlighted() const { return highlighted_; }
  bool dark() const { return dark_; }

 private:
  std::vector<std::optional<Rect>> boxes_;
  std::optional<std::size_t> highlighted_;
  bool dark_;
};

}  // namespace carvolane::render
