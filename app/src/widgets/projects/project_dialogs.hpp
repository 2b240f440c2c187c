#pragma once

// The project controller's two questions as window-modal dialogs.

#include <QDialog>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "controllers/projects/project_dialogs.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace carvolane::app {

// The real dialogs, window-modal over `view`.
class QtProjectDialogs final : public ProjectDialogs {
 public:
  QCoro::Task<UnsavedChangesAction> showUnsavedChangesDialog(QWidget* view, std::string projectName) override;
  QCoro::Task<std::optional<std::string>> showProjectNameDialog(QWidget* view, std::string initialName,
                                                                std::optional<std::string> suggestedName) override;
};

class UnsavedChangesDialog : public QDialog {
  Q_OBJECT
 public:
  UnsavedChangesDialog(const QString& projectName, QWidget* parent = nullptr);
  // Cancel unless a button said otherwise (Escape, the window's close).
  UnsavedChangesAction action() const { return action_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* discardButton() const { return discard_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void choose(UnsavedChangesAction action);
  UnsavedChangesAction action_ = UnsavedChangesAction::cancel;
  QPushButton* cancel_;
  QPushButton* discard_;
  QPushButton* save_;
};

// The characters a file name cannot carry; the name keeps them, file exports
// replace them.
bool hasForbiddenFileNameCharacters(const QString& name);
inline constexpr int kProjectNameMaxLength = 80;

class ProjectNameDialog : public QDialog {
  Q_OBJECT
 public:
  ProjectNameDialog(const QString& initialName, const QString& suggestedName, QWidget* parent = nullptr);
  // "Note: / \\ : * ? \" < > | will be sanitized in file exports" while the
  // trimmed text holds one of them; hidden otherwise.
  QLabel* noteLabel() const { return note_; }
  QLabel* counterLabel() const { return counter_; }
  // Shown while the suggestion differs from the trimmed text.
  QWidget* suggestionRow() const { return suggestionRow_; }
  std::optional<std::string> name() const { return name_; }
  QLineEdit* field() const { return field_; }
  QPushButton* setNameButton() const { return setName_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Null when there is no suggestion.
  QPushButton* suggestionButton() const { return suggestion_; }
  QLabel* errorLabel() const { return error_; }

 private:
  void onSetName();
  void onTextChanged();
  QLineEdit* field_;
  QLabel* note_;
  QLabel* counter_;
  QWidget* suggestionRow_ = nullptr;
  QString suggestedName_;
  QPushButton* setName_;
  QPushButton* cancel_;
  QPushButton* suggestion_ = nullptr;  // the chip
  QLabel* error_;
  std::optional<std::string> name_;
};

}  // namespace carvolane::app
