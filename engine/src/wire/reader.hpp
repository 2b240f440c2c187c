#pragma once

// A read cursor over one argument buffer. Reads are bounded by the buffer's
// capacity; the data length is only compared at the end (finish), because the
// caller may have allocated more than it wrote.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace carvolane::wire {

// Gives back, in rounds of a few megabytes, the pages of a block that is
// read (or written from) front to back and freed afterwards without being
// read again. Inactive, it does nothing.
class PassedPages {
 public:
  PassedPages(const void* block, bool active) : block_(static_cast<const std::uint8_t*>(block)), active_(active) {}
  // The first `offset` bytes are done with: gives back their whole pages
  // once a round's worth has gathered.
  void passed(std::size_t offset) {
    if (active_ && offset >= given_ + kRound) give_back(offset);
  }
  // The same without waiting for a round (at the end of the block).
  void passed_all(std::size_t offset) {
    if (active_ && offset > given_) give_back(offset);
  }

 private:
  static constexpr std::size_t kRound = std::size_t{4} << 20;
  void give_back(std::size_t offset);
  const std::uint8_t* block_;
  bool active_;
  std::size_t given_ = 0;  // the whole pages before this offset are given back
};

class WireReader {
 public:
  WireReader(const std::uint8_t* data, std::size_t capacity, std::size_t length);
  // A buffer whose data length is its size.
  WireReader(const std::uint8_t* data, std::size_t size) : WireReader(data, size, size) {}

  std::size_t position() const { return position_; }
  // Bytes between the cursor and the end of the capacity.
  std::size_t remaining() const { return capacity_ - position_; }

  // The next n bytes, advancing past them; a short buffer moves the cursor to
  // the end and throws the short-read text.
  const std::uint8_t* take(std::size_t n);

  bool read_bool();
  std::uint16_t read_u16();
  std::int32_t read_i32();
  std::uint32_t read_u32();
  std::uint64_t read_u64();
  double read_f64();  // every bit pattern, NaN payloads included
  // A list, text or byte count: negative fails with "capacity overflow".
  std::size_t read_count();
  std::string read_text();                 // checked UTF-8
  std::vector<std::uint8_t> read_bytes();  // raw

  // Throws the equality-assertion text unless the cursor stopped exactly at
  // the data length.
  void finish() const;

  // For a buffer that is freed once this reading ends and never read again:
  // from now on the pages the cursor has passed are given back while long
  // lists are read, so a reply of hundreds of megabytes is not held beside
  // its whole decoded copy.
  void give_back_read_pages() { passed_ = PassedPages(data_, true); }
  // Called by readers of long lists every so often; nothing unless
  // give_back_read_pages() was called.
  void give_back_passed() { passed_.passed(position_); }

 private:
  const std::uint8_t* data_;
  std::size_t capacity_;
  std::size_t length_;
  std::size_t position_ = 0;
  PassedPages passed_{nullptr, false};
};

// Blocks at least this large are worth backing with huge pages.
inline constexpr std::size_t kHugePageBlockBytes = std::size_t{2} << 20;

// Asks the kernel to back the whole 2 MiB pages inside a block that is about
// to be filled with huge pages. A block that size is usually fresh memory, and
// filling it page fault by page fault costs more than the decode itself where
// faults are dear (virtual machines): a million-move list is ten thousand
// faults, against twenty. Only a hint: contents and addresses are untouched,
// and where the kernel has no huge pages nothing changes.
void prefer_huge_pages(void* data, std::size_t bytes);

// Gives the whole pages inside [data, data + bytes) back to the system. Only
// for private memory that is never read again before it is freed (it reads
// as zeros afterwards). Only pages wholly inside the range go, so the
// allocator's own words beside a block stay untouched.
void give_back_pages(const void* data, std::size_t bytes);

// Empty when the bytes are valid UTF-8, else the text describing the first
// invalid sequence.
std::string utf8_error(const std::uint8_t* bytes, std::size_t size);

}  // namespace carvolane::wire
