/*
 * Turns a project document into its JSON file text and back, with the same validate both ways:
 * encode refuses an invalid document before building any text, decode tests what it has read as
 * its last step. Reading a file runs in a fixed order: byte size, UTF-8, text length, byte-order
 * mark, parse, format, schema version, required sections, then the section readers. Large texts
 * are moved rather than copied along the way, so several steps rely on what an earlier one has
 * consumed. Errors carry a kind beside the message, which separates corrupted files and
 * unsupported schemas from plain failures.
 */
#include "domain/projects/project_codec.hpp"

#include <array>
#include <cmath>

#include "common/number_text.hpp"
#include "common/unicode.hpp"
#include "domain/models/imported_gcode_json.hpp"
#include "domain/projects/json_writer.hpp"
#include "ground/utils/excerpt.hpp"

namespace carvolane::app {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Call only with NaN or an infinity: a finite value would also come out as one of the infinities.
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

// Counts lead bytes and skips continuation bytes; a four-byte sequence counts 2, as it needs a
// surrogate pair. Counting stops once past `limit`, so a larger result only says that the limit is
// exceeded and need not be the real length. Expects valid UTF-8.
std::size_t utf16Length(std::string_view utf8, std::size_t limit) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    if (units > limit) break;
  }
  return units;
}

// The bytes come back unchanged; the scan only looks for the first invalid sequence and names its
// offset. ASCII bytes skip the decoder.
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

namespace {

// The order the stock's and the tool's bounds are tested in, around the job
// settings'; a ranged row not named here is tested after them in row order.
// Each row's range and refusal say what is tested.
constexpr std::array kStockBounds{StockToolField::stockThickness, StockToolField::stockWidth,
                                  StockToolField::stockHeight, StockToolField::stockSafeZ};
constexpr std::array kToolBounds{StockToolField::toolDiameter, StockToolField::toolFeedRate,
                                 StockToolField::toolPlungeRate, StockToolField::toolStepover};

std::string fieldName(const StockToolRow& row) { return std::string(row.section) + "." + std::string(row.key); }

}  // namespace

// Returns the first problem found, or none. Finiteness is tested before the bounds, so a NaN is
// reported as non-finite and not as out of range. The order of the tests decides which message a
// document with several problems gets.
std::optional<std::string> ProjectCodec::validate(const ProjectDocument& d) {
  const ProjectMachining& m = d.machining;
  auto nonFinite = [](const std::string& name, double value) {
    return "Field " + name + " contains non-finite value: " + nonFiniteText(value);
  };
  // Finiteness: the required stock and tool fields, the placement's and
  // parsing's, the job settings, then the optional fields present.
  for (const StockToolRow& row : kStockToolFields) {
    if (!row.optional && row.range && !std::isfinite(m.field(row.id).value)) {
      return nonFinite(fieldName(row), m.field(row.id).value);
    }
  }
  const std::pair<const char*, double> placement[] = {
      {"placement.margin", d.placement.margin},
      {"placement.scaleFactor", d.placement.scaleFactor},
      {"parsing.closureThreshold", d.parsing.closureThreshold},
  };
  for (const auto& [name, value] : placement) {
    if (!std::isfinite(value)) return nonFinite(name, value);
  }
  for (const JobSettingRow& row : kJobSettings) {
    const double value = m.setting(row.id);
    if (!std::isfinite(value)) return nonFinite(std::string(row.section) + "." + std::string(row.key), value);
  }
  for (const StockToolRow& row : kStockToolFields) {
    const StockToolValue value = m.field(row.id);
    if (row.optional && row.range && value.present && !std::isfinite(value.value)) {
      return nonFinite(fieldName(row), value.value);
    }
  }
  // Bounds.
  const double stockTop = d.importedGcode ? d.importedGcode->stockOrigin.z : 0.0;
  // An absent value is never outside. The stock top passed along is the imported program's origin
  // z, or 0 without a program.
  auto outside = [&](StockToolField id) {
    const StockToolValue value = m.field(id);
    return value.present && !stockToolAccepts(stockToolField(id), value.value, stockTop);
  };
  for (StockToolField id : kStockBounds) {
    if (outside(id)) return std::string(stockToolField(id).refusal);
  }
  for (const JobSettingRow& row : kJobSettings) {
    if (!row.range.accepts(m.setting(row.id))) return std::string(row.refusal);
  }
  for (StockToolField id : kToolBounds) {
    if (outside(id)) return std::string(stockToolField(id).refusal);
  }
  // Visits all rows again; those of the two lists above have already passed, so only the remaining
  // ones can refuse here.
  for (const StockToolRow& row : kStockToolFields) {
    if (outside(row.id)) return std::string(row.refusal);
  }
  if (!(d.placement.scaleFactor > 0)) return "Placement scale factor must be positive.";
  if (!(d.parsing.closureThreshold > 0)) return "Parsing closure threshold must be positive.";
  if (d.selection.selectedPocketIndices) {
    for (std::int64_t index : *d.selection.selectedPocketIndices) {
      // Only the sign is checked; whether the index names an existing pocket is not decided here.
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
  // Without a program the key is left out, which decode reads as no program.
  if (d.importedGcode) root.set("importedGcode", importedGcodeToJson(*d.importedGcode));
  root.set("machining", d.machining.toJson());
  root.set("placement", d.placement.toJson());
  root.set("parsing", d.parsing.toJson());
  root.set("selection", d.selection.toJson());
  root.set("workspace", d.workspace.toJson());
  Result<std::string> text = writeIndentedJson(root.view());
  // Validation covers numbers, not texts, so the writer can still fail, for instance on a string
  // that is not UTF-8.
  if (!text) return plainProjectError(text.error());
  return std::move(text).value();
}

ProjectResult<ProjectDocument> ProjectCodec::decode(std::string_view text) { return decodeText(text, nullptr); }

// `owner`, when given, is emptied after a successful parse, and `text` may be a view into it, so
// nothing after that point may read `text`. With a null owner the caller's text is left alone.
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
  // Spending is chosen only when `text` covers exactly the whole of `*owner`; a part of it or
  // another buffer goes through the plain parse.
  Result<json::Json> parsed = spent ? json::parseInProportionSpending(*owner, kMaxProjectFileBytes)
                                    : json::parseInProportion(text, kMaxProjectFileBytes);
  if (!parsed) {
    // The prefix is added only when the parser's message does not already start with it.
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
  // A missing version, one that is not an integer token and one below 1 all end here.
  if (!schema || *schema < 1) return corruptedProject("Invalid or missing schemaVersion in project document.");
  // A newer schema gets its own error kind, so it can be told apart from a damaged file. It is
  // tested before the sections, whose shape may differ in a newer file.
  if (*schema > kProjectSchemaVersion) {
    return ProjectError{ProjectErrorKind::unsupportedSchema,
                        "Project schema version " + std::to_string(*schema) +
                            " is newer than this version of Carvolane (supported version: 2). "
                            "Please update Carvolane to open this project."};
  }
  // These five are required. The check also lets the `section` lambda below dereference its lookup
  // without testing it.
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
  // Stores a section, or hands back its reader's error as a plain one, while the shape checks
  // around it report corruption.
  auto read = [](auto result, auto& into) -> std::optional<ProjectError> {
    if (!result) return plainProjectError(result.error());
    into = std::move(result).value();
    return std::nullopt;
  };
  if (auto e = read(ProjectIdentity::fromJson(section("identity")), d.identity)) return *e;
  if (auto e = read(ProjectDesign::fromJson(section("design")), d.design)) return *e;
  // Placed after the reader's result is stored, since that assignment replaces the whole of
  // d.design and would wipe a text set earlier. The program's content further down follows the
  // same order.
  if (svgContent) d.design.svgContent = std::move(*svgContent);
  if (auto e = read(ProjectMachining::fromJson(section("machining")), d.machining)) return *e;
  if (auto e = read(ProjectPlacement::fromJson(section("placement")), d.placement)) return *e;
  if (auto e = read(ProjectParsing::fromJson(section("parsing")), d.parsing)) return *e;
  // An optional section that is missing or not an object is passed over, and the document keeps
  // its defaults.
  if (std::optional<json::Value> selection = root.find("selection");
      selection && selection->kind() == json::Kind::object) {
    if (auto e = read(ProjectSelection::fromJson(*selection->asObject()), d.selection)) return *e;
  }
  if (std::optional<json::Value> workspace = root.find("workspace");
      workspace && workspace->kind() == json::Kind::object) {
    if (auto e = read(ProjectWorkspace::fromJson(*workspace->asObject()), d.workspace)) return *e;
  }
  // Stricter than the two sections above: null counts as absent, but any other non-object is an
  // error.
  if (std::optional<json::Value> program = root.find("importedGcode"); program && !program->isNull()) {
    if (program->kind() != json::Kind::object) {
      return corruptedProject("Invalid imported G-code source: " + program->typeError("an object").message);
    }
    Result<ImportedGcode> record = importedGcodeFromJson(*program);
    if (!record) return corruptedProject("Invalid imported G-code source: " + record.error());
    d.importedGcode = std::move(record).value();
    if (programText) d.importedGcode->content = std::move(*programText);
  }
  // The same rules as on saving, but a breach here lies in the file's content, so the kind is
  // corrupted.
  if (std::optional<std::string> invalid = validate(d)) return corruptedProject(*invalid);
  return d;
}

ProjectResult<ProjectDocument> decodeProjectFile(std::string bytes) {
  if (bytes.size() > kMaxProjectFileBytes) return corruptedProject(kProjectTooLarge);
  ProjectResult<std::string> text = decodeProjectBytes(std::move(bytes));
  if (!text) return text.error();
  std::string owned = std::move(text).value();
  // Passing the string as text and owner at once lets the parse spend it.
  return ProjectCodec::decodeText(owned, &owned);
}

}  // namespace carvolane::app
