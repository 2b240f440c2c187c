#pragma once

// One byte pipe to a controller: received chunks and disconnect reasons as
// signals, plus the optional controller file store. An open, a write or an
// upload that fails returns the user's sentence.

#include "domain/machine/machine_result.hpp"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace carvolane::machine {

// The text of any exception escaping a machine operation: a broken invariant.
QString errorText(const std::exception& error);

enum class TransportKind { serial, network };

struct MachineEndpoint {
  QString id;
  QString label;
  TransportKind kind = TransportKind::serial;
  QString address;
  int baudRate = 115200;
  bool operator==(const MachineEndpoint&) const = default;
};

class MachineTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MachineTransport() override = default;

  virtual bool isOpen() const = 0;
  virtual QCoro::Task<QList<MachineEndpoint>> discover() = 0;
  // Closes any earlier link first.
  virtual QCoro::Task<MachineStatus> open(MachineEndpoint endpoint) = 0;
  virtual QCoro::Task<MachineStatus> write(QByteArray bytes) = 0;
  virtual QCoro::Task<> close() = 0;
  virtual QCoro::Task<bool> probeControllerStorage() = 0;
  virtual QCoro::Task<MachineStatus> uploadJob(QString text, std::function<void(double)> progress) = 0;

 signals:
  void incoming(const QByteArray& bytes);
  // A null reason: the link ended normally.
  void disconnected(const QString& reason);
};

}  // namespace carvolane::machine
