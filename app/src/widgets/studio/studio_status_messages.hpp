#pragma once

// The error strip at the foot of both inspectors: the session's build or
// apply error with "Retry", then the persistence error. When saving fails the
// strip also offers to close the screen without saving, so a broken store
// never traps the user; the drafts stay in the controller for this run.

#include <functional>

#include <QPointer>
#include <QWidget>

#include "controllers/studio/studio_session.hpp"

class QLabel;
class QPushButton;
class QFrame;

namespace carvolane::app {

class StudioStatusMessages : public QWidget {
  Q_OBJECT

 public:
  // session null: shows nothing. onCloseWithoutSaving none: no button.
  explicit StudioStatusMessages(StudioSession* session, std::function<void()> onCloseWithoutSaving = {},
                                QWidget* parent = nullptr);

  QFrame* errorBox() const { return errorBox_; }
  QLabel* errorLabel() const { return errorText_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* persistenceLabel() const { return persistence_; }
  QPushButton* closeWithoutSavingButton() const { return closeWithoutSaving_; }

 private:
  void refresh();

  QPointer<StudioSession> session_;
  std::function<void()> onCloseWithoutSaving_;
  QFrame* errorBox_ = nullptr;
  QLabel* errorIcon_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* persistence_ = nullptr;
  QPushButton* closeWithoutSaving_ = nullptr;
};

}  // namespace carvolane::app
