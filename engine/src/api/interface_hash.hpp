#pragma once

#include <cstdint>

#include "carvolane_engine.h"

namespace carvolane::api {

// Fixed with the function table; the application refuses any other value.
inline constexpr std::int32_t kInterfaceHash = CARVOLANE_ENGINE_INTERFACE_HASH;

}  // namespace carvolane::api
