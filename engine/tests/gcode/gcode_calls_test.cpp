// The three G-code functions reached through the synchronous call entry,
// with their arguments and replies in the wire encoding.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/call_handler.hpp"
#include "gcode/writer.hpp"
#include "gcode_import/interpreter.hpp"
#include "gcode_import/program_check.hpp"

namespace carvolane::api {
namespace {

template <class... Args>
ArgumentBuffer arguments(const Args&... args) {
  wire::WireWriter w;
  (wire::encode(w, args), ...);
  const auto& bytes = w.bytes();
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ArgumentBuffer{data, static_cast<std::int32_t>(bytes.size()), static_cast<std::int32_t>(bytes.size())};
}

Reply call(std::int32_t id, ArgumentBuffer args) { return call_sync(find_function(id), id, args); }

GeneratorSettings settings() {
  GeneratorSettings s;
  s.tool.diameter = 3;
  s.tool.feedRate = 800;
  s.tool.plungeRate = 200;
  s.tool.spindleSpeed = 12000;
  s.material.width = 100;
  s.material.height = 100;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  s.engraveDepth = 1;
  return s;
}

TEST(GcodeCalls, GenerateGcodeRepliesWithTheTextOrTheWritersSentence) {
  const Toolpath toolpath{{Move::rapid(1, 1), Move::linear(1, 1, -1, 200)}};
  EXPECT_EQ(call(19, arguments(toolpath, settings())).bytes,
            success_reply(*generate_gcode(toolpath, settings())).bytes);
  EXPECT_EQ(call(19, arguments(Toolpath{}, settings())).bytes,
            error_reply("Cannot generate G-code: the toolpath is empty").bytes);
}

TEST(GcodeCalls, InterpretAndReviewAlwaysSucceedWithTheirFindings) {
  const std::string text = "G0 X1\nT1\n";
  const std::optional<ProgramPoint> start = ProgramPoint{0, 0, 5};
  const ImportedProgram program = interpret_gcode(text, start);
  EXPECT_EQ(call(34, arguments(text, start)).bytes, success_reply(program).bytes);
  ProgramSetup setup;
  setup.stockWidth = 10;
  setup.stockHeight = 10;
  setup.stockThickness = 5;
  setup.safeZ = 5;
  setup.tool.diameter = 3;
  EXPECT_EQ(call(51, arguments(program, setup)).bytes,
            success_reply(validate_imported_program(program, setup)).bytes);
}

}  // namespace
}  // namespace carvolane::api
