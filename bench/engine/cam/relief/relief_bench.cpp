// Relief definitions and previews: reading a definition that carries a
// 4096 x 4096 16-bit PNG of about 24 MiB (time, the decode's own peak resident
// memory, and a bare libpng read of the same file for the ratio), and the
// preview grid of every texture's default on 1 and 8 workers.

#include <benchmark/benchmark.h>
#include <png.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/surface.hpp"
#include "support/peak_memory.hpp"

namespace carvolane {
namespace {

// The definition text in Fixture spells this number again as columns and rows, so the two must
// change together.
constexpr std::uint32_t kSide = 4096;

// libpng calls this with each block of output as it is produced. The io pointer is the vector
// handed to png_set_write_fn, so that vector has to outlive the write struct.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A smooth 16-bit surface with noise in the low byte: compresses to a little
// under the 24 MiB limit, as a detailed scan does.
std::vector<std::uint8_t> make_png() {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // The fixed seed gives the same noise, and so the same input, on each run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> row(std::size_t{kSide} * 2);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // PNG stores 16-bit samples high byte first. This byte rises by one every 16 pixels along x
      // and y and wraps at 256: x = 160, y = 32 gives 10 + 2 = 12.
      row[std::size_t{2} * x] = static_cast<std::uint8_t>((x / 16 + y / 16) & 0xFF);
      row[2 * x + 1] = static_cast<std::uint8_t>(random() & 0x3F);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Members are initialised in declaration order, and the lambda for definition reads png through
// this, so png has to stay declared first.
struct Fixture {
  std::vector<std::uint8_t> png = make_png();
  std::string definition = [this] {
    std::string b64(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL, for example 5 for 3 input bytes. Left in place,
    // that zero byte would end up inside the JSON string.
    b64.pop_back();
    return R"({"version":1,"pattern":"heightmap","width":300.0,"height":300.0,"depth":3.0,"scale":30.0,)"
           R"("distortion":0.0,"direction":0.0,"seed":1,"border":0.0,"resolution":0.5,"strategy":"parallel",)"
           R"("cross_finish":false,"parameters":{},"heightmap":{"png":")" +
           b64 +
           R"(","name":"scan","columns":4096,"rows":4096,"invert":false,"rotation":0,"flip_x":false,)"
           R"("flip_y":false,"lock_aspect":true,"background_threshold":0.02}})";
  }();
};

// Built on the first call and then shared. Both callers fetch it before their timed loop, so
// encoding the PNG is not measured.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

using bench::peak_mib;
using bench::reset_peak;

void BM_ReadHeightmapDefinition(benchmark::State& state) {
  const Fixture& f = fixture();
  double peak = 0;
  for (auto _ : state) {
    // Without a reset here, the peak of an earlier iteration or of building the fixture could be
    // read as this one's.
    reset_peak();
    Result<ReliefSpec> spec = parse_relief_definition(f.definition);
    if (!spec) state.SkipWithError(spec.error().c_str());
    benchmark::DoNotOptimize(spec);
    peak = std::max(peak, peak_mib());
  }
  state.counters["png_MiB"] = static_cast<double>(f.png.size()) / (1 << 20);
  state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_ReadHeightmapDefinition)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareLibpngRead(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // The header read fills in the dimensions and a format, so the wanted format is set after it
    // and before PNG_IMAGE_SIZE, which depends on both. Here that is 4096 x 4096 x 2 bytes, or 32
    // MiB, allocated anew in each timed iteration.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, f.png.data(), f.png.size());
    image.format = PNG_FORMAT_LINEAR_Y;  // 16-bit grey, no conversion for this file
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_BareLibpngRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first argument is the numeric value of the pattern, the second the worker count. The
// definition is looked up by the pattern's name and parsed before the loop, so only the grid is
// timed.
void BM_PreviewRelief(benchmark::State& state) {
  const auto pattern = static_cast<ReliefPattern>(state.range(0));
  const std::size_t workers = static_cast<std::size_t>(state.range(1));
  const ReliefSpec spec = parse_relief_definition(*relief_default_definition(relief_pattern_name(pattern))).value();
  std::size_t points = 0;
  for (auto _ : state) {
    const Result<ReliefPreview> grid = relief_preview_grid(spec, workers);
    points += grid->heights.size();
    benchmark::DoNotOptimize(grid);
  }
  state.SetLabel(std::string(relief_pattern_name(pattern)));
  // Points add up over all iterations and kIsRate divides them by the elapsed time: 100 grids of
  // 10,000 points in 0.5 s show as 2 million per second.
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreviewRelief)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 19, 1), {1, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace carvolane
