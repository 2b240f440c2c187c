#pragma once

// One use of one serial port: open with fixed line settings, write, set the
// modem lines, close. Received bytes and the end of the link come as signals
// on the thread that owns the session.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSerialPort;

namespace carvolane::serial_port {

struct SerialConfig {
  int baudRate = 115200;
  int dataBits = 8;
  int stopBits = 1;
  int parity = 0;
  int flowControl = 0;
};

struct SerialPortInfo {
  QString portName;     // the device path, such as /dev/ttyACM0
  QString description;  // what the adapter calls itself
  QString textForm() const { return portName + QStringLiteral(" (") + description + QStringLiteral(")"); }
};

class SerialPortSession : public QObject {
  Q_OBJECT
 public:
  explicit SerialPortSession(QObject* parent = nullptr);
  ~SerialPortSession() override;

  // False when the port did not open; lastError() then holds the system's reason.
  bool open(const QString& portName, const SerialConfig& config = {});
  QString lastError() const { return lastError_; }
  bool isOpen() const;
  // Hands the bytes to the port at once; nothing without an open port.
  void write(const QByteArray& bytes);
  void setDTR();
  void setRTS();
  // Pushes out what is still buffered, then closes; safe when closed.
  void close();

  static QList<SerialPortInfo> availablePorts();

 signals:
  void data(const QByteArray& bytes);
  // The port went away by itself (cable pulled, far end hung up); sent once.
  void disconnected();
  void failed(const QString& message);

 private:
  void onReadyRead();
  void onErrorOccurred(int code);

  QSerialPort* port_ = nullptr;
  QString lastError_;
  bool lost_ = false;
};

}  // namespace carvolane::serial_port
