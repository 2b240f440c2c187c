/*
 * Supplies the console's dialogs, clipboard, notices and file writing with Qt. The two questions
 * are coroutines: each opens its dialog, suspends until it finishes and turns the result into a
 * plain value, so the event loop keeps running meanwhile. Saving a document chains three steps,
 * the file name, then the chosen location, then the atomic write, and the later ones are skipped
 * on cancel. Notices need no answer and delete themselves on a timer.
 */
#include "widgets/gcode_viewer/console_services.hpp"
#include "services/last_used_folder.hpp"
#include "widgets/file_dialog_choice.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "services/funnel_analytics.hpp"
#include "widgets/gcode_viewer/console_colors.hpp"
#include "widgets/gcode_viewer/gcode_listing.hpp"

namespace carvolane::app {

namespace {

constexpr int kNoticeWidth = 400;
constexpr int kNoticeMs = 4000;

}  // namespace

StaleProgramDialog::StaleProgramDialog(const std::string& action, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("staleProgramDialog"));
  setWindowTitle(QStringLiteral("Stale G-Code"));
  setModal(true);
  setMaximumWidth(kNoticeWidth);
  // Read once: the style sheets below fix these colours for the dialog's lifetime.
  const bool dark = console_colors::isDarkTheme();

  auto* layout = new QVBoxLayout(this);
  auto* titleRow = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
  auto* title = new QLabel(QStringLiteral("Stale G-Code"), this);
  title->setObjectName(QStringLiteral("staleTitle"));
  title->setStyleSheet(
      QStringLiteral("font-weight: 600; font-size: 16px; color: %1;").arg(console_colors::error(dark).name()));
  titleRow->addWidget(icon);
  titleRow->addWidget(title, 1);
  layout->addLayout(titleRow);

  auto* text = new QLabel(QString::fromStdString(staleWarningText(action)), this);
  text->setObjectName(QStringLiteral("staleText"));
  text->setWordWrap(true);
  layout->addWidget(text);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  confirm_ = new QPushButton(QString::fromStdString(staleConfirmLabel(action)), this);
  confirm_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; padding: 6px 14px; border: none; "
                                         "border-radius: 4px; font-weight: 600; }")
                              .arg(console_colors::error(dark).name(), console_colors::onError(dark).name()));
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);
  // These two connections set the result that confirmStaleProgram reads. Escape also rejects, so
  // it counts as Cancel.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> QtConsoleServices::confirmStaleProgram(QWidget* over, std::string action) {
  QPointer<StaleProgramDialog> dialog = new StaleProgramDialog(action, over);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The dialog is a child of the widget it was opened over and can be destroyed with it during the
  // wait; that counts as not confirmed.
  if (!dialog) co_return false;
  const bool confirmed = dialog->result() == QDialog::Accepted;
  dialog->deleteLater();
  co_return confirmed;
}

QCoro::Task<std::optional<QString>> QtConsoleServices::chooseSaveLocation(QWidget* over, QString suggestedName) {
  QPointer<QFileDialog> dialog = new QFileDialog(over, QStringLiteral("Export G-Code"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(QStringLiteral("G-code (*.nc)"));
  dialog->setDefaultSuffix(QStringLiteral("nc"));
  // The key must match the one given to chooseFileWith below, which remembers the folder of an
  // accepted choice under it.
  dialog->setDirectory(lastUsedFolder(QStringLiteral("export")));
  dialog->selectFile(suggestedName);
  // chooseFileWith also schedules the dialog's deletion, so it must not be deleted here.
  co_return co_await chooseFileWith(dialog, QStringLiteral("export"));
}

void QtConsoleServices::showNotice(QWidget* over, const QString& text, NoticeKind kind) {
  showTransientNotice(over, text, kind);
}

void QtConsoleServices::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void QtConsoleServices::logExportEvent() { FunnelAnalytics::gcodeExported(); }

void QtConsoleServices::recordExportForReview() {
  if (recordExport) recordExport();
}

Status writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString().toStdString());
  // Catches a short write as well as the -1 of an outright error.
  if (file.write(bytes) != bytes.size()) {
    // Copied before cancelWriting, which replaces the error string with a message of its own.
    const std::string error = file.errorString().toStdString();
    file.cancelWriting();
    return fail(error);
  }
  // The target is replaced only here. On the earlier returns the QSaveFile is destroyed
  // uncommitted, which discards the temporary file and leaves an existing target as it was.
  if (!file.commit()) return fail(file.errorString().toStdString());
  return ok_status();
}

// The bytes and strings are taken by value because they must live in the coroutine frame across
// the wait for the dialog. The services are only borrowed, so they must outlast that wait.
QCoro::Task<Result<std::optional<QString>>> saveDocumentFile(ConsoleServices& services, QWidget* over, QByteArray bytes,
                                                             std::string extension, std::string suggestedName) {
  const QString name = QString::fromStdString(fileNameWithExtension(suggestedName, extension));
  std::optional<QString> location = co_await services.chooseSaveLocation(over, name);
  // Cancelling is a success that holds no location, so callers must tell it apart from both a
  // failure and a saved file.
  if (!location) co_return Result<std::optional<QString>>(std::optional<QString>{});
  const Status written = writeFileAtomically(*location, bytes);
  if (!written) co_return Result<std::optional<QString>>(written.failure());
  co_return Result<std::optional<QString>>(location);
}

void showTransientNotice(QWidget* anchor, const QString& text, NoticeKind kind) {
  if (!anchor) return;
  QWidget* host = anchor->window();
  auto* notice = new QLabel(text, host);
  notice->setObjectName(QStringLiteral("transientNotice"));
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignCenter);
  // At most 400 wide, with 16 pixels spared in narrow windows: a host 1000 wide gives 400, one 300
  // wide gives 284. The inner maximum keeps the width positive for a tiny host.
  notice->setFixedWidth(std::min(kNoticeWidth, std::max(1, host->width() - 16)));
  QString look;
  switch (kind) {
    case NoticeKind::success:
      look = QStringLiteral("background: %1; color: white;").arg(console_colors::successNotice().name());
      break;
    case NoticeKind::error:
      look = QStringLiteral("background: %1; color: white;").arg(console_colors::errorNotice().name());
      break;
    case NoticeKind::info:
      look = QStringLiteral("background: palette(tool-tip-base); color: palette(tool-tip-text);");
      break;
  }
  notice->setStyleSheet(look + QStringLiteral(" padding: 12px 16px; border-radius: 6px;"));
  // Must follow the style sheet and the fixed width, since padding and word wrap decide the height
  // that the placement below uses.
  notice->adjustSize();
  // Centred, 24 pixels above the bottom edge: a 400 by 50 notice in a 1000 by 700 window goes to
  // (300, 626). The position is not updated if the window is resized.
  notice->move((host->width() - notice->width()) / 2, host->height() - notice->height() - 24);
  notice->raise();
  notice->show();
  // The notice is the timer's context object, so if its window is destroyed first the call is
  // dropped.
  QTimer::singleShot(kNoticeMs, notice, &QObject::deleteLater);
}

}  // namespace carvolane::app
