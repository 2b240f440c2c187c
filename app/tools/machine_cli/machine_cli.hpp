#pragma once

// `carvolane-machine connect --json ENDPOINT`: one machine controller driven
// by stdin lines, every console entry and change written to stdout as JSON.

#include "controllers/machine/machine_controller.hpp"

#include <QObject>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace carvolane::machine::cli {

// `carvolane-machine validate [--generated] FILE`: the JSON summary on `out`;
// 0 when valid, 1 when not, 2 when the file cannot be read.
int validateFile(const QString& path, bool generated, std::FILE* out);

class MachineCli : public QObject {
  Q_OBJECT
 public:
  MachineCli(std::unique_ptr<MachineController> controller, std::FILE* out);

  // Awaited before connecting (the desktop's notification switches load here).
  void setBeforeConnect(std::function<QCoro::Task<>()> step) { beforeConnect_ = std::move(step); }
  // Time left after the link closed for the desktop calls still on their way.
  void setLingerBeforeExit(int ms) { lingerMs_ = ms; }
  // Connects to `endpoint`, waits for the controller's first status report,
  // then runs the commands as they arrive.
  QCoro::Task<> connectTo(QString endpoint);
  // How long the first status report may take after the link opened.
  static constexpr int kFirstStatusLimitMs = 30000;
  // One line of stdin; an empty optional is its end.
  void takeLine(std::optional<QString> line);

 signals:
  void finished(int exitCode);

 private:
  QCoro::Task<> runQueue();
  QCoro::Task<> runLine(QString line);
  QCoro::Task<> runOperation(QString name, QStringList args);
  bool jobStillRunning() const;
  // Notes a run this tool started that ended in error or was aborted.
  void trackRun();
  int exitCode() const { return failed_ ? 1 : 0; }
  void writeConsole();
  void writeChanged();
  void writeLine(const std::string& json);
  QCoro::Task<> finish();
  // An operation's JSON value (none for most), or its refusal.
  using OperationResult = MachineResult<std::optional<std::string>>;
  QCoro::Task<OperationResult> runJobOperation(QString name, QStringList args, bool* known);

  std::unique_ptr<MachineController> controller_;
  std::FILE* out_;
  qint64 consoleSeen_ = 0;
  bool connected_ = false;
  bool running_ = false;
  bool ended_ = false;
  // The exit code is 1 when the link never came up, a start was refused, or
  // a run this tool started failed, was aborted or finished with lost
  // acknowledgements.
  bool failed_ = false;
  bool runWatched_ = false;
  int lingerMs_ = 0;
  std::function<QCoro::Task<>()> beforeConnect_;
  std::deque<std::optional<QString>> lines_;
};

}  // namespace carvolane::machine::cli
