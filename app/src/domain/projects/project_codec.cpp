#include "domain/projects/project_codec.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "common/unicode.hpp"
#include "domain/models/imported_gcode_json.hpp"
#include "domain/projects/json_writer.hpp"
#include "ground/utils/excerpt.hpp"

namespace carvolane::app {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

// The value as a message quotes it: texts bare, everything else as JSON.
std::string quoted(const std::optional<json::Value>& value) {
  if (!value) return "null";
  switch (value->kind()) {
    case json::Kind::string: return excerpt(*value->stringView());
    case json::Kind::real: return text::shortest_real(*value->asReal());
    default: return excerpt(json::Json::copyOf(*value).dump());
  }
}

}  // namespace

std::string ProjectError::text() const { return isCodecError() ? "ProjectCodecException: " + message : message; }

ProjectError plainProjectError(std::string message) { return {ProjectErrorKind::plain, std::move(message)}; }
ProjectError corruptedProject(std::string message) { return {ProjectErrorKind::corrupted, std::move(message)}; }

std::size_t utf16Length(std::string_view utf8, std::size_t limit) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    if (units > limit) break;
  }
  return units;
}

ProjectResult<std::string> decodeProjectBytes(std::string bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t scalar = 0;
    const std::size_t length = unicode::scalar_at(bytes, i, scalar);
    if (length == 0) return plainProjectError("Invalid UTF-8 in the project file at byte " + std::to_string(i));
    i += length;
  }
  return bytes;
}

std::optional<std::string> ProjectCodec::validate(const ProjectDocument& d) {
  const ProjectMachining& m = d.machining;
  auto field = [&](StockToolField id) { return m.field(id).value; };
  auto optionalField = [&](StockToolField id) {
    return m.field(id).present ? std::optional<double>(m.field(id).value) : std::nullopt;
  };
  const std::pair<const char*, double> required[] = {
      {"material.width", field(StockToolField::stockWidth)},
      {"material.height", field(StockToolField::stockHeight)},
      {"material.thickness", field(StockToolField::stockThickness)},
      {"material.safeZ", field(StockToolField::stockSafeZ)},
      {"tool.diameter", field(StockToolField::toolDiameter)},
      {"tool.stepover", field(StockToolField::toolStepover)},
      {"tool.feedRate", field(StockToolField::toolFeedRate)},
      {"tool.plungeRate", field(StockToolField::toolPlungeRate)},
      {"tool.spindleSpeed", field(StockToolField::toolSpindleSpeed)},
      {"tool.spindleDelay", field(StockToolField::toolSpindleDelay)},
      {"placement.margin", d.placement.margin},
      {"placement.scaleFactor", d.placement.scaleFactor},
      {"parsing.closureThreshold", d.parsing.closureThreshold},
  };
  for (const auto& [name, value] : required) {
    if (!std::isfinite(value)) {
      return "Field " + std::string(name) + " contains non-finite value: " + nonFiniteText(value);
    }
  }
  for (const JobSettingRow& row : kJobSettings) {
    const double value = m.setting(row.id);
    if (!std::isfinite(value)) {
      return "Field " + std::string(row.section) + "." + std::string(row.key) +
             " contains non-finite value: " + nonFiniteText(value);
    }
  }
  const std::pair<const char*, std::optional<double>> optional[] = {
      {"tool.angle", optionalField(StockToolField::toolAngle)},
      {"tool.flatDiameter", optionalField(StockToolField::toolFlatDiameter)},
      {"tool.cornerRadius", optionalField(StockToolField::toolCornerRadius)},
      {"tool.fluteLength", optionalField(StockToolField::toolFluteLength)},
  };
  for (const auto& [name, value] : optional) {
    if (value && !std::isfinite(*value)) {
      return "Field " + std::string(name) + " contains non-finite value: " + nonFiniteText(*value);
    }
  }
  const double stockTop = d.importedGcode ? d.importedGcode->stockOrigin.z : 0.0;
  if (!(field(StockToolField::stockThickness) > 0)) return "Material thickness must be positive.";
  if (!(field(StockToolField::stockWidth) > 0) || !(field(StockToolField::stockHeight) > 0)) {
    return "Material width and height must be positive.";
  }
  if (!(field(StockToolField::stockSafeZ) > stockTop)) return "Material safe Z must be above the stock top.";
  for (const JobSettingRow& row : kJobSettings) {
    if (!row.range.accepts(m.setting(row.id))) return std::string(row.refusal);
  }
  if (!(field(StockToolField::toolDiameter) > 0)) return "Tool diameter must be positive.";
  if (!(field(StockToolField::toolFeedRate) > 0) || !(field(StockToolField::toolPlungeRate) > 0)) {
    return "Tool feed and plunge rates must be positive.";
  }
  if (!(field(StockToolField::toolStepover) > 0)) return "Tool stepover must be positive.";
  if (!(d.placement.scaleFactor > 0)) return "Placement scale factor must be positive.";
  if (!(d.parsing.closureThreshold > 0)) return "Parsing closure threshold must be positive.";
  if (d.selection.selectedPocketIndices) {
    for (std::int64_t index : *d.selection.selectedPocketIndices) {
      if (index < 0) return "Selection index must be non-negative, got " + std::to_string(index);
    }
  }
  return std::nullopt;
}

ProjectResult<std::string> ProjectCodec::encode(const ProjectDocument& d) {
  if (std::optional<std::string> invalid = validate(d)) return plainProjectError(*invalid);
  json::Json root = json::Json::object();
  root.set("format", "carvolane");
  root.set("schemaVersion", kProjectSchemaVersion);
  root.set("generator", "Carvolane");
  root.set("identity", d.identity.toJson());
  root.set("design", d.design.toJson());
  if (d.importedGcode) root.set("importedGcode", importedGcodeToJson(*d.importedGcode));
  root.set("machining", d.machining.toJson());
  root.set("placement", d.placement.toJson());
  root.set("parsing", d.parsing.toJson());
  root.set("selection", d.selection.toJson());
  root.set("workspace", d.workspace.toJson());
  Result<std::string> text = writeIndentedJson(root.view());
  if (!text) return plainProjectError(text.error());
  return std::move(text).value();
}

ProjectResult<ProjectDocument> ProjectCodec::decode(std::string_view text) { return decodeText(text, nullptr); }

ProjectResult<ProjectDocument> ProjectCodec::decodeText(std::string_view text, std::string* owner) {
  if (utf16Length(text, kMaxProjectTextUnits) > kMaxProjectTextUnits) return corruptedProject(kProjectTooLarge);
  // The parser would step over a byte-order mark unasked; the file format
  // has none, so a file carrying one was not written by us.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return corruptedProject("Malformed JSON: unexpected byte-order mark (U+FEFF) at the start of the text");
  }
  // The file's own text, once parsed, is spent: its long texts may move into
  // the tree instead of being gathered again by the parser.
  const bool spent = owner != nullptr && owner->data() == text.data() && owner->size() == text.size();
  Result<json::Json> parsed = spent ? json::parseInProportionSpending(*owner, kMaxProjectFileBytes)
                                    : json::parseInProportion(text, kMaxProjectFileBytes);
  if (!parsed) {
    const std::string& why = parsed.error();
    return corruptedProject(why.rfind("Malformed JSON: ", 0) == 0 ? why : "Malformed JSON: " + why);
  }
  // From here on the tree holds all the file has to say; a text of tens of
  // megabytes need not stay beside it.
  if (owner != nullptr) std::string().swap(*owner);
  const json::Value rootValue = parsed->view();
  if (rootValue.kind() != json::Kind::object) return corruptedProject("Expected root JSON object in project document.");
  const json::Object root = *rootValue.asObject();

  std::optional<json::Value> format = root.find("format");
  if (!format || format->stringView() != "carvolane") {
    return corruptedProject("Invalid project format: '" + quoted(format) + "'. Expected 'carvolane'.");
  }
  std::optional<json::Value> version = root.find("schemaVersion");
  Result<std::int64_t> schema =
      version && version->isIntegerToken() ? version->asInteger() : Result<std::int64_t>(fail(""));
  if (!schema || *schema < 1) return corruptedProject("Invalid or missing schemaVersion in project document.");
  if (*schema > kProjectSchemaVersion) {
    return ProjectError{ProjectErrorKind::unsupportedSchema,
                        "Project schema version " + std::to_string(*schema) +
                            " is newer than this version of Carvolane (supported version: 2). "
                            "Please update Carvolane to open this project."};
  }
  for (const char* key : {"identity", "design", "machining", "placement", "parsing"}) {
    std::optional<json::Value> section = root.find(key);
    if (!section || section->kind() != json::Kind::object) {
      return corruptedProject("Missing or invalid '" + std::string(key) + "' section in project document.");
    }
  }

  // The two texts that grow with the design are moved out of the tree rather
  // than copied; the section readers then read an empty text in their place.
  std::optional<std::string> svgContent = parsed->takeString({"design", "svgContent"});
  std::optional<std::string> programText = parsed->takeString({"importedGcode", "content"});

  ProjectDocument d;
  auto section = [&](const char* key) { return *root.object(key); };
  auto read = [](auto result, auto& into) -> std::optional<ProjectError> {
    if (!result) return plainProjectError(result.error());
    into = std::move(result).value();
    return std::nullopt;
  };
  if (auto e = read(ProjectIdentity::fromJson(section("identity")), d.identity)) return *e;
  if (auto e = read(ProjectDesign::fromJson(section("design")), d.design)) return *e;
  if (svgContent) d.design.svgContent = std::move(*svgContent);
  if (auto e = read(ProjectMachining::fromJson(section("machining")), d.machining)) return *e;
  if (auto e = read(ProjectPlacement::fromJson(section("placement")), d.placement)) return *e;
  if (auto e = read(ProjectParsing::fromJson(section("parsing")), d.parsing)) return *e;
  if (std::optional<json::Value> selection = root.find("selection");
      selection && selection->kind() == json::Kind::object) {
    if (auto e = read(ProjectSelection::fromJson(*selection->asObject()), d.selection)) return *e;
  }
  if (std::optional<json::Value> workspace = root.find("workspace");
      workspace && workspace->kind() == json::Kind::object) {
    if (auto e = read(ProjectWorkspace::fromJson(*workspace->asObject()), d.workspace)) return *e;
  }
  if (std::optional<json::Value> program = root.find("importedGcode"); program && !program->isNull()) {
    if (program->kind() != json::Kind::object) {
      return corruptedProject("Invalid imported G-code source: " + program->typeError("an object").message);
    }
    Result<ImportedGcode> record = importedGcodeFromJson(*program);
    if (!record) return corruptedProject("Invalid imported G-code source: " + record.error());
    d.importedGcode = std::move(record).value();
    if (programText) d.importedGcode->content = std::move(*programText);
  }
  if (std::optional<std::string> invalid = validate(d)) return corruptedProject(*invalid);
  return d;
}

ProjectResult<ProjectDocument> decodeProjectFile(std::string bytes) {
  if (bytes.size() > kMaxProjectFileBytes) return corruptedProject(kProjectTooLarge);
  ProjectResult<std::string> text = decodeProjectBytes(std::move(bytes));
  if (!text) return text.error();
  std::string owned = std::move(text).value();
  return ProjectCodec::decodeText(owned, &owned);
}

}  // namespace carvolane::app
