/*
 * Carries the controller's byte stream over one serial port session at a time. Opening builds a
 * session, wires its signals into the transport's own and keeps it only once the port has opened;
 * from then on received bytes go out as incoming and written bytes go to the session. The session
 * pointer and the open flag together decide whether a write is accepted, and closing clears both
 * before the session is shut. Typed paths are checked by a separate function that opens nothing
 * and that open() does not call.
 */
#include "domain/machine/transports/desktop_serial_transport.hpp"

#include "ground/serial_port/serial_port_session.hpp"

#include <QDebug>
#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace carvolane::machine {

DesktopSerialTransport::DesktopSerialTransport(QObject* parent) : MachineTransport(parent) {}

DesktopSerialTransport::~DesktopSerialTransport() { closeNow(); }

MachineEndpoint DesktopSerialTransport::endpointFor(const QString& portName, const QString& description) {
  return {QStringLiteral("serial:") + portName, portName + QStringLiteral(" \u2014 ") + description,
          TransportKind::serial, portName, 115200};
}

MachineEndpoint DesktopSerialTransport::typedEndpointFor(const QString& path) {
  return endpointFor(path, QStringLiteral("device path"));
}

namespace {
constexpr qsizetype kMaxTypedPath = 4096;
}

// Looks at the text first and at the file system last, and returns the first problem found.
// Whitespace alone counts as empty, but the path is not trimmed otherwise: on Unix a leading space
// makes it fail the full path test.
std::optional<QString> DesktopSerialTransport::typedPathProblem(const QString& path) {
  if (path.trimmed().isEmpty()) return QStringLiteral("Type the serial device's path, such as /dev/ttyUSB0.");
  if (path.size() > kMaxTypedPath) {
    return QStringLiteral("The device path is %1 characters long; a path has at most %2.")
        .arg(path.size())
        .arg(kMaxTypedPath);
  }
  for (const QChar ch : path) {
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
      // Two hex digits with a leading zero: a pasted newline reads 0x0a.
      return QStringLiteral("The device path holds a control character (0x%1); type the path as it is on disk.")
          .arg(ch.unicode(), 2, 16, QLatin1Char('0'));
    }
  }
#if defined(Q_OS_UNIX)
  if (!path.startsWith(QLatin1Char('/'))) {
    return QStringLiteral("“%1” is not a full path: a device path starts with /, such as /dev/ttyUSB0.").arg(path);
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat target {};
  // stat follows symbolic links, so a link to a device is that device.
  if (::stat(native.constData(), &target) != 0) {
    // Copied at once, since the string work below may overwrite errno.
    const int error = errno;
    if (error == ENOENT) return QStringLiteral("There is no device at %1.").arg(path);
    if (error == ELOOP) return QStringLiteral("%1 is a loop of symbolic links.").arg(path);
    return QStringLiteral("%1 cannot be read: %2.").arg(path, QString::fromLocal8Bit(std::strerror(error)));
  }
  if (!S_ISCHR(target.st_mode)) {
    QString kind = QStringLiteral("not a device");
    if (S_ISDIR(target.st_mode)) kind = QStringLiteral("a folder");
    else if (S_ISREG(target.st_mode)) kind = QStringLiteral("an ordinary file");
    else if (S_ISBLK(target.st_mode)) kind = QStringLiteral("a disk (block device)");
    else if (S_ISFIFO(target.st_mode)) kind = QStringLiteral("a named pipe");
    else if (S_ISSOCK(target.st_mode)) kind = QStringLiteral("a socket");
    // The two-argument arg fills both places in one pass, so a "%2" inside the path itself stays
    // as typed.
    return QStringLiteral("%1 is %2, not a serial device.").arg(path, kind);
  }
#endif
  return std::nullopt;
}

QCoro::Task<QList<MachineEndpoint>> DesktopSerialTransport::discover() {
  QList<MachineEndpoint> endpoints;
  for (const auto& info : serial_port::SerialPortSession::availablePorts()) {
    endpoints.push_back(endpointFor(info.portName, info.description));
  }
  co_return endpoints;
}

QCoro::Task<MachineStatus> DesktopSerialTransport::open(MachineEndpoint endpoint) {
  // The old session goes before the new one is tried, so a failed open leaves the transport
  // closed, not on the earlier port.
  closeNow();
  // Owned locally until the port has opened; a refusal below destroys it together with its
  // connections.
  auto session = std::make_unique<serial_port::SerialPortSession>();
  auto* raw = session.get();
  connect(raw, &serial_port::SerialPortSession::data, this, &MachineTransport::incoming);
  connect(raw, &serial_port::SerialPortSession::disconnected, this, [this] {
    open_ = false;
    emit disconnected(QString());
  });
  connect(raw, &serial_port::SerialPortSession::failed, this, [this](const QString& message) {
    // Only a null message gets the general text; an empty one that is not null is passed on as it
    // is.
    emit disconnected(message.isNull() ? QStringLiteral("serial port error") : message);
  });
  if (!raw->open(endpoint.address)) {
    // The system's reason follows the sentence: a missing port, one another
    // program holds and a missing dialout group membership are each fixed
    // differently, and the user cannot tell them apart otherwise.
    QString reason = raw->lastError().trimmed();
    // Leaving out the first letter matches both "Permission" and "permission".
    if (reason.contains(QLatin1String("ermission"))) {
      reason += QStringLiteral(" (serial ports belong to the dialout group: add your user to it and log in again)");
    }
    qWarning().noquote() << QStringLiteral("Serial port %1: %2").arg(endpoint.address, reason);
    QString message = QStringLiteral("Unable to open ") + endpoint.label + QStringLiteral(".");
    if (!reason.isEmpty()) {
      message += QStringLiteral(" ") + reason;
      // A reason that ends in a full stop, or in the bracket of the dialout hint, gets no second
      // one.
      if (!message.endsWith(QLatin1Char('.')) && !message.endsWith(QLatin1Char(')'))) message += QLatin1Char('.');
    }
    co_return refusal(message);
  }
  raw->setDTR();
  raw->setRTS();
  session_ = std::move(session);
  open_ = true;
  co_return machineOk();
}

QCoro::Task<MachineStatus> DesktopSerialTransport::write(QByteArray bytes) {
  if (!session_ || !open_) co_return refusal(QStringLiteral("Serial port is not open."));
  // Success means the bytes were handed to the session, not that the controller has received them.
  session_->write(bytes);
  co_return machineOk();
}

void DesktopSerialTransport::closeNow() {
  open_ = false;
  // With no session held there is nothing to undo, so open(), close() and the destructor call this
  // without checking.
  if (!session_) return;
  auto* session = session_.release();
  // Cut off before close(), so that nothing the session emits while closing is reported as a lost
  // connection.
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

QCoro::Task<MachineStatus> DesktopSerialTransport::uploadJob(QString, std::function<void(double)>) {
  co_return refusal(QStringLiteral("Serial controller storage upload is unavailable."));
}

std::unique_ptr<MachineTransport> createSerialTransport() { return std::make_unique<DesktopSerialTransport>(); }

}  // namespace carvolane::machine
