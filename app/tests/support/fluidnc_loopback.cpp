/*
 * Plays a FluidNC controller inside the test's own event loop. The constructor finds the port
 * pair, and from then on Qt signals drive everything. WebSocket frames reach onFrame(), which
 * answers the newest client through sendLines(), while HTTP bytes gather per socket in pending_
 * until onHttpBytes() has a whole request to record and answer. Accepted sockets become children
 * of this object, so they end with it.
 */
#include "fluidnc_loopback.hpp"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>

namespace carvolane::machine::testing {

FluidNcLoopback::FluidNcLoopback(bool stallHandshake, QObject* parent) : QObject(parent) {
  // Two neighbouring free ports: try a few until both bind.
  for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
    auto* http = new QTcpServer(this);
    if (!http->listen(QHostAddress::LocalHost, 0)) {
      delete http;
      continue;
    }
    // The system chose this port, so its neighbour may be taken or, after 65535, not exist; either
    // way both servers are dropped and the search starts again.
    const quint16 p = http->serverPort();
    bool second = false;
    if (stallHandshake) {
      auto* stalled = new QTcpServer(this);
      second = p < 65535 && stalled->listen(QHostAddress::LocalHost, p + 1);
      if (second) {
        stalled_ = stalled;
      } else {
        delete stalled;
      }
    } else {
      auto* ws = new QWebSocketServer(QStringLiteral("fluidnc"), QWebSocketServer::NonSecureMode, this);
      second = p < 65535 && ws->listen(QHostAddress::LocalHost, p + 1);
      if (second) {
        ws_ = ws;
      } else {
        delete ws;
      }
    }
    if (!second) {
      delete http;
      continue;
    }
    http_ = http;
    port_ = p;
  }
  if (port_ == 0) throw std::runtime_error("no two neighbouring loopback ports");
  connect(http_, &QTcpServer::newConnection, this, &FluidNcLoopback::onHttpClient);
  if (ws_) connect(ws_, &QWebSocketServer::newConnection, this, &FluidNcLoopback::onWebSocketClient);
  if (stalled_) {
    // The sockets are accepted and kept open but never read, so a client's upgrade request gets no
    // reply and its handshake stays pending.
    connect(stalled_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = stalled_->nextPendingConnection()) s->setParent(this);
    });
  }
}

FluidNcLoopback::~FluidNcLoopback() = default;

QString FluidNcLoopback::hostText() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

void FluidNcLoopback::onWebSocketClient() {
  QWebSocket* socket = ws_->nextPendingConnection();
  if (!socket) return;
  socket->setParent(this);
  client_ = socket;
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& b) {
    binaryFrames_.push_back(b);
    onFrame(b);
  });
  connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& t) {
    ++textFrames_;
    onFrame(t.toUtf8());
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    // A newer connection may have replaced this one in client_, and a late disconnect of the old
    // socket must not clear it.
    if (client_ == socket) client_ = nullptr;
  });
  // The web interface's own frames come first on a fresh connection.
  socket->sendTextMessage(QStringLiteral("currentID:0"));
  // These two frames bypass sendLines(), so bytesSent_ does not count them.
  socket->sendTextMessage(QStringLiteral("PING:60000"));
}

// Matches a frame as a whole, not line by line: a frame with several lines gets a single "ok", and
// one without a final newline gets nothing unless it is "?".
void FluidNcLoopback::onFrame(const QByteArray& bytes) {
  if (!client_) return;
  if (bytes == "$I\n") {
    sendLines(QStringLiteral("[VER:3.7 FluidNC v3.7.8:]\n[OPT:PHSC]\nok\n"));
  } else if (bytes == "?") {
    ++statusQueries_;
    sendLines(statusReport);
  } else if (bytes.endsWith('\n')) {
    sendLines(QStringLiteral("ok\n"));
  }
}

void FluidNcLoopback::sendLines(const QString& text) {
  bytesSent_ += text.toUtf8().size();
  client_->sendTextMessage(text);
}

void FluidNcLoopback::sendText(const QString& text) {
  if (client_) sendLines(text);
}

void FluidNcLoopback::closeClient() {
  if (client_) client_->close();
}

void FluidNcLoopback::onHttpClient() {
  while (QTcpSocket* socket = http_->nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onHttpBytes(socket); });
  }
}

// A request may arrive in pieces, so each call appends and returns until headers and body are
// complete. With the blank line found at 120 and a content-length of 10, it waits for 120 + 4 + 10
// = 134 bytes.
void FluidNcLoopback::onHttpBytes(QTcpSocket* socket) {
  QByteArray& buffer = pending_[socket];
  buffer += socket->readAll();
  const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) return;
  HttpRequest request;
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  request.method = first.value(0);
  request.target = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
  }
  const qsizetype length = request.headers.value("content-length", "0").toLongLong();
  if (buffer.size() - (headerEnd + 4) < length) return;
  request.body = buffer.mid(headerEnd + 4, length);
  // buffer refers into pending_, so the body has to be copied out before this line and buffer left
  // alone after it.
  pending_.remove(socket);
  requests_.push_back(request);
  const HttpAnswer& answer = request.method == "GET" ? probeAnswer : uploadAnswer;
  // The request is already recorded here, so a test can still see it while the client waits on an
  // open connection.
  if (answer.silent) return;
  QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
  reply += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
           "\r\nConnection: close\r\n\r\n" + answer.body;
  socket->write(reply);
  socket->disconnectFromHost();
}

}  // namespace carvolane::machine::testing
