#pragma once

#include "domain/machine/machine_transport.hpp"
#include "ground/utils/machine_clock.hpp"

#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWebSocket;

namespace carvolane::machine {

struct FluidNcAddresses {
  QUrl webSocket;
  QUrl httpBase;
};

// The WebSocket and HTTP addresses for what the user typed: a host, an address
// or a URL, or the refusal "Enter a valid FluidNC host or WebSocket URL.".
MachineResult<FluidNcAddresses> resolveFluidNcAddress(const QString& typed);

// A text frame of the controller's web interface rather than of the line protocol.
bool isWebUiControlFrame(const QString& text);

// A FluidNC controller on the network: the line protocol over a WebSocket,
// jobs through its HTTP file store.
class FluidNcTransport final : public MachineTransport {
  Q_OBJECT
 public:
  static constexpr int kOpenTimeoutMs = 8000;
  static constexpr int kProbeTimeoutMs = 5000;
  static constexpr int kUploadAnswerTimeoutMs = 120000;
  // What of a refused upload's answer is read, and what of it is shown.
  static constexpr qint64 kMaxErrorBodyBytes = qint64{64} * 1024;
  static constexpr int kShownErrorBodyChars = 300;

  explicit FluidNcTransport(std::shared_ptr<MachineClock> clock, QObject* parent = nullptr);
  ~FluidNcTransport() override;

  bool isOpen() const override { return socket_ != nullptr; }
  QCoro::Task<QList<MachineEndpoint>> discover() override;
  QCoro::Task<MachineStatus> open(MachineEndpoint endpoint) override;
  QCoro::Task<MachineStatus> write(QByteArray bytes) override;
  QCoro::Task<> close() override;
  QCoro::Task<bool> probeControllerStorage() override;
  QCoro::Task<MachineStatus> uploadJob(QString text, std::function<void(double)> progress) override;

  const QUrl& webSocketUri() const { return webSocketUri_; }
  const std::optional<QUrl>& httpBaseUri() const { return httpBaseUri_; }

 private:
  void closeNow();

  std::shared_ptr<MachineClock> clock_;
  QNetworkAccessManager* network_ = nullptr;
  QWebSocket* socket_ = nullptr;
  QUrl webSocketUri_;
  std::optional<QUrl> httpBaseUri_;
};

}  // namespace carvolane::machine
