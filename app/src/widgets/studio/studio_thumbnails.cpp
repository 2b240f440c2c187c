/*
 * Builds a design once per item id and keeps the outcome, good or bad, in entries_. get() inserts
 * a pending entry and starts the coroutine run(), which fills the entry when the build ends and
 * emits changed(). svgImage() and surfaceImage() draw from ready entries and give a null image
 * until then.
 */
#include "widgets/studio/studio_thumbnails.hpp"
#include "widgets/studio/relief_preview_view.hpp"
#include "widgets/studio/studio_svg.hpp"

namespace carvolane::app {

StudioThumbnails::StudioThumbnails(Build build, QObject* parent) : QObject(parent), build_(std::move(build)) {
  if (!build_) {
    builder_ = std::make_unique<StudioBuilder>();
    build_ = [builder = builder_.get()](const StudioDraft& draft, std::int64_t revision) {
      return builder->build(draft, revision);
    };
  }
}

// run() tests this flag after its wait, before it touches any member, so a build that outlives the
// cache ends quietly.
StudioThumbnails::~StudioThumbnails() { *alive_ = false; }

const StudioThumbnail& StudioThumbnails::get(const StudioCatalogItem& item) {
  if (auto found = entries_.find(item.id()); found != entries_.end()) return found->second;
  // Inserted before the build starts, so a second ask finds it and a failed item is not tried
  // again.
  StudioThumbnail& entry = entries_[item.id()];
  ++buildsStarted_;
  Result<StudioDraft> draft = item.defaultDraft();
  if (!draft) {
    entry.state = StudioThumbnail::State::failed;
    return entry;
  }
  // Dropping the task does not cancel the coroutine. A build that finishes without suspending
  // emits changed() before get() returns.
  QCoro::Task<> building = run(item.id(), std::move(draft).value());
  return entries_.at(item.id());
}

const StudioThumbnail* StudioThumbnails::find(const std::string& itemId) const {
  const auto found = entries_.find(itemId);
  return found == entries_.end() ? nullptr : &found->second;
}

QCoro::Task<> StudioThumbnails::run(std::string itemId, StudioDraft draft) {
  std::weak_ptr<bool> alive = alive_;
  // The builder may be gone with the cache before the build ends; the build
  // holds what it needs.
  Build build = build_;
  auto task = build(std::move(draft), 0);
  StudioBuildOutcome outcome = co_await task;
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto found = entries_.find(itemId);
  if (found == entries_.end()) co_return;
  StudioThumbnail& entry = found->second;
  // Failed unless a branch below succeeds, which covers a build error as well as an SVG that
  // cannot be restyled.
  entry.state = StudioThumbnail::State::failed;
  if (outcome.ok() && outcome.result()) {
    const std::shared_ptr<const StudioBuildResult>& result = outcome.result();
    if (const SurfaceBuildResult* surface = result->surface()) {
      // Shares ownership of the whole result while pointing at the surface inside it.
      entry.surface = std::shared_ptr<const SurfaceBuildResult>(result, surface);
      entry.state = StudioThumbnail::State::ready;
    } else if (auto svg = studioThumbnailSvg(result->svg(), result->width(), result->height())) {
      entry.svg = std::move(svg);
      entry.state = StudioThumbnail::State::ready;
    }
  }
  emit changed();
  co_return;
}

QImage StudioThumbnails::svgImage(const std::string& itemId, QSize size, const QColor& tint) {
  const StudioThumbnail* entry = find(itemId);
  if (!entry || entry->state != StudioThumbnail::State::ready || !entry->svg) return {};
  // An opaque black tint at 64 x 64 gives "id|64x64|4278190080".
  const std::string key = itemId + '|' + std::to_string(size.width()) + 'x' + std::to_string(size.height()) + '|' +
                          std::to_string(tint.rgba());
  if (auto found = images_.find(key); found != images_.end()) return found->second;
  QImage image = StudioSvgColorMapper(tint).render(QByteArray::fromStdString(*entry->svg), size);
  // A null image is kept too, so a failed drawing is not repeated.
  images_.emplace(key, image);
  return image;
}

QImage StudioThumbnails::surfaceImage(const std::string& itemId, QSize size) {
  const StudioThumbnail* entry = find(itemId);
  if (!entry || entry->state != StudioThumbnail::State::ready || !entry->surface) return {};
  if (!reliefRenderer_) reliefRenderer_ = std::make_unique<ReliefThumbnailRenderer>();
  const QString key = QString::fromStdString(itemId) + QLatin1Char('|') + QString::number(size.width()) +
                      QLatin1Char('x') + QString::number(size.height());
  const SurfaceBuildResult& surface = *entry->surface;
  return reliefRenderer_->thumbnail(key, surface.preview(), surface.width(), surface.height(), size);
}

}  // namespace carvolane::app
