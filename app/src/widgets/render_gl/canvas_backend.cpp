/*
 * Draws the stock and the tool with OpenGL shaders inside a QOpenGLWidget. Height tiles go first
 * into a mirror in main memory and from there or directly into textures, so the textures can be
 * rebuilt whenever a context appears or is replaced. A draw brings the textures up to date,
 * redraws the outdated parts of a stored picture of the stock, copies that picture to the paint
 * and blends the tool over it. A finer detail patch is packed on a worker thread, and two counters
 * discard results that were overtaken. GL work needs the widget's context to be current.
 */
#include "widgets/render_gl/canvas_backend.hpp"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstdio>
#include <functional>
#include <set>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWidget>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

#include "widgets/render_gl/gl_shared.hpp"
#include "widgets/render_gl/uniforms.hpp"

namespace carvolane::render::gl {
namespace {

// The largest atlas the engine itself will simulate.
constexpr std::uint64_t kMaxAtlasTexels = std::uint64_t{1} << 28;

// Shared by all backends of the process; set at the end of a completed draw and not cleared again
// here.
bool drewShaderFrame = false;

// Awaiting this suspends even when nothing is pending, and a zero timer resumes the coroutine from
// the event loop. The caller's code after the coroutine call therefore runs first.
struct NextEventLoopTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

// The one-shot signal of the next shader draw, made on the first request.
std::unique_ptr<QPromise<void>>& pendingDraw() {
  // The holder is allocated once and not deleted, so it stays usable while other static objects
  // are destroyed at exit. The promise inside it comes and goes with each request.
  static auto* pending = new std::unique_ptr<QPromise<void>>;
  return *pending;
}

// Backends add themselves in the constructor and leave in the destructor. waitForRasterIdle walks
// this set to find the contexts it has to finish.
std::set<CanvasBackend*>& liveBackends() {
  static auto* live = new std::set<CanvasBackend*>;
  return *live;
}

// Null when no context is current, so callers must have one current before they use the result.
// deleteTexture is the helper that accepts null.
QOpenGLFunctions_3_3_Core* functions() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context) : nullptr;
}

// Acts on the texture bound at the moment. The images have a single level, and GL's default
// minifying filter expects mipmaps, so without these calls the texture would be incomplete and
// could not be sampled.
void setFilter(QOpenGLFunctions_3_3_Core* f, GLint filter) {
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Replaces `texture` with a new RGBA8 image of the packed bytes.
void uploadImage(QOpenGLFunctions_3_3_Core* f, TextureInfo& texture, int width, int height, const std::uint8_t* rgba,
                 GLint filter) {
  // An existing name is kept and its storage replaced. Comparing texture ids therefore does not
  // reveal new contents, which is why uploads also mark the stored picture as stale or list the
  // changed tiles.
  if (!texture.id) f->glGenTextures(1, &texture.id);
  f->glBindTexture(GL_TEXTURE_2D, texture.id);
  // Unpack settings are context state that other code may have changed. A row of four-byte pixels
  // is a multiple of 4 at any width, so these values read the bytes without gaps.
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  setFilter(f, filter);
  f->glBindTexture(GL_TEXTURE_2D, 0);
  texture.width = width;
  texture.height = height;
}

// Without functions the name is just forgotten, which suits a context that is already gone. The
// reset also makes a second call harmless.
void deleteTexture(QOpenGLFunctions_3_3_Core* f, TextureInfo& texture) {
  if (texture.id && f) f->glDeleteTextures(1, &texture.id);
  texture = {};
}

// Carries the result from the worker thread back to setDetailPatch. A non-empty error means the
// other members may be incomplete and must not be uploaded.
struct PackedDetail {
  std::vector<std::uint8_t> pixels, bounds;
  std::uint32_t boundsWidth = 0, boundsHeight = 0;
  std::string error;
};

// Runs on a pool thread, so it makes no GL calls and works on its own copy of the heights. The
// temporary encoding has the size of the patch and serves to derive the bounds image that goes
// with the pixels.
PackedDetail packDetail(std::uint32_t columns, std::uint32_t rows, std::vector<std::uint16_t> heights) {
  PackedDetail out;
  out.pixels = packHeights(heights);
  HeightmapEncoding encoding(columns, rows);
  Status copied = encoding.update(0, 0, columns, rows, heights);
  if (!copied) {
    out.error = copied.error();
    return out;
  }
  Result<std::vector<std::uint8_t>> bounds = encoding.encodeBounds();
  if (!bounds) {
    out.error = bounds.error();
    return out;
  }
  out.bounds = std::move(*bounds);
  out.boundsWidth = encoding.boundsWidth();
  out.boundsHeight = encoding.boundsHeight();
  return out;
}

}  // namespace

// Per-backend GL objects of one context: the vertex array every draw needs in
// a core profile.
class CanvasBackend::Gpu {
 public:
  explicit Gpu(QOpenGLFunctions_3_3_Core* f) : f_(f) { f_->glGenVertexArrays(1, &vao_); }
  // Must run while the context that made the objects is current. There is no destructor doing
  // this: destroying a Gpu without release() just drops the names, as needed once the context is
  // gone.
  void release() {
    if (vao_) f_->glDeleteVertexArrays(1, &vao_);
    vao_ = 0;
    releasePicture();
  }
  QOpenGLFunctions_3_3_Core* f() const { return f_; }
  GLuint vao() const { return vao_; }

  // The stored picture of the stock: an RGBA8 image of the viewport's size
  // that the stock program draws into; false when the driver refuses one.
  bool ensurePicture(int width, int height) {
    // Same size, same image: the earlier contents stay, which drawStockPicture relies on when it
    // redraws a few boxes. A new size starts with undefined contents, and the size stored in
    // picture_ then forces a whole redraw.
    if (pictureFbo_ && width == pictureWidth_ && height == pictureHeight_) return true;
    releasePicture();
    GLint previous = 0;
    // This runs in the middle of a draw, so the framebuffer being painted is remembered and bound
    // again below.
    f_->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    f_->glGenTextures(1, &pictureTexture_);
    f_->glBindTexture(GL_TEXTURE_2D, pictureTexture_);
    f_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Linear for a picture drawn at a coarser grain; a full one is fetched texel for texel.
    setFilter(f_, GL_LINEAR);
    f_->glBindTexture(GL_TEXTURE_2D, 0);
    f_->glGenFramebuffers(1, &pictureFbo_);
    f_->glBindFramebuffer(GL_FRAMEBUFFER, pictureFbo_);
    f_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pictureTexture_, 0);
    const bool complete = f_->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f_->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (!complete) {
      // Clearing the names and the size keeps a half-made picture from passing the check at the
      // top; the next call tries again from scratch.
      releasePicture();
      return false;
    }
    pictureWidth_ = width;
    pictureHeight_ = height;
    return true;
  }
  GLuint pictureFbo() const { return pictureFbo_; }
  GLuint pictureTexture() const { return pictureTexture_; }

 private:
  void releasePicture() {
    if (pictureFbo_) f_->glDeleteFramebuffers(1, &pictureFbo_);
    if (pictureTexture_) f_->glDeleteTextures(1, &pictureTexture_);
    pictureFbo_ = pictureTexture_ = 0;
    pictureWidth_ = pictureHeight_ = 0;
  }

  QOpenGLFunctions_3_3_Core* f_;
  GLuint vao_ = 0;
  GLuint pictureFbo_ = 0, pictureTexture_ = 0;
  int pictureWidth_ = 0, pictureHeight_ = 0;
};

// Makes the widget's context current for the guard's life unless it already
// is (inside a paint); `ok` is false when the widget has no context yet.
class CurrentGuard {
 public:
  explicit CurrentGuard(QOpenGLWidget* widget) : widget_(widget) {
    // Leaves ok false for a null widget or one whose context is absent or invalid, and the
    // destructor then has nothing to undo.
    if (!widget_ || !widget_->context() || !widget_->context()->isValid()) return;
    if (QOpenGLContext::currentContext() != widget_->context()) {
      widget_->makeCurrent();
      // Remembered so that the destructor releases just what this guard made current. Inside a
      // paint the context was current before, and a doneCurrent would pull it away from the rest
      // of that paint.
      made_ = true;
    }
    ok = QOpenGLContext::currentContext() == widget_->context();
  }
  ~CurrentGuard() {
    if (made_ && widget_) widget_->doneCurrent();
  }
  CurrentGuard(const CurrentGuard&) = delete;
  CurrentGuard& operator=(const CurrentGuard&) = delete;
  bool ok = false;

 private:
  QOpenGLWidget* widget_;
  bool made_ = false;
};

// The 1 x 1 mirror is a placeholder; initialize replaces it with one of the atlas size.
CanvasBackend::CanvasBackend(const StockAtlasLayout& layout, QOpenGLWidget* widget)
    : layout_(layout), widget_(widget), mirror_(std::make_unique<HeightmapEncoding>(1, 1)) {
  liveBackends().insert(this);
}

CanvasBackend::~CanvasBackend() {
  dispose();
  liveBackends().erase(this);
}

// Can be called again, also after dispose. Raising the epoch makes a detail patch still being
// packed for the earlier stock give up when it returns. Old textures are released if the context
// can be made current, and the stale flag makes the next draw or upload build new ones from the
// mirror.
void CanvasBackend::initialize(double width, double height, double thickness) {
  disposed_ = false;
  ++epoch_;
  stockWidth_ = width;
  stockHeight_ = height;
  stockThickness_ = thickness;
  atlasWidth_ = layout_.atlasWidth();
  atlasHeight_ = layout_.atlasHeight();
  layoutFailure_.reset();
  // The layout comes from the engine's reply: bound it before allocating.
  if (atlasWidth_ == 0 || atlasHeight_ == 0 || atlasWidth_ * atlasHeight_ > kMaxAtlasTexels) {
    // The limit of 2^28 texels equals 16384 x 16384, or 1 GiB at four bytes a texel. With this
    // failure set, uploadNow and ensureMasterTextures return it before they touch the small
    // placeholder mirror.
    layoutFailure_ = "The stock atlas " + layout_.text() + " is too large to display";
    mirror_ = std::make_unique<HeightmapEncoding>(1, 1);
  } else {
    mirror_ = std::make_unique<HeightmapEncoding>(static_cast<std::uint32_t>(atlasWidth_),
                                                  static_cast<std::uint32_t>(atlasHeight_));
  }
  {
    CurrentGuard current(widget_);
    if (current.ok) releaseTextures();
  }
  clearDetailPatch();
  gpuStale_ = true;
  picture_ = {};
}

// Needs a current context. A limit that stays 0 because the query failed counts as too small. The
// message is also kept in lastLimitFailure_, from which the draw takes its report.
Status CanvasBackend::checkTextureSize(const char* what, std::uint64_t width, std::uint64_t height) {
  GLint limit = 0;
  functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  if (limit > 0 && width <= static_cast<std::uint64_t>(limit) && height <= static_cast<std::uint64_t>(limit)) {
    return ok_status();
  }
  lastLimitFailure_ = std::string("The ") + what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                      " texels is larger than this graphics driver allows (" + std::to_string(limit) + " x " +
                      std::to_string(limit) + ")";
  return fail(lastLimitFailure_);
}

// Rebuilds both stock textures from the mirror alone. The stale flag is cleared only after both
// uploads, so a failure in between leads to another attempt, and the stored picture is marked for
// a whole redraw.
Status CanvasBackend::uploadWholeMirror() {
  Status fits = checkTextureSize("stock height image", atlasWidth_, atlasHeight_);
  if (!fits) return fits;
  auto* f = functions();
  const std::vector<std::uint8_t> pixels = packHeights(mirror_->heights());
  uploadImage(f, master_, int(atlasWidth_), int(atlasHeight_), pixels.data(), GL_LINEAR);
  Result<std::vector<std::uint8_t>> bounds = mirror_->encodeBounds();
  if (!bounds) return bounds.failure();
  uploadImage(f, bounds_, int(mirror_->boundsWidth()), int(mirror_->boundsHeight()), bounds->data(), GL_NEAREST);
  gpuStale_ = false;
  picture_.stale = true;
  return ok_status();
}

Status CanvasBackend::ensureMasterTextures() {
  if (layoutFailure_) return fail(*layoutFailure_);
  if (!gpuStale_ && master_.id && bounds_.id) return ok_status();
  return uploadWholeMirror();
}

QCoro::Task<Status> CanvasBackend::synchronizeRepresentation(StockTextureUpdate update) { co_return uploadNow(update); }

Status CanvasBackend::uploadNow(const StockTextureUpdate& update) {
  // No tiles or a disposed backend is a success with nothing done, not an error.
  if (disposed_ || update.tiles.empty()) return ok_status();
  if (layoutFailure_) return fail(*layoutFailure_);
  const std::uint32_t res = layout_.tileResolution;
  std::set<std::uint32_t> indices;
  for (const TileUpdate& tile : update.tiles) {
    // All tiles are checked before the mirror is touched, so one bad tile rejects the whole update
    // and leaves the held heights as they were. The area is computed in 64 bits to keep the
    // product from overflowing.
    const bool valid = tile.width == res && tile.height == res && tile.index < layout_.tileCount() && tile.heights &&
                       tile.heights->size() == std::uint64_t{res} * res;
    if (!valid) return fail("Invalid heightmap tile " + std::to_string(tile.index));
    indices.insert(tile.index);
  }
  // Tiles are numbered row by row. With 4 across and a resolution of 256, tile 6 is in column 2 of
  // row 1 and starts at texel (512, 256).
  auto origin = [&](std::uint32_t index) {
    return std::pair<std::uint64_t, std::uint64_t>{std::uint64_t{index % layout_.tilesAcross} * res,
                                                   std::uint64_t{index / layout_.tilesAcross} * res};
  };

  // The mirror first: the bounds level comes from it. Tiles that come back
  // as they were (a seek sends every tile) leave the stock picture alone.
  std::set<std::uint32_t> changed;
  for (const TileUpdate& tile : update.tiles) {
    const auto [ox, oy] = origin(tile.index);
    // The comparison has to come before the update below overwrites the held heights. While the
    // textures are stale it is pointless, because the whole mirror is uploaded and the whole
    // picture redrawn anyway.
    if (!gpuStale_ && mirror_->width() == atlasWidth_ && ox + res <= atlasWidth_ && oy + res <= atlasHeight_) {
      const std::span<const std::uint16_t> held = mirror_->heights();
      for (std::uint32_t r = 0; r < res; ++r) {
        // Offset of the tile's row in the atlas. For an origin of (512, 256) in an atlas 1024
        // wide, row 3 starts at 259 * 1024 + 512 = 265728.
        const std::uint16_t* was = held.data() + (oy + r) * atlasWidth_ + ox;
        if (!std::equal(was, was + res, tile.heights->data() + std::size_t{r} * res)) {
          changed.insert(tile.index);
          break;
        }
      }
    } else {
      changed.insert(tile.index);
    }
    Status copied = mirror_->update(std::int64_t(ox), std::int64_t(oy), tile.width, tile.height, *tile.heights);
    if (!copied) {
      // Earlier tiles of this update may already be copied, so the half-updated mirror is thrown
      // away as a whole, and the textures are marked stale to follow it.
      mirror_ = std::make_unique<HeightmapEncoding>(std::uint32_t(atlasWidth_), std::uint32_t(atlasHeight_));
      gpuStale_ = true;
      return copied;
    }
  }
  // Covers the whole mirror, even for a single new tile, since the bounds texture is replaced
  // whole at the end. Doing it before the context check reports a failure also when there is no
  // context yet.
  Result<std::vector<std::uint8_t>> bounds = mirror_->encodeBounds();
  if (!bounds) {
    mirror_ = std::make_unique<HeightmapEncoding>(std::uint32_t(atlasWidth_), std::uint32_t(atlasHeight_));
    gpuStale_ = true;
    return bounds.failure();
  }

  CurrentGuard current(widget_);
  if (!current.ok) {
    // No context yet: the first draw builds the textures from the mirror.
    gpuStale_ = true;
    return ok_status();
  }
  watchContext();
  auto* f = functions();
  if (gpuStale_ || !master_.id) {
    // The mirror already holds the new tiles, so they need no separate upload.
    Status whole = uploadWholeMirror();
    if (whole) lastUploadPath_ = "whole";
    return whole;
  }
  // With every tile present, the image is assembled from the update and sent in one call instead
  // of one call per tile. The set counts distinct indices, so a tile sent twice cannot hide a
  // missing one.
  if (indices.size() == layout_.tileCount()) {
    std::vector<std::uint8_t> pixels(atlasWidth_ * atlasHeight_ * 4);
    for (const TileUpdate& tile : update.tiles) {
      const auto [ox, oy] = origin(tile.index);
      const std::uint16_t* h = tile.heights->data();
      for (std::uint32_t r = 0; r < res; ++r) {
        // Four bytes per texel: the texel offset of the tile's row times 4 gives its first byte.
        std::uint8_t* row = pixels.data() + ((oy + r) * atlasWidth_ + ox) * 4;
        for (std::uint32_t c = 0; c < res; ++c) packHeight(h[std::size_t{r} * res + c], row + std::size_t{4} * c);
      }
    }
    uploadImage(f, master_, int(atlasWidth_), int(atlasHeight_), pixels.data(), GL_LINEAR);
    lastUploadPath_ = "whole";
    // The same heights again in every unchanged tile.
    picture_.tiles.insert(changed.begin(), changed.end());
  } else {
    f->glBindTexture(GL_TEXTURE_2D, master_.id);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // One buffer serves all tiles in turn. That is possible because glTexSubImage2D has read the
    // pixels by the time it returns.
    std::vector<std::uint8_t> pixels(std::size_t{res} * res * 4);
    for (const TileUpdate& tile : update.tiles) {
      const auto [ox, oy] = origin(tile.index);
      for (std::size_t i = 0; i < tile.heights->size(); ++i) packHeight((*tile.heights)[i], pixels.data() + 4 * i);
      f->glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(ox), GLint(oy), GLsizei(res), GLsizei(res), GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    lastUploadPath_ = "tiles";
    // Changed tiles add up over several uploads until the next stock draw redraws them and empties
    // the set.
    picture_.tiles.insert(changed.begin(), changed.end());
  }
  uploadImage(f, bounds_, int(mirror_->boundsWidth()), int(mirror_->boundsHeight()), bounds->data(), GL_NEAREST);
  // GL keeps an error until it is asked for, so one left by an earlier call is reported here too.
  // Marking the textures stale makes the next draw rebuild them from the mirror.
  if (const GLenum error = f->glGetError(); error != GL_NO_ERROR) {
    gpuStale_ = true;
    return fail("The stock image could not be uploaded (OpenGL error " + std::to_string(error) + ")");
  }
  return ok_status();
}

// Gives true once the patch is on the GPU, and false for a bad size, a failed packing, a missing
// context, an image too large, or a call overtaken by a newer patch, a clear, an initialize or a
// dispose.
QCoro::Task<bool> CanvasBackend::setDetailPatch(DetailRegion region, std::vector<std::uint16_t> heights) {
  if (disposed_ || region.columns == 0 || region.rows == 0 ||
      std::uint64_t{region.columns} * region.rows != heights.size()) {
    co_return false;
  }
  std::uint64_t epoch = epoch_;
  // Each set and each clear takes a new number. If two sets overlap, the first finds 2 where it
  // remembered 1 and stops, whichever finishes packing first.
  std::uint64_t generation = ++detailGeneration_;
  std::uint32_t columns = region.columns, rows = region.rows;
  // Packing a large patch takes a while: off the UI thread.
  // A named future: GCC 12 frees lambda temporaries inside a co_await twice.
  QFuture<PackedDetail> packing = QtConcurrent::run(&packDetail, columns, rows, std::move(heights));
  PackedDetail packed = co_await packing;
  // A small patch can be packed before the await looks, and the set would then
  // finish inside the call, before a clear the caller makes next could cancel it.
  co_await NextEventLoopTurn{};
  // The awaits let other code run, so everything checked at the top may have changed by now.
  if (disposed_ || epoch != epoch_ || generation != detailGeneration_ || !packed.error.empty()) co_return false;

  CurrentGuard current(widget_);
  if (!current.ok) co_return false;
  watchContext();
  // Checked before the old textures are released, so a patch the driver refuses leaves the
  // previous one in place.
  if (!checkTextureSize("detail image", columns, rows)) co_return false;
  auto* f = functions();
  releaseDetailTextures();
  uploadImage(f, detail_, int(columns), int(rows), packed.pixels.data(), GL_LINEAR);
  uploadImage(f, detailBounds_, int(packed.boundsWidth), int(packed.boundsHeight), packed.bounds.data(), GL_NEAREST);
  detailRegion_ = region;
  co_return true;
}

void CanvasBackend::releaseDetailTextures() {
  auto* f = functions();
  deleteTexture(f, detail_);
  deleteTexture(f, detailBounds_);
}

// The counter goes up even when no patch is shown, because one may still be packing and must not
// appear afterwards. Without textures the method stops before it switches contexts.
void CanvasBackend::clearDetailPatch() {
  ++detailGeneration_;
  detailRegion_.reset();
  if (!detail_.id && !detailBounds_.id) return;
  CurrentGuard current(widget_);
  if (current.ok) {
    releaseDetailTextures();
  } else {
    detail_ = detailBounds_ = {};  // the context is gone and took them along
  }
}

// Needs the context that owns the objects to be current. Since the heights live on in the mirror,
// this loses nothing that the next draw cannot rebuild.
void CanvasBackend::releaseTextures() {
  auto* f = functions();
  deleteTexture(f, master_);
  deleteTexture(f, bounds_);
  releaseDetailTextures();
  detailRegion_.reset();
  if (gpu_) gpu_->release();
  gpu_.reset();
  gpuStale_ = true;
  picture_ = {};
}

// Releases properly if the context can still be made current, then forgets all names in either
// case: names of a dead context mean nothing in the next one.
void CanvasBackend::onContextGone() {
  {
    CurrentGuard current(widget_);
    if (current.ok) releaseTextures();
  }
  master_ = bounds_ = detail_ = detailBounds_ = {};
  detailRegion_.reset();
  gpu_.reset();
  gpuStale_ = true;
  QObject::disconnect(contextGone_);
  context_ = nullptr;
}

// Notices when the widget has been given another context and moves the subscription over. The
// direct connection makes the handler run before the old context is destroyed, while its objects
// can still be deleted.
void CanvasBackend::watchContext() {
  QOpenGLContext* current = QOpenGLContext::currentContext();
  if (!current || current == context_) return;
  QObject::disconnect(contextGone_);
  context_ = current;
  contextGone_ = QObject::connect(
      current, &QOpenGLContext::aboutToBeDestroyed, current, [this] { onContextGone(); }, Qt::DirectConnection);
  gpu_.reset();
}

void CanvasBackend::drawRepresentation(const RenderContext& context) {
  if (disposed_ || !canvas_ || !widget_) return;
  QOpenGLContext* current = QOpenGLContext::currentContext();
  // Texture names and the vertex array belong to the widget's context, so drawing under a
  // different one is skipped.
  if (!current || current != widget_->context()) return;
  watchContext();
  SharedGl* shared = sharedGl();
  if (!shared) return;
  if (!ensureMasterTextures()) {
    // A draw repeats with each paint, so the failure goes to stderr at most once per process.
    static bool told = false;
    if (!told && !lastLimitFailure_.empty()) std::fprintf(stderr, "%s\n", lastLimitFailure_.c_str());
    told = true;
    return;
  }
  auto* f = functions();
  if (!gpu_) gpu_ = std::make_unique<Gpu>(f);

  BackendUniformInputs inputs;
  inputs.stockWidth = stockWidth_;
  inputs.stockHeight = stockHeight_;
  inputs.stockThickness = stockThickness_;
  inputs.atlasWidth = double(atlasWidth_);
  inputs.atlasHeight = double(atlasHeight_);
  inputs.detailRegion = detailRegion_;
  inputs.woodTexturesReady = shared->woodReady;
  const UniformBlock block = packUniforms(context, inputs);

  // Without a complete patch, units 5 and 6 get the master images, so that their samplers still
  // have a valid texture bound.
  const bool detail = detailRegion_ && detail_.id && detailBounds_.id;
  const GLuint textures[7] = {master_.id,
                              shared->woodColor,
                              shared->woodNormal,
                              shared->woodRoughness,
                              bounds_.id,
                              detail ? detail_.id : master_.id,
                              detail ? detailBounds_.id : bounds_.id};
  for (int i = 0; i < 7; ++i) {
    f->glActiveTexture(GL_TEXTURE0 + i);
    f->glBindTexture(GL_TEXTURE_2D, textures[i]);
  }
  static const char* const samplers[7] = {"uHeights", "uWoodColor", "uWoodNormal",  "uWoodRoughness",
                                          "uBounds",  "uDetail",    "uDetailBounds"};
  f->glEnable(GL_BLEND);
  f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  f->glDisable(GL_DEPTH_TEST);
  // No vertex buffers are bound: each pass draws a strip of four vertices, and the scissor limits
  // which pixels are shaded.
  f->glBindVertexArray(gpu_->vao());
  // Each program covers only the pixels it can colour (a scissor within the
  // one the caller may have set): same picture, far fewer fragments.
  GLint viewport[4] = {0, 0, 0, 0};
  f->glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean scissored = f->glIsEnabled(GL_SCISSOR_TEST);
  GLint callerBox[4] = {0, 0, 0, 0};
  f->glGetIntegerv(GL_SCISSOR_BOX, callerBox);
  // QOpenGLWidget paints into a framebuffer of its own, not number 0, so the target has to be
  // asked for to be restored after the picture is drawn.
  GLint target = 0;
  f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  const ProgramFootprints footprints = programFootprints(block);
  const double scaleX = viewport[2] / std::max(1.0, double(block[0]));
  const double scaleY = viewport[3] / std::max(1.0, double(block[1]));
  // A rectangle of the paint in device pixels of the viewport, y up.
  using Box = PictureBox;
  auto empty = [](const Box& b) { return b.x1 <= b.x0 || b.y1 <= b.y0; };
  // Rounds outward, so partly covered pixels are kept, and turns y around. With a 1600 x 1200
  // viewport for an 800 x 600 block, x 10.2 to 20.6 becomes 20 to 42, and y 50 to 100 becomes 1000
  // to 1100.
  auto device = [&](const PixelRect& r) {
    Box b{GLint(std::floor(r.x0 * scaleX)), GLint(std::floor((double(block[1]) - r.y1) * scaleY)),
          GLint(std::ceil(r.x1 * scaleX)), GLint(std::ceil((double(block[1]) - r.y0) * scaleY))};
    b.x0 = std::max(b.x0, 0), b.y0 = std::max(b.y0, 0);
    b.x1 = std::min(b.x1, viewport[2]), b.y1 = std::min(b.y1, viewport[3]);
    return b;
  };
  // The same in window pixels, within the caller's scissor.
  auto onTarget = [&](Box b) {
    // With a viewport starting at x 100 and a caller's box from 120 that is 300 wide, 0 to 400
    // becomes 100 to 500 and is then cut to 120 to 420. The result can be empty, which callers
    // test before drawing.
    b.x0 += viewport[0], b.x1 += viewport[0], b.y0 += viewport[1], b.y1 += viewport[1];
    if (scissored) {
      b.x0 = std::max(b.x0, callerBox[0]);
      b.y0 = std::max(b.y0, callerBox[1]);
      b.x1 = std::min(b.x1, callerBox[0] + callerBox[2]);
      b.y1 = std::min(b.y1, callerBox[1] + callerBox[3]);
    }
    return b;
  };
  for (QOpenGLShaderProgram* program : {shared->render, shared->tool}) {
    // Both programs get the block, also the one with nothing to draw.
    program->bind();
    for (int i = 0; i < 7; ++i) program->setUniformValue(samplers[i], i);
    f->glUniform4fv(program->uniformLocation("u"), kUniformCount / 4, block.data());
  }
  f->glEnable(GL_SCISSOR_TEST);
  lastStockPixels_ = 0;
  if (footprints.stock) {
    const Box stockBox = device(*footprints.stock);
    if (!empty(stockBox) && gpu_->ensurePicture(viewport[2], viewport[3])) {
      drawStockPicture(block, textures, stockBox, viewport, device, context.inMotion);
      // drawStockPicture leaves its own framebuffer and viewport set and blending off; all of that
      // must be put back before anything goes to the paint.
      f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
      f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
      f->glEnable(GL_BLEND);
      f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      const Box onScreen = onTarget(stockBox);
      if (!empty(onScreen)) {
        // Unit 7 is used because units 0 to 6 must keep their images for the tool program that
        // follows.
        f->glActiveTexture(GL_TEXTURE7);
        f->glBindTexture(GL_TEXTURE_2D, gpu_->pictureTexture());
        shared->picture->bind();
        shared->picture->setUniformValue("uPicture", 7);
        f->glUniform2i(shared->picture->uniformLocation("uOrigin"), viewport[0], viewport[1]);
        if (picture_.grain == 1) {
          f->glUniform2f(shared->picture->uniformLocation("uGrain"), 1.0f, 1.0f);
        } else {
          // A coarse picture fills just a corner of the full-size texture; this is the part of the
          // width and height in use.
          f->glUniform2f(shared->picture->uniformLocation("uGrain"), float(picture_.grainWidth) / float(viewport[2]),
                         float(picture_.grainHeight) / float(viewport[3]));
        }
        f->glScissor(onScreen.x0, onScreen.y0, onScreen.x1 - onScreen.x0, onScreen.y1 - onScreen.y0);
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glActiveTexture(GL_TEXTURE0);
      }
    } else if (!empty(stockBox)) {
      // No picture of our own: straight onto the paint.
      const Box onScreen = onTarget(stockBox);
      if (!empty(onScreen)) {
        shared->render->bind();
        f->glScissor(onScreen.x0, onScreen.y0, onScreen.x1 - onScreen.x0, onScreen.y1 - onScreen.y0);
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        lastStockPixels_ += std::uint64_t(onScreen.x1 - onScreen.x0) * std::uint64_t(onScreen.y1 - onScreen.y0);
      }
    }
  }
  // The tool is not part of the stored picture. It is drawn anew each time, after the stock, so
  // that it blends over it.
  if (footprints.tool) {
    const Box onScreen = onTarget(device(*footprints.tool));
    if (!empty(onScreen)) {
      shared->tool->bind();
      f->glScissor(onScreen.x0, onScreen.y0, onScreen.x1 - onScreen.x0, onScreen.y1 - onScreen.y0);
      f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
  }
  // Gives the caller back its scissor box and switch, since other painting may follow in the same
  // context.
  f->glScissor(callerBox[0], callerBox[1], callerBox[2], callerBox[3]);
  if (!scissored) f->glDisable(GL_SCISSOR_TEST);
  f->glBindVertexArray(0);
  f->glUseProgram(0);
  // Counting down leaves unit 0 active at the end.
  for (int i = 6; i >= 0; --i) {
    f->glActiveTexture(GL_TEXTURE0 + i);
    f->glBindTexture(GL_TEXTURE_2D, 0);
  }
  drewShaderFrame = true;
  if (auto& pending = pendingDraw()) {
    // Wakes those waiting in nextShaderDraw. Dropping the promise makes the next request wait for
    // a later draw rather than this one.
    pending->finish();
    pending.reset();
  }
}

// Brings the stored picture up to date with as little shading as possible: nothing if it still
// fits, boxes around changed tiles and the tool's shadow if just those differ, or the whole stock.
// The caller must have bound the textures, uploaded the uniforms and enabled the scissor test, and
// must restore framebuffer, viewport and blending afterwards.
void CanvasBackend::drawStockPicture(const UniformBlock& block, const unsigned (&textures)[7], const PictureBox& stock,
                                     const GLint (&viewport)[4],
                                     const std::function<PictureBox(const PixelRect&)>& device, bool inMotion) {
  auto* f = functions();
  const UniformBlock key = stockPictureKey(block);
  std::array<unsigned, 7> ids{};
  std::copy(std::begin(textures), std::end(textures), ids.begin());
  // These values are compared apart from the key. If they alone differ, redrawing the old and new
  // shadow areas is enough.
  const std::array<float, 5> tool{block[40], block[41], block[42], block[43], block[45]};
  // Reasons that make the old picture useless as a whole. Too many changed tiles count as well,
  // because one full pass then replaces a long list of boxes.
  const bool moved = picture_.stale || !picture_.key || *picture_.key != key || picture_.textures != ids ||
                     picture_.width != viewport[2] || picture_.height != viewport[3] ||
                     picture_.tiles.size() > kMostTilesRedrawn;
  const auto drawnAt = std::chrono::steady_clock::now();
  // A coarse picture is replaced by a full one when motion ends, or during motion once the last
  // whole drawing is more than kMostCoarseMs old. Whole redraws restart that time, so a view that
  // keeps moving stays coarse.
  const bool refine =
      picture_.grain != 1 && (!inMotion || drawnAt - picture_.drawnWhole > std::chrono::milliseconds(kMostCoarseMs));
  const bool whole = moved || refine;
  if (whole) {
    picture_.grain = inMotion && !refine ? kMotionGrain : 1;
    picture_.drawnWhole = drawnAt;
    // Rounds up so the last partial texel is kept: at a grain of 2, a width of 1001 gives 501
    // texels.
    picture_.grainWidth = (viewport[2] + picture_.grain - 1) / picture_.grain;
    picture_.grainHeight = (viewport[3] + picture_.grain - 1) / picture_.grain;
  }
  // Device pixels of the viewport to texels of the picture's part in use.
  const double toGrainX = double(picture_.grainWidth) / double(std::max(1, viewport[2]));
  const double toGrainY = double(picture_.grainHeight) / double(std::max(1, viewport[3]));
  // Rounds outward as well. At half scale, pixels 11 to 20 become texels 5 to 10, so no changed
  // pixel falls outside the box.
  auto inPicture = [&](const PictureBox& b) {
    if (picture_.grain == 1) return b;
    return PictureBox{int(std::floor(b.x0 * toGrainX)), int(std::floor(b.y0 * toGrainY)),
                      int(std::ceil(b.x1 * toGrainX)), int(std::ceil(b.y1 * toGrainY))};
  };
  const PictureBox stockTexels = inPicture(stock);
  std::vector<PictureBox> boxes;
  if (whole) {
    boxes.push_back(stockTexels);
  } else {
    // The rays that can meet a changed texel: those through its tile's
    // column grown by two texels (filtering and the normal's reach).
    const double tx = stockWidth_ / double(atlasWidth_), ty = stockHeight_ / double(atlasHeight_);
    const double res = layout_.tileResolution;
    for (const std::uint32_t index : picture_.tiles) {
      // NOLINTNEXTLINE(bugprone-integer-division): the tile's row is the whole quotient
      const double ox = double(index % layout_.tilesAcross) * res, oy = double(index / layout_.tilesAcross) * res;
      // The box reaches from the stock's underside to its top at 0, so its footprint holds for
      // whatever depth the tile is cut to.
      const auto rect = boxFootprint(block, {(ox - 2) * tx, (oy - 2) * ty, -stockThickness_},
                                     {(ox + res + 2) * tx, (oy + res + 2) * ty, 0});
      if (rect) boxes.push_back(inPicture(device(*rect)));
    }
    if (tool != picture_.tool) {
      // The tool's shadow moved: where it was and where it is now.
      if (picture_.shadow) boxes.push_back(inPicture(device(*picture_.shadow)));
      if (const auto now = toolShadowFootprint(block)) boxes.push_back(inPicture(device(*now)));
    }
    // Many small passes are traded for a single one over their common bounds, which may shade some
    // unchanged pixels too.
    if (boxes.size() > 6) {
      PictureBox all = boxes.front();
      for (const PictureBox& b : boxes) {
        all.x0 = std::min(all.x0, b.x0), all.y0 = std::min(all.y0, b.y0);
        all.x1 = std::max(all.x1, b.x1), all.y1 = std::max(all.y1, b.y1);
      }
      boxes = {all};
    }
  }
  f->glBindFramebuffer(GL_FRAMEBUFFER, gpu_->pictureFbo());
  // The smaller viewport squeezes the same view into the part of the image in use; the texture
  // itself keeps its full size.
  f->glViewport(0, 0, picture_.grainWidth, picture_.grainHeight);
  // The picture stores the program's own colour and alpha, and blending happens later when it is
  // copied to the paint. It also lets overlapping boxes be drawn twice without a change in the
  // result.
  f->glDisable(GL_BLEND);
  f->glClearColor(0, 0, 0, 0);
  if (whole) {
    // Clears beyond the stock's box as well, so nothing of an earlier view is left around it.
    f->glScissor(0, 0, viewport[2], viewport[3]);
    f->glClear(GL_COLOR_BUFFER_BIT);
  }
  SharedGl* shared = sharedGl();
  shared->render->bind();
  for (PictureBox b : boxes) {
    // Tile and shadow footprints can reach past the stock, so they are cut to its box; what ends
    // up empty is skipped.
    b.x0 = std::max(b.x0, stockTexels.x0), b.y0 = std::max(b.y0, stockTexels.y0);
    b.x1 = std::min(b.x1, stockTexels.x1), b.y1 = std::min(b.y1, stockTexels.y1);
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    f->glScissor(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    // A clear obeys the scissor, so this empties just the box about to be redrawn. For a whole
    // redraw the image has been cleared above.
    if (!whole) f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Counts shaded texels of the picture, with overlaps counted once per box.
    lastStockPixels_ += std::uint64_t(b.x1 - b.x0) * std::uint64_t(b.y1 - b.y0);
  }
  // Records what the picture now shows, for the comparison in the next draw. The shadow's place is
  // kept because it must be redrawn there once the tool has moved on.
  picture_.stale = false;
  picture_.key = key;
  picture_.textures = ids;
  picture_.width = viewport[2];
  picture_.height = viewport[3];
  picture_.tiles.clear();
  picture_.tool = tool;
  picture_.shadow = toolShadowFootprint(block);
}

// Requests made before the same draw share one promise. The local future keeps the shared state
// alive after the draw has dropped the promise.
QCoro::Task<void> CanvasBackend::nextShaderDraw() {
  auto& pending = pendingDraw();
  if (!pending) {
    pending = std::make_unique<QPromise<void>>();
    pending->start();
  }
  QFuture<void> next = pending->future();
  co_await next;
}

QCoro::Task<void> CanvasBackend::waitForRasterIdle() {
  // Paints already queued on the event loop count as earlier work.
  QTimer yield;
  yield.setSingleShot(true);
  yield.start(0);
  co_await yield;
  // Each context has its own command queue; finishing one does not wait for
  // another's.
  std::set<QOpenGLContext*> finished;
  for (CanvasBackend* backend : liveBackends()) {
    QOpenGLWidget* widget = backend->widget_.data();
    if (!widget || !widget->context() || !widget->context()->isValid()) continue;
    // Backends sharing a context need just one glFinish, and insert reports false for a context
    // already handled.
    if (!finished.insert(widget->context()).second) continue;
    widget->makeCurrent();
    if (auto* f = functions()) f->glFinish();
    widget->doneCurrent();
  }
}

// The destructor calls this too, so a second call returns at once. Raising both counters stops a
// patch that is still being packed from being uploaded later.
void CanvasBackend::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++epoch_;
  ++detailGeneration_;
  {
    CurrentGuard current(widget_);
    if (current.ok) releaseTextures();
  }
  master_ = bounds_ = detail_ = detailBounds_ = {};
  detailRegion_.reset();
  gpu_.reset();
  canvas_ = nullptr;
  // The connection's handler holds a plain pointer to this backend, so it must be cut before the
  // backend goes away, as the context may live longer.
  QObject::disconnect(contextGone_);
  context_ = nullptr;
}

bool CanvasBackend::prepareForRender() { return sharedGl() != nullptr; }

ObservableCounter& CanvasBackend::resourceRevision() {
  static ObservableCounter revision;
  return revision;
}

bool CanvasBackend::hasDrawnShaderFrame() { return drewShaderFrame; }
std::string CanvasBackend::lastShaderFailure() { return lastShaderFailureLine(); }

// Gives 0, which GL does not use for a program, when the shared objects are not available.
unsigned CanvasBackend::renderProgramId() {
  SharedGl* shared = sharedGl();
  return shared ? shared->render->programId() : 0;
}
unsigned CanvasBackend::toolProgramId() {
  SharedGl* shared = sharedGl();
  return shared ? shared->tool->programId() : 0;
}

BackendFactory canvasBackendFactory(QOpenGLWidget* widget) {
  // The factory may outlive the widget. The guarded pointer then yields null, and the backend made
  // from it still accepts heights into its mirror but draws nothing.
  QPointer<QOpenGLWidget> target(widget);
  return [target](const StockAtlasLayout& layout) -> std::unique_ptr<RenderBackend> {
    return std::make_unique<CanvasBackend>(layout, target.data());
  };
}

}  // namespace carvolane::render::gl
