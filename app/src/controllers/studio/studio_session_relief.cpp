/*
 * Turns the relief inspector's edits into whole new drafts. The update methods read the selected
 * relief source, let an editing helper or the source itself make a changed copy, and pass that
 * copy to the session's update. An import replaces the source instead. The class keeps no copy of
 * the draft, so each call works on what the session holds at that moment.
 */
#include "controllers/studio/studio_session_relief.hpp"

#include "domain/studio/relief/relief_schemas.hpp"

namespace carvolane::app {

namespace {

Status notARelief() { return fail("The selected design is not a relief"); }

}  // namespace

bool StudioSessionRelief::isHeightmap() const {
  const ReliefSource* source = relief();
  return source && source->design().heightmap().has_value();
}

// An edit that succeeds without a design means nothing changed, so the method returns ok and the
// session is not touched.
Status StudioSessionRelief::updateReliefField(std::string_view key, double value) {
  const ReliefSource* source = relief();
  if (!source) return notARelief();
  auto edited = ReliefEdits::field(source->design(), key, value);
  if (!edited) return edited.failure();
  if (!*edited) return ok_status();
  const bool partnerMoved = isHeightmap() && (key == "width" || key == "height");
  session_.update(session_.draft().copyWith(StudioSource(ReliefSource(std::move(**edited)))), partnerMoved);
  return ok_status();
}

Status StudioSessionRelief::updateReliefParameter(std::string_view key, double value) {
  const ReliefSource* source = relief();
  if (!source) return notARelief();
  auto current = source->parameter(key);
  if (!current) return current.failure();
  if (*current == value) return ok_status();
  auto edited = source->withParameter(key, value);
  if (!edited) return edited.failure();
  session_.update(session_.draft().copyWith(StudioSource(std::move(edited).value())));
  return ok_status();
}

// The invalid mark is cleared before the edit is tried, so it goes even when the edit then changes
// nothing and the method returns early.
Status StudioSessionRelief::updateHeightmap(std::string_view key, ReliefEdits::HeightmapValue value) {
  const ReliefSource* source = relief();
  if (!source) return notARelief();
  if (key == "background_threshold" && std::holds_alternative<std::monostate>(value)) {
    session_.markInput(std::string(key), false);
  }
  // The mark may have notified; the draft is read again.
  auto edited = ReliefEdits::heightmap(relief()->design(), key, value);
  if (!edited) return edited.failure();
  if (!*edited) return ok_status();
  session_.update(session_.draft().copyWith(StudioSource(ReliefSource(std::move(**edited)))), true);
  return ok_status();
}

// Both steps that can fail run before replaceSource, so an unreadable image leaves the selected
// draft alone.
Status StudioSessionRelief::importHeightmap(std::string_view bytes, const std::string& name) {
  auto source = HeightmapSource::fromPng(bytes, name);
  if (!source) return source.failure();
  auto design = ReliefSchemas::heightmapDesign(*source);
  if (!design) return design.failure();
  session_.replaceSource(ReliefSource(std::move(design).value()));
  return ok_status();
}

}  // namespace carvolane::app
