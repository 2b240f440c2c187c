/*
 * Builds the short messages that need no value codec: an action byte followed by nothing, by text
 * or by two counts. None of the replies built here carries an undo step, since they register
 * nothing.
 */
#include "api/reply.hpp"

#include <algorithm>

namespace carvolane::api {

namespace {

Reply text_reply(ResultAction action, std::string_view text) {
  wire::WireWriter w;
  w.write_u8(static_cast<std::uint8_t>(action));
  w.write_text(text);
  return Reply{EngineBytes(std::move(w).take()), {}};
}

}  // namespace

Reply empty_success_reply() { return Reply{{static_cast<std::uint8_t>(ResultAction::success)}, {}}; }
Reply error_reply(std::string_view message) { return text_reply(ResultAction::error, message); }
Reply panic_reply(std::string_view text) { return text_reply(ResultAction::panic, text); }

EngineBytes progress_message(std::uint64_t done, std::uint64_t total) {
  wire::WireWriter w;
  w.write_u8(static_cast<std::uint8_t>(ResultAction::progress));
  // A report of 12 done out of 10 is sent as 10 of 10. The total is written as given, so the
  // caller must keep it above zero.
  wire::encode(w, std::min(done, total));
  wire::encode(w, total);
  return EngineBytes(std::move(w).take());
}

}  // namespace carvolane::api
