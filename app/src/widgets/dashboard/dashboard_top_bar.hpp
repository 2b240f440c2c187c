#pragma once

// The strip at the top of the dashboard: the project title with its unsaved
// mark and the design's file name, the machining guide and the update check,
// and in the compact layout the button that opens the settings drawer.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "widgets/dashboard/dashboard_slots.hpp"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace carvolane::app {

class DashboardCoordinator;
class DocumentController;
class ElidedLabel;
class ProjectCommands;

// A chip with a file icon and the name, at most 160 px wide, cut with an ellipsis.
class SourceFileChip : public QWidget {
  Q_OBJECT
 public:
  explicit SourceFileChip(const QString& fileName, QWidget* parent = nullptr);
  void setFileName(const QString& fileName);
  QString fileName() const;
  ElidedLabel* label() const { return label_; }

 private:
  ElidedLabel* label_;
};

// The title block: the project name (a tap asks for a new one), the unsaved
// dot and the source-file chip. Redraws when the project reports a change
// and when the document's file name changes.
class ProjectTitle : public QWidget {
  Q_OBJECT
 public:
  ProjectTitle(ProjectCommands* projects, DocumentController* document, QWidget* parent = nullptr);
  QWidget* nameButton() const { return nameButton_; }
  ElidedLabel* nameLabel() const { return nameLabel_; }
  QWidget* dirtyDot() const { return dirtyDot_; }
  SourceFileChip* chip() const { return chip_; }
  void refreshProject();
  void refreshFileName();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<ProjectCommands> projects_;
  QPointer<DocumentController> document_;
  QWidget* nameButton_;
  ElidedLabel* nameLabel_;
  QWidget* dirtyDot_;
  SourceFileChip* chip_;
};

class DashboardTopBar : public QWidget {
  Q_OBJECT

 public:
  // `projects` is null in an application made without the project screen.
  // The dashboard always hands `document`; a bar without one reads
  // "No file selected", which a document never does (it starts on the sample).
  DashboardTopBar(bool showSettingsButton, std::function<void()> onOpenHelp, ProjectCommands* projects,
                  DocumentController* document, QWidget* parent = nullptr);

  void setShowSettingsButton(bool show);
  // The update check's button, placed last in the bar; the bar takes it.
  void setUpdateButton(QWidget* button);

  QToolButton* settingsButton() const { return settings_; }
  QToolButton* helpButton() const { return help_; }
  ProjectTitle* title() const { return title_; }

 signals:
  // The compact layout's "Settings" button: open the drawer with the sidebar.
  void settingsRequested();

 private:
  QHBoxLayout* layout_;
  QToolButton* settings_;
  ProjectTitle* title_;
  QToolButton* help_;
  QPointer<QWidget> updateButton_;
  std::function<void()> onOpenHelp_;
};

// The dashboard's top-bar slot: the desktop form (no "Settings" button);
// the compact layout calls setShowSettingsButton(true) and listens to
// settingsRequested(). "Machining Guide" opens "/help" through the
// dashboard's navigate. `projects` is the project controller's adapter, null
// in an application made without the project screen (no name, no menu).
QWidget* createTopBar(DashboardCoordinator& coordinator, const DashboardSlotCommands& commands,
                      ProjectCommands* projects, QWidget* parent);

}  // namespace carvolane::app
