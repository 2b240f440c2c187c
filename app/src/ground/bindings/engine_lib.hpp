#pragma once

// The engine library as one thread sees it. Every thread that calls the
// engine keeps its own EngineLib (thread_local) and initialises it once before
// its first call: open the library, check its interface hash, connect the
// reply channel and run the engine's init_app. The library, once opened, stays
// loaded for the life of the process; it is never closed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "carvolane_engine.h"
#include "ground/bindings/engine_result.hpp"

namespace carvolane::app {

// The library file the application opens.
inline constexpr const char* kEngineLibraryName = "libcarvolane_engine.so";
// The interface hash of the header this application was built with.
inline constexpr std::int32_t kExpectedInterfaceHash = CARVOLANE_ENGINE_INTERFACE_HASH;

// Where init() looks for the library: absolute paths only, tried in order; the
// failure of the last one is the one reported.
struct EngineLibraryLocations {
  std::vector<std::string> candidates;

  // The library beside the running program; then, only for a program that was
  // built and is run inside the development tree, the debug and the release
  // build outputs of the engine (absolute paths fixed at configure time).
  static EngineLibraryLocations standard();
  // The same rule for a program in `programDir` (an absolute folder).
  static EngineLibraryLocations forProgramIn(const std::string& programDir);
};

class EngineLibApiImpl;  // the bound library and its call entries (internal)

class EngineLib {
 public:
  // This thread's entry object, created on first use. A lookup rather than
  // an argument: it stands for the one engine library the process loads.
  static EngineLib& instance();

  // For threads with a Qt event loop (the UI thread): completes once the
  // library is open, verified and init_app has answered. Fails with the load
  // error of the last location, a state failure (hash, twice) or init_app's
  // failure.
  QCoro::Task<EngineStatus> init();
  // The same for threads without an event loop (pool workers): blocks until
  // init_app has answered.
  EngineStatus initBlocking();

  // True once the library is bound in this thread (even if init_app failed).
  bool isInitialized() const { return api_ != nullptr; }
  // The bound library, or the not-initialised state failure.
  EngineResult<const EngineLibApiImpl*> api() const;

  // Replaces the locations every later init() in the process tries (tests,
  // relocated installs). Thread-safe.
  static void setLocations(EngineLibraryLocations locations);
  static EngineLibraryLocations locations();

  // The state failures, shared with the call layer.
  static EngineFailure notInitializedFailure();

  EngineLib(const EngineLib&) = delete;
  EngineLib& operator=(const EngineLib&) = delete;
  ~EngineLib();

 private:
  EngineLib();
  // Opens the first location that loads and binds it; the init_app call is
  // left to the caller's flavour.
  EngineStatus openAndBind();
  EngineStatus bind(void* library, const std::string& path);

  std::unique_ptr<EngineLibApiImpl> api_;
};

}  // namespace carvolane::app
