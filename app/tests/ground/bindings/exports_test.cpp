#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// The application binds the library by its C entries alone; nothing of the
// C++ inside may leak into the dynamic table it resolves names from.
TEST(EngineExports, TheLibraryExportsOnlyItsCEntries) {
  std::string cmd = std::string("nm -D --defined-only ") + CARVOLANE_ENGINE_PATH;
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
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    EXPECT_EQ(name.rfind("engine_", 0), 0u) << "unexpected export " << name;
  }
  EXPECT_TRUE(names.count("engine_interface_hash"));
}

}  // namespace
