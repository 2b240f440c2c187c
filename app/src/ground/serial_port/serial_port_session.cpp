#include "ground/serial_port/serial_port_session.hpp"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace carvolane::serial_port {

SerialPortSession::SerialPortSession(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
  connect(port_, &QSerialPort::readyRead, this, &SerialPortSession::onReadyRead);
  connect(port_, &QSerialPort::errorOccurred, this,
          [this](QSerialPort::SerialPortError code) { onErrorOccurred(static_cast<int>(code)); });
}

SerialPortSession::~SerialPortSession() { close(); }

bool SerialPortSession::open(const QString& portName, const SerialConfig& config) {
  close();
  lost_ = false;
  lastError_.clear();
  port_->setPortName(portName);
  port_->setBaudRate(config.baudRate);
  port_->setDataBits(static_cast<QSerialPort::DataBits>(config.dataBits));
  port_->setStopBits(config.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
  port_->setParity(config.parity == 0 ? QSerialPort::NoParity : static_cast<QSerialPort::Parity>(config.parity));
  port_->setFlowControl(QSerialPort::NoFlowControl);
  if (!port_->open(QIODevice::ReadWrite)) {
    if (lastError_.isEmpty()) lastError_ = port_->errorString();
    port_->clearError();
    return false;
  }
  return true;
}

bool SerialPortSession::isOpen() const { return port_->isOpen(); }

void SerialPortSession::write(const QByteArray& bytes) {
  if (!port_->isOpen()) return;
  port_->write(bytes);
}

// A pseudo-terminal has no modem lines and refuses both with
// UnsupportedOperationError; the link works without them, so the refusal is
// cleared rather than reported.
void SerialPortSession::setDTR() {
  if (port_->isOpen() && !port_->setDataTerminalReady(true)) port_->clearError();
}

void SerialPortSession::setRTS() {
  if (port_->isOpen() && !port_->setRequestToSend(true)) port_->clearError();
}

void SerialPortSession::close() {
  if (!port_->isOpen()) return;
  // A feed hold and reset written just before closing must reach the wire.
  if (!lost_) {
    port_->flush();
    if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(200);
  }
  port_->close();
  port_->clearError();
}

void SerialPortSession::onReadyRead() {
  const QByteArray bytes = port_->readAll();
  if (!bytes.isEmpty()) emit data(bytes);
}

void SerialPortSession::onErrorOccurred(int code) {
  const auto error = static_cast<QSerialPort::SerialPortError>(code);
  if (error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError) return;
  if (!port_->isOpen() && !lost_) {
    // A refused open: open() reports it through lastError().
    lastError_ = port_->errorString();
    return;
  }
  if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
    // Once the far end is gone the port repeats this error on every event loop
    // turn until closed: close here and report the loss once.
    if (lost_) return;
    lost_ = true;
    port_->close();
    port_->clearError();
    emit disconnected();
    return;
  }
  const QString message = port_->errorString();
  port_->clearError();
  emit failed(message);
}

QList<SerialPortInfo> SerialPortSession::availablePorts() {
  QList<SerialPortInfo> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    QString description = info.description().trimmed();
    if (description.isEmpty()) description = info.manufacturer().trimmed();
    if (description.isEmpty()) description = QStringLiteral("Serial port");
    ports.push_back({info.systemLocation(), description});
  }
  return ports;
}

}  // namespace carvolane::serial_port
