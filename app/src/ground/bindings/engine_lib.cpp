#include "ground/bindings/engine_lib.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "ground/bindings/engine_calls.hpp"
#include "ground/bindings/engine_carrier.hpp"

namespace carvolane::app {

namespace {

constexpr std::int32_t kInitAppId = 32;

std::mutex g_locations_mutex;
std::optional<EngineLibraryLocations> g_locations;

std::string programFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string hintedLookupFailure(const char* name, const std::string& path) {
  dlerror();
  return std::string("The engine library has no export ") + name +
         ". This usually means that the engine library was not loaded correctly. Library: " + path;
}

}  // namespace

// ---- Locations ----

EngineLibraryLocations EngineLibraryLocations::forProgramIn(const std::string& programDir) {
  EngineLibraryLocations out;
  if (!programDir.empty()) out.candidates.push_back(programDir + "/" + kEngineLibraryName);
#if defined(CARVOLANE_DEV_TREE) && defined(CARVOLANE_DEV_ENGINE_DEBUG) && defined(CARVOLANE_DEV_ENGINE_RELEASE) && \
    defined(CARVOLANE_DEV_ENGINE_OWN)
  // Only a program that lives inside the development tree gets the tree's
  // build outputs: an installed copy never opens a library from a path that
  // another user could plant.
  // A build other than release and debug (the sanitizer builds) first tries
  // its own engine: its tools must run the engine built with them, and the
  // tree may hold no other build. Then release before debug: a stale debug
  // build left in the tree must not shadow the library the release program
  // was built with.
  if (startsWith(programDir + "/", std::string(CARVOLANE_DEV_TREE) + "/")) {
    const std::string own = CARVOLANE_DEV_ENGINE_OWN;
    const std::string ownBuild = std::filesystem::path(own).parent_path().parent_path().string();
    if (own != CARVOLANE_DEV_ENGINE_RELEASE && own != CARVOLANE_DEV_ENGINE_DEBUG &&
        startsWith(programDir + "/", ownBuild + "/")) {
      out.candidates.push_back(own);
    }
    out.candidates.emplace_back(CARVOLANE_DEV_ENGINE_RELEASE);
    out.candidates.emplace_back(CARVOLANE_DEV_ENGINE_DEBUG);
  }
#else
  (void)&startsWith;
#endif
  return out;
}

EngineLibraryLocations EngineLibraryLocations::standard() { return forProgramIn(programFolder()); }

void EngineLib::setLocations(EngineLibraryLocations locations) {
  std::lock_guard lock(g_locations_mutex);
  g_locations = std::move(locations);
}

EngineLibraryLocations EngineLib::locations() {
  {
    std::lock_guard lock(g_locations_mutex);
    if (g_locations) return *g_locations;
  }
  return EngineLibraryLocations::standard();
}

// ---- Entry object ----

EngineLib::EngineLib() = default;
// The library stays loaded: only the binding of this thread ends.
EngineLib::~EngineLib() = default;

EngineLib& EngineLib::instance() {
  static thread_local EngineLib lib;
  return lib;
}

EngineFailure EngineLib::notInitializedFailure() {
  return stateFailure(
      "The engine bindings have not been initialised in this thread. Did you forget to await "
      "EngineLib::init()? (If the bindings were set up under another entry name, use that name "
      "in place of EngineLib.)");
}

EngineResult<const EngineLibApiImpl*> EngineLib::api() const {
  if (!api_) return notInitializedFailure();
  return static_cast<const EngineLibApiImpl*>(api_.get());
}

EngineStatus EngineLib::openAndBind() {
  if (api_) return stateFailure("The engine bindings must not be initialised twice in one thread.");
  const EngineLibraryLocations where = locations();
  if (where.candidates.empty()) return stateFailure("Failed to open the engine library: no location to try");
  std::string lastError;
  for (const std::string& path : where.candidates) {
    dlerror();
    // Never closed: other threads and the engine's own workers keep using it.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) return bind(library, path);
    const char* why = dlerror();
    lastError = why != nullptr ? why : path + ": cannot be opened";
  }
  return stateFailure("Failed to open the engine library: " + lastError);
}

EngineStatus EngineLib::bind(void* library, const std::string& path) {
  dlerror();
  auto hash = reinterpret_cast<decltype(&engine_interface_hash)>(dlsym(library, "engine_interface_hash"));
  if (hash == nullptr) return stateFailure(hintedLookupFailure("engine_interface_hash", path));
  const std::int32_t found = hash();
  if (found != kExpectedInterfaceHash) {
    return stateFailure("The engine library's interface hash does not match: the application was built for " +
                        std::to_string(kExpectedInterfaceHash) + ", the library at " + path + " reports " +
                        std::to_string(found) +
                        ". The application and the engine library are out of sync (for example, the application "
                        "was rebuilt without rebuilding the engine library). Equal hashes are only a sanity "
                        "check; they do not prove that the code is unchanged.");
  }
  auto setPost = reinterpret_cast<decltype(&engine_set_post)>(dlsym(library, "engine_set_post"));
  if (setPost == nullptr) return stateFailure(hintedLookupFailure("engine_set_post", path));
  auto setShutdown = reinterpret_cast<decltype(&engine_set_shutdown_hook)>(dlsym(library, "engine_set_shutdown_hook"));
  if (setShutdown == nullptr) return stateFailure(hintedLookupFailure("engine_set_shutdown_hook", path));

  // One registry serves every thread and every library: setting the same
  // post function again is harmless.
  setPost(&PortRegistry::post);
  setShutdown(&PortRegistry::shutDown);
  api_ = std::make_unique<EngineLibApiImpl>(library, path);
  return EngineUnit{};
}

QCoro::Task<EngineStatus> EngineLib::init() {
  // No suspension between the check for a second init and the store.
  EngineStatus bound = openAndBind();
  if (!bound) co_return bound;
  QCoro::Task<EngineStatus> call =
      calls::callAsync<EngineUnit>(kInitAppId, "init_app", false, calls::encodeArguments());
  co_return co_await call;
}

EngineStatus EngineLib::initBlocking() {
  EngineStatus bound = openAndBind();
  if (!bound) return bound;
  return calls::callAsyncBlocking<EngineUnit>(kInitAppId, "init_app", false, calls::encodeArguments());
}

}  // namespace carvolane::app
