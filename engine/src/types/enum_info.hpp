#pragma once

// What the wire codec needs to know of each enumeration that crosses the call
// interface: its type name (for the decoder's message) and its variant count.

#include <cstdint>

namespace carvolane {

template <class E>
struct EnumInfo;  // specialised beside each enumeration

#define CARVOLANE_ENUM_INFO(Type, Count)           \
  template <>                                      \
  struct EnumInfo<Type> {                          \
    static constexpr const char* name = #Type;     \
    static constexpr std::int32_t count = (Count); \
  }

}  // namespace carvolane
