/*
 * Talks to a controller over a WebSocket for the live stream and over HTTP for its file storage.
 * Opening resolves the typed address into both, and a socket is kept only after it has connected
 * in time. The storage probe and the upload use the recorded HTTP address alone and do not look at
 * the socket. The three waits share one pattern: signal handlers and a timer complete a local
 * outcome, the coroutine resumes, and the handlers are cut off before the request or socket is
 * aborted, because they refer to its local variables.
 */
#include "domain/machine/transports/fluidnc_transport.hpp"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebSocket>

#include "ground/utils/completion.hpp"

namespace carvolane::machine {
namespace {

const QString kNotConnected = QStringLiteral("FluidNC is not connected.");

// The constant passes the filter and the suffix check unchanged, so each upload is sent under the
// same name.
QString uploadFileName() {
  QString name = QStringLiteral("carvolane_job.nc");
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\-]"));
  name.replace(unsafe, QStringLiteral("_"));
  if (!name.endsWith(QLatin1String(".nc"), Qt::CaseInsensitive)) name += QStringLiteral(".nc");
  return name;
}

}  // namespace

FluidNcTransport::FluidNcTransport(std::shared_ptr<MachineClock> clock, QObject* parent)
    : MachineTransport(parent), clock_(std::move(clock)), network_(new QNetworkAccessManager(this)) {}

FluidNcTransport::~FluidNcTransport() { closeNow(); }

QCoro::Task<QList<MachineEndpoint>> FluidNcTransport::discover() { co_return {}; }

QCoro::Task<MachineStatus> FluidNcTransport::open(MachineEndpoint endpoint) {
  closeNow();
  const MachineResult<FluidNcAddresses> addresses = resolveFluidNcAddress(endpoint.address);
  if (!addresses) co_return addresses.failure();
  webSocketUri_ = addresses->webSocket;
  httpBaseUri_ = addresses->httpBase;

  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // Becomes null if the socket is deleted during the wait, which is checked before it is used
  // again.
  QPointer<QWebSocket> guard(socket);
  Completion outcome;
  QString failure;
  connect(socket, &QWebSocket::connected, &outcome, [&] { outcome.complete(); });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &outcome, [&] {
    // The first reason wins: an error is often followed by a disconnect, whose general text must
    // not replace it.
    if (failure.isEmpty()) failure = guard ? guard->errorString() : QStringLiteral("connection failed");
    outcome.complete();
  });
  connect(socket, &QWebSocket::disconnected, &outcome, [&] {
    if (failure.isEmpty()) failure = QStringLiteral("the controller closed the connection");
    outcome.complete();
  });
  const auto timer = clock_->after(kOpenTimeoutMs, [&] {
    if (failure.isEmpty()) failure = QStringLiteral("no answer from %1 within 8 s").arg(webSocketUri_.toString());
    outcome.complete();
  });
  socket->open(webSocketUri_);
  co_await waitUntilDone(outcome);
  // All three are needed: a recorded failure, a socket that is gone, and one that connected but
  // has dropped again by the time the coroutine resumes.
  if (!failure.isEmpty() || !guard || guard->state() != QAbstractSocket::ConnectedState) {
    if (guard) {
      // Silenced first, since abort() can emit signals whose handlers would run in the middle of
      // this cleanup.
      guard->disconnect();
      guard->abort();
      guard->deleteLater();
    }
    co_return refusal(failure.isEmpty() ? QStringLiteral("connection failed") : failure);
  }
  // The opening handlers write to locals of this coroutine, so they go before the lasting ones are
  // connected.
  socket->disconnect(&outcome);
  socket_ = socket;
  connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    // Text and binary frames leave by the same signal; only text is filtered, so the web
    // interface's own messages never reach the controller's reply stream.
    if (!isWebUiControlFrame(text)) emit incoming(text.toUtf8());
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this, &MachineTransport::incoming);
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
    // A socket that has been replaced or closed no longer equals socket_, so its late signals are
    // not taken for a loss of the current connection.
    if (socket_ == socket) emit disconnected(socket->errorString());
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    if (socket_ == socket) emit disconnected(QString());
  });
  co_return machineOk();
}

QCoro::Task<MachineStatus> FluidNcTransport::write(QByteArray bytes) {
  if (!socket_) co_return refusal(kNotConnected);
  // Binary frames: the real-time bytes from 0x80 up are not valid UTF-8 text.
  socket_->sendBinaryMessage(bytes);
  co_return machineOk();
}

void FluidNcTransport::closeNow() {
  if (!socket_) return;
  QWebSocket* socket = socket_;
  // Cleared before close(), so that a write from here on is refused and the handlers' comparison
  // with socket_ fails.
  socket_ = nullptr;
  socket->disconnect(this);
  socket->close();
  socket->deleteLater();
}

QCoro::Task<> FluidNcTransport::close() {
  closeNow();
  co_return;
}

// Asks for the listing of the root folder and takes a 2xx answer as proof of storage. A timeout, a
// network error or another status gives false, with no reason passed on.
QCoro::Task<bool> FluidNcTransport::probeControllerStorage() {
  if (!httpBaseUri_) co_return false;
  QUrl url = *httpBaseUri_;
  url.setPath(QStringLiteral("/files"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("path"), QStringLiteral("/"));
  url.setQuery(query);
  QPointer<QNetworkReply> reply = network_->get(QNetworkRequest(url));
  Completion outcome;
  connect(reply, &QNetworkReply::finished, &outcome, [&] { outcome.complete(); });
  bool timedOut = false;
  const auto timer = clock_->after(kProbeTimeoutMs, [&] {
    timedOut = true;
    outcome.complete();
  });
  co_await waitUntilDone(outcome);
  if (!reply) co_return false;
  bool ok = false;
  if (!timedOut) {
    // Without an HTTP answer the attribute is empty and converts to 0, which falls outside the
    // range.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    ok = status >= 200 && status <= 299;
  }
  // abort() emits finished, which would complete the outcome a second time.
  reply->disconnect(&outcome);
  if (timedOut) reply->abort();
  reply->deleteLater();
  co_return ok;
}

// Sends the job as one multipart form and waits for the answer. The progress callback gets 0.05 at
// the start and 1.0 on success, with nothing in between, and a failure leaves it at 0.05.
QCoro::Task<MachineStatus> FluidNcTransport::uploadJob(QString text, std::function<void(double)> progress) {
  if (!httpBaseUri_) co_return refusal(kNotConnected);
  const QByteArray bytes = text.toUtf8();
  const QString fileName = uploadFileName();

  QUrl url = *httpBaseUri_;
  url.setPath(QStringLiteral("/files"));
  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  const auto field = [&](const QString& name, const QByteArray& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value);
    multipart->append(part);
  };
  field(QStringLiteral("path"), "/");
  field(QStringLiteral("quiet"), "yes");
  // The size is counted in UTF-8 bytes, not characters, so an "é" in a comment counts as 2. The
  // field's name is the file's path followed by S.
  field(QStringLiteral("/") + fileName + QStringLiteral("S"), QByteArray::number(bytes.size()));
  QHttpPart file;
  file.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"myfiles\"; filename=\"/%1\"").arg(fileName));
  file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
  file.setBody(bytes);
  multipart->append(file);

  if (progress) progress(0.05);
  QPointer<QNetworkReply> reply = network_->post(QNetworkRequest(url), multipart);
  // The request reads the form while it is being sent, so the form has to live as long as the
  // reply and is deleted with it.
  multipart->setParent(reply);

  Completion outcome;
  bool timedOut = false;
  QByteArray body;
  std::unique_ptr<MachineTimer> answerTimer;
  // Assigning a new timer drops the running one, so each call starts the full wait again.
  const auto armTimer = [&] {
    answerTimer = clock_->after(kUploadAnswerTimeoutMs, [&] {
      timedOut = true;
      outcome.complete();
    });
  };
  armTimer();
  // While the request's bytes still flow the controller is not silent.
  connect(reply, &QNetworkReply::uploadProgress, &outcome, [&] {
    // Once the answer has begun the timer is gone, and late progress signals must not bring it
    // back.
    if (answerTimer) armTimer();
  });
  // The headers are the awaited answer; after them the wait ends only with the finished signal.
  connect(reply, &QNetworkReply::metaDataChanged, &outcome, [&] { answerTimer.reset(); });
  connect(reply, &QNetworkReply::readyRead, &outcome, [&] {
    answerTimer.reset();
    // Keeps the start of the body up to the limit and discards the rest, so a long answer does not
    // pile up in memory.
    const qint64 room = kMaxErrorBodyBytes - body.size();
    if (room > 0) body += reply->read(room);
    reply->skip(reply->bytesAvailable());
  });
  connect(reply, &QNetworkReply::finished, &outcome, [&] { outcome.complete(); });
  co_await waitUntilDone(outcome);
  answerTimer.reset();
  if (!reply) co_return refusal(QStringLiteral("FluidNC upload failed: the request was cancelled."));
  reply->disconnect(&outcome);
  reply->deleteLater();
  if (timedOut) {
    reply->abort();
    co_return refusal(QStringLiteral("FluidNC upload timed out: no answer within 120 s."));
  }
  // Takes what arrived between the last readyRead and the end, within the same limit.
  const qint64 room = kMaxErrorBodyBytes - body.size();
  if (room > 0) body += reply->read(room);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 200 && status <= 299) {
    if (progress) progress(1.0);
    co_return machineOk();
  }
  // No status means no HTTP answer at all, so the network error is the only reason there is to
  // show.
  if (status == 0) co_return refusal(QStringLiteral("FluidNC upload failed: ") + reply->errorString());
  QString shown = QString::fromUtf8(body);
  // Cut again for display, this time in characters, with an ellipsis to show that text is left
  // out.
  if (shown.size() > kShownErrorBodyChars) shown = shown.left(kShownErrorBodyChars) + QStringLiteral("\u2026");
  co_return refusal(QStringLiteral("FluidNC upload failed (%1): %2").arg(status).arg(shown));
}

}  // namespace carvolane::machine
