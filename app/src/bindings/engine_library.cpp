/*
 * Loads the engine with dlopen and keeps the handle only after the library's own hash function
 * returns the expected value, so symbol() cannot resolve exports from a mismatched engine.
 */
#include "bindings/engine_library.hpp"

#include <dlfcn.h>

namespace carvolane::app {

EngineLibrary::EngineLibrary(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error_ = "Failed to open the engine library: " + std::string(why ? why : path);
    return;
  }
  using HashFn = std::int32_t (*)();
  auto hash = reinterpret_cast<HashFn>(dlsym(handle, "engine_interface_hash"));
  if (hash == nullptr) {
    error_ = "The engine library has no interface hash.";
    dlclose(handle);
    return;
  }
  if (hash() != kExpectedInterfaceHash) {
    error_ = "The engine library does not match this version of Carvolane.";
    dlclose(handle);
    return;
  }
  // Set last: each failure above returns with handle_ still null, so ok() stays false and the
  // destructor does not close the library twice.
  handle_ = handle;
}

EngineLibrary::~EngineLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* EngineLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace carvolane::app
