#include "cam/relief/heightmap.hpp"

#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace carvolane {

namespace {

// ---- The decoder's memory allowance -------------------------------------------
// Every block libpng asks for, and the frame buffer, count against one running
// total; past the allowance libpng is told there is no memory, which it turns
// into an error of its own.
struct DecodeContext {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  std::size_t allocated = 0;
  char message[160] = {0};
};

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
  auto* context = static_cast<DecodeContext*>(png_get_mem_ptr(png));
  if (size > kHeightmapDecoderAllowance - context->allocated ||
      kBlockHeader + size > kHeightmapDecoderAllowance - context->allocated) {
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  context->allocated += kBlockHeader + size;
  return block + kBlockHeader;
}

void counted_free(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  auto* context = static_cast<DecodeContext*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  context->allocated -= kBlockHeader + size;
  std::free(block);
}

// libpng fails by longjmp: the handler keeps the text and jumps back to the
// one guarded frame below.
void on_png_error(png_structp png, png_const_charp text) {
  auto* context = static_cast<DecodeContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", text != nullptr ? text : "unknown error");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Reads only the bytes there are: a truncated file fails here, never past.
void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
  if (length > context->size - context->position) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, context->data + context->position, length);
  context->position += length;
}

// ---- The steps that may longjmp ---------------------------------------------
// Plain functions over plain data: nothing with a destructor lives in a frame
// that a longjmp may skip.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  int bit_depth = 0;
  int passes = 1;
  png_size_t row_bytes = 0;
};

struct StepArgs {
  png_infop info = nullptr;
  Header* header = nullptr;
  png_bytep frame = nullptr;
};

void read_header_step(png_structp png, StepArgs* args) {
  png_read_info(png, args->info);
  png_set_expand(png);
  args->header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, args->info);
  args->header->width = png_get_image_width(png, args->info);
  args->header->height = png_get_image_height(png, args->info);
  args->header->channels = png_get_channels(png, args->info);
  args->header->bit_depth = png_get_bit_depth(png, args->info);
  args->header->row_bytes = png_get_rowbytes(png, args->info);
}

void read_frame_step(png_structp png, StepArgs* args) {
  const Header& h = *args->header;
  for (int pass = 0; pass < h.passes; ++pass) {
    for (png_uint_32 row = 0; row < h.height; ++row) {
      png_read_row(png, args->frame + static_cast<std::size_t>(row) * h.row_bytes, nullptr);
    }
  }
}

// The only setjmp: false when the step failed by longjmp.
bool run_guarded(png_structp png, void (*step)(png_structp, StepArgs*), StepArgs* args) {
  if (setjmp(png_jmpbuf(png))) return false;
  step(png, args);
  return true;
}

// Owns the read and info structures; destroyed after any longjmp has landed.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// Debian's libpng knows no animation, so the control chunk is looked for by
// walking the chunk headers up to the first image data; each step moves at
// least twelve bytes, so the walk ends within the file.
bool has_animation_control(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kSignature = 8;
  if (bytes.size() < kSignature || png_sig_cmp(bytes.data(), 0, kSignature) != 0) return false;
  std::size_t at = kSignature;
  while (bytes.size() - at >= 8) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    const unsigned char* type = bytes.data() + at + 4;
    if (std::memcmp(type, "acTL", 4) == 0) return true;
    if (std::memcmp(type, "IDAT", 4) == 0) return false;
    const std::size_t step = 12 + static_cast<std::size_t>(length);
    if (step > bytes.size() - at) return false;
    at += step;
  }
  return false;
}

// Total length of the IDAT chunks, walking the chunk headers to IEND (or to
// where the data ends).
std::uint64_t image_data_bytes(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kSignature = 8;
  std::uint64_t total = 0;
  std::size_t at = kSignature;
  while (bytes.size() >= at && bytes.size() - at >= 12) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    const unsigned char* type = bytes.data() + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) total += length;
    const std::size_t step = 12 + static_cast<std::size_t>(length);
    if (step > bytes.size() - at) break;
    at += step;
  }
  return total;
}

// The most compressed image data an image of this header can need: its
// filtered rows (with a filter byte each, per interlace pass), grown by a
// quarter, as much as the worst encoder can grow data (fixed codes of nine
// bits a byte), plus the zlib framing. More than that is data the decoder
// would inflate only to throw away, which is how a few megabytes make a
// decompression bomb of many gigabytes behind a tiny image.
std::uint64_t image_data_allowance(const Header& h) {
  const std::uint64_t filtered = std::uint64_t{h.height} * (1 + std::uint64_t{h.row_bytes});
  const std::uint64_t passes = static_cast<std::uint64_t>(std::max(h.passes, 1));
  const std::uint64_t raw = filtered + passes * (std::uint64_t{h.height} + 8);
  return raw + raw / 4 + 4096;
}

Result<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("Invalid heightmap base64 data");
  }
  bytes.resize(length);
  return bytes;
}

constexpr const char* kStaticPngMessage = "Use a static PNG of at least 2 \xC3\x97 2 pixels and at most 16 megapixels";

double sample_of(const std::uint8_t* at, bool wide) {
  return wide ? static_cast<double>((std::uint32_t{at[0]} << 8) | at[1]) : static_cast<double>(at[0]);
}

// One pass over the frame into values and background candidates.
void convert_pixels(const std::vector<std::uint8_t>& frame, const Header& h, const Heightmap& heightmap,
                    std::vector<double>& values, std::vector<std::uint8_t>& candidates) {
  const bool wide = h.bit_depth == 16;
  const std::size_t sample_bytes = wide ? 2 : 1;
  const std::size_t pixel_bytes = sample_bytes * static_cast<std::size_t>(h.channels);
  const double M = wide ? 65535.0 : 255.0;
  const bool colour = h.channels >= 3;
  const bool alpha = h.channels == 2 || h.channels == 4;
  const bool has_threshold = heightmap.background_threshold.has_value();
  const double threshold = heightmap.background_threshold.value_or(0);
  for (png_uint_32 row = 0; row < h.height; ++row) {
    const std::uint8_t* pixel = frame.data() + static_cast<std::size_t>(row) * h.row_bytes;
    for (png_uint_32 column = 0; column < h.width; ++column, pixel += pixel_bytes) {
      double g = 0;
      if (colour) {
        g = 0.2126 * sample_of(pixel, wide) / M + 0.7152 * sample_of(pixel + sample_bytes, wide) / M +
            0.0722 * sample_of(pixel + 2 * sample_bytes, wide) / M;
      } else {
        g = sample_of(pixel, wide) / M;
      }
      const double a = alpha ? sample_of(pixel + pixel_bytes - sample_bytes, wide) / M : 1.0;
      values.push_back(heightmap.invert ? a * g : a * (1 - g));
      candidates.push_back(has_threshold && (g <= threshold || a == 0) ? 1 : 0);
    }
  }
}

// Candidates connected to the edge, by four-neighbourhood, become background
// at depth 0. A first-in first-out queue of indices: no recursion, so a
// background of millions of pixels never grows the stack.
void remove_background(std::size_t columns, std::size_t rows, const std::vector<std::uint8_t>& candidates,
                       std::vector<double>& values, std::vector<std::uint8_t>& background) {
  std::vector<std::uint32_t> queue;
  std::size_t head = 0;
  auto visit = [&](std::size_t index) {
    if (candidates[index] != 0 && background[index] == 0) {
      background[index] = 1;
      queue.push_back(static_cast<std::uint32_t>(index));
    }
  };
  for (std::size_t c = 0; c < columns; ++c) {
    visit(c);
    visit((rows - 1) * columns + c);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    visit(r * columns);
    visit(r * columns + columns - 1);
  }
  while (head < queue.size()) {
    const std::size_t index = queue[head++];
    values[index] = 0;
    const std::size_t r = index / columns, c = index % columns;
    if (c > 0) visit(index - 1);
    if (c + 1 < columns) visit(index + 1);
    if (r > 0) visit(index - columns);
    if (r + 1 < rows) visit(index + columns);
  }
}

// ---- Queries ------------------------------------------------------------------
struct ImagePoint {
  double s, t;
};

ImagePoint to_image(const Heightmap& hm, double u, double v) {
  double s = u, t = v;
  switch (hm.rotation) {
    case 1: s = v, t = 1 - u; break;
    case 2: s = 1 - u, t = 1 - v; break;
    case 3: s = 1 - v, t = u; break;
    default: break;
  }
  if (hm.flip_x) s = 1 - s;
  if (hm.flip_y) t = 1 - t;
  // NaN clamps to 0, so a stray point still reads a pixel.
  auto clamp01 = [](double x) { return x > 0 ? (x < 1 ? x : 1) : 0; };
  return {clamp01(s), clamp01(t)};
}

// Bilinear value at pixel coordinates X in [0, C - 1], Y in [0, R - 1].
double bilinear(const HeightmapImage& img, double X, double Y) {
  const std::size_t C = img.columns, R = img.rows;
  const std::size_t i = std::min(static_cast<std::size_t>(X), C - 2);
  const std::size_t j = std::min(static_cast<std::size_t>(Y), R - 2);
  const std::size_t top = j * C + i, low = top + C;
  if (img.background[top] | img.background[top + 1] | img.background[low] | img.background[low + 1]) return 0;
  const double fx = X - static_cast<double>(i), fy = Y - static_cast<double>(j);
  const double upper = (1 - fx) * img.heights[top] + fx * img.heights[top + 1];
  const double lower = (1 - fx) * img.heights[low] + fx * img.heights[low + 1];
  return (1 - fy) * upper + fy * lower;
}

}  // namespace

Status decode_heightmap_uncached(Heightmap& heightmap) {
  if (heightmap.background_threshold) {
    const double t = *heightmap.background_threshold;
    if (!(std::isfinite(t) && t >= 0 && t <= 0.5)) return fail("Background threshold must be between 0 and 0.5");
  }
  if (heightmap.png.size() > kMaxHeightmapBase64) return fail("Heightmap PNG must be at most 24 MB");
  Result<std::vector<std::uint8_t>> bytes = decode_base64(heightmap.png);
  if (!bytes) return bytes.failure();

  DecodeContext context;
  context.data = bytes->data();
  context.size = bytes->size();
  PngReader reader;
  reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, on_png_error, on_png_warning, &context,
                                        counted_malloc, counted_free);
  if (reader.png == nullptr) return fail("Invalid heightmap PNG: cannot start the decoder");
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return fail("Invalid heightmap PNG: cannot start the decoder");
  png_set_read_fn(reader.png, &context, read_bytes);
  // Either side alone may reach the pixel limit; their product is checked below.
  png_set_user_limits(reader.png, kMaxHeightmapPixels, kMaxHeightmapPixels);
  png_set_chunk_malloc_max(reader.png, 8u << 20);

  Header header;
  StepArgs args{reader.info, &header, nullptr};
  if (!run_guarded(reader.png, read_header_step, &args)) {
    return fail(std::string("Invalid heightmap PNG: ") + context.message);
  }

  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (header.width != heightmap.columns || header.height != heightmap.rows || header.width < 2 || header.height < 2 ||
      pixels > kMaxHeightmapPixels || has_animation_control(*bytes)) {
    return fail(kStaticPngMessage);
  }

  if (image_data_bytes(*bytes) > image_data_allowance(header)) {
    return fail("Invalid heightmap PNG: it holds far more compressed image data than its " +
                std::to_string(header.width) + " \xC3\x97 " + std::to_string(header.height) + " pixels need");
  }
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(header.channels) * (header.bit_depth == 16 ? 2 : 1);
  const std::uint64_t frame_bytes = std::uint64_t{header.row_bytes} * header.height;
  if (header.row_bytes != pixel_bytes * header.width || frame_bytes > kHeightmapDecoderAllowance - context.allocated) {
    return fail("Invalid heightmap pixels: the decoded image exceeds the decoder's memory allowance");
  }
  std::vector<std::uint8_t> frame(frame_bytes, 0);
  context.allocated += frame_bytes;
  args.frame = frame.data();
  if (!run_guarded(reader.png, read_frame_step, &args)) {
    return fail(std::string("Invalid heightmap pixels: ") + context.message);
  }

  auto image = std::make_shared<HeightmapImage>();
  image->columns = header.width;
  image->rows = header.height;
  image->heights.reserve(pixels);
  std::vector<std::uint8_t> candidates;
  candidates.reserve(pixels);
  convert_pixels(frame, header, heightmap, image->heights, candidates);
  std::vector<std::uint8_t>().swap(frame);
  image->background.assign(pixels, 0);
  if (heightmap.background_threshold) {
    remove_background(header.width, header.height, candidates, image->heights, image->background);
  }

  if (heightmap.rotation > 3 || image->heights.size() != pixels) return fail(kInvalidHeightmapImage);
  heightmap.image = std::move(image);
  std::string().swap(heightmap.png);
  return ok_status();
}

namespace {

// Decoded images by the hash of everything they are made from, so that the
// relief calls of one session decode a height map once. A few images are
// kept (each may hold 16 million heights); refusals cost nothing to keep.
class DecodedHeightmaps {
 public:
  using Key = std::array<unsigned char, crypto_generichash_BYTES>;
  struct Entry {
    Key key;
    std::shared_ptr<const HeightmapImage> image;  // null for a refusal
    std::string refusal;
  };

  static Key key_of(const Heightmap& h) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    const auto add = [&](const void* data, std::size_t size) {
      crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
    };
    const std::uint64_t png_size = h.png.size();
    add(&png_size, sizeof png_size);
    add(h.png.data(), h.png.size());
    const std::uint32_t size[2] = {h.columns, h.rows};
    add(size, sizeof size);
    // Every field the decoding reads (the rotation only for its check).
    const unsigned char flags[3] = {static_cast<unsigned char>(h.invert),
                                    static_cast<unsigned char>(h.background_threshold.has_value()), h.rotation};
    add(flags, sizeof flags);
    const double threshold = h.background_threshold.value_or(0);
    add(&threshold, sizeof threshold);
    Key key{};
    crypto_generichash_final(&state, key.data(), key.size());
    return key;
  }

  std::optional<Entry> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      entries_.splice(entries_.begin(), entries_, it);  // most recent first
      return entries_.front();
    }
    return std::nullopt;
  }

  void keep(Entry entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_front(std::move(entry));
    std::size_t images = 0, refusals = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool over = it->image ? ++images > kImages : ++refusals > kRefusals;
      it = over ? entries_.erase(it) : std::next(it);
    }
  }

 private:
  static constexpr std::size_t kImages = 2;
  static constexpr std::size_t kRefusals = 16;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

DecodedHeightmaps& decoded_heightmaps() {
  static DecodedHeightmaps cache;
  return cache;
}

}  // namespace

Status decode_heightmap(Heightmap& heightmap) {
  DecodedHeightmaps& cache = decoded_heightmaps();
  const DecodedHeightmaps::Key key = DecodedHeightmaps::key_of(heightmap);
  if (std::optional<DecodedHeightmaps::Entry> hit = cache.find(key)) {
    if (!hit->image) return fail(hit->refusal);
    heightmap.image = hit->image;
    std::string().swap(heightmap.png);
    return ok_status();
  }
  Status decoded = decode_heightmap_uncached(heightmap);
  cache.keep({key, decoded ? heightmap.image : nullptr, decoded ? std::string() : decoded.error()});
  return decoded;
}

double sample_heightmap(const Heightmap& heightmap, double u, double v) {
  const HeightmapImage& img = *heightmap.image;
  const ImagePoint p = to_image(heightmap, u, v);
  return bilinear(img, p.s * (img.columns - 1), p.t * (img.rows - 1));
}

double heightmap_min_in_rect(const Heightmap& heightmap, double ua, double va, double ub, double vb) {
  const HeightmapImage& img = *heightmap.image;
  const ImagePoint a = to_image(heightmap, ua, va), b = to_image(heightmap, ub, vb);
  const double sx = img.columns - 1, sy = img.rows - 1;
  const double x0 = std::min(a.s, b.s) * sx, x1 = std::max(a.s, b.s) * sx;
  const double y0 = std::min(a.t, b.t) * sy, y1 = std::max(a.t, b.t) * sy;
  double lowest = 1;
  // Corners and every pixel line crossing the rectangle: the bilinear
  // surface's minimum lies on one of them.
  for (double c = std::floor(x0); c <= std::ceil(x1); ++c) {
    const double X = std::clamp(c, x0, x1);
    for (double r = std::floor(y0); r <= std::ceil(y1); ++r) {
      lowest = std::min(lowest, bilinear(img, X, std::clamp(r, y0, y1)));
    }
  }
  return lowest;
}

}  // namespace carvolane

namespace carvolane {

Result<ReliefSpec> parse_relief_definition(std::string_view text) {
  Result<ReliefSpec> read = read_relief_spec_json(text);
  if (!read) return fail("Invalid relief: " + read.error());
  ReliefSpec spec = std::move(read).value();
  if (spec.heightmap) {
    if (Status decoded = decode_heightmap(*spec.heightmap); !decoded) return decoded.failure();
  }
  if (Status checked = validate_relief_definition(spec); !checked) return checked.failure();
  if (spec.heightmap && !heightmap_image_consistent(*spec.heightmap)) return fail(kInvalidHeightmapImage);
  return spec;
}

}  // namespace carvolane
