#pragma once

// `carvolane-machine connect --json ENDPOINT`: one machine controller driven
// by stdin lines, every console entry and change written to stdout as JSON.

#include "machine/machine_controller.hpp"

#include <QObject>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <memory>

namespace carvolane::machine::cli {

// `carvolane-machine validate [--generated] FILE`: the JSON summary on `out`;
// 0 when valid, 1 when not, 2 when the file cannot be read.
int validateFile(const QString& path, bool generated, std::FILE* out);

class MachineCli : public QObject {
  Q_OBJECT
 public:
  MachineCli(std::unique_ptr<MachineController> controller, std::FILE* out);

  // Connects to `endpoint`, then runs the commands as they arrive.
  QCoro::Task<> connectTo(QString endpoint);
  // One line of stdin; an empty optional is its end.
  void takeLine(std::optional<QString> line);

 signals:
  void finished(int exitCode);

 private:
  QCoro::Task<> runQueue();
  QCoro::Task<> runLine(QString line);
  QCoro::Task<> runOperation(QString name, QStringList args);
  bool jobStillRunning() const;
  void writeConsole();
  void writeChanged();
  void writeLine(const std::string& json);
  QCoro::Task<std::optional<std::string>> runJobOperation(QString name, QStringList args, bool* known);

  std::unique_ptr<MachineController> controller_;
  std::FILE* out_;
  qint64 consoleSeen_ = 0;
  bool connected_ = false;
  bool running_ = false;
  bool ended_ = false;
  std::deque<std::optional<QString>> lines_;
};

}  // namespace carvolane::machine::cli
