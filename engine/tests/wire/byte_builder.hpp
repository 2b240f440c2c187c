/*
 * Builds byte vectors by appending to one growing buffer, where each call returns the builder so
 * that a chain reads in wire order. Integers and doubles go through one little-endian writer, and
 * a text is its byte count followed by its bytes, without a terminator. The finished vector is
 * copied out, by implicit conversion or by get().
 */
#pragma once

// Expected wire bytes spelled out independently of the codec, value by value.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace carvolane::wire::testing {

class Bytes {
 public:
  Bytes& raw(std::initializer_list<std::uint8_t> b) {
    out_.insert(out_.end(), b);
    return *this;
  }
  Bytes& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  Bytes& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
  Bytes& u32(std::uint32_t v) { return le(v, 4); }
  Bytes& u64(std::uint64_t v) { return le(v, 8); }
  Bytes& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
  Bytes& text(std::string_view s) {
    i32(static_cast<std::int32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
  }
  operator std::vector<std::uint8_t>() const { return out_; }  // NOLINT: builder
  std::vector<std::uint8_t> get() const { return out_; }

 private:
  Bytes& le(std::uint64_t v, int n) {
    // Shifting by value puts the low byte first whatever the host's byte order: 263 in four bytes
    // becomes 7, 1, 0, 0.
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> out_;
};

}  // namespace carvolane::wire::testing
