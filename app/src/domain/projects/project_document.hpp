#pragma once

// The in-memory project file: one immutable record per section, each written
// by toJson with its keys in file order and read back by fromJson. Choices
// stay texts here; the mapper interprets them. Section readers fail with a
// plain sentence naming the key (a missing key, a wrong kind, a bad time).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "domain/models/imported_gcode.hpp"
#include "domain/models/job_settings.hpp"
#include "domain/projects/iso_time.hpp"
#include "domain/studio/relief/relief_models.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

inline constexpr std::int64_t kProjectSchemaVersion = 2;
inline constexpr const char* kDefaultProjectName = "Untitled Project";

struct ProjectIdentity {
  std::string id;
  std::int64_t schemaVersion = kProjectSchemaVersion;
  std::string name;
  ProjectTime createdAt;
  ProjectTime updatedAt;

  json::Json toJson() const;
  static Result<ProjectIdentity> fromJson(const json::Object& object);
  bool operator==(const ProjectIdentity&) const = default;
};

struct ProjectDesign {
  std::string svgFilename;
  std::string svgContent;
  std::string sourceType = "svg";
  // Kept as read, never interpreted here.
  std::optional<json::Json> sourceHint;

  json::Json toJson() const;
  static Result<ProjectDesign> fromJson(const json::Object& object);
  bool operator==(const ProjectDesign& other) const;
};

// The table's job settings, one value per row of kJobSettings (a count as its
// whole number, a switch as 0 or 1), and its choices, one word per row of
// kJobChoices as the file has it (the mapper reads the words). The sections
// below hold the rest of their keys; each reads and writes the rows of its
// section at their keys, so a file keeps the layout it always had. The
// tool, material, operation, pocket, finishing, tabs, lead-in and inlay
// sections hold table rows only.
using ProjectJobSettings = std::array<double, kJobSettingCount>;
using ProjectJobChoices = std::array<std::string, kJobChoiceCount>;

// The stock's and tool's fields, one per row of kStockToolFields, and their
// names, one per row of kJobTexts.
using ProjectStockTool = std::array<StockToolValue, kStockToolFieldCount>;
using ProjectJobTexts = std::array<std::string, kJobTextCount>;

// Where a section reader puts the rows it reads, and what a writer writes.
struct TableValues {
  ProjectJobSettings& settings;
  ProjectJobChoices& choices;
  ProjectStockTool& stockTool;
  ProjectJobTexts& texts;
};
struct ConstTableValues {
  const ProjectJobSettings& settings;
  const ProjectJobChoices& choices;
  const ProjectStockTool& stockTool;
  const ProjectJobTexts& texts;
};

// Slot name -> the setup's normalised JSON, in file order.
using ProjectToolSetups = std::vector<std::pair<std::string, json::Json>>;

struct ProjectMachining {
  // The machining object's own rows (coolant, post-processor) have no section.
  static constexpr std::string_view kSection = "";
  ProjectToolSetups toolSetups;
  std::optional<ReliefMachining> relief;
  ProjectJobSettings settings{};
  ProjectJobChoices choices{};
  ProjectStockTool stockTool{};
  ProjectJobTexts texts{};

  StockToolValue& field(StockToolField id) { return stockTool[static_cast<std::size_t>(id)]; }
  StockToolValue field(StockToolField id) const { return stockTool[static_cast<std::size_t>(id)]; }
  double& setting(JobSetting id) { return settings[static_cast<std::size_t>(id)]; }
  double setting(JobSetting id) const { return settings[static_cast<std::size_t>(id)]; }
  std::string& choice(JobChoice id) { return choices[static_cast<std::size_t>(id)]; }
  const std::string& choice(JobChoice id) const { return choices[static_cast<std::size_t>(id)]; }
  std::string& text(JobText id) { return texts[static_cast<std::size_t>(id)]; }
  const std::string& text(JobText id) const { return texts[static_cast<std::size_t>(id)]; }

  // The relief is replaced only when one is given; the setups always.
  ProjectMachining copyWith(std::optional<ReliefMachining> newRelief, ProjectToolSetups newToolSetups) const;
  json::Json toJson() const;
  static Result<ProjectMachining> fromJson(const json::Object& object);
  bool operator==(const ProjectMachining& other) const;
};

struct ProjectPlacement {
  std::string fitMode;
  double margin = 0;
  bool preserveAspectRatio = true;
  double scaleFactor = 1;
  bool originCenter = false;

  json::Json toJson() const;
  static Result<ProjectPlacement> fromJson(const json::Object& object);
  bool operator==(const ProjectPlacement&) const = default;
};

struct ProjectParsing {
  double closureThreshold = 0.1;

  json::Json toJson() const;
  static Result<ProjectParsing> fromJson(const json::Object& object);
  bool operator==(const ProjectParsing&) const = default;
};

struct ProjectSelection {
  // Truncated toward zero when read; negative ones are refused by the codec,
  // ones above the u32 range by the reader.
  std::optional<std::vector<std::int64_t>> selectedPocketIndices;
  std::optional<std::string> geometryFingerprint;
  std::optional<std::int64_t> pathCount;
  std::optional<std::int64_t> pointCount;

  json::Json toJson() const;
  static Result<ProjectSelection> fromJson(const json::Object& object);
  bool operator==(const ProjectSelection&) const = default;
};

struct ProjectWorkspace {
  std::string renderMaterialType = "pine";

  json::Json toJson() const;
  static Result<ProjectWorkspace> fromJson(const json::Object& object);
  bool operator==(const ProjectWorkspace&) const = default;
};

struct ProjectDocument {
  std::optional<ImportedGcode> importedGcode;
  ProjectIdentity identity;
  ProjectDesign design;
  ProjectMachining machining;
  ProjectPlacement placement;
  ProjectParsing parsing;
  ProjectSelection selection;
  ProjectWorkspace workspace;

  // The new project: sample file name, an empty 100 x 100 SVG, the default
  // machining, a fresh identity.
  static ProjectDocument createDefault();
  // 36 lower-case hex characters of a random version 4 UUID.
  static std::string generateUuidV4();
  bool operator==(const ProjectDocument&) const = default;
};

}  // namespace carvolane::app
