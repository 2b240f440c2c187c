/*
 * Answers the calls for default values and derived settings, along with the greeting and the
 * start-up call. Each function passes a small callable to prepare_call, which decodes the listed
 * argument types and returns the work to run later. Functions that list no types read nothing from
 * the buffer.
 */
#include "api/functions.hpp"
#include "api/panic_guard.hpp"
#include "types/types.hpp"

namespace carvolane::api::functions {

namespace {

// The default is whichever enumerator has the value 0, so renumbering an enum changes the reply.
template <class E>
Reply first_variant() {
  return success_reply(static_cast<E>(0));
}

}  // namespace

Work depth_pass_order_default(wire::WireReader& r) { return prepare_call(r, &first_variant<DepthPassOrder>); }
Work path_order_mode_default(wire::WireReader& r) { return prepare_call(r, &first_variant<PathOrderMode>); }
Work pocket_direction_default(wire::WireReader& r) { return prepare_call(r, &first_variant<PocketDirection>); }
Work pocket_entry_default(wire::WireReader& r) { return prepare_call(r, &first_variant<PocketEntry>); }
Work pocket_strategy_default(wire::WireReader& r) { return prepare_call(r, &first_variant<PocketStrategy>); }
Work tool_type_default(wire::WireReader& r) { return prepare_call(r, &first_variant<ToolType>); }

Work generator_settings_default(wire::WireReader& r) {
  // The carvolane:: prefix is needed: without it the name would resolve to the enclosing function,
  // which expects a reader.
  return prepare_call(r, [] { return success_reply(carvolane::generator_settings_default()); });
}
Work tool_default(wire::WireReader& r) {
  return prepare_call(r, [] { return success_reply(carvolane::tool_default()); });
}
Work path_routing_default(wire::WireReader& r) {
  return prepare_call(r, [] { return success_reply(carvolane::path_routing_default()); });
}

Work generator_settings_effective_finish_floor_allowance(wire::WireReader& r) {
  // The decoded settings belong to the work, so the reference stays valid throughout the call.
  return prepare_call<GeneratorSettings>(
      r, [](const GeneratorSettings& s) { return success_reply(effective_finish_floor_allowance(s)); });
}
Work generator_settings_effective_finish_stock_allowance(wire::WireReader& r) {
  return prepare_call<GeneratorSettings>(
      r, [](const GeneratorSettings& s) { return success_reply(effective_finish_stock_allowance(s)); });
}
Work generator_settings_finishing_enabled(wire::WireReader& r) {
  return prepare_call<GeneratorSettings>(
      r, [](const GeneratorSettings& s) { return success_reply(finishing_enabled(s)); });
}
Work geometry_settings_from_generator_settings(wire::WireReader& r) {
  return prepare_call<GeneratorSettings>(r, [](const GeneratorSettings& s) {
    return success_reply(carvolane::geometry_settings_from_generator_settings(s));
  });
}
Work tool_flat_tip_radius(wire::WireReader& r) {
  return prepare_call<Tool>(r, [](const Tool& t) { return success_reply(carvolane::tool_flat_tip_radius(t)); });
}

Work greet(wire::WireReader& r) {
  // The name is used as given: "Mill" yields "Hello, Mill!", and an empty one yields "Hello, !".
  return prepare_call<std::string>(r, [](const std::string& name) { return success_reply("Hello, " + name + "!"); });
}

Work init_app(wire::WireReader& r) {
  return prepare_call(r, [] {
    // Runs with the work, not during decoding, so it happens on a pool worker.
    init_panic_stacks();
    return empty_success_reply();
  });
}

}  // namespace carvolane::api::functions
