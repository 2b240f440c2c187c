#include <cstdio>

#include "bindings/engine_library.hpp"

int main() {
  carvolane::app::EngineLibrary engine(carvolane::app::kEngineLibraryName);
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }
  std::puts("Carvolane: the engine is built and loads; the window comes with the application.");
  return 0;
}
