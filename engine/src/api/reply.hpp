#pragma once

// The reply envelope: one action byte, then the value, the message or the
// panic text. Writers for every result type follow from the codec.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/buffers.hpp"
#include "common/result.hpp"
#include "wire/codec.hpp"
#include "wire/reader.hpp"

namespace carvolane::api {

// The first byte of every message posted to an asynchronous call's port. A
// call's port receives exactly one reply (success, error or panic), and
// before it any number of progress reports: the action byte, then two u64,
// the work done and the work in all (0 <= done <= total, total > 0). A report
// leaves the call waiting; 2 is the end of a stream, which no function sends.
enum class ResultAction : std::uint8_t { success = 0, error = 1, panic = 3, progress = 4 };

// A reply and, for a creating function, what undoes its registration when the
// reply never reaches the caller (a refused post must not leak the session).
struct Reply {
  EngineBytes bytes;
  std::function<void()> undo_if_undelivered;
};

Reply empty_success_reply();
Reply error_reply(std::string_view message);
Reply panic_reply(std::string_view text);
// A progress report for a call's port; `done` is capped at `total`.
EngineBytes progress_message(std::uint64_t done, std::uint64_t total);

// Encoded once, straight into the allocation that is handed to the caller.
template <class T>
Reply success_reply(const T& value) {
  const std::size_t size = wire::encoded_size(value);
  EngineBytes bytes(1 + size);
  // A large reply is written once from end to end: huge pages spare the
  // fault of every small one (a million-line program's reply is 80 MB).
  wire::prefer_huge_pages(bytes.data(), 1 + size);
  bytes[0] = static_cast<std::uint8_t>(ResultAction::success);
  wire::encode_into(value, bytes.data() + 1, size);
  return Reply{std::move(bytes), {}};
}

// The same for a value nobody needs afterwards (taken, and freed on return):
// its long lists give their memory back while the reply is written, so a
// design of millions of points is never held twice.
template <class T>
Reply consumed_success_reply(T value) {
  const std::size_t size = wire::encoded_size(value);
  EngineBytes bytes(1 + size);
  wire::prefer_huge_pages(bytes.data(), 1 + size);
  bytes[0] = static_cast<std::uint8_t>(ResultAction::success);
  wire::encode_into_giving_back(value, bytes.data() + 1, size);
  return Reply{std::move(bytes), {}};
}

// A fallible operation's answer: the value, or its message unchanged.
template <class T>
Reply result_reply(const Result<T>& result) {
  return result.ok() ? success_reply(result.value()) : error_reply(result.error());
}
template <class T>
Reply consumed_result_reply(Result<T> result) {
  return result.ok() ? consumed_success_reply(std::move(result).value()) : error_reply(result.error());
}
inline Reply result_reply(const Status& status) {
  return status.ok() ? empty_success_reply() : error_reply(status.error());
}

}  // namespace carvolane::api
