/*
 * Pins down how change signals are held back and merged. A batch takes a list of notifiers and an
 * action: listed ones that report a change during the action wait until it ends, then fire once
 * each in the order of the list, while others fire at once. The remaining tests cover the ways a
 * batch can go differently: disposal, an exception, nesting and a repeated entry.
 */
#include "controllers/batched_change_notifier.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace carvolane::app {
namespace {

// Records which notifier fired, in order.
struct Log {
  std::vector<std::string> events;
  // The name is copied into the slot, but the slot also keeps a pointer to this Log, which must
  // stay in place while the notifier can still fire.
  void watch(BatchedChangeNotifier& n, std::string name) {
    QObject::connect(&n, &BatchedChangeNotifier::changed, [this, name = std::move(name)] { events.push_back(name); });
  }
};

TEST(BatchedChangeNotifier, BatchFiresEachHeldNotifierOnceInListOrderAfterTheAction) {
  BatchedChangeNotifier document, generation;
  Log log;
  log.watch(document, "document");
  log.watch(generation, "generation");
  // The changes arrive as generation, document, document, yet the result is document, generation:
  // the list decides the order and repeats are merged.
  BatchedChangeNotifier::batch({&document, &generation}, [&] {
    generation.notifyListeners();
    document.notifyListeners();
    document.notifyListeners();
    EXPECT_TRUE(log.events.empty());
  });
  EXPECT_EQ(log.events, (std::vector<std::string>{"document", "generation"}));
}

TEST(BatchedChangeNotifier, UnlistedNotifierFiresInsideTheAction) {
  BatchedChangeNotifier held, free;
  Log log;
  log.watch(held, "held");
  log.watch(free, "free");
  BatchedChangeNotifier::batch({&held}, [&] {
    held.notifyListeners();
    free.notifyListeners();
    // Checked inside the action, because afterwards a late signal would look the same as one sent
    // on time.
    EXPECT_EQ(log.events, std::vector<std::string>{"free"});
  });
  EXPECT_EQ(log.events, (std::vector<std::string>{"free", "held"}));
}

TEST(BatchedChangeNotifier, DisposedInsideTheActionStaysSilent) {
  BatchedChangeNotifier n;
  int fired = 0;
  QObject::connect(&n, &BatchedChangeNotifier::changed, [&] { ++fired; });
  // The change was already waiting when the notifier was disposed, so disposal must cancel it as
  // well as silence later calls.
  BatchedChangeNotifier::batch({&n}, [&] {
    n.notifyListeners();
    n.dispose();
  });
  n.notifyListeners();
  EXPECT_EQ(fired, 0);
}

TEST(BatchedChangeNotifier, ThrowingActionReleasesFiresThenRethrows) {
  BatchedChangeNotifier n;
  int fired = 0;
  QObject::connect(&n, &BatchedChangeNotifier::changed, [&] { ++fired; });
  // The change made before the throw is real, so listeners must still hear of it. The hold has to
  // be released on this path too, or the notifier would stay silent for good.
  EXPECT_THROW(BatchedChangeNotifier::batch({&n},
                                            [&] {
                                              n.notifyListeners();
                                              throw std::runtime_error("boom");
                                            }),
               std::runtime_error);
  EXPECT_EQ(fired, 1);
  // Released: the next change notifies at once.
  n.notifyListeners();
  EXPECT_EQ(fired, 2);
}

TEST(BatchedChangeNotifier, NestedBatchHoldsUntilTheOuterEnds) {
  BatchedChangeNotifier n;
  int fired = 0;
  QObject::connect(&n, &BatchedChangeNotifier::changed, [&] { ++fired; });
  BatchedChangeNotifier::batch({&n}, [&] {
    // The inner batch ends first but must not fire, since the outer one still holds the same
    // notifier.
    BatchedChangeNotifier::batch({&n}, [&] { n.notifyListeners(); });
    EXPECT_EQ(fired, 0);
  });
  EXPECT_EQ(fired, 1);
}

TEST(BatchedChangeNotifier, ListedTwiceNotifiesOnce) {
  BatchedChangeNotifier n;
  int fired = 0;
  QObject::connect(&n, &BatchedChangeNotifier::changed, [&] { ++fired; });
  // A double entry must neither fire twice nor leave a hold behind that swallows the signal.
  BatchedChangeNotifier::batch({&n, &n}, [&] { n.notifyListeners(); });
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace carvolane::app
