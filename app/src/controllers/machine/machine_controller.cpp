/*
 * Builds the controller from its service set, joins the change signals of its three parts into
 * one, and ties their shutdown to its own. Shutdown goes through dispose(), whether called
 * explicitly or by the destructor, and link_ records that it has happened.
 */
#include "controllers/machine/machine_controller.hpp"

#include "domain/machine/transports/desktop_serial_transport.hpp"
#include "domain/machine/transports/fluidnc_transport.hpp"

#include <QGuiApplication>

namespace carvolane::machine {
namespace {

// Detached tasks must not lose an exception into nowhere. A cancel that could
// not be written finds the link gone, which the link reports itself.
QCoro::Task<> swallow(QCoro::Task<MachineStatus> task) {
  // The task is a by-value parameter, so it lives in this coroutine's frame until it finishes,
  // even though the caller drops the returned task.
  try {
    static_cast<void>(co_await std::move(task));
  } catch (...) {
  }
}

}  // namespace

MachineController::Services MachineController::defaultServices() {
  Services s;
  s.clock = systemMachineClock();
  // One silent object fills both the notification and the wake lock slot.
  auto silent = std::make_shared<SilentMachineServices>();
  s.notifications = silent;
  s.wakeLock = silent;
  s.completedJobs = std::make_shared<SettingsJobCompletionCounter>();
  s.preferences = std::make_shared<SettingsMachinePreferences>();
  s.makeSerialTransport = [] { return createSerialTransport(); };
  s.makeNetworkTransport = [](std::shared_ptr<MachineClock> clock) {
    return std::make_unique<FluidNcTransport>(std::move(clock));
  };
  return s;
}

MachineController::MachineController(const Services& services, QObject* parent)
    : QObject(parent), link_(services), runner_(link_), manual_(link_) {
  connect(&link_, &MachineLink::changed, this, &MachineController::changed);
  connect(&runner_, &JobRunner::changed, this, &MachineController::changed);
  connect(&manual_, &ManualControl::changed, this, &MachineController::changed);
  // The cast yields null without a GUI application; lifecycleConnection_ then stays empty and
  // disconnecting it does nothing.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    lifecycleConnection_ =
        connect(app, &QGuiApplication::applicationStateChanged, this, &MachineController::onApplicationStateChanged);
  }
}

MachineController::~MachineController() {
  if (!link_.disposed()) dispose();
}

void MachineController::dispose() {
  // A second call stops here, so the parts are disposed of once.
  if (link_.disposed()) return;
  QObject::disconnect(lifecycleConnection_);
  link_.dispose();
  runner_.dispose();
}

void MachineController::onApplicationStateChanged(Qt::ApplicationState state) {
  // Every state other than active counts as leaving, including inactive, where the window may
  // still be visible.
  if (state != Qt::ApplicationActive && link_.connectionState() == MachineConnectionState::connected) {
    swallow(manual_.cancelJog());
  }
}

}  // namespace carvolane::machine
