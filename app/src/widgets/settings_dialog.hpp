#pragma once

// The application-wide preferences: the theme (system, light or dark) and
// the way to the machine screen's notification settings. The theme choice
// takes effect at once through the theme setting the caller hands in.
//
//   ThemeSettingAccess theme;
//   theme.mode = [vm] { return toSettings(vm->mode()); };
//   theme.setMode = [vm](SettingsThemeMode m) { vm->setMode(fromSettings(m)); };
//   theme.notifier = vm;                 // its changed() signal redraws the dialog
//   co_await showSettingsDialog(window, theme);

#include <functional>

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QButtonGroup;
class QScrollArea;

namespace carvolane::app {

enum class SettingsThemeMode { system, light, dark };

// What the dialog needs of the application's theme setting. Without `mode`
// the selector shows "System" and choosing a segment does nothing.
struct ThemeSettingAccess {
  std::function<SettingsThemeMode()> mode;
  std::function<void(SettingsThemeMode)> setMode;
  // An object with a changed() signal, emitted when the mode changes.
  QPointer<QObject> notifier;
  bool present() const { return static_cast<bool>(mode); }
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens the notification settings above this dialog over the desktop's
  // notification services; empty where a dialog is shown without them, and
  // the tile then opens nothing.
  using NotificationOpener = std::function<void(QWidget* from)>;

  explicit SettingsDialog(ThemeSettingAccess theme, QWidget* parent = nullptr,
                          NotificationOpener openNotifications = {});

  static constexpr int kMaxWidth = 440;

  // The segment shown as chosen.
  SettingsThemeMode shownMode() const;
  QAbstractButton* segment(SettingsThemeMode mode) const;
  QAbstractButton* notificationTile() const { return notificationTile_; }
  QAbstractButton* closeButton() const { return closeButton_; }
  QScrollArea* body() const { return body_; }

 public Q_SLOTS:
  // Re-reads the theme setting.
  void refresh();

 private:
  QWidget* buildHeader();
  QWidget* buildSectionLabel(const QString& text);
  QWidget* buildThemeSelector();
  QWidget* buildNotificationTile();
  void onSegmentChosen(int id);

  ThemeSettingAccess theme_;
  NotificationOpener openNotifications_;
  QButtonGroup* segments_ = nullptr;
  QAbstractButton* notificationTile_ = nullptr;
  QAbstractButton* closeButton_ = nullptr;
  QScrollArea* body_ = nullptr;
};

// Shows the settings dialog over `from` as a modal dialog and completes when
// it closes.
QCoro::Task<> showSettingsDialog(QWidget* from, ThemeSettingAccess theme,
                                 SettingsDialog::NotificationOpener openNotifications = {});

}  // namespace carvolane::app
