#pragma once

// The observable base of the dashboard's state holders. Listeners connect to
// changed(); a batch over several holders holds their notifications back until
// all of them carry the new state, so a screen that watches more than one of
// them never redraws a half-applied change.

#include <QObject>
#include <functional>
#include <vector>

namespace carvolane::app {

class BatchedChangeNotifier : public QObject {
  Q_OBJECT

 public:
  explicit BatchedChangeNotifier(QObject* parent = nullptr);

  // Emits changed() now, or marks it pending while a batch holds this
  // notifier; silent after dispose().
  void notifyListeners();
  // Drops a pending notification and every listener; the notifier stays
  // silent from then on.
  virtual void dispose();
  bool isDisposed() const { return disposed_; }

  // Runs `action` with the notifications of `notifiers` held back, then emits
  // each held one once, in list order. An exception from the action is
  // rethrown after the notifiers are released and their notifications fired.
  static void batch(const std::vector<BatchedChangeNotifier*>& notifiers, const std::function<void()>& action);

 signals:
  void changed();

 private:
  int batchDepth_ = 0;
  bool hasPendingNotification_ = false;
  bool disposed_ = false;
};

}  // namespace carvolane::app
