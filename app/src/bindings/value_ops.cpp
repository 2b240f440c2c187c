/*
 * Makes changed copies of settings, tools and materials, and renders a move as text. Each copyWith
 * starts from a full copy of its input, then passes pairs of fields through take(), which writes
 * only the changes that are present. A field without a take() line therefore keeps its old value,
 * and a new member of a changes struct has no effect until it gets a line here.
 */
#include "bindings/value_ops.hpp"

#include "common/number_text.hpp"

namespace carvolane::app {

namespace {

// Tests whether a change is present, not what it holds: false or 0 is written like any other
// value, so useTabs goes from true to false when the change holds false.
template <class T>
void take(T& field, const std::optional<T>& change) {
  if (change) field = *change;
}
// Chosen when the field is itself optional, where the overload above cannot deduce a single T. An
// absent change leaves the field as it was, so a field holding 6.0 still holds 6.0 and cannot be
// emptied this way.
template <class T>
void take(std::optional<T>& field, const std::optional<T>& change) {
  if (change) field = *change;
}

}  // namespace

GeneratorSettings copyWith(const GeneratorSettings& settings, const GeneratorSettingsChanges& c) {
  GeneratorSettings out = settings;
  take(out.tool, c.tool);
  take(out.material, c.material);
  take(out.engraveDepth, c.engraveDepth);
  take(out.maxDepthPerPass, c.maxDepthPerPass);
  take(out.depthPassOrder, c.depthPassOrder);
  take(out.scaleFactor, c.scaleFactor);
  take(out.originCenter, c.originCenter);
  take(out.profileType, c.profileType);
  take(out.useTabs, c.useTabs);
  take(out.tabWidth, c.tabWidth);
  take(out.tabHeight, c.tabHeight);
  take(out.tabCount, c.tabCount);
  take(out.useLeadIn, c.useLeadIn);
  take(out.leadInLength, c.leadInLength);
  take(out.finishPass, c.finishPass);
  take(out.finishStockAllowance, c.finishStockAllowance);
  take(out.finishFloorAllowance, c.finishFloorAllowance);
  take(out.finishFeedRate, c.finishFeedRate);
  take(out.finishSpringPasses, c.finishSpringPasses);
  take(out.pocketStepover, c.pocketStepover);
  take(out.pocketStrategy, c.pocketStrategy);
  take(out.pocketDirection, c.pocketDirection);
  take(out.pocketEntry, c.pocketEntry);
  take(out.pocketFloorAllowance, c.pocketFloorAllowance);
  take(out.pocketClimbMilling, c.pocketClimbMilling);
  take(out.pocketRasterAngle, c.pocketRasterAngle);
  take(out.pocketRasterBidirectional, c.pocketRasterBidirectional);
  take(out.pocketPreviousToolDiameter, c.pocketPreviousToolDiameter);
  take(out.inlayClearance, c.inlayClearance);
  take(out.coolant, c.coolant);
  take(out.postProcessor, c.postProcessor);
  // take() reads an absent change as "keep", so making the list absent needs a flag of its own.
  // Giving an empty vector is not the same: it is a present change and is stored as a present list
  // with no elements.
  if (c.clearSelectedPocketIndices) {
    out.selectedPocketIndices.reset();
  } else {
    take(out.selectedPocketIndices, c.selectedPocketIndices);
  }
  return out;
}

Tool copyWith(const Tool& tool, const ToolChanges& c) {
  Tool out = tool;
  take(out.diameter, c.diameter);
  take(out.stepover, c.stepover);
  take(out.feedRate, c.feedRate);
  take(out.plungeRate, c.plungeRate);
  take(out.angle, c.angle);
  take(out.flatDiameter, c.flatDiameter);
  take(out.cornerRadius, c.cornerRadius);
  take(out.fluteLength, c.fluteLength);
  take(out.shaftDiameter, c.shaftDiameter);
  take(out.maxCutDiameter, c.maxCutDiameter);
  take(out.spindleSpeed, c.spindleSpeed);
  take(out.spindleDelay, c.spindleDelay);
  take(out.spindleReverse, c.spindleReverse);
  return out;
}

Material copyWith(const Material& material, const MaterialChanges& c) {
  Material out = material;
  take(out.width, c.width);
  take(out.height, c.height);
  take(out.thickness, c.thickness);
  take(out.safeZ, c.safeZ);
  return out;
}

// The rapid form leaves out z, feed and both flags, so two rapids that differ only in those give
// the same text.
std::string toText(const Move& move) {
  using text::shortest_real;
  if (move.is_rapid()) {
    return "Move.rapid(x: " + shortest_real(move.x) + ", y: " + shortest_real(move.y) + ")";
  }
  return "Move.linear(x: " + shortest_real(move.x) + ", y: " + shortest_real(move.y) +
         ", z: " + shortest_real(move.z) + ", feed: " + shortest_real(move.feed) +
         ", isTab: " + (move.isTab ? "true" : "false") + ", isLead: " + (move.isLead ? "true" : "false") + ")";
}

}  // namespace carvolane::app
