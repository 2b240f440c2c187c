#pragma once

// The encoding rules, once for every type: primitives, enumerations, lists,
// optional values and records. A record is described only by the list of its
// members in wire order (RecordFields); reading, writing and its smallest wire
// size all follow from that list. Include "wire/codec.hpp", which adds the
// member lists of every value type, rather than this file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/enum_info.hpp"
#include "wire/reader.hpp"
#include "wire/wire_error.hpp"
#include "wire/writer.hpp"

namespace carvolane::wire {

// Each specialisation has: static T read(WireReader&), static void
// write(WireWriter&, const T&) and min_size, the fewest bytes a T can take.
template <class T>
struct Codec;

// Specialised per record: `static constexpr auto members = std::tuple{&T::a, ...}`.
template <class T>
struct RecordFields;

template <class T>
concept WireEnum = std::is_enum_v<T> && requires { EnumInfo<T>::count; };

template <class T>
concept WireRecord = requires { RecordFields<T>::members; };

// ---- Primitives ----

template <>
struct Codec<bool> {
  static constexpr std::size_t min_size = 1;
  static bool read(WireReader& r) { return r.read_bool(); }
  static void write(WireWriter& w, bool v) { w.write_bool(v); }
};
template <>
struct Codec<std::uint16_t> {
  static constexpr std::size_t min_size = 2;
  static std::uint16_t read(WireReader& r) { return r.read_u16(); }
  static void write(WireWriter& w, std::uint16_t v) { w.write_u16(v); }
};
template <>
struct Codec<std::int32_t> {
  static constexpr std::size_t min_size = 4;
  static std::int32_t read(WireReader& r) { return r.read_i32(); }
  static void write(WireWriter& w, std::int32_t v) { w.write_i32(v); }
};
template <>
struct Codec<std::uint32_t> {
  static constexpr std::size_t min_size = 4;
  static std::uint32_t read(WireReader& r) { return r.read_u32(); }
  static void write(WireWriter& w, std::uint32_t v) { w.write_u32(v); }
};
template <>
struct Codec<std::uint64_t> {
  static constexpr std::size_t min_size = 8;
  static std::uint64_t read(WireReader& r) { return r.read_u64(); }
  static void write(WireWriter& w, std::uint64_t v) { w.write_u64(v); }
};
template <>
struct Codec<double> {
  static constexpr std::size_t min_size = 8;
  static double read(WireReader& r) { return r.read_f64(); }
  static void write(WireWriter& w, double v) { w.write_f64(v); }
};
template <>
struct Codec<std::string> {
  static constexpr std::size_t min_size = 4;
  static std::string read(WireReader& r) { return r.read_text(); }
  static void write(WireWriter& w, const std::string& v) { w.write_text(v); }
};
// Raw bytes (file contents) rather than a list of numbers.
template <>
struct Codec<std::vector<std::uint8_t>> {
  static constexpr std::size_t min_size = 4;
  static std::vector<std::uint8_t> read(WireReader& r) { return r.read_bytes(); }
  static void write(WireWriter& w, const std::vector<std::uint8_t>& v) { w.write_bytes(v); }
};

// ---- Enumerations: the declaration index as i32, range-checked on reading ----

template <WireEnum E>
struct Codec<E> {
  static constexpr std::size_t min_size = 4;
  static E read(WireReader& r) {
    const std::int32_t index = r.read_i32();
    if (index < 0 || index >= EnumInfo<E>::count) {
      throw WireError(std::string("internal error: entered unreachable code: Invalid variant for ") +
                      EnumInfo<E>::name + ": " + std::to_string(index));
    }
    return static_cast<E>(index);
  }
  static void write(WireWriter& w, E v) { w.write_i32(static_cast<std::int32_t>(v)); }
};

// ---- Lists and optional values ----

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::size_t min_size = 4;
  static std::vector<T> read(WireReader& r) {
    const std::size_t count = r.read_count();
    std::vector<T> out;
    // Never trust the count for the allocation: the bytes left bound how many
    // elements can follow.
    out.reserve(std::min(count, r.remaining() / Codec<T>::min_size));
    for (std::size_t i = 0; i < count; ++i) out.push_back(Codec<T>::read(r));
    return out;
  }
  static void write(WireWriter& w, const std::vector<T>& v) {
    w.write_count(v.size());
    w.reserve(v.size() * Codec<T>::min_size);
    for (const T& element : v) Codec<T>::write(w, element);
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::size_t min_size = 1;
  static std::optional<T> read(WireReader& r) {
    if (!r.read_bool()) return std::nullopt;
    return Codec<T>::read(r);
  }
  static void write(WireWriter& w, const std::optional<T>& v) {
    w.write_bool(v.has_value());
    if (v) Codec<T>::write(w, *v);
  }
};

// ---- Records: their members in wire order, nothing else ----

template <class T, class M>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*std::declval<M>())>;

template <WireRecord T>
struct Codec<T> {
  static constexpr std::size_t min_size = std::apply(
      [](auto... m) { return (std::size_t{0} + ... + Codec<MemberType<T, decltype(m)>>::min_size); },
      RecordFields<T>::members);
  static T read(WireReader& r) {
    T value{};
    // The comma fold reads the members strictly in order.
    std::apply([&](auto... m) { ((value.*m = Codec<MemberType<T, decltype(m)>>::read(r)), ...); },
               RecordFields<T>::members);
    return value;
  }
  static void write(WireWriter& w, const T& value) {
    std::apply([&](auto... m) { (Codec<MemberType<T, decltype(m)>>::write(w, value.*m), ...); },
               RecordFields<T>::members);
  }
};

// ---- Entry points ----

template <class T>
T decode(WireReader& r) { return Codec<T>::read(r); }

template <class T>
void encode(WireWriter& w, const T& value) { Codec<T>::write(w, value); }

template <class T>
std::vector<std::uint8_t> encode_to_bytes(const T& value) {
  WireWriter w;
  encode(w, value);
  return std::move(w).take();
}

// One T that must take up the whole buffer.
template <class T>
T decode_exact(const std::uint8_t* data, std::size_t size) {
  WireReader r(data, size);
  T value = decode<T>(r);
  r.finish();
  return value;
}
template <class T>
T decode_exact(const std::vector<std::uint8_t>& bytes) {
  return decode_exact<T>(bytes.data(), bytes.size());
}

}  // namespace carvolane::wire
