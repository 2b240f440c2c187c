// Height maps that cost far more to decode than their size says are refused
// quickly, and a height map is decoded once however often it is used.

#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cam/relief/heightmap.hpp"
#include "measured_run.hpp"

namespace carvolane {
namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A 2 x 2 8-bit grey PNG whose zlib stream inflates to `mebibytes` MiB of
// zeros: the first rows are all the image needs, the rest is the bomb. The
// stream is one flushed block of zeros repeated, so it costs nothing to make.
std::vector<std::uint8_t> zero_bomb(std::size_t mebibytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::vector<std::uint8_t> out(1 << 20);
  const auto deflate_some = [&](int flush, std::size_t input) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(input);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    return std::vector<std::uint8_t>(out.data(), out.data() + (out.size() - z.avail_out));
  };
  // After a full flush the compressor starts from nothing, so every later
  // mebibyte of zeros compresses to the same bytes.
  std::vector<std::uint8_t> stream = deflate_some(Z_FULL_FLUSH, zeros.size());
  const std::vector<std::uint8_t> block = deflate_some(Z_FULL_FLUSH, zeros.size());
  const std::vector<std::uint8_t> end = deflate_some(Z_FINISH, 0);
  deflateEnd(&z);
  for (std::size_t i = 2; i < mebibytes; ++i) stream.insert(stream.end(), block.begin(), block.end());
  stream.insert(stream.end(), end.begin(), end.end());  // the checksum is that of two mebibytes: never reached

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, 2);
  put32(header, 2);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  chunk(png, "IHDR", header);
  constexpr std::size_t kChunk = 1 << 20;
  for (std::size_t at = 0; at < stream.size(); at += kChunk) {
    chunk(
        png, "IDAT",
        std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + kChunk))));
  }
  chunk(png, "IEND", {});
  return png;
}

Heightmap record(const std::vector<std::uint8_t>& png) {
  Heightmap h;
  h.png = base64(png);
  h.name = "bomb";
  h.columns = 2;
  h.rows = 2;
  return h;
}

TEST(HeightmapBomb, TinyImageWithGigabytesOfCompressedZerosIsRefusedQuickly) {
  const std::vector<std::uint8_t> png = zero_bomb(std::size_t{22} * 1024);  // 22 GiB inflated
  ASSERT_LT(png.size(), 24u << 20);
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "second call" : "first call");
    Heightmap h = record(png);
    const double start = testing_support::thread_cpu_seconds();
    const Status status = decode_heightmap(h);
    const double seconds = testing_support::thread_cpu_seconds() - start;
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Invalid heightmap PNG: it holds far more compressed image data than its 2 \xC3\x97 2 pixels need");
    EXPECT_LT(seconds, 2.0) << "seconds of processor time";
    EXPECT_EQ(h.image, nullptr);
  }
}

TEST(HeightmapBomb, SmallerBombIsRefusedToo) {
  Heightmap h = record(zero_bomb(64));  // about 64 kB for four pixels
  EXPECT_FALSE(decode_heightmap_uncached(h).ok());
}

TEST(HeightmapCache, SameImageAndSettingsDecodeOnce) {
  // A well-formed 2 x 2 image: the bomb's stream cut to its first mebibyte
  // still holds far more than four pixels, so a plain one is made here.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, 2);
  put32(header, 2);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  chunk(png, "IHDR", header);
  const std::uint8_t rows[] = {0, 0, 255, 0, 255, 0};
  std::vector<std::uint8_t> idat(compressBound(sizeof rows));
  uLongf length = idat.size();
  ASSERT_EQ(compress(idat.data(), &length, rows, sizeof rows), Z_OK);
  idat.resize(length);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});

  // A refusal that comes from a setting is kept for that setting only.
  Heightmap turned = record(png);
  turned.rotation = 7;
  ASSERT_FALSE(decode_heightmap(turned).ok());

  Heightmap first = record(png);
  ASSERT_TRUE(decode_heightmap(first).ok());
  Heightmap again = record(png);
  ASSERT_TRUE(decode_heightmap(again).ok());
  EXPECT_EQ(again.image, first.image) << "the second use shares the first decoding";
  EXPECT_TRUE(again.png.empty());

  Heightmap inverted = record(png);
  inverted.invert = true;
  ASSERT_TRUE(decode_heightmap(inverted).ok());
  EXPECT_NE(inverted.image, first.image);
  EXPECT_NE(inverted.image->heights, first.image->heights);

  Heightmap fresh = record(png);
  ASSERT_TRUE(decode_heightmap_uncached(fresh).ok());
  EXPECT_EQ(fresh.image->heights, first.image->heights);
}

}  // namespace
}  // namespace carvolane
