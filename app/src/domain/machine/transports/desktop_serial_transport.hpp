#pragma once

#include "domain/machine/machine_transport.hpp"

#include <memory>
#include <optional>

namespace carvolane::serial_port {
class SerialPortSession;
}

namespace carvolane::machine {

// A controller on a USB serial port, 115200 8N1 with DTR and RTS set.
class DesktopSerialTransport final : public MachineTransport {
  Q_OBJECT
 public:
  explicit DesktopSerialTransport(QObject* parent = nullptr);
  ~DesktopSerialTransport() override;

  bool isOpen() const override { return open_; }
  QCoro::Task<QList<MachineEndpoint>> discover() override;
  QCoro::Task<MachineStatus> open(MachineEndpoint endpoint) override;
  QCoro::Task<MachineStatus> write(QByteArray bytes) override;
  QCoro::Task<> close() override;
  QCoro::Task<bool> probeControllerStorage() override;
  QCoro::Task<MachineStatus> uploadJob(QString text, std::function<void(double)> progress) override;

  static MachineEndpoint endpointFor(const QString& portName, const QString& description);
  // A device the user typed, such as a /dev/serial/by-id/ link or the
  // pseudo-terminal of a network bridge; discovery lists only adapters.
  static MachineEndpoint typedEndpointFor(const QString& path);
  // Why the typed path cannot be a serial port, or nothing when it can: it
  // must name a character device, directly or through symbolic links. The
  // path is taken as typed: no shell, no "~", no patterns.
  static std::optional<QString> typedPathProblem(const QString& path);

 private:
  void closeNow();

  std::unique_ptr<serial_port::SerialPortSession> session_;
  bool open_ = false;
};

std::unique_ptr<MachineTransport> createSerialTransport();

}  // namespace carvolane::machine
