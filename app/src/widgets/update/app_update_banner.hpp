#pragma once

// The strip below the dashboard's top bar that announces a newer release.

#include "widgets/update/update_style.hpp"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace carvolane::app {

class AppUpdateController;

class AppUpdateBanner : public QWidget {
  Q_OBJECT
 public:
  // Shows nothing while the controller knows of no update to offer.
  explicit AppUpdateBanner(AppUpdateController& controller, QWidget* parent = nullptr,
                           update_ui::Launcher launcher = {});
  // The whole message; the label shows it cut to two lines.
  QString message() const { return fullMessage_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void fitMessage();
  void download();

  AppUpdateController& controller_;
  update_ui::Launcher launcher_;
  QLabel* icon_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* download_ = nullptr;
  QToolButton* dismiss_ = nullptr;
  QColor accent_;
  QString fullMessage_;
};

// The banner for the dashboard's banner slot.
QWidget* createAppUpdateBanner(AppUpdateController& controller, QWidget* parent);

}  // namespace carvolane::app
