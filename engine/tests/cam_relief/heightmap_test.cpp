// Height-map images: real PNG files of every colour kind decode to exact
// depths; damaged, animated and oversized ones fail with their sentence; the
// queries rotate, mirror, interpolate and respect the removed background.

#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cam/relief/heightmap.hpp"

namespace carvolane {
namespace {

// The buffer needs one character more than the text because libsodium also writes a terminating
// zero. Four bytes need nine characters, and eight are left after the last one is dropped; the
// zero left in place would be part of the text that the strict decoder sees.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

// A file that can't be opened fails an expectation but doesn't stop the caller, which goes on with
// an empty vector.
std::vector<std::uint8_t> file_bytes(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_RELIEF_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An 8-bit grey PNG written in memory, for sizes no fixture should carry.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With no output buffer libpng does the whole write just to measure it, so the vector can be
  // allocated before the real write. The zeros around the pixel pointer mean no conversion to 8
  // bits and rows packed without gaps.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second write stores the number of bytes it used in size, so the vector is cut to exactly
  // the PNG.
  out.resize(size);
  return out;
}

// The columns and rows are what the record claims, independent of the PNG's own header, so that
// failure rows can make the two disagree.
Heightmap record(const std::vector<std::uint8_t>& png, std::uint32_t columns, std::uint32_t rows) {
  Heightmap h;
  h.png = base64(png);
  h.name = "test";
  h.columns = columns;
  h.rows = rows;
  return h;
}

// Works on its own copy, so the caller's record keeps its text unless the result is assigned back.
// A failed decode is reported without ending the test, so the returned image may still be null.
Heightmap decoded(Heightmap h) {
  const Status status = decode_heightmap(h);
  EXPECT_TRUE(status.ok()) << status.error();
  return h;
}

constexpr double kLuma[3] = {0.2126, 0.7152, 0.0722};
// M is the largest sample value, 255 or 65535. The weights add up to 1, so white has luma 1 and
// depth 0, and black has luma 0 and depth 1.
double luma(double r, double g, double b, double M) { return kLuma[0] * r / M + kLuma[1] * g / M + kLuma[2] * b / M; }

// The values are the expected depths, row by row from the top left, one for each pixel.
struct FixtureRow {
  const char* file;
  std::uint32_t columns, rows;
  bool invert;
  std::vector<double> values;
};

class HeightmapFixtures : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(HeightmapFixtures, ExactValues) {
  const FixtureRow& row = GetParam();
  Heightmap h = record(file_bytes(row.file), row.columns, row.rows);
  h.invert = row.invert;
  h = decoded(h);
  ASSERT_NE(h.image, nullptr);
  // A successful decode drops the base64 text; a failed one must keep it, as
  // SentenceAndNothingLeftBehind checks.
  EXPECT_TRUE(h.png.empty());
  // This must end the test on a mismatch, since the loop below indexes the heights by the expected
  // count.
  ASSERT_EQ(h.image->heights.size(), row.values.size());
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    EXPECT_NEAR(h.image->heights[i], row.values[i], 1e-12) << "pixel " << i;
  }
  // The background threshold is left at its default here, so no pixel is marked, not even a fully
  // transparent one, whose depth is 0 all the same.
  EXPECT_EQ(h.image->background, std::vector<std::uint8_t>(row.values.size(), 0));
}

// Turns grey samples into depths. Low bit depths are written on the 8-bit scale: the 2-bit sample
// 1 of 3 is 85 of 255, depth 2/3 either way.
std::vector<double> levels(std::vector<double> samples, double M) {
  for (double& s : samples) s = 1 - s / M;
  return samples;
}

// The 9 x 7 image holds samples 0, 4, 8 and so on up to 248 in plain row order, so a decoder that
// left interlaced pixels in the order of their passes would fail.
std::vector<double> adam7_values() {
  std::vector<double> v;
  for (int i = 0; i < 63; ++i) v.push_back(1 - 4.0 * i / 255);
  return v;
}

// Alpha scales the depth, not the grey: sample 128 with alpha 128 gives 0.502 * 0.498, about 0.25.
// Inverting swaps 0 and 1 for the opaque pixels of grey8.png.
INSTANTIATE_TEST_SUITE_P(
    Files, HeightmapFixtures,
    ::testing::Values(
        FixtureRow{"grey8.png", 2, 2, false, {1, 0, 0, 1}}, FixtureRow{"grey8.png", 2, 2, true, {0, 1, 1, 0}},
        // 16-bit samples stay 16-bit: 32768 is not 128/255.
        FixtureRow{"grey16.png", 3, 2, false, levels({0, 32768, 65535, 65535, 1, 0}, 65535)},
        FixtureRow{"grey_alpha.png", 2, 2, false, {1, 0, 0, (128.0 / 255) * (1 - 128.0 / 255)}},
        FixtureRow{"rgba16.png",
                   2,
                   2,
                   false,
                   {1 - luma(65535, 0, 0, 65535), (32768.0 / 65535) * (1 - luma(0, 65535, 0, 65535)),
                    1 - luma(0, 0, 65535, 65535), 0}},
        FixtureRow{"palette_trns.png", 2, 2, false, {1 - luma(255, 0, 0, 255), 0, 0, 1 - luma(128, 128, 128, 255)}},
        FixtureRow{"grey1.png", 4, 2, false, {1, 0, 0, 1, 0, 1, 1, 0}},
        FixtureRow{"grey2.png", 4, 2, false, levels({0, 85, 170, 255, 255, 170, 85, 0}, 255)},
        FixtureRow{"grey4.png", 4, 2, false, levels({0, 17, 34, 51, 204, 221, 238, 255}, 255)},
        FixtureRow{"adam7.png", 9, 7, false, adam7_values()}),
    [](const ::testing::TestParamInfo<FixtureRow>& row_info) {
      // GoogleTest needs unique names of letters, digits and underscores, so the extension goes,
      // and the second use of grey8.png becomes grey8_inverted.
      std::string name = row_info.param.file;
      name = name.substr(0, name.find('.')) + (row_info.param.invert ? "_inverted" : "");
      return name;
    });

// Checks the helper that the expected values above are built with; no image is decoded.
TEST(HeightmapDecoding, RedPixelGivesItsLuma) { EXPECT_NEAR(1 - luma(255, 0, 0, 255), 0.7874, 1e-15); }

constexpr const char* kStatic = "Use a static PNG of at least 2 \xC3\x97 2 pixels and at most 16 megapixels";

struct FailureRow {
  const char* name;
  std::vector<std::uint8_t> png;
  std::uint32_t columns, rows;
  const char* message;  // the whole sentence, or its start when `prefix_only`
  bool prefix_only;
};

class HeightmapFailures : public ::testing::TestWithParam<FailureRow> {};

// A refused record must stay as it was: no image, and the same text as before the call.
TEST_P(HeightmapFailures, SentenceAndNothingLeftBehind) {
  const FailureRow& row = GetParam();
  Heightmap h = record(row.png, row.columns, row.rows);
  const std::string png_text = h.png;
  const Status status = decode_heightmap(h);
  ASSERT_FALSE(status.ok());
  if (row.prefix_only) {
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the error begins with the message.
    EXPECT_EQ(status.error().rfind(row.message, 0), 0u) << status.error();
    EXPECT_GT(status.error().size(), std::string(row.message).size()) << "the decoder's own text follows";
  } else {
    EXPECT_EQ(status.error(), row.message);
  }
  EXPECT_EQ(h.image, nullptr);
  EXPECT_EQ(h.png, png_text);
}

// The 100 x 80 image claimed as 80 x 100 has the right pixel count, so only a comparison of each
// side catches it. 4097 x 4097 is just above the limit, which 4096 x 4096 still meets.
INSTANTIATE_TEST_SUITE_P(
    Files, HeightmapFailures,
    ::testing::Values(
        FailureRow{"animated", file_bytes("animated.png"), 2, 2, kStatic, false},
        FailureRow{"bad_crc", file_bytes("bad_crc.png"), 2, 2, "Invalid heightmap PNG: IHDR: CRC error", false},
        FailureRow{"truncated", file_bytes("truncated.png"), 9, 7, "Invalid heightmap pixels: ", true},
        FailureRow{"renamed_jpeg", file_bytes("renamed_jpeg.png"), 4, 4, "Invalid heightmap PNG: Not a PNG file",
                   false},
        FailureRow{"not_a_png", {'h', 'e', 'l', 'l', 'o'}, 2, 2, "Invalid heightmap PNG: ", true},
        FailureRow{"empty", {}, 2, 2, "Invalid heightmap PNG: ", true},
        FailureRow{"size_differs", file_bytes("grey8.png"), 3, 2, kStatic, false},
        FailureRow{"one_pixel", grey_png(1, 1, {0}), 1, 1, kStatic, false},
        FailureRow{"one_row", grey_png(4, 1, {0, 0, 0, 0}), 4, 1, kStatic, false},
        FailureRow{"sides_swapped", grey_png(100, 80, std::vector<std::uint8_t>(8000, 7)), 80, 100, kStatic, false},
        FailureRow{"over_16_megapixels", grey_png(4097, 4097, std::vector<std::uint8_t>(std::size_t{4097} * 4097, 0)),
                   4097, 4097, kStatic, false}),
    [](const ::testing::TestParamInfo<FailureRow>& row_info) { return row_info.param.name; });

TEST(HeightmapDecoding, Base64IsStrict) {
  const std::string good = base64(file_bytes("grey8.png"));
  Heightmap plain = record(file_bytes("grey8.png"), 2, 2);
  // Shows that the unaltered text decodes, so the refusals below come from the alterations alone.
  ASSERT_TRUE(decode_heightmap(plain).ok());
  const std::string unpadded = base64({'a', 'b', 'c', 'd'}).substr(0, 6);  // "YWJjZA" without "=="
  // In "AB==" two symbols carry 12 bits for one byte, and the 4 bits left over are 0001 where
  // strict base64 wants zeros.
  const std::vector<std::string> bad = {
      good.substr(0, 40) + "\n" + good.substr(40),  // a line break
      good.substr(0, 40) + " " + good.substr(40),   // a space
      unpadded,                                     // missing padding
      "AB==",                                       // stray bits in the last symbol
      "QUJD-A==",                                   // the URL-safe alphabet
      good + "=",                                   // padding where none belongs
  };
  for (const std::string& text : bad) {
    Heightmap h = record({}, 2, 2);
    h.png = text;
    EXPECT_EQ(decode_heightmap(h).error(), "Invalid heightmap base64 data") << text;
  }
}

TEST(HeightmapDecoding, TextLengthLimitComesBeforeDecoding) {
  Heightmap h = record({}, 2, 2);
  h.png.assign(kMaxHeightmapBase64 + 1, 'A');
  EXPECT_EQ(decode_heightmap(h).error(), "Heightmap PNG must be at most 24 MB");
  // At the limit the text is decoded: zero bytes are no PNG.
  h.png.assign(kMaxHeightmapBase64, 'A');
  // The text has no padding, so this sentence also depends on the limit being a multiple of 4;
  // otherwise the base64 error would come first.
  EXPECT_EQ(decode_heightmap(h).error().rfind("Invalid heightmap PNG: ", 0), 0u);
}

TEST(HeightmapDecoding, ThresholdBounds) {
  // NaN compares false with everything, so a check that only asks whether the value is too small
  // or too large would let it through.
  for (const double t : {0.6, -0.01, std::nan("")}) {
    Heightmap h = record({}, 2, 2);
    h.png.assign(kMaxHeightmapBase64 + 1, 'A');  // the threshold is checked first
    h.background_threshold = t;
    EXPECT_EQ(decode_heightmap(h).error(), "Background threshold must be between 0 and 0.5") << t;
  }
  // Both ends of the range are allowed.
  for (const double t : {0.0, 0.5}) {
    Heightmap h = record(file_bytes("grey8.png"), 2, 2);
    h.background_threshold = t;
    EXPECT_TRUE(decode_heightmap(h).ok()) << t;
  }
}

// A dark frame around a light picture is removed; a dark spot inside that
// does not touch the frame keeps its depth.
TEST(HeightmapDecoding, BackgroundFloodStopsAtTheLightPicture) {
  const std::uint32_t n = 7;
  std::vector<std::uint8_t> pixels(std::size_t{n} * n, 200);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Sets the top, bottom, left and right edges in one pass; the corners are written twice.
    pixels[i] = pixels[(n - 1) * n + i] = pixels[std::size_t{i} * n] = pixels[i * n + n - 1] = 10;
  }
  pixels[3 * n + 3] = 10;
  Heightmap h = record(grey_png(n, n, pixels), n, n);
  // Grey 10 is 0.039 of white and falls under the threshold, while grey 200 is 0.784 and stops the
  // flood.
  h.background_threshold = 0.1;
  h = decoded(h);
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::size_t i = r * n + c;
      const bool frame = r == 0 || c == 0 || r == n - 1 || c == n - 1;
      EXPECT_EQ(h.image->background[i], frame ? 1 : 0) << r << "," << c;
      // A removed pixel reads 0 although its grey alone would give 0.961, the depth that the
      // equally dark centre keeps.
      const double expected = frame ? 0.0 : 1 - pixels[i] / 255.0;
      EXPECT_NEAR(h.image->heights[i], expected, 1e-12) << r << "," << c;
    }
  }
}

TEST(HeightmapDecoding, TransparentPixelIsBackgroundCandidate) {
  Heightmap h = record(file_bytes("grey_alpha.png"), 2, 2);
  // Zero is a real setting, not a way to switch removal off: with the default, ExactValues expects
  // no background in this same file. Every pixel of a 2 x 2 image lies on the edge, so only the
  // threshold decides here.
  h.background_threshold = 0;
  h = decoded(h);
  // Black (g = 0) and the fully transparent pixel touch the edge; white and
  // the half-grey one are above the threshold.
  EXPECT_EQ(h.image->background, (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

// Sixteen million background pixels are flooded without recursion.
TEST(HeightmapDecoding, SixteenMegapixelBackground) {
  // 4096 x 4096 is 16,777,216 pixels, the largest square that is accepted.
  const std::uint32_t n = 4096;
  Heightmap h = record(grey_png(n, n, std::vector<std::uint8_t>(std::size_t{n} * n, 0)), n, n);
  h.background_threshold = 0.5;
  h = decoded(h);
  ASSERT_NE(h.image, nullptr);
  EXPECT_EQ(std::count(h.image->background.begin(), h.image->background.end(), 1), std::ptrdiff_t{n} * n);
  // Black would have depth 1, so a maximum of 0 shows that removal cleared every height.
  EXPECT_EQ(*std::max_element(h.image->heights.begin(), h.image->heights.end()), 0.0);
}

TEST(HeightmapDecoding, RotationAboveThreeIsRefused) {
  Heightmap h = record(file_bytes("grey8.png"), 2, 2);
  // Rotation counts quarter turns from 0 to 3; 4 is refused rather than taken as a full turn.
  h.rotation = 4;
  EXPECT_EQ(decode_heightmap(h).error(), kInvalidHeightmapImage);
}

// grey16.png: depths 1, a, 0 / 0, b, 1 with a just below 0.5.
Heightmap three_by_two() { return decoded(record(file_bytes("grey16.png"), 3, 2)); }

TEST(HeightmapSampling, CornersRotationAndMirroring) {
  Heightmap h = three_by_two();
  const auto& px = h.image->heights;
  EXPECT_EQ(sample_heightmap(h, 0, 0), px[0]);
  EXPECT_EQ(sample_heightmap(h, 1, 0), px[2]);  // the last column exactly
  EXPECT_EQ(sample_heightmap(h, 1, 1), px[5]);
  // Three columns lie 0.5 apart and two rows 1 apart, so this point is midway between columns 0
  // and 1 and midway between the rows: the mean of four pixels.
  EXPECT_NEAR(sample_heightmap(h, 0.25, 0.5), 0.5 * (0.5 * px[0] + 0.5 * px[1]) + 0.5 * (0.5 * px[3] + 0.5 * px[4]),
              1e-15);
  EXPECT_EQ(sample_heightmap(h, -3, 7), px[3]);  // clamped
  // Mirroring and rotation take effect at each query, so the settings can change here without
  // decoding again.
  h.flip_x = true;
  EXPECT_EQ(sample_heightmap(h, 0, 0), px[2]);
  h.flip_x = false;
  // Each step turns the picture a quarter clockwise: the top left pixel moves to the upper right,
  // then the lower right, then the lower left.
  h.rotation = 1;
  EXPECT_EQ(sample_heightmap(h, 1, 0), px[0]);  // upper right shows the top left pixel
  h.rotation = 2;
  EXPECT_EQ(sample_heightmap(h, 0, 0), px[5]);
  h.rotation = 3;
  EXPECT_EQ(sample_heightmap(h, 0, 1), px[0]);
}

TEST(HeightmapSampling, BackgroundNeighbourGivesZero) {
  // Grey 3 x 3 whose corner is dark: the corner is background; samples in
  // its cell read 0 although the other three pixels there are deep.
  std::vector<std::uint8_t> pixels = {0, 20, 20, 20, 20, 20, 20, 20, 20};
  Heightmap h = record(grey_png(3, 3, pixels), 3, 3);
  h.background_threshold = 0.01;
  h = decoded(h);
  // Without the mark the zeros below would have no cause.
  ASSERT_EQ(h.image->background[0], 1);
  // Pixels lie 0.5 apart, so 0.4 falls in the corner's cell. Plain interpolation with the corner
  // at 0 would give about 0.885; one background neighbour forces 0 instead.
  EXPECT_EQ(sample_heightmap(h, 0.4, 0.4), 0.0);
  EXPECT_NEAR(sample_heightmap(h, 0.8, 0.8), 1 - 20.0 / 255, 1e-12);
  EXPECT_EQ(heightmap_min_in_rect(h, 0.45, 0.45, 0.9, 0.9), 0.0);  // touches the corner's cell
  // From 0.55 on, the rectangle lies past the pixel line at 0.5 and no longer meets the corner's
  // cell.
  EXPECT_NEAR(heightmap_min_in_rect(h, 0.55, 0.55, 0.9, 0.9), 1 - 20.0 / 255, 1e-12);
}

TEST(HeightmapSampling, MinimumOverRectangle) {
  const Heightmap h = three_by_two();
  // No pixel line inside: the smaller of the corner values.
  const double a = sample_heightmap(h, 0.1, 0.2), b = sample_heightmap(h, 0.2, 0.6);
  // Inside one cell the surface is linear along each axis, so its minimum is at a corner of the
  // rectangle.
  EXPECT_NEAR(heightmap_min_in_rect(h, 0.1, 0.2, 0.2, 0.6),
              std::min({a, b, sample_heightmap(h, 0.1, 0.6), sample_heightmap(h, 0.2, 0.2)}), 1e-15);
  // Over the whole image the minimum is a zero pixel; corner order does not matter.
  EXPECT_EQ(heightmap_min_in_rect(h, 1, 1, 0, 0), 0.0);
  // A dense scan never goes below the exact minimum.
  const double lowest = heightmap_min_in_rect(h, 0.3, 0.1, 0.9, 0.8);
  for (double u = 0.3; u <= 0.9; u += 0.01) {
    for (double v = 0.1; v <= 0.8; v += 0.01) EXPECT_GE(sample_heightmap(h, u, v) + 1e-12, lowest);
  }
}

}  // namespace
}  // namespace carvolane
