/*
 * Lets console tests run with no dialog to click and no system clipboard. A test sets the answers,
 * runs the console, then compares `log`, where an entry joins a prefix such as "save:" with the
 * text passed in. The screenshot helper stands apart and does nothing unless its environment
 * variable names a directory.
 */
#pragma once

// Scripted answers for the console's dialogs, notices and clipboard, with one
// log of everything asked in order.

#include <QDir>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ground/utils/completion.hpp"
#include "widgets/gcode_viewer/console_services.hpp"

namespace carvolane::app::testing {

class FakeConsoleServices final : public ConsoleServices {
 public:
  bool staleAnswer = false;
  std::optional<QString> saveAnswer;
  std::optional<QString> clipboard;
  std::vector<std::string> log;
  QString suggested;
  // When set, the save dialog answers only once the gate is completed.
  std::shared_ptr<machine::Completion> saveGate;

  QCoro::Task<bool> confirmStaleProgram(QWidget*, std::string action) override {
    log.push_back("stale:" + action);
    co_return staleAnswer;
  }
  QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget*, QString suggestedName) override {
    log.push_back("save:" + suggestedName.toStdString());
    suggested = suggestedName;
    // The request is logged before the wait and `saveAnswer` is read after it, so a test can see
    // the dialog as open, change things meanwhile, and then let it answer.
    if (saveGate) co_await machine::waitUntilDone(*saveGate);
    co_return saveAnswer;
  }
  void showNotice(QWidget*, const QString& text, NoticeKind kind) override {
    const char* k = kind == NoticeKind::success ? "success" : kind == NoticeKind::error ? "error" : "plain";
    log.push_back(std::string("notice:") + k + ":" + text.toStdString());
  }
  void setClipboardText(const QString& text) override {
    // The entry holds no text; compare `clipboard` for that.
    log.push_back("clipboard");
    clipboard = text;
  }
  void logExportEvent() override { log.push_back("event"); }
  void recordExportForReview() override { log.push_back("review"); }
};

inline void screenshot(QWidget& widget, const char* name) {
  const QByteArray dir = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
}

}  // namespace carvolane::app::testing
