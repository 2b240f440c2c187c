#pragma once

#include <cstdint>
#include <string>

namespace carvolane::app {

// The engine library file the application opens by name.
inline constexpr const char* kEngineLibraryName = "libcarvolane_engine.so";

// The interface hash this application was built against.
inline constexpr std::int32_t kExpectedInterfaceHash = static_cast<std::int32_t>(0xEDFE6DA9u);

// An opened engine library whose interface hash matched.
class EngineLibrary {
 public:
  // Opens `path` (a file name is searched beside the program and on the loader
  // path). On failure ok() is false and error() holds the sentence to show.
  explicit EngineLibrary(const std::string& path);
  ~EngineLibrary();
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Resolves an export; nullptr when absent.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace carvolane::app
