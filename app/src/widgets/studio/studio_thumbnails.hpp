#pragma once

// The studio screen's per-item thumbnail cache: each catalogue item's
// default design, built once with a builder of the cache's own and kept for
// the life of the screen. A vector design becomes a square, padded SVG
// (studioThumbnailSvg); a relief keeps its build result, whose preview grid
// is drawn small and still. A failed build gives no thumbnail, and the
// library shows the item's icon.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controllers/studio/studio_builder.hpp"
#include "domain/studio/studio_catalog.hpp"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>

namespace carvolane::app {

class ReliefThumbnailRenderer;

struct StudioThumbnail {
  enum class State { pending, ready, failed };
  State state = State::pending;
  // A vector item's restyled SVG.
  std::optional<std::string> svg;
  // A relief item's build.
  std::shared_ptr<const SurfaceBuildResult> surface;
};

class StudioThumbnails : public QObject {
  Q_OBJECT

 public:
  using Build = std::function<QCoro::Task<StudioBuildOutcome>(StudioDraft draft, std::int64_t revision)>;

  // None: a StudioBuilder of the cache's own (the engine's compiler and the
  // relief service's preview).
  explicit StudioThumbnails(Build build = {}, QObject* parent = nullptr);
  ~StudioThumbnails() override;

  // The item's entry; the first ask starts its build (revision 0).
  const StudioThumbnail& get(const StudioCatalogItem& item);
  // The entry if asked for before, else null; starts nothing.
  const StudioThumbnail* find(const std::string& itemId) const;
  std::size_t size() const { return entries_.size(); }
  std::size_t buildsStarted() const { return buildsStarted_; }

  // Pictures of ready entries at `size` device pixels, kept per item, size
  // and tint; null while pending, after a failure, or when drawing fails.
  QImage svgImage(const std::string& itemId, QSize size, const QColor& tint);
  QImage surfaceImage(const std::string& itemId, QSize size);

 signals:
  // A thumbnail became ready or failed.
  void changed();

 private:
  QCoro::Task<> run(std::string itemId, StudioDraft draft);

  Build build_;
  std::unique_ptr<StudioBuilder> builder_;
  std::map<std::string, StudioThumbnail> entries_;
  std::map<std::string, QImage> images_;
  std::unique_ptr<ReliefThumbnailRenderer> reliefRenderer_;
  std::size_t buildsStarted_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace carvolane::app
