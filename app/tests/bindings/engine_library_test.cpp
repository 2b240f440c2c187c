/*
 * Tests opening the engine's shared library through EngineLibrary, with the built file and with a
 * missing one, then lists the built file's dynamic symbols by running nm. CARVOLANE_ENGINE_PATH
 * has to be a string literal, since it is joined to the command text.
 */
#include "bindings/engine_library.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace carvolane::app {
namespace {

TEST(EngineLibrary, OpensTheBuiltLibraryAndAcceptsItsHash) {
  EngineLibrary lib(CARVOLANE_ENGINE_PATH);
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_NE(lib.symbol("engine_interface_hash"), nullptr);
}

TEST(EngineLibrary, AMissingFileGivesASentenceNotACrash) {
  EngineLibrary lib("/nonexistent/libcarvolane_engine.so");
  EXPECT_FALSE(lib.ok());
  EXPECT_NE(lib.error().find("Failed to open the engine library"), std::string::npos);
}

// The shared library must expose its C entries and nothing of the C++ inside.
TEST(EngineLibrary, ExportsOnlyTheCEntries) {
  std::string cmd = std::string("nm -D --defined-only ") + CARVOLANE_ENGINE_PATH;
  // The deleter runs pclose on each way out, a failed assertion included.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::array<char, 512> line{};
  std::set<std::string> names;
  while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
    std::istringstream in(line.data());
    std::string addr, kind, name;
    in >> addr >> kind >> name;
    if (name.empty() || kind == "A") continue;  // version nodes
    names.insert(name);
  }
  // popen succeeds even if the shell cannot run nm. Without this check an empty list would pass
  // the loop below with nothing examined.
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("engine_", 0), 0u) << "unexpected export " << name;
  }
  EXPECT_TRUE(names.count("engine_interface_hash"));
}

}  // namespace
}  // namespace carvolane::app
