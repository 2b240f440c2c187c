/*
 * Builds a private environment for a child process and runs a program to its end, blocking and
 * without an event loop of the caller's.
 */
#include "process_support.hpp"

namespace carvolane::host::testing_support {

QProcessEnvironment isolatedEnvironment(const QString& configHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Drops the inherited display and session settings; a test that wants a display or platform
  // inserts its own afterwards.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), configHome);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome + QStringLiteral("/config"));
  return env;
}

Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                  const QString& workingDirectory, int limitMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  Finished out;
  // A program that did not start keeps the defaults: exit code -1, not crashed, no output. Callers
  // have to check the exit code too.
  if (!process.waitForStarted(10000)) return out;
  if (!process.waitForFinished(limitMs)) {
    process.kill();
    process.waitForFinished(5000);
    // Marks the timeout itself, whatever exit status the process ends up with.
    out.crashed = true;
  }
  out.crashed = out.crashed || process.exitStatus() == QProcess::CrashExit;
  out.exitCode = process.exitCode();
  out.out = QString::fromUtf8(process.readAllStandardOutput());
  out.err = QString::fromUtf8(process.readAllStandardError());
  return out;
}

}  // namespace carvolane::host::testing_support
