#pragma once

// The relief inspector's edits of the session's selected relief draft. Each
// accepted edit replaces the draft through the session, so it is one undo
// step; a refused edit changes nothing; a value the relief readers refuse
// comes back as their message and leaves the session as it was.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "controllers/studio/studio_session.hpp"
#include "domain/studio/relief/relief_edits.hpp"

namespace carvolane::app {

class StudioSessionRelief {
 public:
  explicit StudioSessionRelief(StudioSession& session) : session_(session) {}

  // The selected draft's relief source; null when it is not a relief.
  const ReliefSource* relief() const { return session_.draft().source().relief(); }
  bool isHeightmap() const;

  // One of the design's numeric fields. With a locked image the partner side
  // follows, and the typed texts are refreshed to show it.
  Status updateReliefField(std::string_view key, double value);
  // A texture parameter; the value it already has (its own or the control's
  // default) records nothing.
  Status updateReliefParameter(std::string_view key, double value);
  // A height-map option; nothing as a "background_threshold" clears the
  // field's invalid mark first. Typed texts are refreshed.
  Status updateHeightmap(std::string_view key, ReliefEdits::HeightmapValue value);
  // A PNG file becomes the selected draft, on the imported height map's item,
  // with the default panel for its image.
  Status importHeightmap(std::string_view bytes, const std::string& name);

 private:
  StudioSession& session_;
};

}  // namespace carvolane::app
