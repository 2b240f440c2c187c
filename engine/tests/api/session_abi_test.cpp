// The main road through the built library, and the session functions under
// the application's counting protocol: retain before each call that passes a
// handle, release once when the application drops it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "abi_client.hpp"
#include "work_bounds.hpp"

namespace carvolane::abi_testing {
namespace {

constexpr std::int32_t kImportedNew = 1;
constexpr std::int32_t kImportedScene = 2;
constexpr std::int32_t kImportedSeek = 3;
constexpr std::int32_t kAdvanceToTime = 4;
constexpr std::int32_t kActiveMoveIndex = 6;
constexpr std::int32_t kFrameData = 7;
constexpr std::int32_t kIndexForTime = 8;
constexpr std::int32_t kSceneDetails = 9;
constexpr std::int32_t kTotalDuration = 10;
constexpr std::int32_t kSessionNew = 11;
constexpr std::int32_t kRenderDetail = 12;
constexpr std::int32_t kReset = 13;
constexpr std::int32_t kSeek = 14;
constexpr std::int32_t kStepForward = 15;
constexpr std::int32_t kGenerateGcode = 19;
constexpr std::int32_t kGenerateRoutedToolpath = 23;
constexpr std::int32_t kGenerateToolpath = 24;
constexpr std::int32_t kInterpretGcode = 34;
constexpr std::int32_t kParseSvg = 36;
constexpr std::int32_t kInferToolType = 49;
constexpr std::int32_t kValidateImportedProgram = 51;

constexpr double kDepth = 2;

GeneratorSettings job_settings() {
  GeneratorSettings s = generator_settings_default();
  s.tool.name = "6 mm flat";
  s.tool.toolType = ToolType::flat;
  s.tool.diameter = 6;
  s.tool.stepover = 2.4;
  s.tool.feedRate = 1000;
  s.tool.plungeRate = 300;
  s.tool.spindleSpeed = 18000;
  s.tool.fluteLength = 20;
  s.material.width = 100;
  s.material.height = 80;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = kDepth;
  s.maxDepthPerPass = 1;
  s.profileType = ProfileType::outside;
  return s;
}

// A 60 x 40 plate with a round window, as a drawing program would give it.
constexpr const char* kPlateSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="80">)"
                                  R"(<path d="M20 20 H80 V60 H20 Z" fill="none" stroke="black"/>)"
                                  R"(<circle cx="50" cy="40" r="8" fill="none" stroke="black"/></svg>)";

// The same plate built by hand, for the calls that start from a design.
SvgGeometry plate_design() {
  SvgGeometry design;
  design.paths.push_back({{{20, 20}, {80, 20}, {80, 60}, {20, 60}, {20, 20}}, true});
  SvgPath window;
  window.closed = true;
  for (int k = 0; k <= 36; ++k) {
    const double a = 2 * 3.14159265358979 * (k % 36) / 36;
    window.points.push_back({50 + 8 * std::cos(a), 40 + 8 * std::sin(a)});
  }
  design.paths.push_back(window);
  design.width = 100;
  design.height = 80;
  return design;
}

// A long raster at 1 mm depth: enough moves that a seek over all of them
// takes a while.
Toolpath long_raster(int rows) {
  Toolpath t;
  t.moves.push_back(Move::rapid(2, 2));
  t.moves.push_back(Move::linear(2, 2, -1, 300));
  for (int row = 0; row < rows; ++row) {
    const double y = 2 + 96.0 * row / rows;
    for (int k = 1; k <= 20; ++k) {
      const double x = row % 2 == 0 ? 2 + 4.8 * k : 98 - 4.8 * k;
      t.moves.push_back(Move::linear(x, y, -1, 2000));
    }
  }
  return t;
}

class SessionAbi : public AbiTest {
 protected:
  SessionAbi() : AbiTest(1000) {}

  // A call that passes a handle: retained first, as the application does.
  ByteVec session_call(std::int32_t id, std::uint64_t handle, const ByteVec& args) {
    engine_.retain_session(handle);
    return call(id, args);
  }

  std::uint64_t new_session(const Toolpath& toolpath, const GeneratorSettings& settings,
                            std::uint32_t tile_resolution) {
    const auto created = value_of<wire::HandleReply>(
        call(kSessionNew, args_of(toolpath, settings, settings.material.width, settings.material.height,
                                  settings.material.thickness, settings.material.safeZ, tile_resolution)));
    EXPECT_EQ(created.sizeHint, 576);
    return created.id;
  }
};

std::string unregistered(std::uint64_t id) {
  return "No SimulationSession is registered under handle " + std::to_string(id);
}

TEST_F(SessionAbi, MainRoadFromDesignToPlayback) {
  const GeneratorSettings settings = job_settings();
  const auto design = value_of<SvgGeometry>(engine_.sync(kParseSvg, args_of(std::string(kPlateSvg), 0.1)));
  ASSERT_EQ(design.paths.size(), 2u);
  EXPECT_TRUE(design.paths[0].closed && design.paths[1].closed);
  EXPECT_EQ(design.width, 100);
  EXPECT_EQ(design.height, 80);

  const ByteVec routed_reply = engine_.sync(kGenerateRoutedToolpath, args_of(design, settings, path_routing_default()));
  const auto routed = value_of<RoutedToolpath>(routed_reply);
  const std::vector<Move>& moves = routed.toolpath.moves;
  ASSERT_FALSE(moves.empty());
  double deepest = 0;
  for (const Move& m : moves) {
    ASSERT_TRUE(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z));
    if (!m.is_rapid()) deepest = std::min(deepest, m.z);
  }
  EXPECT_NEAR(deepest, -kDepth, 1e-9);
  EXPECT_GE(routed.rapidLength, 0);

  const std::string program = value_of<std::string>(engine_.sync(kGenerateGcode, args_of(routed.toolpath, settings)));
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '\n');
  // The written program reads back cleanly and reaches the same depth.
  const auto opened =
      value_of<ImportedProgram>(engine_.sync(kInterpretGcode, args_of(program, std::optional<ProgramPoint>{})));
  EXPECT_TRUE(opened.valid);
  EXPECT_NEAR(opened.minExtent.z, -kDepth, 1e-3);
  EXPECT_GT(opened.totalDuration, 0);
  ProgramSetup setup;
  setup.stockWidth = settings.material.width;
  setup.stockHeight = settings.material.height;
  setup.stockThickness = settings.material.thickness;
  setup.safeZ = settings.material.safeZ;
  setup.tool = settings.tool;
  const auto findings =
      value_of<std::vector<ProgramDiagnostic>>(engine_.sync(kValidateImportedProgram, args_of(opened, setup)));
  for (const ProgramDiagnostic& d : findings) EXPECT_FALSE(d.isError) << d.message;

  const std::uint64_t session = new_session(routed.toolpath, settings, 32);
  EXPECT_EQ(session, 1u) << "the first session of the process";

  const double total = value_of<double>(session_call(kTotalDuration, session, handle_args(session)));
  ASSERT_GT(total, 0);
  const auto end = value_of<SimulationUpdate>(session_call(kAdvanceToTime, session, handle_args(session, total)));
  EXPECT_EQ(end.frame.moveIndex, moves.size());
  EXPECT_DOUBLE_EQ(end.frame.time, total);
  EXPECT_NEAR(end.frame.maxCutDepth, kDepth, 1e-6);
  EXPECT_GT(end.frame.removedVolume, 0);
  // Outside the 60 x 40 plate: at most the stock above the cut depth.
  EXPECT_LT(end.frame.removedVolume, 100.0 * 80.0 * kDepth);
  EXPECT_FALSE(end.frame.tiles.empty());

  const auto scene = value_of<SimulationScene>(session_call(kSceneDetails, session, handle_args(session)));
  EXPECT_EQ(scene.toolName, "6 mm flat");
  EXPECT_EQ(scene.tileResolution, 32u);

  engine_.release_session(session);
  EXPECT_EQ(panic_text(call(kTotalDuration, handle_args(session))), unregistered(session));
}

TEST_F(SessionAbi, ToolpathFailuresAnswerWithTheGeneratorsMessage) {
  GeneratorSettings no_tool = job_settings();
  no_tool.tool.diameter = 0;
  const std::string routed =
      error_text(engine_.sync(kGenerateRoutedToolpath, args_of(plate_design(), no_tool, path_routing_default())));
  EXPECT_FALSE(routed.empty());
  // The moves-only form fails the same way instead of answering no moves.
  EXPECT_EQ(error_text(engine_.sync(kGenerateToolpath, args_of(plate_design(), no_tool))), routed);
  const auto toolpath = value_of<Toolpath>(engine_.sync(kGenerateToolpath, args_of(plate_design(), job_settings())));
  EXPECT_FALSE(toolpath.moves.empty());

  // Without the routing request the buffer is short: a panic, no generation.
  EXPECT_EQ(panic_text(engine_.sync(kGenerateRoutedToolpath, args_of(plate_design(), no_tool))),
            "failed to fill whole buffer");
}

TEST_F(SessionAbi, ToolKindFromItsName) {
  struct Case {
    const char* name;
    std::optional<double> angle;
    ToolType expected;
  };
  const Case cases[] = {
      {"1/4in Ball nose", std::nullopt, ToolType::ballNose},
      {"no hint", 30.0, ToolType::vBit},
      {"no hint", std::nullopt, ToolType::flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_of<ToolType>(call(kInferToolType, args_of(std::string(c.name), c.angle))), c.expected);
  }
}

// A session is built from the program's timing alone: the stock is cut only
// as playback asks for it. A cutter as wide as the stock sweeps every texel on
// every move, so cutting these 800,000 moves takes minutes; the build still
// answers at once with exactly one reply, posts nothing after it and leaves
// no work running.
TEST_F(SessionAbi, ASessionWhoseCutTakesMinutesIsBuiltAtOnceAndLeavesTheCoreFree) {
  GeneratorSettings settings = job_settings();
  settings.tool.name = "1000 mm V-bit";
  settings.tool.toolType = ToolType::vBit;
  settings.tool.diameter = 1000;
  settings.tool.angle = 90;
  settings.tool.fluteLength.reset();
  const std::int64_t port = next_port_++;
  const int lateBefore = inbox().progress_after_reply.load();
  const double cpuStart = process_cpu_seconds();
  engine_.async(kSessionNew, port,
                args_of(long_raster(400), settings, settings.material.width, settings.material.height,
                        settings.material.thickness, settings.material.safeZ, std::uint32_t{128}));
  const auto replies = wait_for_ports_including(port);
  const double busy = process_cpu_seconds() - cpuStart;
  ASSERT_EQ(replies.count(port), 1u);
  ASSERT_EQ(replies.at(port).size(), 1u) << "exactly one reply";
  const auto created = value_of<wire::HandleReply>(replies.at(port).front());

  const double idleStart = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double idle = process_cpu_seconds() - idleStart;
  EXPECT_LT(idle, 0.05) << "work went on after the reply";
  EXPECT_EQ(inbox().progress_after_reply.load(), lateBefore) << "a report came after the reply";
  std::printf("session build: %.3f s CPU to the reply, %.3f s CPU in the 0.5 s after\n", busy, idle);

  // The first frames cut only the moves they show.
  const ByteVec first = call(kAdvanceToTime, handle_args(created.id, 0.01));
  EXPECT_EQ(action_of(first), 0) << error_text(first);
  engine_.release_session(created.id);
}

// The cut moved from the build into playback stops as the build's did: a
// first jump over minutes of cutting ends within a second of its port
// closing, at a move where a checkpoint was just taken, and leaves the
// session whole: the next seek shows what a fresh session shows there.
TEST_F(SessionAbi, ClosingThePortStopsALongFirstJumpWithinASecondAndKeepsTheSessionWhole) {
  GeneratorSettings settings = job_settings();
  settings.tool.name = "1000 mm V-bit";
  settings.tool.toolType = ToolType::vBit;
  settings.tool.diameter = 1000;
  settings.tool.angle = 90;
  settings.tool.fluteLength.reset();
  const Toolpath program = long_raster(400);
  const std::uint64_t jumped = new_session(program, settings, 128);
  const std::int64_t port = next_port_++;
  const int refusedBefore = inbox().refused.load();
  const double cpuStart = process_cpu_seconds();
  engine_.retain_session(jumped);  // the call's count, as the application takes it
  engine_.async(kSeek, port, handle_args(jumped, std::uint32_t{1} << 30, std::uint32_t{0}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double busy = process_cpu_seconds() - cpuStart;
  {
    std::lock_guard lock(inbox().mutex);
    ASSERT_EQ(inbox().replies.count(port), 0u) << "the jump ended before it could be cancelled";
  }
  ASSERT_GT(busy, 0.02) << "the jump was not under way";

  const auto cancelled = std::chrono::steady_clock::now();
  close_port(port);
  {
    std::unique_lock lock(inbox().mutex);
    inbox().arrived.wait_for(lock, std::chrono::seconds(60), [&] { return inbox().refused.load() > refusedBefore; });
  }
  const double stopped = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
  EXPECT_GT(inbox().refused.load(), refusedBefore) << "the jump never ended";
  EXPECT_LT(stopped, 1.0);
  const double idleStart = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(process_cpu_seconds() - idleStart, 0.05) << "the core was not freed";

  const std::uint64_t fresh = new_session(program, settings, 128);
  const ByteVec after = session_call(kSeek, jumped, handle_args(jumped, std::uint32_t{20}, std::uint32_t{0}));
  ASSERT_EQ(action_of(after), 0) << error_text(after);
  const ByteVec expected = session_call(kSeek, fresh, handle_args(fresh, std::uint32_t{20}, std::uint32_t{0}));
  ASSERT_EQ(action_of(expected), 0) << error_text(expected);
  EXPECT_EQ(session_call(kFrameData, jumped, handle_args(jumped)), session_call(kFrameData, fresh, handle_args(fresh)));
  engine_.release_session(jumped);
  engine_.release_session(fresh);
  std::printf("first jump: %.3f s CPU in the first 0.5 s, stopped %.3f s after the port closed\n", busy, stopped);
}

// Each report of a jump from the start is the moves cut of all it has to
// cut: more than once, rising, never the whole (only the reply is).
void expect_moves_cut_rising(const std::vector<ByteVec>& reports, std::uint64_t moves) {
  ASSERT_GE(reports.size(), 2u) << "the jump lasted long enough to report more than once";
  std::uint64_t lastDone = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(reports[i].size(), 17u);
    wire::WireReader r(reports[i].data() + 1, reports[i].size() - 1);
    const auto done = wire::decode<std::uint64_t>(r);
    const auto all = wire::decode<std::uint64_t>(r);
    r.finish();
    EXPECT_EQ(all, moves) << "the moves a jump from the start has to cut";
    EXPECT_LT(done, all) << "only the reply is the whole";
    if (i > 0) {
      EXPECT_GT(done, lastDone) << "progress rises";
    }
    lastDone = done;
  }
}

// A jump that cuts for a while tells its port how far it got: the moves cut
// of the moves it has to cut, rising, never the whole, all before its one
// reply. A jump over a few moves answers before there is anything to tell.
struct JumpCase {
  const char* name;
  std::int32_t call;
  bool toTheEnd;  // else to the tenth move
};

class FirstJumpProgress : public SessionAbi, public ::testing::WithParamInterface<JumpCase> {
 protected:
  // Ports of their own: the inbox outlives each test, closed ports included.
  FirstJumpProgress() { next_port_ = 61000; }
};

TEST_P(FirstJumpProgress, ReportsRisingMovesCutBeforeItsOneReplyWhenItIsLong) {
  const JumpCase& c = GetParam();
  GeneratorSettings settings = job_settings();
  settings.tool.name = "1000 mm V-bit";
  settings.tool.toolType = ToolType::vBit;
  settings.tool.diameter = 1000;
  settings.tool.angle = 90;
  settings.tool.fluteLength.reset();
  // About half a second of cutting from the start to the end, or more.
  const Toolpath program = long_raster(40);
  const auto moves = static_cast<std::uint32_t>(program.moves.size());
  const std::uint64_t s = new_session(program, settings, 64);
  const std::int64_t port = next_port_++;
  clear_inbox();
  const int lateBefore = inbox().progress_after_reply.load();
  const std::uint32_t target = c.toTheEnd ? moves : 10;
  engine_.retain_session(s);
  const auto started = std::chrono::steady_clock::now();
  engine_.async(c.call, port,
                c.call == kSeek ? handle_args(s, target, std::uint32_t{0}) : handle_args(s, c.toTheEnd ? 1e9 : 0.05));
  const auto replies = wait_for_ports_including(port);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(replies.count(port), 1u);
  ASSERT_EQ(replies.at(port).size(), 1u) << "exactly one reply";
  const auto update = value_of<SimulationUpdate>(replies.at(port).front());
  if (c.toTheEnd) {
    EXPECT_EQ(update.frame.moveIndex, moves);
  }
  engine_.release_session(s);

  std::vector<ByteVec> reports;
  {
    std::lock_guard lock(inbox().mutex);
    reports = inbox().progress[port];
  }
  EXPECT_EQ(inbox().progress_after_reply.load(), lateBefore) << "a report came after the reply";
  std::printf("%s: %zu progress reports in %.2f s\n", c.name, reports.size(), took);
  if (!c.toTheEnd) {
    EXPECT_TRUE(reports.empty()) << "a short jump reports nothing";
    return;
  }
  expect_moves_cut_rising(reports, moves);
}

INSTANTIATE_TEST_SUITE_P(Calls, FirstJumpProgress,
                         ::testing::Values(JumpCase{"seekToTheEnd", kSeek, true},
                                           JumpCase{"advanceToTheEnd", kAdvanceToTime, true},
                                           JumpCase{"seekOverAFewMoves", kSeek, false},
                                           JumpCase{"advanceOverAFewMoves", kAdvanceToTime, false}),
                         [](const ::testing::TestParamInfo<JumpCase>& row) { return std::string(row.param.name); });

TEST_F(SessionAbi, CreationFailureIsAnErrorAndRegistersNothing) {
  Toolpath nan_path{{Move::linear(std::nan(""), 0, -1, 300)}};
  EXPECT_EQ(action_of(call(kSessionNew, args_of(nan_path, job_settings(), 100.0, 80.0, 10.0, 5.0, std::uint32_t{32}))),
            1);
  const std::uint64_t first = new_session(long_raster(2), job_settings(), 32);
  EXPECT_EQ(first, 1u) << "a failed creation takes no id";
}

TEST_F(SessionAbi, HandlesThatAreNotRegisteredPanicWhileReading) {
  EXPECT_EQ(panic_text(call(kAdvanceToTime, handle_args(0, 1.0))), unregistered(0));
  EXPECT_EQ(panic_text(call(kSceneDetails, handle_args(77))), unregistered(77));
  EXPECT_EQ(panic_text(call(kImportedScene, handle_args(5))), "No ImportedSimulation is registered under handle 5");
}

// A creating reply that the port refuses gives its registration back: the
// id it took is no longer registered. The port closes only as the reply
// arrives; a port closed from the start would cancel a slow creation before
// it registers anything.
TEST_F(SessionAbi, RefusedCreationReplyReleasesTheSession) {
  const GeneratorSettings s = job_settings();
  engine_.async(kSessionNew, kClosingPort, args_of(long_raster(2), s, 100.0, 80.0, 10.0, 5.0, std::uint32_t{32}));
  {
    Inbox& box = inbox();
    std::unique_lock lock(box.mutex);
    box.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return box.refused.load() == 1; });
  }
  ASSERT_EQ(inbox().refused.load(), 1);
  const std::uint64_t second = new_session(long_raster(2), s, 32);
  EXPECT_EQ(second, 2u);
  // The undo runs right after the refused post; give it a moment.
  std::string text;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Retained as the application would: a session still registered would
    // keep its count and answer.
    text = panic_text(session_call(kSceneDetails, 1, handle_args(1)));
    if (text == unregistered(1)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, unregistered(1));
  EXPECT_EQ(action_of(session_call(kSceneDetails, second, handle_args(second))), 0);
}

struct SessionCallCase {
  const char* name;
  std::int32_t id;
  ByteVec args;
  bool retain;  // the handle decodes, so the call takes a count
  std::uint8_t action;
};

// Every call ends in exactly one reply, and every count a call took is given
// back: afterwards one release (the application's) unregisters the session.
TEST_F(SessionAbi, EverySessionCallGetsExactlyOneReplyAndGivesItsCountBack) {
  const std::uint64_t s = new_session(long_raster(6), job_settings(), 16);
  clear_inbox();
  ByteVec short_handle = handle_args(s);
  short_handle.pop_back();
  ByteVec trailing = handle_args(s);
  trailing.push_back(0);
  const std::vector<SessionCallCase> cases{
      {"advance", kAdvanceToTime, handle_args(s, 0.5), true, 0},
      {"advance to NaN", kAdvanceToTime, handle_args(s, std::nan("")), true, 1},
      {"advance without time", kAdvanceToTime, handle_args(s), true, 3},
      {"active move", kActiveMoveIndex, handle_args(s), true, 0},
      {"frame", kFrameData, handle_args(s), true, 0},
      {"index for time", kIndexForTime, handle_args(s, 1.0), true, 0},
      {"scene", kSceneDetails, handle_args(s), true, 0},
      {"scene with a trailing byte", kSceneDetails, trailing, true, 3},
      {"duration", kTotalDuration, handle_args(s), true, 0},
      {"detail", kRenderDetail, handle_args(s, 10.0, 10.0, 0.25, std::uint32_t{16}, std::uint32_t{16}), true, 0},
      {"reset", kReset, handle_args(s), true, 0},
      {"seek", kSeek, handle_args(s, std::uint32_t{40}, std::uint32_t{8}), true, 0},
      {"step", kStepForward, handle_args(s), true, 0},
      {"handle cut short", kStepForward, short_handle, false, 3},
      {"unregistered", kStepForward, handle_args(s + 100), false, 3},
  };
  constexpr int kRounds = 20;
  std::int64_t port = 1;
  for (int round = 0; round < kRounds; ++round) {
    for (const SessionCallCase& c : cases) {
      if (c.retain) engine_.retain_session(s);
      engine_.async(c.id, port++, c.args);
    }
  }
  const auto replies = wait_for_ports(cases.size() * kRounds);
  ASSERT_EQ(replies.size(), cases.size() * kRounds);
  for (const auto& [p, list] : replies) {
    const SessionCallCase& c = cases[static_cast<std::size_t>(p - 1) % cases.size()];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(action_of(list[0]), c.action);
  }
  EXPECT_EQ(session_call(kReset, s, handle_args(s)), ByteVec({0}));
  engine_.release_session(s);
  EXPECT_EQ(panic_text(call(kSceneDetails, handle_args(s))), unregistered(s));
}

// Calls on one session from several threads at once: all pass the shared
// access, the engine lock serialises them, and each answers for itself.
TEST_F(SessionAbi, ConcurrentCallsOnOneSession) {
  const Toolpath raster = long_raster(40);
  const std::uint64_t s = new_session(raster, job_settings(), 16);
  clear_inbox();
  const auto moves = static_cast<std::uint32_t>(raster.moves.size());
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCallsPerThread; ++k) {
        const std::int64_t port = 1 + t * kCallsPerThread + k;
        engine_.retain_session(s);
        switch (k % 3) {
          case 0:
            engine_.async(kSeek, port,
                          handle_args(s, static_cast<std::uint32_t>((port * 37) % moves), std::uint32_t{16}));
            break;
          case 1: engine_.async(kAdvanceToTime, port, handle_args(s, 0.1 * port)); break;
          case 2: engine_.async(kSceneDetails, port, handle_args(s)); break;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const auto replies = wait_for_ports(std::size_t{kThreads} * kCallsPerThread);
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
  for (const auto& [port, list] : replies) {
    SCOPED_TRACE(port);
    ASSERT_EQ(list.size(), 1u);
    const int k = static_cast<int>((port - 1) % kCallsPerThread);
    if (k % 3 == 0) {
      const auto u = value_of<SimulationUpdate>(list[0]);
      EXPECT_EQ(u.frame.moveIndex, static_cast<std::uint32_t>((port * 37) % moves));
    } else if (k % 3 == 1) {
      EXPECT_EQ(action_of(list[0]), 0);
    } else {
      EXPECT_EQ(value_of<SimulationScene>(list[0]).tileResolution, 16u);
    }
  }
  engine_.release_session(s);
  EXPECT_EQ(panic_text(call(kSceneDetails, handle_args(s))), unregistered(s));
}

// The application drops its handle while a long seek runs: the seek still
// answers normally, and afterwards the handle is gone.
TEST_F(SessionAbi, ReleaseWhileASeekRuns) {
  const Toolpath raster = long_raster(400);
  const std::uint64_t s = new_session(raster, job_settings(), 64);
  const auto end = static_cast<std::uint32_t>(raster.moves.size());
  engine_.retain_session(s);
  engine_.async(kSeek, 1, handle_args(s, end, std::numeric_limits<std::uint32_t>::max()));
  engine_.retain_session(s);
  engine_.async(kSceneDetails, 2, handle_args(s));
  engine_.release_session(s);
  const auto seek = value_of<SimulationUpdate>(wait_for_reply(1));
  EXPECT_EQ(seek.frame.moveIndex, end);
  EXPECT_NEAR(seek.frame.maxCutDepth, 1, 1e-6);
  EXPECT_EQ(value_of<SimulationScene>(wait_for_reply(2)).tileResolution, 64u);
  EXPECT_EQ(panic_text(call(kSeek, handle_args(s, end, std::uint32_t{0}))), unregistered(s));
}

ImportedProgram square_program() {
  ImportedProgram p;
  const ProgramPoint a{0, 0, 5}, b{10, 10, 5}, c{10, 10, -1}, d{30, 10, -1};
  p.motions.push_back({a, b, ProgramMotionKind::rapid, 0, 18000, false, 0.5, 1});
  p.motions.push_back({b, c, ProgramMotionKind::feed, 300, 18000, false, 1.2, 2});
  p.motions.push_back({c, d, ProgramMotionKind::feed, 600, 18000, false, 2.0, 3});
  p.totalDuration = 3.7;
  p.minExtent = {0, 0, -1};
  p.maxExtent = {30, 10, 5};
  return p;
}

// A 40 x 20 x 6 mm stock with its origin at the corner, 5 mm safe height.
ProgramSetup small_stock_setup() {
  ProgramSetup setup;
  setup.stockWidth = 40;
  setup.stockHeight = 20;
  setup.stockThickness = 6;
  setup.stockOrigin = {0, 0, 0};
  setup.safeZ = 5;
  setup.tool = job_settings().tool;
  return setup;
}

TEST_F(SessionAbi, ImportedSimulationThroughItsHandle) {
  ProgramSetup setup = small_stock_setup();
  const auto created = value_of<wire::HandleReply>(call(kImportedNew, args_of(square_program(), setup)));
  EXPECT_EQ(created.id, 1u) << "counted apart from the toolpath sessions";
  EXPECT_EQ(created.sizeHint, 672);

  engine_.retain_imported(created.id);
  const auto scene = value_of<SimulationScene>(call(kImportedScene, handle_args(created.id)));
  EXPECT_EQ(scene.stockWidth, 40);
  EXPECT_EQ(scene.safeZ, 5);
  engine_.retain_imported(created.id);
  const auto frame = value_of<FrameData>(call(kImportedSeek, handle_args(created.id, 10.0)));
  EXPECT_NEAR(frame.maxCutDepth, 1, 1e-6);
  EXPECT_GT(frame.removedVolume, 0);

  ImportedProgram invalid = square_program();
  invalid.valid = false;
  EXPECT_EQ(error_text(call(kImportedNew, args_of(invalid, setup))), "Resolve program diagnostics before simulation.");

  engine_.release_imported(created.id);
  EXPECT_EQ(panic_text(call(kImportedScene, handle_args(created.id))),
            "No ImportedSimulation is registered under handle 1");
}

// An opened program's first jump to its end reports as a session's does: the
// motions cut of the motions it has to cut, rising, before its one reply.
TEST_F(SessionAbi, AnOpenedProgramsLongFirstJumpReportsRisingProgressBeforeItsOneReply) {
  ProgramSetup setup = small_stock_setup();
  setup.tool.name = "1000 mm V-bit";
  setup.tool.toolType = ToolType::vBit;
  setup.tool.diameter = 1000;
  setup.tool.angle = 90;
  setup.tool.fluteLength.reset();
  // Each motion crosses the stock with a cutter wider than it.
  ImportedProgram p;
  constexpr int kMotions = 300;  // about half a second of cutting, or more
  ProgramPoint at{0, 0, -1};
  for (int k = 0; k < kMotions; ++k) {
    const ProgramPoint to{k % 2 == 0 ? 40.0 : 0.0, 20.0 * (k % 7) / 7, -1};
    p.motions.push_back({at, to, ProgramMotionKind::feed, 1000, 18000, false, 0.01, static_cast<std::uint32_t>(k + 1)});
    at = to;
  }
  p.totalDuration = 0.01 * kMotions;
  p.minExtent = {0, 0, -1};
  p.maxExtent = {40, 20, -1};
  next_port_ = 62000;  // ports of its own: the inbox outlives each test
  clear_inbox();
  const auto created = value_of<wire::HandleReply>(call(kImportedNew, args_of(p, setup)));
  const std::int64_t port = next_port_++;
  const int lateBefore = inbox().progress_after_reply.load();
  engine_.retain_imported(created.id);
  const auto started = std::chrono::steady_clock::now();
  engine_.async(kImportedSeek, port, handle_args(created.id, 1e9));
  const auto replies = wait_for_ports_including(port);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(replies.count(port), 1u);
  ASSERT_EQ(replies.at(port).size(), 1u) << "exactly one reply";
  EXPECT_GE(value_of<FrameData>(replies.at(port).front()).moveIndex, static_cast<std::uint32_t>(kMotions - 1));
  engine_.release_imported(created.id);

  std::vector<ByteVec> reports;
  {
    std::lock_guard lock(inbox().mutex);
    reports = inbox().progress[port];
  }
  EXPECT_EQ(inbox().progress_after_reply.load(), lateBefore) << "a report came after the reply";
  std::printf("opened program's jump: %zu progress reports in %.2f s\n", reports.size(), took);
  expect_moves_cut_rising(reports, kMotions);
}

// A plate with a grid of round holes, or (no plate) a grid of round parts.
SvgGeometry holes_grid(double size, int n, double r, bool plate) {
  SvgGeometry d;
  d.width = size;
  d.height = size;
  if (plate) d.paths.push_back({{{5, 5}, {size - 5, 5}, {size - 5, size - 5}, {5, size - 5}, {5, 5}}, true});
  const double pitch = (size - 20) / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      SvgPath c;
      c.closed = true;
      const double cx = 10 + pitch * (i + 0.5);
      const double cy = 10 + pitch * (j + 0.5);
      for (int k = 0; k <= 24; ++k) {
        const double a = 2 * 3.14159265358979 * (k % 24) / 24;
        c.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      d.paths.push_back(c);
    }
  }
  return d;
}

// Jobs that run for seconds on a plate of holes: a V-carve with a V-bit as
// wide as the plate, and an adaptive pocket with a small end mill.
GeneratorSettings huge_v_bit(GeneratorSettings s) {
  s.profileType = ProfileType::vCarve;
  s.tool.name = "1000 mm V-bit";
  s.tool.toolType = ToolType::vBit;
  s.tool.angle = 60;
  s.tool.diameter = 1000;
  s.tool.fluteLength.reset();
  return s;
}

GeneratorSettings adaptive_with_3mm_end_mill(GeneratorSettings s) {
  s.profileType = ProfileType::pocket;
  s.pocketStrategy = PocketStrategy::adaptive;
  s.tool.diameter = 3;
  s.tool.stepover = 1;
  return s;
}

// A long V-carve and a long adaptive pocket tell their caller how far they
// got, and the reports change nothing: the moves are the plain entry's, byte
// for byte.
TEST_F(SessionAbi, LongGenerationReportsRisingProgressAndTheSameReply) {
  GeneratorSettings base = job_settings();
  base.material.width = base.material.height = 400;
  struct Case {
    const char* name;
    SvgGeometry design;
    GeneratorSettings settings;
  };
  std::vector<Case> cases;
  {
    GeneratorSettings s = huge_v_bit(base);
    s.material.width = s.material.height = 350;
    cases.push_back({"V-carve of a 350 mm plate with 81 holes, 1000 mm V-bit", holes_grid(350, 9, 3, true), s});
  }
  {
    GeneratorSettings s = adaptive_with_3mm_end_mill(base);
    s.material.width = s.material.height = 140;
    cases.push_back({"adaptive pocket of a 140 mm plate with 4 holes", holes_grid(140, 2, 10, true), s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec args = args_of(c.design, c.settings, path_routing_default());
    const ByteVec reported = expect_rising_progress(engine_, kGenerateRoutedToolpath, args, 3);
    ASSERT_EQ(action_of(reported), 0) << error_text(reported);
    EXPECT_EQ(reported, engine_.sync(kGenerateRoutedToolpath, args)) << "reporting changed the reply";
  }
}

// A generation the caller gives up on stops at once and frees its core: each
// of these runs for many seconds when left alone.
TEST_F(SessionAbi, CancelledGenerationStopsAndFreesItsCore) {
  GeneratorSettings base = job_settings();
  base.material.width = base.material.height = 400;
  struct Case {
    const char* name;
    SvgGeometry design;
    GeneratorSettings settings;
  };
  std::vector<Case> cases;
  {
    GeneratorSettings s = huge_v_bit(base);
    cases.push_back({"V-carve of a plate with 900 holes, 1000 mm V-bit", holes_grid(400, 30, 3, true), s});
  }
  {
    GeneratorSettings s = adaptive_with_3mm_end_mill(base);
    cases.push_back({"adaptive pocket of a plate with 25 holes", holes_grid(400, 5, 10, true), s});
    // Separate pockets are cleared on the workers of a parallel map.
    cases.push_back({"adaptive pockets of 16 separate discs", holes_grid(400, 4, 40, false), s});
  }
  {
    GeneratorSettings s = base;
    s.profileType = ProfileType::outside;
    s.tool.diameter = 1;
    cases.push_back({"outside profiles of 10000 parts", holes_grid(400, 100, 1.2, false), s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AbandonedCall run =
        abandon_after_start(engine_, kGenerateRoutedToolpath, args_of(c.design, c.settings, path_routing_default()));
    ASSERT_FALSE(run.ended_before) << "the generation ended before it could be cancelled";
    EXPECT_GT(run.busy, 0.5) << "the generation was not under way";
    EXPECT_LT(run.after, 0.1 * testing_support::kWorkBoundScale) << "the generation kept its core";
    EXPECT_EQ(error_text(run.reply), "The call was cancelled");
    std::printf("%s: %.3f s CPU before the cancel, %.3f s in the 0.5 s after\n", c.name, run.busy, run.after);
  }
  // The thread's next call is not cancelled, and a call that is never
  // cancelled answers exactly as the plain entry does.
  const ByteVec args = args_of(plate_design(), job_settings(), path_routing_default());
  const std::int32_t never = 0;
  const ByteVec plain = engine_.sync(kGenerateRoutedToolpath, args);
  ASSERT_EQ(action_of(plain), 0);
  EXPECT_EQ(engine_.sync_cancellable(kGenerateRoutedToolpath, args, &never), plain);
  EXPECT_EQ(engine_.sync_cancellable(kGenerateRoutedToolpath, args, nullptr), plain);
}

}  // namespace
}  // namespace carvolane::abi_testing
