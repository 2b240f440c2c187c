#pragma once

#include <optional>

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include "services/business/local_notification_service.hpp"
#include "services/business/messaging_service.hpp"
#include "services/business/notification_preferences.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QWidget;

namespace carvolane::app {

// The modal dialog of the six notification switches, the permission banner
// and the test alert. Every flip is put into force and stored at once.
class NotificationSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  NotificationSettingsDialog(LocalNotificationService& service, MessagingService& messaging, QWidget* parent = nullptr);
  ~NotificationSettingsDialog() override;

  bool isLoading() const { return loading_; }
  const NotificationPreferences& preferences() const { return preferences_; }
  std::optional<PermissionStatus> permissionStatus() const { return permissionStatus_; }
  bool testAlertSent() const { return testAlertSent_; }
  bool testAlertTimerPending() const;
  // The floating notice's text while it shows, else empty.
  QString notice() const;

  static constexpr int kTestAlertMs = 3000;
  static constexpr int kNoticeMs = 3000;

  // The banner's "ALLOW NOTIFICATIONS": asks the messaging service and shows
  // the status it answers.
  QCoro::Task<> requestPermission();

 public Q_SLOTS:
  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> load();
  QCoro::Task<> sendTestAlert();
  void onSwitchToggled(int tile, bool on);
  void showNotice(const QString& text);
  void showGuidance();
  void redraw();
  void fitBody();
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildFooter();

  LocalNotificationService& service_;
  MessagingService& messaging_;
  NotificationPreferences preferences_;
  std::optional<PermissionStatus> permissionStatus_;
  bool loading_ = true;
  bool testAlertSent_ = false;
  bool sending_ = false;
  bool closed_ = false;

  QStackedWidget* pages_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerIcon_ = nullptr;
  QLabel* bannerHeading_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QPushButton* bannerButton_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QLabel* notice_ = nullptr;
  QTimer* testAlertTimer_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
  std::vector<QCheckBox*> switches_;
  std::vector<QLabel*> icons_;
};

// Shows the notification settings over `from` and completes when the dialog
// closes.
QCoro::Task<> showNotificationSettingsDialog(QWidget* from, LocalNotificationService& service,
                                             MessagingService& messaging);

}  // namespace carvolane::app
