#pragma once

// The dialect table of the post-processor card and what the opened-program
// card shows and does, apart from their widgets.

#include <optional>
#include <vector>

#include <QString>

#include "controllers/document_controller.hpp"
#include "domain/models/job_settings.hpp"

namespace carvolane::app {
class DashboardCoordinator;
}

namespace carvolane::app::sidebar {

struct DialectEntry {
  PostProcessorType value;
  std::string_view label;  // the job settings table's
  const char* description;
};
const std::vector<DialectEntry>& dialectTable();
const DialectEntry& dialectEntry(PostProcessorType type);

// Writes the chosen dialect; an empty choice changes nothing.
void choosePostProcessor(DocumentController& document, std::optional<PostProcessorType> type);

class ImportedProgramModel {
 public:
  // The opened program is the coordinator's document's; setup changes go
  // through the coordinator, which checks the program again.
  explicit ImportedProgramModel(DashboardCoordinator& coordinator);

  // False when the card shows nothing: no program or interpretation.
  bool isShown() const;
  bool confirmed() const;
  // The program's own diagnostics, then the validation issues.
  std::vector<ProgramDiagnostic> issues() const;
  std::optional<QString> errorText() const;
  bool showsSuccess() const;
  QString summary() const;
  static QString issueText(const ProgramDiagnostic& issue);
  static bool isClickable(const ProgramDiagnostic& issue) { return issue.line >= 1; }

  void setConfirmed(bool confirmed);
  void selectLine(std::uint32_t line);

 private:
  DocumentController& document_;
  DashboardCoordinator& coordinator_;
};

}  // namespace carvolane::app::sidebar
