/*
 * Checks the counted handles through which an application holds engine objects, first with a plain
 * Probe and then with a real simulation session. Registering gives an object its first count,
 * retain adds one and release removes one; the object goes when the count reaches zero. The
 * application retains before each with_handle call, and the call gives that count back when it
 * ends, so an object outlives a release made in the meantime.
 */
#include "api/handles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_fixtures.hpp"

namespace carvolane::api {
namespace {

struct Probe {
  int value = 0;
};

TEST(HandleRegistry, IdsCountFromOnePerKind) {
  HandleRegistry<Probe> a;
  HandleRegistry<Probe> b;
  EXPECT_EQ(a.register_object(std::make_shared<Probe>()), 1u);
  EXPECT_EQ(a.register_object(std::make_shared<Probe>()), 2u);
  EXPECT_EQ(b.register_object(std::make_shared<Probe>()), 1u);
}

TEST(HandleRegistry, IdsWrapAroundAndPassOverLiveOnes) {
  HandleRegistry<Probe> r(kLastHandleId - 1);
  EXPECT_EQ(r.register_object(std::make_shared<Probe>()), kLastHandleId - 1);
  EXPECT_EQ(r.register_object(std::make_shared<Probe>()), kLastHandleId);
  // After the last id the count goes on at 1, passing over 0.
  EXPECT_EQ(r.register_object(std::make_shared<Probe>()), 1u);
  HandleRegistry<Probe> live(kLastHandleId);
  EXPECT_EQ(live.register_object(std::make_shared<Probe>()), kLastHandleId);
  EXPECT_EQ(live.register_object(std::make_shared<Probe>()), 1u);
  // Coming round again onto ids still registered passes over them.
  live.set_next_id(kLastHandleId);
  // Both kLastHandleId and 1 are still registered, so the first free id is 2.
  EXPECT_EQ(live.register_object(std::make_shared<Probe>()), 2u);
}

TEST(HandleRegistry, FreedAtTheLastRelease) {
  HandleRegistry<Probe> r;
  auto object = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = object;
  // Moving the pointer in leaves the registry as sole owner, so the weak pointer shows exactly
  // when it lets go.
  const auto id = r.register_object(std::move(object));
  EXPECT_TRUE(r.retain(id));
  EXPECT_TRUE(r.retain(id));
  EXPECT_TRUE(r.release(id));
  EXPECT_TRUE(r.release(id));
  EXPECT_FALSE(watch.expired());
  // One count from registering and two from retain make three, so this third release is the last.
  EXPECT_TRUE(r.release(id));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(r.release(id)) << "an unknown id is ignored";
  EXPECT_FALSE(r.retain(id));
  EXPECT_FALSE(borrow(r, id).ok());
}

TEST(HandleRegistry, CallKeepsTheObjectUntilItEnds) {
  HandleRegistry<Probe> r;
  auto object = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = object;
  const auto id = r.register_object(std::move(object));
  ASSERT_TRUE(r.retain(id));  // the application's count for the call
  auto result = with_handle(r, id, [&](Probe& p) -> Result<int> {
    EXPECT_TRUE(r.release(id));  // the application drops its handle meanwhile
    // Two counts before the release, one after it: the one that belongs to this call.
    EXPECT_EQ(r.count(id), 1);
    p.value = 7;
    return p.value;
  });
  EXPECT_EQ(*result, 7);
  EXPECT_TRUE(watch.expired()) << "freed when the call gave its count back";
}

// The application releases its handle while a long seek runs on a worker;
// the seek completes normally and the session goes when it ends. Run under
// ThreadSanitizer as well (see the report of the simulation work).
TEST(SessionHandles, ReleaseDuringASeekIsSafe) {
  auto& registry = simulation_session_registry();
  std::vector<Move> moves;
  for (int i = 0; i < 1500; ++i) moves.push_back(Move::linear(10 + (i % 2) * 80, 10 + i % 80, -1, 1000));
  GeneratorSettings settings;
  settings.tool = testing::make_tool(ToolType::ballNose, 6);
  auto created = SimulationSession_new(Toolpath{moves}, settings, 100, 100, 10, 5, 64);
  ASSERT_TRUE(created.ok());
  std::weak_ptr<SimulationSession> watch = *created;
  const auto id = registry.register_object(std::move(created).value());

  // Two rounds of two counts cover the four with_handle calls below; with the one from
  // registering, five are held.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(registry.retain(id));  // one count per call, as the application does
    ASSERT_TRUE(registry.retain(id));
  }
  std::atomic<bool> started{false};
  std::atomic<int> answered{0};
  auto seek = [&](std::uint32_t target) {
    auto r = with_handle(registry, id, [&](SimulationSession& s) {
      // Set from inside the call, so the main thread drops its handle only when a seek already has
      // the session.
      started = true;
      return SimulationSession_seek(s, target, 0);
    });
    // Both seeks share one session, so each must get a frame for its own target and not the
    // other's.
    if (r.ok() && r->frame.moveIndex == target) ++answered;
  };
  {
    std::jthread a(seek, 1499);
    std::jthread b(seek, 900);
    std::jthread scene([&] {
      (void)with_handle(registry, id, [](SimulationSession& s) -> Result<SimulationScene> {
        return SimulationSession_get_scene_details(s);
      });
    });
    std::jthread render([&] {
      (void)with_handle(registry, id,
                        [](SimulationSession& s) { return SimulationSession_render_detail(s, 0, 0, 0.2, 500, 500); });
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(registry.release(id));  // the application drops its handle
  }
  // The four threads have joined by now, so each call has returned its count and none is left.
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(registry.count(id), 0);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace carvolane::api
