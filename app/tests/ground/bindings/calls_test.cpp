// How a reply becomes a value or a failure, and that every reply the engine
// hands over is freed exactly once, whatever it held.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_carrier.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "ground/bindings/reply_memory.hpp"
#include "support/page_residency.hpp"
#include "wire/codec.hpp"

#include "fake_library.hpp"

namespace carvolane::app {
namespace {

class FakeCalls : public testing::FakeEngineTest {};

struct ReplyCase {
  const char* name;
  int code;
  bool fallible;
  EngineFailureKind kind;
  const char* text;  // the whole text form, or a part of it for protocol failures
  bool exact;
};

class SyncReplies : public FakeCalls, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SyncReplies, EachReplyBecomesItsOwnFailureAndIsFreedOnce) {
  const ReplyCase& c = GetParam();
  fake().setReplyCode(c.code);
  const int freesBefore = fake().counters().reply_frees;

  EngineFailure failure;
  if (c.fallible) {
    const EngineResult<SvgGeometry> r = parseSvg("<svg/>", 0.1);
    ASSERT_FALSE(r.ok());
    failure = r.failure();
  } else {
    const EngineResult<GeometryDiagnostics> r = getGeometryDiagnostics(SvgGeometry{}, GeneratorSettings{});
    ASSERT_FALSE(r.ok());
    failure = r.failure();
  }
  EXPECT_EQ(failure.kind, c.kind) << failure.text();
  if (c.exact) {
    EXPECT_EQ(failure.text(), c.text);
  } else {
    EXPECT_NE(failure.text().find(c.text), std::string::npos) << failure.text();
  }
  EXPECT_EQ(fake().counters().reply_frees - freesBefore, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncReplies,
    ::testing::Values(
        ReplyCase{"EngineError", 1, true, EngineFailureKind::engineError, "The fake engine refuses this", true},
        ReplyCase{"Panic", 3, true, EngineFailureKind::panic, "EnginePanic: boom", true},
        ReplyCase{"EndOfStream", 2, true, EngineFailureKind::protocol, "code 2", false},
        ReplyCase{"UnknownCode", 9, true, EngineFailureKind::protocol, "reply code 9", false},
        ReplyCase{"Empty", kFakeEmptyReply, true, EngineFailureKind::protocol, "empty reply", false},
        ReplyCase{"Undecodable", kFakeTruncatedSuccess, true, EngineFailureKind::decode,
                  "FormatException: failed to fill whole buffer", true},
        ReplyCase{"ErrorFromAnInfallibleFunction", 1, false, EngineFailureKind::protocol, "no decoder", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class AsyncReplies : public FakeCalls, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(AsyncReplies, EachPostedReplyBecomesItsOwnFailureAndIsFreedOnce) {
  const ReplyCase& c = GetParam();
  fake().setReplyCode(c.code);
  const int freesBefore = fake().counters().posted_frees;

  const EngineResult<std::string> r = QCoro::waitFor(compileSketchDesign("{}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.kind(), c.kind) << r.text();
  if (c.exact) {
    EXPECT_EQ(r.text(), c.text);
  } else {
    EXPECT_NE(r.text().find(c.text), std::string::npos) << r.text();
  }
  EXPECT_EQ(fake().counters().posted_frees - freesBefore, 1);
  EXPECT_EQ(PortRegistry::instance().openCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AsyncReplies,
    ::testing::Values(ReplyCase{"EngineError", 1, true, EngineFailureKind::engineError, "The fake engine refuses this",
                                true},
                      ReplyCase{"Panic", 3, true, EngineFailureKind::panic, "EnginePanic: boom", true},
                      ReplyCase{"UnknownCode", 9, true, EngineFailureKind::protocol, "reply code 9", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Long engine work asks whether its caller still waits with a post of no
// bytes: the answer follows the port, and nothing is delivered.
TEST_F(FakeCalls, APostWithoutBytesAsksWhetherThePortStillWaits) {
  int deliveries = 0;
  const std::int64_t port = PortRegistry::instance().open([&](PostedReply) { ++deliveries; }, nullptr);
  EXPECT_TRUE(PortRegistry::post(port, nullptr, 0));
  EXPECT_TRUE(PortRegistry::post(port, nullptr, 0));
  EXPECT_EQ(deliveries, 0);
  EXPECT_TRUE(PortRegistry::instance().close(port)) << "the question does not use the port up";
  EXPECT_FALSE(PortRegistry::post(port, nullptr, 0));
  EXPECT_EQ(deliveries, 0);
}

// A reply that arrives after its awaiter is gone finds no port: the post is
// refused and the engine frees the bytes itself.
TEST_F(FakeCalls, ALateReplyForADestroyedAwaiterIsRefusedSoTheEngineFreesIt) {
  fake().holdReplies(true);
  {
    calls::ReplyAwaiter awaiter(17, calls::Arguments{{0, 0, 0, 0}, std::nullopt}, {});
    ASSERT_TRUE(awaiter.await_suspend(std::noop_coroutine()));
  }
  fake().holdReplies(false);
  fake().waitForPosts();
  EXPECT_EQ(fake().counters().refused_posts, 1);
  EXPECT_EQ(fake().counters().posted_frees, 1);  // only init_app's, freed by the bindings
}

// Cancel closes the port of a call that still waits: its coroutine resumes
// with the cancellation, the reply the engine posts afterwards is refused
// (the engine frees it), and a call begun under the fired cancel fails at
// once without reaching the engine.
TEST_F(FakeCalls, CancelClosesAWaitingCallsPortAndItsLateReplyIsRefused) {
  std::optional<EngineResult<PostedReply>> got;
  auto call = [&]() -> QCoro::Task<> {
    calls::ReplyAwaiter awaiter(17, calls::Arguments{{0, 0, 0, 0}, std::nullopt}, {});
    got.emplace(co_await calls::AwaitReply{&awaiter});
  };
  auto cancel = std::make_shared<calls::CallCancel>();
  fake().holdReplies(true);
  const std::size_t openBefore = PortRegistry::instance().openCount();
  QCoro::Task<> waiting = [&] {
    calls::CancelBinding bound(cancel);
    return call();
  }();
  EXPECT_FALSE(calls::CallCancel::current());
  ASSERT_EQ(PortRegistry::instance().openCount(), openBefore + 1);
  cancel->cancel();
  EXPECT_EQ(PortRegistry::instance().openCount(), openBefore);
  EXPECT_FALSE(got) << "the coroutine resumes from the event loop, not inside cancel()";
  for (int i = 0; i < 200 && !got; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->text(), "The call was cancelled");

  fake().holdReplies(false);
  fake().waitForPosts();
  EXPECT_EQ(fake().counters().refused_posts, 1);

  got.reset();
  QCoro::Task<> refused = [&] {
    calls::CancelBinding bound(cancel);
    return call();
  }();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text(), "The call was cancelled");
  EXPECT_EQ(PortRegistry::instance().openCount(), openBefore);
}

// Progress reports before the reply reach the callback of the cancel the call
// was begun under, in order, on this thread; the call still completes exactly
// once, with the reply.
TEST_F(FakeCalls, ProgressReportsReachTheCallbackAndTheCallCompletesOnceWithItsReply) {
  fake().setProgressReports(3);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  int completions = 0;
  std::optional<EngineResult<PostedReply>> got;
  auto cancel = std::make_shared<calls::CallCancel>();
  const std::thread::id waiting = std::this_thread::get_id();
  bool onWaitingThread = true;
  cancel->onProgress([&](CallProgressReport report) {
    onWaitingThread = onWaitingThread && std::this_thread::get_id() == waiting;
    EXPECT_EQ(completions, 0) << "a report after the reply";
    seen.emplace_back(report.done, report.total);
  });
  auto call = [&]() -> QCoro::Task<> {
    calls::ReplyAwaiter awaiter(17, calls::Arguments{{0, 0, 0, 0}, std::nullopt}, {});
    got.emplace(co_await calls::AwaitReply{&awaiter});
    ++completions;
  };
  const std::size_t openBefore = PortRegistry::instance().openCount();
  QCoro::Task<> task = [&] {
    calls::CancelBinding bound(cancel);
    return call();
  }();
  for (int i = 0; i < 400 && !got; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  fake().waitForPosts();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got) << got->text();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(onWaitingThread);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(PortRegistry::instance().openCount(), openBefore);
  EXPECT_EQ(fake().counters().refused_posts, 0);
  // The reports were freed too: init_app's reply, three reports, and this
  // reply once dropped.
  EXPECT_EQ(fake().counters().posted_frees, 4);
  got.reset();
  EXPECT_EQ(fake().counters().posted_frees, 5);
}

// Reports already on their way when Cancel fires are dropped, never shown
// as if the call went on; reports and replies posted afterwards are refused.
TEST_F(FakeCalls, ProgressAfterCancelIsDropped) {
  fake().setProgressReports(2);
  int reports = 0;
  std::optional<EngineResult<PostedReply>> got;
  auto cancel = std::make_shared<calls::CallCancel>();
  cancel->onProgress([&](CallProgressReport) { ++reports; });
  auto call = [&]() -> QCoro::Task<> {
    calls::ReplyAwaiter awaiter(17, calls::Arguments{{0, 0, 0, 0}, std::nullopt}, {});
    got.emplace(co_await calls::AwaitReply{&awaiter});
  };
  fake().holdReplies(true);
  QCoro::Task<> first = [&] {
    calls::CancelBinding bound(cancel);
    return call();
  }();
  fake().waitForReports();  // queued for this thread, not yet shown
  cancel->cancel();
  for (int i = 0; i < 200 && !got; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text(), "The call was cancelled");
  fake().holdReplies(false);
  fake().waitForPosts();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(fake().counters().refused_posts, 1) << "the reply to the closed port";

  // A report to a port that was closed is refused, so the engine frees it.
  int delivered = 0;
  const std::int64_t port = PortRegistry::instance().open([&](PostedReply) { ++delivered; }, nullptr,
                                                          [&](CallProgressReport) { ++delivered; });
  ASSERT_TRUE(PortRegistry::instance().close(port));
  std::uint8_t report[17] = {4, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(PortRegistry::post(port, report, sizeof report));
  EXPECT_EQ(delivered, 0);
}

// What a posted message is: a report only with action byte 4 and two
// figures, done at most the whole; replies and malformed reports are not.
TEST(ProgressMessages, OnlyAWellFormedReportIsRead) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool isReport;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> read;
  };
  const std::vector<Case> cases{
      {{4, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, true, std::pair<std::uint64_t, std::uint64_t>{2, 5}},
      {{4, 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, true, std::pair<std::uint64_t, std::uint64_t>{5, 5}},
      {{4, 6, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, true, std::nullopt},     // past the whole
      {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, std::nullopt},     // no whole
      {{4, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}, true, std::nullopt},                    // cut short
      {{4, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9}, true, std::nullopt},  // trailing byte
      {{0}, false, std::nullopt},
      {{3, 0, 0, 0, 0}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto length = static_cast<std::int32_t>(c.bytes.size());
    EXPECT_EQ(isProgressMessage(c.bytes.data(), length), c.isReport);
    const std::optional<CallProgressReport> read = readProgressMessage(c.bytes.data(), length);
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (read) {
      EXPECT_EQ(read->done, c.read->first);
      EXPECT_EQ(read->total, c.read->second);
    }
  }
  EXPECT_FALSE(isProgressMessage(nullptr, 0));
}

// Bytes the allocator has handed out and not had back, in every arena and map.
std::size_t liveHeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::atomic<std::size_t> g_liveInCall{0};

// An argument of many megabytes (a design's text) is in the engine's buffer
// once the engine runs: the caller's encoding of it, sized to the encoding
// and not grown by doubling, is already freed, so a large import's text is
// not held three times while the engine reads it.
TEST_F(FakeCalls, ALargeArgumentIsHeldOnlyInTheEnginesBufferWhileTheEngineRuns) {
  const std::string svg(std::size_t{8} << 20, ' ');
  {
    const EngineResult<calls::Arguments> encoded = calls::encodeArguments(svg, 0.1);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->bytes.capacity(), encoded->bytes.size());
  }

  fake().setSyncProbe([] { g_liveInCall = liveHeapBytes(); });
  const std::size_t before = liveHeapBytes();
  (void)parseSvg(svg, 0.1);
  fake().setSyncProbe(nullptr);
  // The engine's buffer, and little else, beside the caller's own text.
  EXPECT_LT(g_liveInCall.load(), before + svg.size() * 3 / 2) << "live before the call: " << before;
}

TEST(CallLimits, AnArgumentOverTheWiresLimitIsRefusedBeforeTheEngine) {
  EXPECT_FALSE(calls::checkArgumentSize(0x7FFFFFFF).has_value());
  const std::optional<EngineFailure> tooLarge = calls::checkArgumentSize(std::size_t{0x80000000});
  ASSERT_TRUE(tooLarge.has_value());
  EXPECT_EQ(tooLarge->kind, EngineFailureKind::panic);
  EXPECT_NE(tooLarge->message.find("2147483648"), std::string::npos) << tooLarge->message;
}

TEST(FailureTexts, EachKindHasItsOwnTextForm) {
  EXPECT_EQ(engineError("V-Carve requires at least one closed shape").text(),
            "V-Carve requires at least one closed shape");
  EXPECT_EQ(stateFailure("not ready").text(), "Bad state: not ready");
  EXPECT_EQ(decodeFailure("bad UTF-8").text(), "FormatException: bad UTF-8");
}

// ---- Large replies ----

RoutedToolpath mixedToolpath(std::size_t moves) {
  RoutedToolpath routed;
  routed.toolpath.moves.reserve(moves);
  for (std::size_t i = 0; i < moves; ++i) {
    // NOLINTNEXTLINE(bugprone-integer-division): a move's row is the whole quotient
    const double x = static_cast<double>(i % 997) * 0.125, y = static_cast<double>(i / 997) * -0.375;
    if (i % 41 == 0) routed.toolpath.moves.push_back(Move::rapid(x, y));
    else
      routed.toolpath.moves.push_back(
          Move::linear(x, y, -0.5 - static_cast<double>(i % 7), 900.0 + i % 3, i % 5 == 0, i % 11 == 0));
  }
  routed.rapidLength = 1234.5;
  routed.baselineRapidLength = 2345.25;
  routed.curveOrder = {3, 1, 2, 0};
  return routed;
}

// With large blocks kept on the heap, a released result's memory serves the
// next decode: both decodes must give back exactly what was encoded.
TEST(LargeReplies, KeptOnTheHeapTheyDecodeToExactlyTheEncodedMovesAgainAndAgain) {
  const bool kept = keepLargeRepliesOnTheHeap();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers bring their own allocator, which takes no such setting;
  // the decodes must still give back what was encoded.
  static_cast<void>(kept);
#else
  ASSERT_TRUE(kept);
#endif
  for (const std::size_t moves : {std::size_t{1}, std::size_t{100'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(moves);
    const RoutedToolpath sent = mixedToolpath(moves);
    wire::WireWriter w;
    w.write_u8(0);
    wire::encode(w, sent);
    const std::vector<std::uint8_t> reply = std::move(w).take();
    for (int round = 0; round < 2; ++round) {
      EngineResult<RoutedToolpath> decoded = calls::readReply<RoutedToolpath>(reply.data(), reply.size(), true, "t");
      ASSERT_TRUE(decoded) << decoded.text();
      ASSERT_EQ(decoded->toolpath.moves.size(), moves);
      EXPECT_TRUE(*decoded == sent) << "round " << round;
    }
  }
}

// A reply the call frees right after reading (a design of millions of points)
// gives its pages back while it is decoded, so it never stands whole beside
// its decoded copy; one that is kept is left as it was.
TEST(ReplyDecoding, AReplyFreedAfterReadingGivesBackItsPagesAsItIsDecoded) {
  SvgGeometry sent{{SvgPath{{}, false}}, 300, 200};
  for (int i = 0; i < (1 << 20); ++i) sent.paths[0].points.push_back({i * 0.25, (i % 5) * 0.5});
  wire::WireWriter w;
  w.write_u8(0);
  wire::encode(w, sent);
  std::vector<std::uint8_t> reply = std::move(w).take();

  const EngineResult<SvgGeometry> kept = calls::readReply<SvgGeometry>(reply.data(), reply.size(), true, "t");
  ASSERT_TRUE(kept) << kept.text();
  EXPECT_TRUE(*kept == sent);
  EXPECT_GT(testing::residentShare(reply.data(), reply.size()), 0.98);

  const EngineResult<SvgGeometry> freed =
      calls::readReply<SvgGeometry>(reply.data(), reply.size(), true, "t", calls::AfterDecoding::freed);
  ASSERT_TRUE(freed) << freed.text();
  EXPECT_TRUE(*freed == sent);
  EXPECT_LT(testing::residentShare(reply.data(), reply.size()), 0.02);
}

// A worker thread's arena keeps the free space at its top for the next
// decode; once a large import is done, releasing freed memory on that thread
// must give the top back too, or a file's freed copies stay resident. While
// an import releases as it frees, nothing is kept; afterwards, reuse again.
TEST(LargeReplies, AWorkersFreedTopIsKeptForReuseUntilAnImportGivesItBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocator has no arenas of its own to trim";
#else
  ASSERT_TRUE(keepLargeRepliesOnTheHeap());
  const auto [kept, released] = testing::residentAfterFreeingOnAWorker([] { releaseFreedMemory(); });
  EXPECT_GT(kept, 0.9) << "the freed block should have been kept for reuse until the release";
  EXPECT_GE(released, 0.0);
  EXPECT_LT(released, 0.02);

  {
    const ReleaseAsFreed importing;
    const ReleaseAsFreed overlapping;
    const auto [whileImporting, unused] = testing::residentAfterFreeingOnAWorker([] {});
    static_cast<void>(unused);
    EXPECT_GE(whileImporting, 0.0);
    EXPECT_LT(whileImporting, 0.02);
  }
  const auto [afterwards, unused] = testing::residentAfterFreeingOnAWorker([] {});
  static_cast<void>(unused);
  EXPECT_GT(afterwards, 0.9) << "once the last import ended, freed blocks should be kept again";
#endif
}

// A file's text goes into an argument buffer of its own size: grown instead,
// the buffer of a 40 MB text took 80 MB for the length of the call.
TEST(CallArguments, AFileTextIsEncodedIntoABufferOfItsOwnSize) {
  const std::string text(std::size_t{3} << 20, 'd');
  const EngineResult<calls::Arguments> args = calls::encodeArguments(text, 0.1);
  ASSERT_TRUE(args) << args.text();
  EXPECT_EQ(args->bytes.size(), 4 + text.size() + 8);
  EXPECT_EQ(args->bytes.capacity(), args->bytes.size());
}

}  // namespace
}  // namespace carvolane::app
