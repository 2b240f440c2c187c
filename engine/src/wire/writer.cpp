/*
 * Appends primitives, counts, text and raw bytes to a growing vector in little-endian order.
 * Fixed-width values pass through store_le, while text and byte lists put down a count and then
 * their contents unchanged. Both writers share one count check, so either sink refuses a list at
 * the same length.
 */
#include "wire/writer.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "wire/wire_error.hpp"

namespace carvolane::wire {

namespace {

// Callers convert signed and floating values to an unsigned type of equal width first, so the
// shifts work on plain bits: 0x01020304 is stored as 04 03 02 01.
template <class U>
void store_le(std::vector<std::uint8_t>& out, U value) {
  std::uint8_t bytes[sizeof(U)];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &value, sizeof(U));
  } else {
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  out.insert(out.end(), bytes, bytes + sizeof(U));
}

}  // namespace

void WireWriter::write_raw(const std::uint8_t* data, std::size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
void WireWriter::write_u16(std::uint16_t value) { store_le(bytes_, value); }
void WireWriter::write_i32(std::int32_t value) { store_le(bytes_, static_cast<std::uint32_t>(value)); }
void WireWriter::write_u32(std::uint32_t value) { store_le(bytes_, value); }
void WireWriter::write_u64(std::uint64_t value) { store_le(bytes_, value); }
void WireWriter::write_f64(double value) { store_le(bytes_, std::bit_cast<std::uint64_t>(value)); }

namespace {

// A reader could not take a longer list back; nothing the engine builds gets
// near this.
std::int32_t checked_count(std::size_t count) {
  // 2147483647 passes; 2147483648 throws here, since as an i32 it would turn negative and
  // read_count would reject it.
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw WireError("list too long for the wire: " + std::to_string(count) + " elements");
  }
  return static_cast<std::int32_t>(count);
}

}  // namespace

void WireWriter::write_count(std::size_t count) { write_i32(checked_count(count)); }

void SpanWriter::write_count(std::size_t count) { write_i32(checked_count(count)); }

void SpanWriter::overrun(std::size_t n) const {
  throw WireError("internal error: an encoding needs " + std::to_string(n) + " more bytes than the " +
                  std::to_string(remaining()) + " left of its exactly sized buffer");
}

void WireWriter::write_text(std::string_view text) {
  // Counts bytes, not characters: a two-byte UTF-8 letter gives 2. An oversized text throws before
  // anything is appended.
  write_count(text.size());
  write_raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void WireWriter::write_bytes(const std::vector<std::uint8_t>& bytes) {
  write_count(bytes.size());
  write_raw(bytes.data(), bytes.size());
}

}  // namespace carvolane::wire
