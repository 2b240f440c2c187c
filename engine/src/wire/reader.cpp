#include "wire/reader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <limits>

#include "wire/wire_error.hpp"

namespace carvolane::wire {

namespace {

template <class U>
U load_le(const std::uint8_t* p) {
  U value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return value;
}

}  // namespace

void prefer_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  if (data == nullptr || bytes < kHugePage || begin > std::numeric_limits<std::uintptr_t>::max() - bytes) return;
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  // A refusal (no huge page support, an old kernel) leaves ordinary pages.
  // The page is reached from `data`, not made from a number, so the pointer
  // keeps what the compiler knows of it.
  if (last > first) (void)madvise(static_cast<std::uint8_t*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void give_back_pages(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  if (data == nullptr || page == 0 || begin > std::numeric_limits<std::uintptr_t>::max() - bytes) return;
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  // A refusal leaves the pages where they are: only the memory is not saved.
  if (last > first) {
    // madvise asks for a writable address; the pages are only given back.
    auto* const start = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data));
    (void)madvise(start + (first - begin), last - first, MADV_DONTNEED);
  }
}

void PassedPages::give_back(std::size_t offset) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0) return;
  // Up to the last whole page before `offset`; the next round starts there,
  // so no page is skipped between two rounds.
  const auto start = reinterpret_cast<std::uintptr_t>(block_ + given_);
  const auto end = reinterpret_cast<std::uintptr_t>(block_ + offset) & ~(page - 1);
  if (end <= start) return;
  give_back_pages(block_ + given_, end - start);
  given_ += end - start;
}

WireReader::WireReader(const std::uint8_t* data, std::size_t capacity, std::size_t length)
    : data_(data), capacity_(data == nullptr ? 0 : capacity), length_(length) {}

const std::uint8_t* WireReader::take(std::size_t n) {
  if (n > remaining()) {
    position_ = capacity_;
    throw WireError(kShortReadText);
  }
  const std::uint8_t* p = data_ + position_;
  position_ += n;
  return p;
}

bool WireReader::read_bool() { return *take(1) != 0; }
std::uint16_t WireReader::read_u16() { return load_le<std::uint16_t>(take(2)); }
std::int32_t WireReader::read_i32() { return static_cast<std::int32_t>(read_u32()); }
std::uint32_t WireReader::read_u32() { return load_le<std::uint32_t>(take(4)); }
std::uint64_t WireReader::read_u64() { return load_le<std::uint64_t>(take(8)); }
double WireReader::read_f64() { return std::bit_cast<double>(read_u64()); }

std::size_t WireReader::read_count() {
  const std::int32_t count = read_i32();
  if (count < 0) throw WireError(kNegativeCountText);
  return static_cast<std::size_t>(count);
}

std::string WireReader::read_text() {
  const std::size_t n = read_count();
  const std::uint8_t* p = take(n);  // checks the bytes exist before allocating
  std::string error = utf8_error(p, n);
  if (!error.empty()) throw WireError(error);
  // A program's text can be tens of megabytes, copied once into fresh memory.
  std::string text;
  text.reserve(n);
  prefer_huge_pages(text.data(), n);
  text.assign(reinterpret_cast<const char*>(p), n);
  return text;
}

std::vector<std::uint8_t> WireReader::read_bytes() {
  const std::size_t n = read_count();
  const std::uint8_t* p = take(n);
  return std::vector<std::uint8_t>(p, p + n);
}

void WireReader::finish() const {
  if (position_ != length_) {
    throw WireError("assertion `left == right` failed\n  left: " + std::to_string(length_) +
                    "\n right: " + std::to_string(position_));
  }
}

std::string utf8_error(const std::uint8_t* bytes, std::size_t size) {
  const auto incomplete = [](std::size_t at) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(at);
  };
  const auto invalid = [](std::size_t length, std::size_t at) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(at);
  };
  std::size_t i = 0;
  while (i < size) {
    // Texts are mostly ASCII (a program's every byte): eight at a time while
    // no high bit is set.
    std::uint64_t eight = 0;
    if (size - i >= sizeof eight) {
      std::memcpy(&eight, bytes + i, sizeof eight);
      if ((eight & 0x8080808080808080ull) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The allowed range of the second byte rules out overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return invalid(1, i);
    }
    if (i + 1 >= size) return incomplete(i);
    if (bytes[i + 1] < low || bytes[i + 1] > high) return invalid(1, i);
    for (std::size_t k = 2; k < length; ++k) {
      if (i + k >= size) return incomplete(i);
      if ((bytes[i + k] & 0xC0) != 0x80) return invalid(k, i);
    }
    i += length;
  }
  return {};
}

}  // namespace carvolane::wire
