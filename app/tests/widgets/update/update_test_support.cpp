/*
 * Plays the publisher and the host of an update for the tests: a manifest is dumped to text,
 * signed with libsodium and wrapped in a JSON envelope that a loopback server can hand out. Making
 * a key pair also initialises libsodium, so it comes before any signing. The server picks its port
 * when it starts, so its address is of use only after that. Each request is counted and kept
 * before the responder, if one is set, writes the answer.
 */
#include "update_test_support.hpp"

#include <sodium.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace carvolane::app::testing {

TestKeyPair TestKeyPair::generate() {
  // A repeated call returns 1, which is no error, so each key pair can go through here; only a
  // negative result stops the test program.
  if (sodium_init() < 0) std::abort();
  TestKeyPair pair;
  crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
  return pair;
}

std::string base64(std::string_view bytes) {
  // The encoded length counts the terminating NUL that libsodium writes, and pop_back drops it
  // again. A 32-byte key takes 45 bytes here and comes back as 44 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string TestKeyPair::publicBase64() const {
  return base64(std::string_view(reinterpret_cast<const char*>(publicKey.data()), publicKey.size()));
}

// The ordered JSON type keeps the fields in the order written here, so the dumped text, and with
// it the signed bytes, follows this order.
nlohmann::ordered_json validManifest() {
  return {
      {"schemaVersion", 1},
      {"channel", "stable"},
      {"version", "1.4.2"},
      {"buildNumber", 57},
      {"publishedAt", "2026-11-02T09:30:00Z"},
      {"urgency", "normal"},
      {"headline", "Faster relief roughing and a clearer console."},
      {"platforms",
       {{"windows",
         {{"architecture", "x64"},
          {"packageKind", "zip"},
          {"signingKind", "authenticode"},
          {"url", "https://downloads.carvolane.test/1.4.2/Carvolane-1.4.2-x64.zip"},
          {"checksumUrl", "https://downloads.carvolane.test/1.4.2/Carvolane-1.4.2-x64.zip.sha256"},
          {"sha256", "5f70bf18a086007016e948b04aed3b82103a36bea41755b6cddfaf10ace3c6ef"},
          {"sizeBytes", 52428800}}},
        {"linux",
         {{"architecture", "x86_64"},
          {"packageKind", "tar.gz"},
          {"signingKind", "unsigned"},
          {"url", "https://downloads.carvolane.test/1.4.2/carvolane-1.4.2-x86_64.tar.gz"},
          {"checksumUrl", "https://downloads.carvolane.test/1.4.2/carvolane-1.4.2-x86_64.tar.gz.sha256"},
          {"sha256", "0b4f0a5f0e3c8b1d2a39a9a1d1c4f0e7f6a2b3c4d5e6f708192a3b4c5d6e7f80"},
          {"sizeBytes", 41943040}}}}},
  };
}

// The signature covers the raw payload bytes, not their base64 form and not the key id or the
// other envelope fields. A test can therefore pass any text as payload, even one that is no
// manifest.
std::string signEnvelope(const std::string& payload, const TestKeyPair& key, const std::string& keyId) {
  std::array<unsigned char, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), key.secretKey.data());
  const nlohmann::ordered_json envelope{
      {"formatVersion", 1},
      {"algorithm", "Ed25519"},
      {"keyId", keyId},
      {"payload", base64(payload)},
      {"signature", base64(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()))},
  };
  return envelope.dump();
}

std::string signManifest(const nlohmann::ordered_json& manifest, const TestKeyPair& key, const std::string& keyId) {
  return signEnvelope(manifest.dump(), key, keyId);
}

TestHttpsServer::TestHttpsServer() {
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* next = server_.nextPendingConnection()) {
      auto* socket = qobject_cast<QSslSocket*>(next);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // A request may arrive in pieces, so they gather in this connection's own buffer until the
        // blank line that ends the headers.
        if (!buffer->contains("\r\n\r\n")) return;
        ++requests_;
        lastRequest_ = *buffer;
        buffer->clear();
        if (respond_) respond_(socket, lastRequest_);
      });
      QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::start() {
  const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
  const QString key = dir_.filePath(QStringLiteral("key.pem"));
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Carvolane Update Test CA"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return false;
  QFile certFile(cert);
  QFile keyFile(key);
  if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return false;
  const QSslCertificate certificate(&certFile, QSsl::Pem);
  const QSslKey privateKey(&keyFile, QSsl::Ec, QSsl::Pem);
  if (certificate.isNull() || privateKey.isNull()) return false;

  QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
  serverConfig.setLocalCertificate(certificate);
  serverConfig.setPrivateKey(privateKey);
  server_.setSslConfiguration(serverConfig);

  QSslConfiguration clientConfig = QSslConfiguration::defaultConfiguration();
  clientConfig.addCaCertificate(certificate);
  // The new default applies to the whole process, so start() has to run before the client under
  // test sets up its connections.
  QSslConfiguration::setDefaultConfiguration(clientConfig);
  return server_.listen(QHostAddress::LocalHost, 0);
}

QUrl TestHttpsServer::url(const QString& path) const {
  return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

// Each extra header must bring its own line end, as the Connection line follows directly. The
// disconnect waits until the written bytes are out.
void TestHttpsServer::writeResponse(QSslSocket* socket, int status, const QByteArray& body,
                                    const QByteArray& extraHeaders) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
  head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += extraHeaders;
  head += "Connection: close\r\n\r\n";
  socket->write(head + body);
  socket->disconnectFromHost();
}

void TestHttpsServer::serve(const QByteArray& body) {
  setResponder([body](QSslSocket* socket, const QByteArray&) { writeResponse(socket, 200, body); });
}

void TestHttpsServer::serveStatus(int status, const QByteArray& extraHeaders) {
  setResponder([status, extraHeaders](QSslSocket* socket, const QByteArray&) {
    writeResponse(socket, status, "{}", extraHeaders);
  });
}

}  // namespace carvolane::app::testing
