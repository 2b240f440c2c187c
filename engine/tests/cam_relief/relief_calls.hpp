#pragma once

// What the relief tests share: the 150 mm stock and 6 mm cutter of their
// jobs, and calls through the call interface with the reply taken apart as
// the application takes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "api/call_handler.hpp"
#include "types/settings.hpp"
#include "wire/codec.hpp"

namespace carvolane::testing_support {

// The ids of the relief functions in the call table.
inline constexpr std::int32_t kReach = 16;
inline constexpr std::int32_t kOperations = 21;
inline constexpr std::int32_t kToolpath = 22;
inline constexpr std::int32_t kPreview = 43;
inline constexpr std::int32_t kRecommend = 44;
inline constexpr std::int32_t kDefaultDefinition = 45;
inline constexpr std::int32_t kSchemas = 46;
inline constexpr std::int32_t kValidateReliefJob = 52;

// A 6 mm cutter over 150 x 150 mm stock, 10 mm thick with a 5 mm safe height.
inline GeneratorSettings six_mm_cutter_settings(ToolType type, const char* name) {
  GeneratorSettings s;
  s.tool.name = name;
  s.tool.toolType = type;
  s.tool.diameter = 6;
  s.tool.feedRate = 1200;
  s.tool.plungeRate = 400;
  s.tool.fluteLength = 20;
  s.tool.spindleSpeed = 18000;
  s.material.width = 150;
  s.material.height = 150;
  s.material.thickness = 10;
  s.material.safeZ = 5;
  return s;
}

// A relief definition's text with its panel made a square of `side` mm.
inline std::string at_size(const std::string& definition, int side) {
  const std::regex size(R"("width":[0-9.]+,"height":[0-9.]+)");
  EXPECT_TRUE(std::regex_search(definition, size)) << definition;
  return std::regex_replace(definition, size,
                            R"("width":)" + std::to_string(side) + R"(,"height":)" + std::to_string(side),
                            std::regex_constants::format_first_only);
}

// The function `id` called with the encoded arguments.
inline api::Reply call(std::int32_t id, const std::vector<std::uint8_t>& args) {
  auto* data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(args.size(), 1)));
  if (!args.empty()) std::memcpy(data, args.data(), args.size());
  const auto size = static_cast<std::int32_t>(args.size());
  return api::call_sync(api::find_function(id), id, api::ArgumentBuffer{data, size, size});
}

// The function `id` called with a relief definition and the job's settings.
inline api::Reply call(std::int32_t id, const std::string& definition, const GeneratorSettings& settings) {
  std::vector<std::uint8_t> args = wire::encode_to_bytes(definition);
  const std::vector<std::uint8_t> more = wire::encode_to_bytes(settings);
  args.insert(args.end(), more.begin(), more.end());
  return call(id, args);
}

// The value of a success reply; a failure reply fails the test with its
// sentence and gives the empty value.
template <class T>
T value_of(const api::Reply& reply) {
  EXPECT_EQ(reply.bytes.at(0), 0) << wire::decode_exact<std::string>(reply.bytes.data() + 1, reply.bytes.size() - 1);
  if (reply.bytes.at(0) != 0) return T{};
  return wire::decode_exact<T>(reply.bytes.data() + 1, reply.bytes.size() - 1);
}

// The sentence of a failure reply.
inline std::string error_of(const api::Reply& reply) {
  EXPECT_EQ(reply.bytes.at(0), 1) << "not an error reply";
  return wire::decode_exact<std::string>(reply.bytes.data() + 1, reply.bytes.size() - 1);
}

}  // namespace carvolane::testing_support
