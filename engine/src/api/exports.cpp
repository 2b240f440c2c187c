#include "carvolane_engine.h"

#include "api/interface_hash.hpp"

extern "C" int32_t engine_interface_hash(void) {
  return carvolane::api::kInterfaceHash;
}
