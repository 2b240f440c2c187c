#pragma once

// Streaming SipHash-c-d over a byte stream with a 128-bit key. The design hash
// uses SipHash-1-3 with a zero key; the round counts are parameters so that
// the published SipHash-2-4 vectors check the same code.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace carvolane {

template <int CompressionRounds, int FinalRounds>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) write_byte(bytes[i]);
  }

  void write_byte(unsigned char byte) {
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }

  // Eight bytes, least significant first.
  void write_u64_le(std::uint64_t value) {
    if (length_ % 8 == 0) {  // aligned: one whole message word
      length_ += 8;
      compress(value);
      return;
    }
    for (int i = 0; i < 8; ++i) write_byte(static_cast<unsigned char>(value >> (8 * i)));
  }

  std::uint64_t finish() const {
    SipHasher copy = *this;
    const std::uint64_t last = copy.tail_ | (static_cast<std::uint64_t>(copy.length_ & 0xff) << 56);
    copy.compress(last);
    copy.v2_ ^= 0xff;
    for (int i = 0; i < FinalRounds; ++i) copy.round();
    return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
  }

 private:
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < CompressionRounds; ++i) round();
    v0_ ^= m;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

}  // namespace carvolane
