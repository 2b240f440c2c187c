#pragma once

// What the top bar and the dashboard's commands use of the project
// controller: its name and unsaved state, and the five project commands.
// An interface, so the bar and the commands are built and tested apart from
// the project controller; the application hands an adapter over the real one.

#include <QObject>

#include <string>

class QWidget;

namespace carvolane::app {

class ProjectCommands : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~ProjectCommands() override = default;

  // "Untitled Project" until named.
  virtual std::string projectName() const = 0;
  virtual bool isDirty() const = 0;

  // Each shows its dialogs and notices over `view` and reports its own
  // outcome; callers start them and do not wait.
  virtual void newProject(QWidget* view) = 0;
  virtual void openProject(QWidget* view) = 0;
  virtual void saveProject(QWidget* view) = 0;
  virtual void saveProjectAs(QWidget* view) = 0;
  virtual void promptSetProjectName(QWidget* view) = 0;

 signals:
  // The name or the unsaved state changed.
  void changed();
};

}  // namespace carvolane::app
