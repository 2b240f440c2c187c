#pragma once

// The encoding rules, once for every type: primitives, enumerations, lists,
// optional values and records. A record is described only by the list of its
// members in wire order (RecordFields); reading, writing and its smallest wire
// size all follow from that list. Include "wire/codec.hpp", which adds the
// member lists of every value type, rather than this file.

#include <algorithm>
#include <bit>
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

// Each specialisation has: static T read(WireReader&), static void write(W&,
// const T&) for any byte sink W (WireWriter, SpanWriter), min_size (the fewest
// bytes a T can take), size(const T&) (the bytes this value takes) and fixed
// (true when every value takes min_size bytes).
template <class T>
struct Codec;

// Specialised per record: `static constexpr auto members = std::tuple{&T::a, ...}`.
template <class T>
struct RecordFields;

template <class T>
concept WireEnum = std::is_enum_v<T> && requires {
  EnumInfo<T>::count;
};

template <class T>
concept WireRecord = requires {
  RecordFields<T>::members;
};

// ---- Primitives ----

template <>
struct Codec<bool> {
  static constexpr std::size_t min_size = 1;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(bool) { return min_size; }
  static bool read(WireReader& r) { return r.read_bool(); }
  template <class W>
  static void write(W& w, bool v) {
    w.write_bool(v);
  }
};
template <>
struct Codec<std::uint16_t> {
  static constexpr std::size_t min_size = 2;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(std::uint16_t) { return min_size; }
  static std::uint16_t read(WireReader& r) { return r.read_u16(); }
  template <class W>
  static void write(W& w, std::uint16_t v) {
    w.write_u16(v);
  }
};
template <>
struct Codec<std::int32_t> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(std::int32_t) { return min_size; }
  static std::int32_t read(WireReader& r) { return r.read_i32(); }
  template <class W>
  static void write(W& w, std::int32_t v) {
    w.write_i32(v);
  }
};
template <>
struct Codec<std::uint32_t> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(std::uint32_t) { return min_size; }
  static std::uint32_t read(WireReader& r) { return r.read_u32(); }
  template <class W>
  static void write(W& w, std::uint32_t v) {
    w.write_u32(v);
  }
};
template <>
struct Codec<std::uint64_t> {
  static constexpr std::size_t min_size = 8;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(std::uint64_t) { return min_size; }
  static std::uint64_t read(WireReader& r) { return r.read_u64(); }
  template <class W>
  static void write(W& w, std::uint64_t v) {
    w.write_u64(v);
  }
};
template <>
struct Codec<double> {
  static constexpr std::size_t min_size = 8;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(double) { return min_size; }
  static double read(WireReader& r) { return r.read_f64(); }
  template <class W>
  static void write(W& w, double v) {
    w.write_f64(v);
  }
};
template <>
struct Codec<std::string> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = false;
  static std::size_t size(const std::string& v) { return 4 + v.size(); }
  static std::string read(WireReader& r) { return r.read_text(); }
  template <class W>
  static void write(W& w, const std::string& v) {
    w.write_text(v);
  }
};
// Raw bytes (file contents) rather than a list of numbers.
template <>
struct Codec<std::vector<std::uint8_t>> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = false;
  static std::size_t size(const std::vector<std::uint8_t>& v) { return 4 + v.size(); }
  static std::vector<std::uint8_t> read(WireReader& r) { return r.read_bytes(); }
  template <class W>
  static void write(W& w, const std::vector<std::uint8_t>& v) {
    w.write_bytes(v);
  }
};

// ---- Enumerations: the declaration index as i32, range-checked on reading ----

template <WireEnum E>
struct Codec<E> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = true;
  static constexpr std::size_t size(E) { return min_size; }
  static E read(WireReader& r) {
    const std::int32_t index = r.read_i32();
    if (index < 0 || index >= EnumInfo<E>::count) {
      throw WireError(std::string("internal error: entered unreachable code: Invalid variant for ") +
                      EnumInfo<E>::name + ": " + std::to_string(index));
    }
    return static_cast<E>(index);
  }
  template <class W>
  static void write(W& w, E v) {
    w.write_i32(static_cast<std::int32_t>(v));
  }
};

// ---- Lists and optional values ----

// Whether every value of T takes the same number of bytes; false for a codec
// that cannot write (argument-only codecs).
template <class T>
constexpr bool fixed_wire_size() {
  if constexpr (requires { Codec<T>::fixed; }) {
    return Codec<T>::fixed;
  } else {
    return false;
  }
}

// Numbers whose wire form is their own little-endian memory image, so a list
// of them is copied in one block.
template <class T>
inline constexpr bool kBlockCopyable = std::endian::native == std::endian::little &&
                                       (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int32_t> ||
                                        std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                                        std::is_same_v<T, double>);

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::size_t min_size = 4;
  static constexpr bool fixed = false;
  static std::size_t size(const std::vector<T>& v) {
    if constexpr (fixed_wire_size<T>()) {
      return 4 + v.size() * Codec<T>::min_size;
    } else {
      std::size_t total = 4;
      for (const T& element : v) total += Codec<T>::size(element);
      return total;
    }
  }
  static std::vector<T> read(WireReader& r) {
    const std::size_t count = r.read_count();
    std::vector<T> out;
    // Never trust the count for the allocation: the bytes left bound how many
    // elements can follow.
    out.reserve(std::min(count, r.remaining() / Codec<T>::min_size));
    if (out.capacity() >= kHugePageBlockBytes / sizeof(T)) prefer_huge_pages(out.data(), out.capacity() * sizeof(T));
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(Codec<T>::read(r));
      if ((i & kRoundMask) == kRoundMask) r.give_back_passed();
    }
    return out;
  }
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.write_count(v.size());
    PassedPages source(v.data(), w.gives_back_sources());
    if constexpr (kBlockCopyable<T>) {
      // In rounds, so that a source given back does not stand whole beside
      // its copy.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(v.data());
      const std::size_t total = v.size() * sizeof(T);
      for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(total - done, (kRoundMask + 1) * sizeof(T));
        w.write_raw(bytes + done, n);
        done += n;
        source.passed(done);
      }
    } else {
      w.reserve(v.size() * Codec<T>::min_size);
      for (std::size_t i = 0; i < v.size(); ++i) {
        Codec<T>::write(w, v[i]);
        if ((i & kRoundMask) == kRoundMask) source.passed((i + 1) * sizeof(T));
      }
    }
    source.passed_all(v.size() * sizeof(T));
  }

 private:
  // How often long lists offer their passed pages back.
  static constexpr std::size_t kRoundMask = 0xFFFF;
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::size_t min_size = 1;
  static constexpr bool fixed = false;
  static std::size_t size(const std::optional<T>& v) { return 1 + (v ? Codec<T>::size(*v) : 0); }
  static std::optional<T> read(WireReader& r) {
    if (!r.read_bool()) return std::nullopt;
    return Codec<T>::read(r);
  }
  template <class W>
  static void write(W& w, const std::optional<T>& v) {
    w.write_bool(v.has_value());
    if (v) Codec<T>::write(w, *v);
  }
};

// ---- Records: their members in wire order, nothing else ----

template <class T, class M>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*std::declval<M>())>;

template <WireRecord T>
struct Codec<T> {
  static constexpr std::size_t min_size =
      std::apply([](auto... m) { return (std::size_t{0} + ... + Codec<MemberType<T, decltype(m)>>::min_size); },
                 RecordFields<T>::members);
  static constexpr bool fixed =
      std::apply([](auto... m) { return (true && ... && fixed_wire_size<MemberType<T, decltype(m)>>()); },
                 RecordFields<T>::members);
  static std::size_t size(const T& value) {
    if constexpr (fixed) {
      return min_size;
    } else {
      return std::apply(
          [&](auto... m) { return (std::size_t{0} + ... + Codec<MemberType<T, decltype(m)>>::size(value.*m)); },
          RecordFields<T>::members);
    }
  }
  static T read(WireReader& r) {
    T value{};
    // The comma fold reads the members strictly in order.
    std::apply([&](auto... m) { ((value.*m = Codec<MemberType<T, decltype(m)>>::read(r)), ...); },
               RecordFields<T>::members);
    return value;
  }
  template <class W>
  static void write(W& w, const T& value) {
    std::apply([&](auto... m) { (Codec<MemberType<T, decltype(m)>>::write(w, value.*m), ...); },
               RecordFields<T>::members);
  }
};

// ---- Entry points ----

template <class T>
T decode(WireReader& r) {
  return Codec<T>::read(r);
}

template <class T, class W>
void encode(W& w, const T& value) {
  Codec<T>::write(w, value);
}

// The number of bytes encode writes for this value.
template <class T>
std::size_t encoded_size(const T& value) {
  return Codec<T>::size(value);
}

// The value into `size` bytes at `out`, which must be exactly its encoded
// size; every byte is written, so the buffer need not be cleared first.
template <class T>
void encode_into(const T& value, std::uint8_t* out, std::size_t size) {
  SpanWriter w(out, size);
  encode(w, value);
  if (w.remaining() != 0) {
    throw WireError("internal error: an encoding left " + std::to_string(w.remaining()) +
                    " bytes of its exactly sized buffer unwritten");
  }
}

// The same for a value freed right after without being read again: its long
// lists give back their pages as they are written (they read as zeros then).
template <class T>
void encode_into_giving_back(const T& value, std::uint8_t* out, std::size_t size) {
  SpanWriter w(out, size);
  w.give_back_sources();
  encode(w, value);
  if (w.remaining() != 0) {
    throw WireError("internal error: an encoding left " + std::to_string(w.remaining()) +
                    " bytes of its exactly sized buffer unwritten");
  }
}

// `prefix` bytes left for the caller (a reply's action byte), then the value,
// in a buffer of exactly that size.
template <class T>
std::vector<std::uint8_t> encode_to_bytes(const T& value, std::size_t prefix = 0) {
  std::vector<std::uint8_t> bytes(prefix + encoded_size(value));
  SpanWriter w(bytes.data() + prefix, bytes.size() - prefix);
  encode(w, value);
  if (w.remaining() != 0) {
    throw WireError("internal error: an encoding left " + std::to_string(w.remaining()) +
                    " bytes of its exactly sized buffer unwritten");
  }
  return bytes;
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
