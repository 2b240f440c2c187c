#pragma once

// A one-shot signal that coroutines can wait for.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace carvolane::machine {

// Completed once, normally or with an error; later calls do nothing.
class Completion : public QObject {
  Q_OBJECT
 public:
  void complete(const QString& error = QString());
  bool isDone() const { return done_; }
  const QString& error() const { return error_; }
 signals:
  void completed();

 private:
  bool done_ = false;
  QString error_;
};

// Ends when `completion` does, whatever the outcome.
QCoro::Task<> waitUntilDone(Completion& completion);

}  // namespace carvolane::machine
