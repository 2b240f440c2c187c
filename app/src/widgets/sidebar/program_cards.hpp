#pragma once

// The G-code dialect card of a design, and the setup card of an opened program.

#include <optional>
#include <vector>

#include <QString>

#include "widgets/sidebar/program_cards_model.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

class QLabel;
class QCheckBox;

namespace carvolane::app::sidebar {

class PostProcessorCard : public SidebarCard {
 public:
  explicit PostProcessorCard(DocumentController& document, QWidget* parent = nullptr);
  void refresh();
  SidebarDropdownField* dialectDropdown() const { return dialect_; }
  QLabel* descriptionLabel() const { return description_; }

 private:
  DocumentController& document_;
  SidebarDropdownField* dialect_ = nullptr;
  QLabel* description_ = nullptr;
};

// Shows nothing, and takes no room, unless a program is open and interpreted.
class ImportedProgramCard : public QWidget {
 public:
  explicit ImportedProgramCard(DashboardCoordinator& coordinator, QWidget* parent = nullptr);
  void refresh();
  SidebarCard* card() const { return card_; }
  QCheckBox* confirmBox() const { return confirm_; }
  QLabel* errorLabel() const { return error_; }
  QWidget* successRow() const { return success_; }
  // One clickable (or inert) row per issue, in list order.
  const std::vector<QWidget*>& issueRows() const { return rows_; }
  // A click on an issue row, as the user makes it.
  void clickIssue(std::size_t row);

 protected:
  bool event(QEvent* event) override;

 private:
  // Scrolls the sidebar to the error or the issue rows.
  void bringReasonIntoSight();

  ImportedProgramModel model_;
  DocumentController& document_;
  SidebarCard* card_ = nullptr;
  QCheckBox* confirm_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* success_ = nullptr;
  QWidget* issuesBox_ = nullptr;
  std::vector<QWidget*> rows_;
  std::vector<ProgramDiagnostic> shownIssues_;
  std::optional<QString> shownError_;
  bool sightPending_ = false;
};

}  // namespace carvolane::app::sidebar
