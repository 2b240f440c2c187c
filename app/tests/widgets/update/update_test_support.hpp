#pragma once

// What the update tests share: key pairs made at run time, signed envelopes
// built from a manifest, and an HTTPS server on loopback whose certificate
// the test trusts as its own authority.

#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "services/business/app_update_service.hpp"

#include <QByteArray>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

class QSslSocket;

namespace carvolane::app::testing {

struct TestKeyPair {
  UpdateKey publicKey{};
  std::array<unsigned char, 64> secretKey{};
  static TestKeyPair generate();
  std::string publicBase64() const;
};

std::string base64(std::string_view bytes);

// A manifest every check accepts: 1.4.2+57, normal, Windows and Linux packages.
nlohmann::ordered_json validManifest();

// The envelope text for these payload bytes, signed with `key`.
std::string signEnvelope(const std::string& payload, const TestKeyPair& key, const std::string& keyId = "test-key");
std::string signManifest(const nlohmann::ordered_json& manifest, const TestKeyPair& key,
                         const std::string& keyId = "test-key");

// Answers each request with whatever `respond` writes to the socket.
class TestHttpsServer {
 public:
  using Responder = std::function<void(QSslSocket* socket, const QByteArray& request)>;
  TestHttpsServer();
  ~TestHttpsServer();
  // Makes the certificate, trusts it process-wide and listens on 127.0.0.1.
  bool start();
  QUrl url(const QString& path = QStringLiteral("/release.json")) const;
  void setResponder(Responder responder) { respond_ = std::move(responder); }
  // A 200 with this body and a JSON content type.
  void serve(const QByteArray& body);
  void serveStatus(int status, const QByteArray& extraHeaders = {});
  int requestCount() const { return requests_; }
  const QByteArray& lastRequest() const { return lastRequest_; }
  static void writeResponse(QSslSocket* socket, int status, const QByteArray& body,
                            const QByteArray& extraHeaders = {});

 private:
  QTemporaryDir dir_;
  QSslServer server_;
  Responder respond_;
  int requests_ = 0;
  QByteArray lastRequest_;
};

}  // namespace carvolane::app::testing
