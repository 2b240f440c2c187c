#pragma once

// A FluidNC controller on 127.0.0.1: its WebSocket for the line protocol on
// port P+1 and a recording HTTP file store on port P, as the controller's
// own web server lays them out.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace carvolane::machine::testing {

class FluidNcLoopback : public QObject {
  Q_OBJECT
 public:
  struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };
  struct HttpAnswer {
    int status = 200;
    QByteArray body = "{}";
    bool silent = false;  // accept the request and never answer
  };
  // `stallHandshake`: the WebSocket port accepts connections and never answers.
  explicit FluidNcLoopback(bool stallHandshake = false, QObject* parent = nullptr);
  ~FluidNcLoopback() override;

  // What a user types: "http://127.0.0.1:P".
  QString hostText() const;

  HttpAnswer probeAnswer;
  // The answer to every status query.
  QString statusReport = QStringLiteral("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\n");
  HttpAnswer uploadAnswer;

  const QList<HttpRequest>& requests() const { return requests_; }
  const QList<QByteArray>& binaryFrames() const { return binaryFrames_; }
  int textFramesReceived() const { return textFrames_; }
  int statusQueries() const { return statusQueries_; }
  // Whether the controller has been handed every line of protocol sent to it
  // (the WebSocket's control frames, which its transport keeps, aside), given
  // how many bytes its transport passed on (countNetworkBytes).
  bool allDelivered(qint64 bytesRead) const { return bytesRead >= bytesSent_; }
  bool clientConnected() const { return client_ != nullptr; }
  void sendText(const QString& text);
  void closeClient();

 private:
  void onWebSocketClient();
  void onFrame(const QByteArray& bytes);
  void onHttpClient();
  void onHttpBytes(QTcpSocket* socket);
  void sendLines(const QString& text);

  QTcpServer* http_ = nullptr;
  QWebSocketServer* ws_ = nullptr;
  QTcpServer* stalled_ = nullptr;
  QWebSocket* client_ = nullptr;
  quint16 port_ = 0;
  QList<HttpRequest> requests_;
  QList<QByteArray> binaryFrames_;
  int textFrames_ = 0;
  int statusQueries_ = 0;
  qint64 bytesSent_ = 0;
  QMap<QTcpSocket*, QByteArray> pending_;
};

}  // namespace carvolane::machine::testing
