// The FluidNC transport's address rules and frames, and the machine controller
// against a FluidNC of our own on loopback.

#include "domain/machine/transports/fluidnc_transport.hpp"
#include "support/fluidnc_loopback.hpp"
#include "support/machine_test_rig.hpp"

#include <gtest/gtest.h>

namespace carvolane::machine::testing {
namespace {

// One typed address and the two addresses expected from it. The test compares them as whole
// strings, so an added port or a missing trailing slash counts as a failure.
struct AddressCase {
  const char* typed;
  const char* webSocket;
  const char* httpBase;
};

class FluidNcAddress : public ::testing::TestWithParam<AddressCase> {};

// The ASSERT must stay ahead of the two comparisons, because they dereference the result, which
// holds no address when the text was refused.
TEST_P(FluidNcAddress, DerivesBothAddresses) {
  const auto a = resolveFluidNcAddress(QString::fromLatin1(GetParam().typed));
  ASSERT_TRUE(a) << a.message().toStdString();
  EXPECT_EQ(a->webSocket.toString(), QString::fromLatin1(GetParam().webSocket));
  EXPECT_EQ(a->httpBase.toString(), QString::fromLatin1(GetParam().httpBase));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FluidNcAddress,
    ::testing::Values(AddressCase{"fluidnc.local", "ws://fluidnc.local:81/", "http://fluidnc.local:80"},
                      AddressCase{"  192.168.1.20 ", "ws://192.168.1.20:81/", "http://192.168.1.20:80"},
                      AddressCase{"http://cnc:8080", "ws://cnc:8081/", "http://cnc:8080"},
                      AddressCase{"http://cnc", "ws://cnc:81/", "http://cnc:80"},
                      AddressCase{"https://cnc", "wss://cnc:443/", "https://cnc:443"},
                      AddressCase{"https://cnc:8443", "wss://cnc:8443/", "https://cnc:8443"},
                      AddressCase{"ws://cnc:81", "ws://cnc:81/", "http://cnc:80"},
                      AddressCase{"ws://cnc:82/ws?x=1", "ws://cnc:82/ws?x=1", "http://cnc:82?x=1"},
                      AddressCase{"wss://cnc", "wss://cnc:443/", "https://cnc:443"},
                      AddressCase{"wss://cnc:81", "wss://cnc:81/", "https://cnc:443"}));

// Missing hosts, empty text and a port above 65535 all end in the same sentence, so the user never
// sees a parser's own wording.
TEST(FluidNcAddressErrors, UnusableTextIsRefused) {
  for (const char* typed : {"ws://:81", "", "http://", "ws://cnc:99999"}) {
    const auto a = resolveFluidNcAddress(QString::fromLatin1(typed));
    ASSERT_FALSE(a) << typed;
    EXPECT_EQ(a.failure(), refusal(QStringLiteral("Enter a valid FluidNC host or WebSocket URL."))) << typed;
  }
}

// Matching is strict because a frame taken for web interface chatter is dropped: a swallowed "ok"
// would leave a sent line unanswered. Leading blanks and both spellings of the ids are accepted,
// but "PINGS" shows that the colon matters, and "[MSG:PING]" that the word must open the frame.
TEST(FluidNcFrames, WebInterfaceFramesAreRecognised) {
  for (const char* frame : {"PING:60000", "   currentID:1", "CURRENT_ID:2", "activeID:3", "ACTIVE_ID:4", "DHT 20 40"}) {
    EXPECT_TRUE(isWebUiControlFrame(QString::fromLatin1(frame))) << frame;
  }
  for (const char* frame : {"ok", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>", "PINGS", "[MSG:PING]"}) {
    EXPECT_FALSE(isWebUiControlFrame(QString::fromLatin1(frame))) << frame;
  }
}

// ---- over loopback -------------------------------------------------------------------

struct Transport {
  // Declared before the transport, which is constructed from it; members are initialised in
  // declaration order.
  std::shared_ptr<FakeMachineClock> clock = std::make_shared<FakeMachineClock>();
  FluidNcTransport transport{clock};
  void open(const FluidNcLoopback& peer) {
    run(transport.open(MachineEndpoint{QStringLiteral("fluidnc:x"), peer.hostText(), TransportKind::network,
                                       peer.hostText(), 115200}));
  }
};

TEST(FluidNcLoopbackLink, ConnectsDetectsAndDropsWebInterfaceFrames) {
  FluidNcLoopback peer;
  MachineTestRig rig;
  // The typed host has a blank on each side; the stored preference must be the trimmed text.
  run(rig.controller->link().connectNetwork(QStringLiteral(" ") + peer.hostText() + QStringLiteral(" ")));
  EXPECT_EQ(rig.preferences->host, peer.hostText());
  ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  EXPECT_EQ(rig.controller->link().controllerKind(), ControllerKind::fluidNc);
  EXPECT_TRUE(rig.controller->link().controllerStorageAvailable());
  // The version comes from a reply, so it is read only once no sent line is still waiting for its
  // answer.
  ASSERT_TRUE(settle([&] { return rig.controller->link().linesInFlight() == 0; }));
  EXPECT_EQ(rig.controller->link().firmwareVersion(), QStringLiteral("[VER:3.7 FluidNC v3.7.8:]"));
  for (const auto& entry : rig.controller->link().console()) {
    EXPECT_FALSE(entry.text.contains(QLatin1String("PING")) || entry.text.contains(QLatin1String("currentID")))
        << entry.text.toStdString();
  }
  ASSERT_FALSE(peer.requests().isEmpty());
  EXPECT_EQ(peer.requests().first().method, QByteArray("GET"));
  EXPECT_EQ(peer.requests().first().target, QByteArray("/files?path=/"));
  // Real-time bytes from 0x80 up arrive untouched, in binary frames.
  run(rig.controller->manual().cancelJog());
  // A lone 0x85 is not valid UTF-8, so a text frame could not carry it unchanged. That is why no
  // text frame at all may have been received.
  ASSERT_TRUE(settle([&] { return peer.binaryFrames().contains(QByteArray("\x85")); }));
  EXPECT_EQ(peer.textFramesReceived(), 0);
}

TEST(FluidNcLoopbackLink, OverrideByteSurvivesTheFrame) {
  FluidNcLoopback peer;
  Transport t;
  t.open(peer);
  run(t.transport.write(QByteArray("\x91")));
  ASSERT_TRUE(settle([&] { return !peer.binaryFrames().isEmpty(); }));
  // One byte in, the same single byte out. Encoded as UTF-8 it would arrive as the two bytes C2
  // 91.
  EXPECT_EQ(peer.binaryFrames().first(), QByteArray("\x91"));
}

TEST(FluidNcLoopbackLink, StorageProbeAnswers) {
  struct Case {
    int status;
    bool silent;
    bool expected;
  };
  // Any success status will do, as 204 shows, while 404 means no storage. In the silent case the
  // status of 200 is never delivered, so the probe must end as false by its timeout.
  for (const Case& c : {Case{204, false, true}, Case{404, false, false}, Case{200, true, false}}) {
    FluidNcLoopback peer;
    peer.probeAnswer.status = c.status;
    peer.probeAnswer.silent = c.silent;
    Transport t;
    t.open(peer);
    auto probe = t.transport.probeControllerStorage();
    // The request must have reached the peer before the fake clock moves, so that the timeout is
    // measured on a probe already under way.
    ASSERT_TRUE(settle([&] { return peer.requests().size() == 1; }));
    if (c.silent) {
      // Checks both sides of the limit: still pending 100 ms before it, answered once the clock
      // reaches it.
      t.clock->advance(FluidNcTransport::kProbeTimeoutMs - 100);
      drain();
      EXPECT_FALSE(probe.isReady());
      t.clock->advance(100);
    }
    EXPECT_EQ(run(std::move(probe)), c.expected) << c.status;
  }
}

TEST(FluidNcLoopbackLink, UploadSendsTheStoreFields) {
  FluidNcLoopback peer;
  Transport t;
  t.open(peer);
  std::vector<double> progress;
  const QString job = QStringLiteral("G21\nG0 X1 Y2\n");
  run(t.transport.uploadJob(job, [&](double f) { progress.push_back(f); }));
  EXPECT_EQ(progress, (std::vector<double>{0.05, 1.0}));
  ASSERT_EQ(peer.requests().size(), 1);
  const auto& post = peer.requests().first();
  EXPECT_EQ(post.method, QByteArray("POST"));
  EXPECT_EQ(post.target, QByteArray("/files"));
  EXPECT_TRUE(post.headers.value("content-type").startsWith("multipart/form-data"));
  const QByteArray& body = post.body;
  const qsizetype path = body.indexOf("name=\"path\"\r\n\r\n/\r\n");
  const qsizetype quiet = body.indexOf("name=\"quiet\"\r\n\r\nyes\r\n");
  // The size field is named after the file path with an "S" appended. Its value is the job's byte
  // count: "G21\n" is 4 and "G0 X1 Y2\n" is 9, together 13.
  const qsizetype size = body.indexOf("name=\"/carvolane_job.ncS\"\r\n\r\n13\r\n");
  const qsizetype file = body.indexOf("name=\"myfiles\"; filename=\"/carvolane_job.nc\"");
  // The comparisons form a chain, path, quiet, size, file. A field that is absent has index -1 and
  // breaks it, so presence and order are checked together.
  ASSERT_GE(path, 0);
  EXPECT_LT(path, quiet);
  EXPECT_LT(quiet, size);
  EXPECT_LT(size, file);
  // Searching from the file part onwards ties the content type, and then the job text, to that
  // part and not to an earlier field.
  const qsizetype content = body.indexOf("application/octet-stream", file);
  ASSERT_GT(content, file);
  EXPECT_GT(body.indexOf(job.toUtf8(), content), content);
}

TEST(FluidNcLoopbackLink, RefusedUploadShowsStatusAndAShortBody) {
  struct Case {
    QByteArray body;
    QString shown;
  };
  // A 100 KB answer must be cut to 300 characters and an ellipsis in the message, while a short
  // one is shown whole.
  const QByteArray longBody(qsizetype{100} * 1024, 'e');
  for (const Case& c : {Case{"SD card not present", QStringLiteral("SD card not present")},
                        Case{longBody, QString(300, QLatin1Char('e')) + QChar(0x2026)}}) {
    FluidNcLoopback peer;
    peer.uploadAnswer = {500, c.body, false};
    Transport t;
    t.open(peer);
    std::vector<double> progress;
    EXPECT_EQ(refusalOf(t.transport.uploadJob(QStringLiteral("G0 X1\n"), [&](double f) { progress.push_back(f); })),
              refusal(QStringLiteral("FluidNC upload failed (500): ") + c.shown));
    // Progress stops at the starting 0.05; 1.0 is reported only for an upload that was accepted.
    EXPECT_EQ(progress, std::vector<double>{0.05});
  }
}

TEST(FluidNcLoopbackLink, HandshakeThatNeverEndsFailsAfterEightSeconds) {
  FluidNcLoopback peer(true);
  MachineTestRig rig;
  auto connecting = rig.controller->link().connectNetwork(peer.hostText());
  // Gives the real sockets time to get going, since advancing the fake clock moves only the
  // timeout.
  drain(100);
  rig.clock->advance(FluidNcTransport::kOpenTimeoutMs - 100);
  drain();
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connecting);
  rig.clock->advance(100);
  run(std::move(connecting));
  EXPECT_EQ(rig.controller->link().connectionState(), MachineConnectionState::error);
  ASSERT_TRUE(rig.controller->link().errorMessage().has_value());
  EXPECT_TRUE(rig.controller->link().errorMessage()->startsWith(QLatin1String("Connection failed: no answer from ")))
      << rig.controller->link().errorMessage()->toStdString();
}

TEST(FluidNcLoopbackLink, FarEndClosingIsADisconnect) {
  FluidNcLoopback peer;
  MachineTestRig rig;
  run(rig.controller->link().connectNetwork(peer.hostText()));
  ASSERT_EQ(rig.controller->link().connectionState(), MachineConnectionState::connected);
  peer.closeClient();
  ASSERT_TRUE(settle([&] { return rig.controller->link().connectionState() == MachineConnectionState::error; }));
  // Waits on after the error state is reached, so that a second report of the same closing would
  // be recorded and break the count of one.
  drain(100);
  EXPECT_EQ(rig.recorded->disconnects.size(), 1u);
}

}  // namespace
}  // namespace carvolane::machine::testing
