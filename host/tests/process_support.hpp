#pragma once

// Starting the built programs the way a user would, with an environment of
// the test's choosing, and reading what they say.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace carvolane::host::testing_support {

struct Finished {
  int exitCode = -1;
  bool crashed = false;
  QString out;
  QString err;
};

// A clean environment: no display of any kind and a private configuration
// folder, so the user's own preferences are never read or written.
QProcessEnvironment isolatedEnvironment(const QString& configHome);

// Runs to the end (bounded: a program still running after `limitMs` is
// killed and reported as crashed).
Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                  const QString& workingDirectory = {}, int limitMs = 30000);

}  // namespace carvolane::host::testing_support
