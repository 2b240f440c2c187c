#pragma once

// What the console asks of the world outside it: the stale-program question,
// the save dialog, transient notices and the bookkeeping after an export.
// Behind one interface so tests answer without windows and the shell can
// later put its own notices and the review prompt behind the same calls.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/models/notice_kind.hpp"

class QPushButton;
class QWidget;

namespace carvolane::app {

class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;
  // True only for the confirming button; `action` is "copy" or "export".
  virtual QCoro::Task<bool> confirmStaleProgram(QWidget* over, std::string action) = 0;
  // The chosen file, or none when the user cancels.
  virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* over, QString suggestedName) = 0;
  virtual void showNotice(QWidget* over, const QString& text, NoticeKind kind) = 0;
  virtual void setClipboardText(const QString& text) = 0;
  // After a written export, in this order around the success notice: the
  // usage event, then the review count. Both are started and never awaited;
  // a failure there never reaches the export.
  virtual void logExportEvent() = 0;
  virtual void recordExportForReview() = 0;
};

// The real dialogs, the system clipboard and floating notices. The review
// count is a hook until the review prompt is wired in.
class QtConsoleServices final : public ConsoleServices {
 public:
  std::function<void()> recordExport;

  QCoro::Task<bool> confirmStaleProgram(QWidget* over, std::string action) override;
  QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* over, QString suggestedName) override;
  void showNotice(QWidget* over, const QString& text, NoticeKind kind) override;
  void setClipboardText(const QString& text) override;
  void logExportEvent() override;
  void recordExportForReview() override;
};

// "Stale G-Code": the question before copying or exporting a program made
// before the settings last changed. Accepted only through its confirm button.
class StaleProgramDialog : public QDialog {
  Q_OBJECT
 public:
  StaleProgramDialog(const std::string& action, QWidget* parent = nullptr);
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  QPushButton* cancel_;
  QPushButton* confirm_;
};

// Writes `bytes` to a temporary file beside `path`, then renames it over
// `path`, so a failed write never leaves a half-written program behind.
Status writeFileAtomically(const QString& path, const QByteArray& bytes);

// The save routine of user documents: the name given `extension` once
// (fileNameWithExtension), the save dialog, then the atomic write. The
// chosen location, none when cancelled, or the write's failure.
QCoro::Task<Result<std::optional<QString>>> saveDocumentFile(ConsoleServices& services, QWidget* over, QByteArray bytes,
                                                             std::string extension, std::string suggestedName);

// A notice floating over the bottom of `anchor`'s window, 400 px wide, for 4 s.
void showTransientNotice(QWidget* anchor, const QString& text, NoticeKind kind);

}  // namespace carvolane::app
