#pragma once

// The numbered functions of the call interface: id, name, mode and how to
// read each one's arguments into the work that answers it.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>

#include "api/reply.hpp"
#include "wire/codec.hpp"

namespace carvolane::api {

enum class CallMode { sync, async };

// The work of one call, owning its decoded arguments.
using Work = std::function<Reply()>;
// Reads a call's arguments at the cursor (throws WireError on a malformed
// buffer) and gives the work. The caller checks the data length afterwards.
using Prepare = Work (*)(wire::WireReader&);

struct FunctionEntry {
  std::int32_t id = 0;
  std::string_view name;
  CallMode mode = CallMode::sync;
  Prepare prepare = nullptr;  // null while the function's subsystem is not built
};

inline constexpr std::int32_t kFunctionCount = 52;

const std::array<FunctionEntry, kFunctionCount>& function_table();
// Null for an id outside 1 to 52.
const FunctionEntry* find_function(std::int32_t id);

// Decodes the arguments of Args in order and binds them to `fn`.
template <class... Args, class F>
Work prepare_call(wire::WireReader& r, F fn) {
  // Braced initialisation reads the arguments strictly left to right.
  std::tuple<Args...> args{wire::decode<Args>(r)...};
  return [args = std::move(args), fn]() mutable {
    // The arguments go when the call returns, before its reply is posted,
    // whether `fn` takes them by value or only reads them.
    std::tuple<Args...> owned = std::move(args);
    return std::apply(fn, std::move(owned));
  };
}

}  // namespace carvolane::api
