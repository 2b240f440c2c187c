/*
 * Carries the machine link over a desktop serial port, one session at a time. Opening closes the
 * previous session, forwards the new one's signals and keeps it only once its port has opened;
 * writing needs that kept session. Controller storage is not offered, so the probe answers false
 * and an upload throws.
 */
#include "machine/transports/desktop_serial_transport.hpp"

#include "serial_port/serial_port_session.hpp"

#include <QDebug>

namespace carvolane::machine {

DesktopSerialTransport::DesktopSerialTransport(QObject* parent) : MachineTransport(parent) {}

DesktopSerialTransport::~DesktopSerialTransport() { closeNow(); }

MachineEndpoint DesktopSerialTransport::endpointFor(const QString& portName, const QString& description) {
  return {QStringLiteral("serial:") + portName, portName + QStringLiteral(" \u2014 ") + description,
          TransportKind::serial, portName, 115200};
}

QCoro::Task<QList<MachineEndpoint>> DesktopSerialTransport::discover() {
  QList<MachineEndpoint> endpoints;
  for (const auto& info : serial_port::SerialPortSession::availablePorts()) {
    endpoints.push_back(endpointFor(info.portName, info.description));
  }
  co_return endpoints;
}

QCoro::Task<> DesktopSerialTransport::open(MachineEndpoint endpoint) {
  closeNow();
  auto session = std::make_unique<serial_port::SerialPortSession>();
  auto* raw = session.get();
  // The signals are wired before open(), so whatever the session emits from then on is forwarded.
  connect(raw, &serial_port::SerialPortSession::data, this, &MachineTransport::incoming);
  connect(raw, &serial_port::SerialPortSession::disconnected, this, [this] {
    open_ = false;
    emit disconnected(QString());
  });
  connect(raw, &serial_port::SerialPortSession::failed, this, [this](const QString& message) {
    emit disconnected(message.isNull() ? QStringLiteral("serial port error") : message);
  });
  if (!raw->open(endpoint.address)) {
    // The user sees the short sentence; the system's reason (often a missing
    // dialout group membership) goes to the log for whoever sets the machine up.
    QString hint;
    // Leaving out the first letter matches both "Permission" and "permission".
    if (raw->lastError().contains(QLatin1String("ermission"))) {
      hint = QStringLiteral(" (serial ports belong to the dialout group: add your user to it and log in again)");
    }
    qWarning().noquote() << QStringLiteral("Serial port %1: %2%3").arg(endpoint.address, raw->lastError(), hint);
    // The local pointer still owns the new session here, so the throw destroys it and session_
    // stays empty.
    throw MachineError(QStringLiteral("Unable to open ") + endpoint.label + QStringLiteral("."));
  }
  raw->setDTR();
  raw->setRTS();
  session_ = std::move(session);
  open_ = true;
  co_return;
}

QCoro::Task<> DesktopSerialTransport::write(QByteArray bytes) {
  if (!session_ || !open_) throw MachineError(QStringLiteral("Serial port is not open."));
  session_->write(bytes);
  co_return;
}

void DesktopSerialTransport::closeNow() {
  open_ = false;
  if (!session_) return;
  // session_ is emptied first, so a nested closeNow() returns at the check above. Disconnecting
  // before close() keeps a deliberate close from being reported as a lost connection.
  auto* session = session_.release();
  session->disconnect(this);
  session->close();
  // This may run inside one of the session's own signals.
  session->deleteLater();
}

QCoro::Task<> DesktopSerialTransport::close() {
  closeNow();
  co_return;
}

QCoro::Task<bool> DesktopSerialTransport::probeControllerStorage() { co_return false; }

QCoro::Task<> DesktopSerialTransport::uploadJob(QString, std::function<void(double)>) {
  throw MachineError(QStringLiteral("Serial controller storage upload is unavailable."));
  // Never reached, but it makes this function a coroutine, so the error arrives through the
  // awaited task instead of being thrown by the call itself.
  co_return;
}

std::unique_ptr<MachineTransport> createSerialTransport() { return std::make_unique<DesktopSerialTransport>(); }

}  // namespace carvolane::machine
