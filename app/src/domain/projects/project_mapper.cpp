#include "domain/projects/project_mapper.hpp"

#include <array>
#include <utility>

namespace carvolane::app {

namespace {

template <class E, std::size_t N>
E lookup(const std::array<std::pair<std::string_view, E>, N>& table, std::string_view text, E fallback) {
  for (const auto& [name, value] : table) {
    if (name == text) return value;
  }
  return fallback;
}

template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<std::string_view, E>, N>& table, E value) {
  for (const auto& [name, v] : table) {
    if (v == value) return name;
  }
  return table.front().first;
}

constexpr std::array<std::pair<std::string_view, ToolType>, 6> kToolTypes{{
    {"flat", ToolType::flat},
    {"ballNose", ToolType::ballNose},
    {"vBit", ToolType::vBit},
    {"chamfer", ToolType::chamfer},
    {"bullNose", ToolType::bullNose},
    {"taperedBallNose", ToolType::taperedBallNose},
}};

constexpr std::array<std::pair<std::string_view, ProfileType>, 9> kProfileTypes{{
    {"onPath", ProfileType::onPath},
    {"outside", ProfileType::outside},
    {"inside", ProfileType::inside},
    {"pocket", ProfileType::pocket},
    {"vCarve", ProfileType::vCarve},
    {"inlayPocket", ProfileType::inlayPocket},
    {"inlayPlug", ProfileType::inlayPlug},
    {"prismCarve", ProfileType::prismCarve},
    {"trochoidalPocket", ProfileType::trochoidalPocket},
}};

constexpr std::array<std::pair<std::string_view, PocketStrategy>, 6> kStrategies{{
    {"concentric", PocketStrategy::concentric},
    {"spiral", PocketStrategy::spiral},
    {"raster", PocketStrategy::raster},
    {"trochoidal", PocketStrategy::trochoidal},
    {"adaptive", PocketStrategy::adaptive},
    {"morph", PocketStrategy::morph},
}};

constexpr std::array<std::pair<std::string_view, PostProcessorType>, 5> kPostProcessors{{
    {"grbl", PostProcessorType::grbl},
    {"marlin", PostProcessorType::marlin},
    {"linuxCNC", PostProcessorType::linuxCnc},
    {"mach3", PostProcessorType::mach3},
    {"fanuc", PostProcessorType::fanuc},
}};

}  // namespace

ToolType ProjectMapper::parseToolType(std::string_view text) { return lookup(kToolTypes, text, ToolType::flat); }

// A saved trochoidal pocket comes back as a pocket cleared adaptively: the
// trochoidal kinds are never read from a file.
ProfileType ProjectMapper::parseProfileType(std::string_view text) {
  if (text == "trochoidalPocket") return ProfileType::pocket;
  return lookup(kProfileTypes, text, ProfileType::onPath);
}

PocketStrategy ProjectMapper::parsePocketStrategy(std::string_view text) {
  if (text == "trochoidal") return PocketStrategy::adaptive;
  return lookup(kStrategies, text, PocketStrategy::concentric);
}

PostProcessorType ProjectMapper::parsePostProcessorType(std::string_view text) {
  if (text == "linuxCnc") return PostProcessorType::linuxCnc;
  return lookup(kPostProcessors, text, PostProcessorType::grbl);
}

std::string_view ProjectMapper::toolTypeName(ToolType type) { return nameOf(kToolTypes, type); }
std::string_view ProjectMapper::profileTypeName(ProfileType type) { return nameOf(kProfileTypes, type); }
std::string_view ProjectMapper::pocketStrategyName(PocketStrategy strategy) { return nameOf(kStrategies, strategy); }
std::string_view ProjectMapper::postProcessorName(PostProcessorType type) { return nameOf(kPostProcessors, type); }

GeneratorSettings ProjectMapper::toGeneratorSettings(
    const ProjectDocument& document, std::optional<std::vector<std::uint32_t>> verifiedSelectionIndices) {
  const ProjectMachining& m = document.machining;
  const ProjectTool& t = m.tool;
  GeneratorSettings s;
  s.tool = Tool{t.name,          parseToolType(t.toolType),
                t.diameter,      t.stepover,
                t.feedRate,      t.plungeRate,
                t.angle,         t.flatDiameter,
                t.cornerRadius,  t.fluteLength,
                t.shaftDiameter, t.maxCutDiameter,
                t.spindleSpeed,  t.spindleDelay,
                t.spindleReverse};
  s.material = Material{m.material.name, m.material.width, m.material.height, m.material.thickness, m.material.safeZ};
  s.depthPassOrder =
      m.operation.depthPassOrder == "levelFirst" ? DepthPassOrder::levelFirst : DepthPassOrder::regionFirst;
  s.scaleFactor = document.placement.scaleFactor;
  s.originCenter = document.placement.originCenter;
  s.profileType = parseProfileType(m.operation.profileType);
  s.pocketStrategy =
      m.operation.profileType == "trochoidalPocket" ? PocketStrategy::adaptive : parsePocketStrategy(m.pocket.strategy);
  s.pocketDirection = m.pocket.direction == "insideOut" ? PocketDirection::insideOut : PocketDirection::outsideIn;
  s.pocketEntry = m.pocket.entry == "ramp"    ? PocketEntry::ramp
                  : m.pocket.entry == "helix" ? PocketEntry::helix
                                              : PocketEntry::plunge;
  // A coolant the file does not name is none: coolant runs only when chosen.
  s.coolant = m.coolant == "flood" ? CoolantType::flood : m.coolant == "mist" ? CoolantType::mist : CoolantType::none;
  s.postProcessor = parsePostProcessorType(m.postProcessor);
  s.selectedPocketIndices = std::move(verifiedSelectionIndices);
  for (const JobSettingRow& row : kJobSettings) row.member.set(s, m.setting(row.id));
  return s;
}

ProjectMachining ProjectMapper::fromGeneratorSettings(const GeneratorSettings& s) {
  ProjectMachining m;
  const Tool& t = s.tool;
  m.tool = ProjectTool{t.name,          std::string(toolTypeName(t.toolType)),
                       t.diameter,      t.stepover,
                       t.feedRate,      t.plungeRate,
                       t.angle,         t.flatDiameter,
                       t.cornerRadius,  t.fluteLength,
                       t.shaftDiameter, t.maxCutDiameter,
                       t.spindleSpeed,  t.spindleDelay,
                       t.spindleReverse};
  m.material =
      ProjectMaterial{s.material.name, s.material.width, s.material.height, s.material.thickness, s.material.safeZ};
  m.operation.profileType = std::string(profileTypeName(s.profileType));
  m.operation.depthPassOrder = s.depthPassOrder == DepthPassOrder::levelFirst ? "levelFirst" : "regionFirst";
  m.pocket.strategy = std::string(pocketStrategyName(s.pocketStrategy));
  m.pocket.direction = s.pocketDirection == PocketDirection::insideOut ? "insideOut" : "outsideIn";
  m.pocket.entry = s.pocketEntry == PocketEntry::ramp    ? "ramp"
                   : s.pocketEntry == PocketEntry::helix ? "helix"
                                                         : "plunge";
  for (const JobSettingRow& row : kJobSettings) m.setting(row.id) = row.member.get(s);
  m.coolant = s.coolant == CoolantType::none ? "none" : s.coolant == CoolantType::flood ? "flood" : "mist";
  m.postProcessor = std::string(postProcessorName(s.postProcessor));
  return m;
}

ProjectPlacement ProjectMapper::fromPlacement(SvgFitMode fitMode, bool originCenter, bool preserveAspectRatio,
                                              double margin, double scaleFactor) {
  return ProjectPlacement{fitMode == SvgFitMode::both ? "both" : "manual", margin, preserveAspectRatio, scaleFactor,
                          originCenter};
}

}  // namespace carvolane::app
