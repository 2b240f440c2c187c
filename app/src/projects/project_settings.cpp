/*
 * Maps each numeric job setting to the field of a project's machining that holds it. A table of
 * small accessor functions is indexed directly by the setting's enum value, and a compile-time
 * check proves that the table's order matches the enum, so both lookups can do without a search.
 */
#include "projects/project_settings.hpp"

#include <array>

namespace carvolane::app {

namespace {

using Slot = double& (*)(ProjectMachining&);

struct ProjectSlot {
  JobSetting setting;
  Slot slot;
};

// In JobSetting order; each slot is the field named by its row's section and key.
constexpr std::array<ProjectSlot, kJobSettingCount> kSlots{{
    {JobSetting::engraveDepth, [](ProjectMachining& m) -> double& { return m.operation.engraveDepth; }},
    {JobSetting::maxDepthPerPass, [](ProjectMachining& m) -> double& { return m.operation.maxDepthPerPass; }},
    {JobSetting::pocketStepover, [](ProjectMachining& m) -> double& { return m.pocket.stepover; }},
    {JobSetting::pocketRasterAngle, [](ProjectMachining& m) -> double& { return m.pocket.rasterAngle; }},
    {JobSetting::pocketPreviousToolDiameter,
     [](ProjectMachining& m) -> double& { return m.pocket.previousToolDiameter; }},
    {JobSetting::inlayClearance, [](ProjectMachining& m) -> double& { return m.inlay.inlayClearance; }},
    {JobSetting::tabWidth, [](ProjectMachining& m) -> double& { return m.tabs.tabWidth; }},
    {JobSetting::tabHeight, [](ProjectMachining& m) -> double& { return m.tabs.tabHeight; }},
    {JobSetting::leadInLength, [](ProjectMachining& m) -> double& { return m.leadIn.leadInLength; }},
    {JobSetting::finishStockAllowance, [](ProjectMachining& m) -> double& { return m.finishing.stockAllowance; }},
    {JobSetting::finishFloorAllowance, [](ProjectMachining& m) -> double& { return m.finishing.floorAllowance; }},
    {JobSetting::finishFeedRate, [](ProjectMachining& m) -> double& { return m.finishing.feedRate; }},
    {JobSetting::pocketStockAllowance, [](ProjectMachining& m) -> double& { return m.pocket.stockAllowance; }},
    {JobSetting::pocketFloorAllowance, [](ProjectMachining& m) -> double& { return m.pocket.floorAllowance; }},
}};

// A row left out shifts the later ones: without tabWidth, tabHeight would sit at index 6 while its
// value is 7. The array would also end in an entry with a null slot, which the second test
// rejects.
constexpr bool slotsInOrder() {
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (static_cast<std::size_t>(kSlots[i].setting) != i || kSlots[i].slot == nullptr) return false;
  }
  return true;
}
static_assert(slotsInOrder(), "every job setting needs its project field, in row order");

}  // namespace

// Returns a reference into machining, so a caller can assign through it, and it lasts no longer
// than that object. The index is not range-checked: setting must be one of the table's values, not
// a count or a cast number.
double& projectSetting(ProjectMachining& machining, JobSetting setting) {
  return kSlots[static_cast<std::size_t>(setting)].slot(machining);
}

// Returned by value, so the reference obtained through the cast never reaches the caller.
double projectSetting(const ProjectMachining& machining, JobSetting setting) {
  // The slot only names a field; reading through it changes nothing.
  return kSlots[static_cast<std::size_t>(setting)].slot(const_cast<ProjectMachining&>(machining));
}

}  // namespace carvolane::app
