#pragma once

#include <cstdint>

namespace carvolane::api {

// Fixed with the function table; the application refuses any other value.
inline constexpr std::int32_t kInterfaceHash = static_cast<std::int32_t>(0xEDFE6DA9u);

}  // namespace carvolane::api
