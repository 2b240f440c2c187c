/*
 * Holds what two sidebar cards say and do, apart from their widgets. The dialect part is a fixed
 * table with a lookup and a write-back through the document's settings. The program part reads the
 * document afresh on each call and keeps no copy, and isShown() guards the optionals that the
 * other queries dereference. Changes run the other way: confirming the setup or picking a line
 * builds a coordinator task and hands it to startDetached(), so these calls return no result.
 */
#include "widgets/sidebar/program_cards_model.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/sidebar/sidebar_tasks.hpp"

namespace carvolane::app::sidebar {

namespace {
std::string_view dialectLabel(PostProcessorType type) {
  return choiceLabel(jobChoice(JobChoice::postProcessor), static_cast<int>(type));
}
}  // namespace

// Built on the first call and kept until the program ends, so references into it stay valid. The
// labels are views, so the text behind choiceLabel() has to outlive the table.
const std::vector<DialectEntry>& dialectTable() {
  static const std::vector<DialectEntry> table{
      {PostProcessorType::grbl, dialectLabel(PostProcessorType::grbl),
       "Standard open-source CNC controller dialect. Uses standard G0/G1/G2/G3, spindle speed S commands, and "
       "mist/flood coolant codes (M7/M8/M9)."},
      {PostProcessorType::marlin, dialectLabel(PostProcessorType::marlin),
       "3D Printer firmware based CNC dialect. Uses G4 S/P in milliseconds, custom coolant/fan controls "
       "(M106/M107), and omits feed rate mode codes."},
      {PostProcessorType::linuxCnc, dialectLabel(PostProcessorType::linuxCnc),
       "Traditional PC-based industrial/hobbyist CNC controllers. Supports standard safety setup blocks and preset "
       "return-home homing cycles."},
      {PostProcessorType::mach3, dialectLabel(PostProcessorType::mach3),
       "Common PC-based CNC control software. Similar to LinuxCNC, uses seconds for dwell times and preset safety "
       "codes."},
      {PostProcessorType::fanuc, dialectLabel(PostProcessorType::fanuc),
       "Industrial professional CNC control dialect. Wraps program in % markers, prefixes lines with sequence "
       "numbers (N10, N20), and executes safe Z-first G28 homing."},
  };
  return table;
}

const DialectEntry& dialectEntry(PostProcessorType type) {
  for (const DialectEntry& entry : dialectTable()) {
    if (entry.value == type) return entry;
  }
  // A type without an entry gets the first one, grbl, so the caller has a valid reference in any
  // case. This relies on the table not being empty.
  return dialectTable().front();
}

void choosePostProcessor(DocumentController& document, std::optional<PostProcessorType> type) {
  if (!type) return;
  // A full copy is edited, so the settings other than the dialect go back with the values they
  // had.
  GeneratorSettings next = document.settings();
  next.postProcessor = *type;
  document.updateSettings(next);
}

ImportedProgramModel::ImportedProgramModel(DashboardCoordinator& coordinator)
    : document_(coordinator.document()), coordinator_(coordinator) {}

// Both the opened source and its interpretation must be present, because the methods below
// dereference one or the other after this check.
bool ImportedProgramModel::isShown() const { return document_.importedGcode() && document_.importedProgram(); }

bool ImportedProgramModel::confirmed() const { return isShown() && document_.importedGcode()->setupConfirmed; }

std::vector<ProgramDiagnostic> ImportedProgramModel::issues() const {
  if (!isShown()) return {};
  // A copy, so that appending the validation issues leaves the program's own list as it was.
  std::vector<ProgramDiagnostic> all = document_.importedProgram()->diagnostics;
  const auto& validation = document_.importedDiagnostics();
  all.insert(all.end(), validation.begin(), validation.end());
  return all;
}

std::optional<QString> ImportedProgramModel::errorText() const {
  if (!isShown() || !document_.importedValidationError()) return std::nullopt;
  return QString::fromStdString(*document_.importedValidationError());
}

bool ImportedProgramModel::showsSuccess() const {
  // An empty issue list is not enough: the program's own valid flag, the user's confirmation and
  // the absence of a validation error are asked for separately.
  return isShown() && issues().empty() && document_.importedProgram()->valid && confirmed() && !errorText();
}

QString ImportedProgramModel::summary() const {
  // Confirmation comes first: until it is given, the text asks for it even when issues are already
  // known.
  if (!confirmed()) return QStringLiteral("Confirm stock & cutter setup");
  const std::size_t count = issues().size();
  if (count == 0 && !errorText()) return QStringLiteral("Setup confirmed | Ready");
  return QStringLiteral("Setup confirmed | ") + QString::number(count) + QStringLiteral(" issue(s)");
}

QString ImportedProgramModel::issueText(const ProgramDiagnostic& issue) {
  QString message = QString::fromStdString(issue.message);
  if (issue.line >= 1) return QStringLiteral("Line ") + QString::number(issue.line) + QStringLiteral(": ") + message;
  return message;
}

void ImportedProgramModel::setConfirmed(bool confirmed) {
  if (!isShown()) return;
  ImportedGcode::Changes changes;
  changes.setupConfirmed = confirmed;
  const ImportedGcode changed = document_.importedGcode()->copyWith(changes);
  startDetached(coordinator_.updateImportedSetup(changed, document_.settings()), &document_);
}

void ImportedProgramModel::selectLine(std::uint32_t line) {
  if (line >= 1) startDetached(coordinator_.selectImportedGcodeLine(line), &document_);
}

}  // namespace carvolane::app::sidebar
