#include "domain/projects/project_document.hpp"

#include <sodium.h>

#include <array>
#include <cmath>
#include <limits>

#include "domain/projects/project_mapper.hpp"
#include "domain/tools/tool_setup.hpp"
#include "ground/utils/excerpt.hpp"
#include "ground/utils/keyed_entries.hpp"

namespace carvolane::app {

namespace {

// Where the rows of one section stand among its keys: each row once, right
// after the key it follows, the settings' rows in row order, then the
// choices'. The rows are at most a few dozen and each follows one key, so the
// recursion is as deep as one section's keys.
class SettingsPlacement {
 public:
  explicit SettingsPlacement(std::string_view section) : section_(section) {}

  // A placed row places the rows that follow its own key in turn; `each`
  // takes a JobSettingRow and a JobChoiceRow.
  template <class Each>
  void after(std::string_view key, Each each) {
    for (std::size_t i = 0; i < kJobSettings.size(); ++i) {
      const JobSettingRow& row = kJobSettings[i];
      if (!placed_[i] && row.section == section_ && row.follows == key) {
        placed_[i] = true;
        each(row);
        after(row.key, each);
      }
    }
    for (std::size_t i = 0; i < kJobChoices.size(); ++i) {
      const JobChoiceRow& row = kJobChoices[i];
      if (!placedChoices_[i] && row.section == section_ && row.follows == key) {
        placedChoices_[i] = true;
        each(row);
        after(row.key, each);
      }
    }
    for (std::size_t i = 0; i < kStockToolFields.size(); ++i) {
      const StockToolRow& row = kStockToolFields[i];
      if (!placedFields_[i] && row.section == section_ && row.follows == key) {
        placedFields_[i] = true;
        each(row);
        after(row.key, each);
      }
    }
    for (std::size_t i = 0; i < kJobTexts.size(); ++i) {
      const JobTextRow& row = kJobTexts[i];
      if (!placedTexts_[i] && row.section == section_ && row.follows == key) {
        placedTexts_[i] = true;
        each(row);
        after(row.key, each);
      }
    }
  }
  // The rows whose own key the section did not have, last.
  template <class Each>
  void rest(Each each) {
    for (std::size_t i = 0; i < kJobSettings.size(); ++i) {
      if (!placed_[i] && kJobSettings[i].section == section_) {
        placed_[i] = true;
        each(kJobSettings[i]);
      }
    }
    for (std::size_t i = 0; i < kJobChoices.size(); ++i) {
      if (!placedChoices_[i] && kJobChoices[i].section == section_) {
        placedChoices_[i] = true;
        each(kJobChoices[i]);
      }
    }
    for (std::size_t i = 0; i < kStockToolFields.size(); ++i) {
      if (!placedFields_[i] && kStockToolFields[i].section == section_) {
        placedFields_[i] = true;
        each(kStockToolFields[i]);
      }
    }
    for (std::size_t i = 0; i < kJobTexts.size(); ++i) {
      if (!placedTexts_[i] && kJobTexts[i].section == section_) {
        placedTexts_[i] = true;
        each(kJobTexts[i]);
      }
    }
  }

 private:
  std::string_view section_;
  std::array<bool, kJobSettingCount> placed_{};
  std::array<bool, kJobChoiceCount> placedChoices_{};
  std::array<bool, kStockToolFieldCount> placedFields_{};
  std::array<bool, kJobTextCount> placedTexts_{};
};

// Writes one section's own keys in order, each row of the section's job
// settings where it stands among them.
class SectionWriter {
 public:
  SectionWriter(std::string_view section, ConstTableValues values) : placement_(section), values_(values) {
    placeAfter("");
  }

  SectionWriter& set(std::string_view key, json::Json value) {
    out_.set(key, std::move(value));
    placeAfter(key);
    return *this;
  }
  json::Json finish() {
    placement_.rest([&](const auto& row) { write(row); });
    return std::move(out_);
  }

 private:
  void placeAfter(std::string_view key) {
    placement_.after(key, [&](const auto& row) { write(row); });
  }
  // Each kind keeps the encoding its key always had.
  void write(const JobSettingRow& row) {
    const double value = values_.settings[static_cast<std::size_t>(row.id)];
    switch (row.member.kind()) {
      case JobSettingKind::decimal: out_.set(row.key, value); return;
      case JobSettingKind::count: out_.set(row.key, static_cast<std::int64_t>(value)); return;
      case JobSettingKind::toggle: out_.set(row.key, value != 0.0); return;
    }
  }
  void write(const JobChoiceRow& row) { out_.set(row.key, values_.choices[static_cast<std::size_t>(row.id)]); }
  // An absent optional field is written as null.
  void write(const StockToolRow& row) {
    const StockToolValue value = values_.stockTool[static_cast<std::size_t>(row.id)];
    out_.set(row.key, value.present ? json::Json(value.value) : json::Json());
  }
  void write(const JobTextRow& row) { out_.set(row.key, values_.texts[static_cast<std::size_t>(row.id)]); }

  json::Json out_ = json::Json::object();
  SettingsPlacement placement_;
  ConstTableValues values_;
};

// Reads one section's keys in order and keeps the first failure, so each
// fromJson reads like the table of its keys.
class SectionReader {
 public:
  explicit SectionReader(const json::Object& object) : object_(object) {}
  // A section that also holds job settings: each of its rows is read into
  // `values` where it stands among the section's own keys, so the first
  // failure is the one of the first bad key in file order.
  SectionReader(const json::Object& object, std::string_view section, TableValues values)
      : object_(object), placement_(section), values_(values) {
    placeAfter("");
  }

  std::optional<Failure> failure;

  std::string text(std::string_view key) { return after(key, take(object_.string(key), std::string())); }
  double real(std::string_view key) { return after(key, take(object_.real(key), 0.0)); }
  bool boolean(std::string_view key) { return after(key, take(object_.boolean(key), false)); }
  std::int64_t integer(std::string_view key) { return take(object_.integer(key), std::int64_t{0}); }
  std::optional<double> optionalReal(std::string_view key) {
    return take(object_.optionalReal(key), std::optional<double>());
  }
  std::string textOr(std::string_view key, const char* fallback) {
    return after(key, take(object_.optionalString(key), std::optional<std::string>()).value_or(fallback));
  }
  std::optional<std::int64_t> optionalInteger(std::string_view key) {
    return take(object_.optionalInteger(key), std::optional<std::int64_t>());
  }
  std::optional<std::string> optionalText(std::string_view key) {
    return take(object_.optionalString(key), std::optional<std::string>());
  }
  // Counts are unsigned 32-bit in the settings; one outside 0..4294967295 is
  // refused, never wrapped.
  std::uint32_t checkedCount(std::string_view key) {
    const std::int64_t value = take(object_.integer(key), std::int64_t{0});
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      setFailure(
          fail("\"" + excerpt(childPath(key)) + "\" must be between 0 and 4294967295, not " + std::to_string(value)));
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }
  ProjectTime time(std::string_view key) {
    if (failure) return {};
    // Read where it stands: a time is parsed and quoted, never kept.
    const std::optional<json::Value> member = object_.find(key);
    const std::optional<std::string_view> value = member ? member->stringView() : std::nullopt;
    if (!value) {
      text(key);  // the failure of a missing key or of another kind
      return {};
    }
    std::optional<ProjectTime> parsed = parseIsoTime(*value);
    if (!parsed) {
      setFailure(
          fail("\"" + excerpt(childPath(key)) + "\" is not an ISO-8601 date and time: \"" + excerpt(*value) + "\""));
      return {};
    }
    return *parsed;
  }
  // Absent or null gives none; an object is copied as it stands.
  std::optional<json::Json> optionalObject(std::string_view key) {
    std::optional<json::Value> value = object_.find(key);
    if (failure || !value || value->isNull()) return std::nullopt;
    if (value->kind() != json::Kind::object) {
      setFailure(value->typeError("an object"));
      return std::nullopt;
    }
    return json::Json::copyOf(*value);
  }
  // The same, read where it stands in the tree (valid while the tree lives).
  std::optional<json::Object> optionalObjectView(std::string_view key) {
    std::optional<json::Value> value = object_.find(key);
    if (failure || !value || value->isNull()) return std::nullopt;
    if (value->kind() != json::Kind::object) {
      setFailure(value->typeError("an object"));
      return std::nullopt;
    }
    return *value->asObject();
  }
  template <class T>
  T section(std::string_view key) {
    Result<json::Object> object = object_.object(key);
    if (!object) return after(key, take(Result<T>(object.failure()), T()));
    return after(key, take(T::fromJson(*object), T()));
  }
  // A section of nothing but job settings.
  void settingsSection(std::string_view key, TableValues values) {
    Result<json::Object> object = object_.object(key);
    if (!object) {
      take(Result<bool>(object.failure()), false);
    } else {
      SectionReader r(*object, key, values);
      if (std::optional<Failure> f = r.finish()) setFailure(std::move(*f));
    }
    placeAfter(key);
  }
  // Reads the rows no own key placed; the section's first failure.
  std::optional<Failure> finish() {
    if (values_) placement_.rest([&](const auto& row) { readRow(row); });
    return failure;
  }
  void setFailure(Failure f) {
    if (!failure) failure = std::move(f);
  }
  std::string childPath(std::string_view key) const {
    return object_.path().empty() ? std::string(key) : object_.path() + "." + std::string(key);
  }
  const json::Object& object() const { return object_; }

 private:
  template <class T>
  T take(Result<T> result, T fallback) {
    if (failure) return fallback;
    if (!result) {
      failure = result.failure();
      return fallback;
    }
    return std::move(result).value();
  }
  template <class T>
  T after(std::string_view key, T value) {
    placeAfter(key);
    return value;
  }
  void placeAfter(std::string_view key) {
    if (values_) placement_.after(key, [&](const auto& row) { readRow(row); });
  }
  // A file written before the row existed lacks its key and opens with the
  // row's start value; a key that is there must hold a value of its kind.
  void readRow(const JobSettingRow& row) {
    double& value = values_->settings[static_cast<std::size_t>(row.id)];
    if (failure || !object_.find(row.key)) {
      value = newProjectStart(row);
      return;
    }
    switch (row.member.kind()) {
      case JobSettingKind::decimal: value = take(object_.real(row.key), 0.0); return;
      case JobSettingKind::count: value = static_cast<double>(checkedCount(row.key)); return;
      case JobSettingKind::toggle: value = take(object_.boolean(row.key), false) ? 1.0 : 0.0; return;
    }
  }
  // A choice is kept as the file's word, which the mapper reads.
  void readRow(const JobChoiceRow& row) {
    std::string& word = values_->choices[static_cast<std::size_t>(row.id)];
    if (failure || !object_.find(row.key)) {
      word = std::string(choiceWord(row, newProjectStart(row)));
      return;
    }
    word = take(object_.string(row.key), std::string());
  }
  // A required field a file lacks opens with the row's start value, as a job
  // setting does; an optional one may be null or absent, and is then none.
  void readRow(const StockToolRow& row) {
    StockToolValue& value = values_->stockTool[static_cast<std::size_t>(row.id)];
    if (!row.optional) {
      value =
          failure || !object_.find(row.key) ? newProjectStart(row) : StockToolValue{take(object_.real(row.key), 0.0)};
      return;
    }
    const std::optional<double> read = take(object_.optionalReal(row.key), std::optional<double>());
    value = read ? StockToolValue{*read} : kNoValue;
  }
  void readRow(const JobTextRow& row) {
    std::string& text = values_->texts[static_cast<std::size_t>(row.id)];
    if (failure || !object_.find(row.key)) {
      text = std::string(newProjectStart(row));
      return;
    }
    text = take(object_.string(row.key), std::string());
  }

  json::Object object_;
  SettingsPlacement placement_{""};
  std::optional<TableValues> values_;
};

json::Json indicesJson(const std::optional<std::vector<std::int64_t>>& indices) {
  if (!indices) return json::Json();
  json::Json array = json::Json::array();
  for (std::int64_t index : *indices) array.push(index);
  return array;
}

json::Json optionalInteger(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json();
}

bool sameJson(const std::optional<json::Json>& a, const std::optional<json::Json>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->dump() == b->dump();
}

}  // namespace

// ---- identity ----

json::Json ProjectIdentity::toJson() const {
  json::Json out = json::Json::object();
  out.set("id", id);
  // Every written file is of the current schema, whatever the identity was
  // read with.
  out.set("schemaVersion", kProjectSchemaVersion);
  out.set("name", name);
  out.set("createdAt", formatIsoTime(createdAt));
  out.set("updatedAt", formatIsoTime(updatedAt));
  return out;
}

Result<ProjectIdentity> ProjectIdentity::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectIdentity out;
  out.id = r.text("id");
  out.schemaVersion = r.integer("schemaVersion");
  out.name = r.text("name");
  out.createdAt = r.time("createdAt");
  out.updatedAt = r.time("updatedAt");
  if (r.failure) return *r.failure;
  return out;
}

// ---- design ----

json::Json ProjectDesign::toJson() const {
  json::Json out = json::Json::object();
  out.set("svgFilename", svgFilename);
  out.set("svgContent", svgContent);
  out.set("sourceType", sourceType);
  if (sourceHint) out.set("sourceHint", *sourceHint);
  return out;
}

Result<ProjectDesign> ProjectDesign::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectDesign out;
  out.svgFilename = r.text("svgFilename");
  out.svgContent = r.text("svgContent");
  out.sourceType = r.textOr("sourceType", "svg");
  out.sourceHint = r.optionalObject("sourceHint");
  if (r.failure) return *r.failure;
  return out;
}

bool ProjectDesign::operator==(const ProjectDesign& other) const {
  return svgFilename == other.svgFilename && svgContent == other.svgContent && sourceType == other.sourceType &&
         sameJson(sourceHint, other.sourceHint);
}

// ---- machining sections ----

// ---- machining ----

namespace {
// Sections of table rows only, in file order after the material.
constexpr std::array<std::string_view, 6> kSettingsSections{"operation", "pocket", "finishing",
                                                            "tabs",      "leadIn", "inlay"};
constexpr std::string_view kToolSection = "tool";
constexpr std::string_view kMaterialSection = "material";
}  // namespace

ProjectMachining ProjectMachining::copyWith(std::optional<ReliefMachining> newRelief,
                                            ProjectToolSetups newToolSetups) const {
  ProjectMachining out = *this;
  if (newRelief) out.relief = newRelief;
  out.toolSetups = std::move(newToolSetups);
  return out;
}

json::Json ProjectMachining::toJson() const {
  const ConstTableValues values{settings, choices, stockTool, texts};
  SectionWriter out(kSection, values);
  out.set(kToolSection, SectionWriter(kToolSection, values).finish());
  json::Json setups = json::Json::object();
  for (const auto& [slot, setup] : toolSetups) setups.set(slot, setup);
  out.set("toolSetups", std::move(setups));
  out.set(kMaterialSection, SectionWriter(kMaterialSection, values).finish());
  for (std::string_view section : kSettingsSections) out.set(section, SectionWriter(section, values).finish());
  json::Json written = out.finish();
  if (relief) written.set("relief", relief->toJson());
  return written;
}

Result<ProjectMachining> ProjectMachining::fromJson(const json::Object& object) {
  ProjectMachining out;
  const TableValues values{out.settings, out.choices, out.stockTool, out.texts};
  SectionReader r(object, kSection, values);
  if (std::optional<json::Object> setups = r.optionalObjectView("toolSetups")) {
    for (const auto& [slot, value] : setups->members()) {
      if (value.kind() != json::Kind::object) {
        r.setFailure(fail("\"" + excerpt(value.path()) + "\" must be an object"));
        break;
      }
      Result<ToolSetup> setup = ToolSetup::fromJson(value);
      if (!setup) {
        r.setFailure(setup.failure());
        break;
      }
      out.toolSetups.emplace_back(slot, setup->toJson());
    }
    keepLastOfEachKey(out.toolSetups);
  }
  if (std::optional<json::Json> relief = r.optionalObject("relief")) {
    Result<ReliefMachining> machining = ReliefMachining::fromJson(relief->view());
    if (machining) {
      out.relief = std::move(machining).value();
    } else {
      r.setFailure(machining.failure());
    }
  }
  r.settingsSection(kToolSection, values);
  r.settingsSection(kMaterialSection, values);
  for (std::string_view section : kSettingsSections) r.settingsSection(section, values);
  if (std::optional<Failure> failure = r.finish()) return *failure;
  return out;
}

bool ProjectMachining::operator==(const ProjectMachining& other) const {
  if (toolSetups.size() != other.toolSetups.size()) return false;
  for (std::size_t i = 0; i < toolSetups.size(); ++i) {
    if (toolSetups[i].first != other.toolSetups[i].first ||
        toolSetups[i].second.dump() != other.toolSetups[i].second.dump()) {
      return false;
    }
  }
  return relief == other.relief && settings == other.settings && choices == other.choices &&
         stockTool == other.stockTool && texts == other.texts;
}

// ---- placement, parsing, selection, workspace ----

json::Json ProjectPlacement::toJson() const {
  json::Json out = json::Json::object();
  out.set("fitMode", fitMode);
  out.set("margin", margin);
  out.set("preserveAspectRatio", preserveAspectRatio);
  out.set("scaleFactor", scaleFactor);
  out.set("originCenter", originCenter);
  return out;
}

Result<ProjectPlacement> ProjectPlacement::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectPlacement out;
  out.fitMode = r.text("fitMode");
  out.margin = r.real("margin");
  out.preserveAspectRatio = r.boolean("preserveAspectRatio");
  out.scaleFactor = r.real("scaleFactor");
  out.originCenter = r.boolean("originCenter");
  if (r.failure) return *r.failure;
  return out;
}

json::Json ProjectParsing::toJson() const {
  json::Json out = json::Json::object();
  out.set("closureThreshold", closureThreshold);
  return out;
}

Result<ProjectParsing> ProjectParsing::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectParsing out;
  out.closureThreshold = r.real("closureThreshold");
  if (r.failure) return *r.failure;
  return out;
}

json::Json ProjectSelection::toJson() const {
  json::Json out = json::Json::object();
  out.set("selectedPocketIndices", indicesJson(selectedPocketIndices));
  out.set("geometryFingerprint", geometryFingerprint);
  out.set("pathCount", optionalInteger(pathCount));
  out.set("pointCount", optionalInteger(pointCount));
  return out;
}

Result<ProjectSelection> ProjectSelection::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectSelection out;
  std::optional<json::Value> indices = object.find("selectedPocketIndices");
  if (indices && !indices->isNull()) {
    Result<json::Array> array = indices->asArray();
    if (!array) return array.failure();
    std::vector<std::int64_t> read;
    read.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      const json::Value element = array->at(i);
      Result<double> number = element.asReal();
      if (!number) return number.failure();
      // Truncated as a double first, as the indices were chosen as numbers.
      const double truncated = std::trunc(*number);
      if (truncated > 4294967295.0) {
        return fail("\"" + element.path() + "\" must not exceed 4294967295");
      }
      read.push_back(truncated < -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                         : static_cast<std::int64_t>(truncated));
    }
    out.selectedPocketIndices = std::move(read);
  }
  out.geometryFingerprint = r.optionalText("geometryFingerprint");
  out.pathCount = r.optionalInteger("pathCount");
  out.pointCount = r.optionalInteger("pointCount");
  if (r.failure) return *r.failure;
  return out;
}

json::Json ProjectWorkspace::toJson() const {
  json::Json out = json::Json::object();
  out.set("renderMaterialType", renderMaterialType);
  return out;
}

Result<ProjectWorkspace> ProjectWorkspace::fromJson(const json::Object& object) {
  SectionReader r(object);
  ProjectWorkspace out;
  out.renderMaterialType = r.textOr("renderMaterialType", "pine");
  if (r.failure) return *r.failure;
  return out;
}

// ---- document ----

std::string ProjectDocument::generateUuidV4() {
  // Safe to call repeatedly and from any thread; it only fails when the
  // system's random source cannot be opened, which randombytes_buf then
  // reports by aborting rather than handing out predictable bytes.
  static const int initialised = sodium_init();
  (void)initialised;
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

ProjectDocument ProjectDocument::createDefault() {
  ProjectDocument doc;
  const ProjectTime now = ProjectTime::nowUtc();
  doc.identity = ProjectIdentity{generateUuidV4(), kProjectSchemaVersion, kDefaultProjectName, now, now};
  doc.design.svgFilename = "sample_pattern.svg";
  doc.design.svgContent = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"></svg>)";
  doc.design.sourceType = "svg";

  doc.machining = ProjectMapper::fromGeneratorSettings(startSettings(StartDocument::newProject));
  doc.placement = ProjectPlacement{"both", 4, true, 1, false};
  doc.parsing = ProjectParsing{0.1};
  doc.workspace = ProjectWorkspace{"pine"};
  return doc;
}

}  // namespace carvolane::app
