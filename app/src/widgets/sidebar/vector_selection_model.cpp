/*
 * Turns the document's geometry and settings and the selection controller's state into the texts,
 * counts and ticks of a curve checklist. refresh() takes a snapshot of the entries, the closed
 * count and the selection, and most getters answer from it, so it has to run after each outside
 * change. Edits go straight to the controllers and leave the snapshot alone until the next
 * refresh(). Curve sizes are worked out on first use and kept until the geometry changes. Lookups
 * in the entries rely on these being in ascending order.
 */
#include "widgets/sidebar/vector_selection_model.hpp"

#include <algorithm>
#include <limits>

#include "common/number_text.hpp"
#include "controllers/dashboard_coordinator.hpp"
#include "ground/utils/decimal_text.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/sidebar_tasks.hpp"

namespace carvolane::app::sidebar {

VectorSelectionModel::VectorSelectionModel(DashboardCoordinator& coordinator)
    : document_(coordinator.document()), selection_(coordinator.selection()), coordinator_(coordinator) {
  refresh();
}

void VectorSelectionModel::refresh() {
  const GeometryPtr now = document_.geometry();
  // Geometry is compared by pointer, so cached sizes and the locator message outlive changes that
  // keep the same object. The flag makes the first call run this block even when the document has
  // no geometry and both pointers are null.
  if (!hasGeometry_ || now != geometry_) {
    hasGeometry_ = true;
    geometry_ = now;
    sizes_.assign(pathCount(), std::nullopt);
    message_.reset();
  }
  entries_ = selection_.selectableCurveIndices();
  closedCount_ = 0;
  for (std::uint32_t curve : entries_) {
    // The range test protects the path access from an entry beyond the current geometry.
    if (curve < pathCount() && geometry_->paths[curve].closed) ++closedCount_;
  }
  selected_.clear();
  const auto& explicitSelection = document_.settings().selectedPocketIndices;
  // A missing list and an empty one are opposites: missing means all curves are selected, empty
  // means none.
  allSelected_ = !explicitSelection.has_value();
  if (explicitSelection) selected_.insert(explicitSelection->begin(), explicitSelection->end());
}

bool VectorSelectionModel::isSelected(std::uint32_t curve) const { return allSelected_ || selected_.count(curve) > 0; }

// Counts within the entries only, because the explicit list may name curves that are not offered.
// With 1, 4 and 9 chosen but only 1 and 4 offered, the result is 2.
std::size_t VectorSelectionModel::selectedCount() const {
  if (allSelected_) return entries_.size();
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [this](std::uint32_t c) { return selected_.count(c) > 0; }));
}

double VectorSelectionModel::tolerance() const { return document_.closureThreshold(); }

ProfileType VectorSelectionModel::profileType() const { return document_.settings().profileType; }

QString VectorSelectionModel::summary() const {
  if (pathCount() == 0) return QStringLiteral("Tolerance: ") + plainNumberText(tolerance()) + QStringLiteral(" mm");
  return QString::number(selectedCount()) + QStringLiteral(" of ") + QString::number(entries_.size()) +
         QStringLiteral(" curves selected | Tol: ") + plainNumberText(tolerance()) + QStringLiteral(" mm");
}

QString VectorSelectionModel::heading() const {
  switch (profileType()) {
    case ProfileType::onPath: return QStringLiteral("Select Curves to Engrave");
    case ProfileType::outside:
    case ProfileType::inside: return QStringLiteral("Select Curves to Profile");
    case ProfileType::pocket:
    case ProfileType::trochoidalPocket: return QStringLiteral("Select Curves to Pocket");
    case ProfileType::vCarve: return QStringLiteral("Select Curves to V-Carve");
    case ProfileType::inlayPocket:
    case ProfileType::inlayPlug: return QStringLiteral("Select Curves to Inlay");
    case ProfileType::prismCarve: return QStringLiteral("Select Curves to Prism Carve");
  }
  return {};
}

QString VectorSelectionModel::countsText() const {
  QString text = QString::number(closedCount_) + QStringLiteral(" closed");
  // Cannot go below zero, as the closed curves were counted from these same entries. Three entries
  // with two closed give "2 closed, 1 open"; with none open that part is left out.
  const std::size_t open = entries_.size() - closedCount_;
  if (open > 0) text += QStringLiteral(", ") + QString::number(open) + QStringLiteral(" open");
  return text + QStringLiteral(" curves (") + QString::number(selectedCount()) + QStringLiteral(" selected)");
}

// Gives the width and height of the box around the curve's points and stores them, so repainting a
// row does not walk the points again. Points (0,0), (10,4) and (3,-2) give 10 by 6.
std::pair<double, double> VectorSelectionModel::curveSize(std::uint32_t curve) {
  if (curve >= pathCount()) return {0, 0};
  if (sizes_[curve]) return *sizes_[curve];
  const auto& points = geometry_->paths[curve].points;
  std::pair<double, double> size{0, 0};
  // With no points the limits would stay infinite and the size would be minus infinity; such a
  // curve counts as 0 by 0.
  if (!points.empty()) {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const Point2D& p : points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    size = {maxX - minX, maxY - minY};
  }
  sizes_[curve] = size;
  return size;
}

QString VectorSelectionModel::rowTitle(std::uint32_t curve) {
  const bool closed = curve < pathCount() && geometry_->paths[curve].closed;
  const auto [w, h] = curveSize(curve);
  return QStringLiteral("Curve #") + QString::number(curve) +
         (closed ? QStringLiteral(" (closed)") : QStringLiteral(" (open)")) + QStringLiteral(" (") +
         QString::fromStdString(text::fixed(w, 1)) + QStringLiteral(" x ") + QString::fromStdString(text::fixed(h, 1)) +
         QStringLiteral(" mm)");
}

QString VectorSelectionModel::rangeHint() const {
  // The count is made signed before subtracting, so zero paths give -1 and not a huge unsigned
  // number.
  return QStringLiteral("0–") + QString::number(static_cast<std::int64_t>(pathCount()) - 1);
}

std::optional<std::int64_t> VectorSelectionModel::locatedCurve() const { return selection_.locatedCurveIndex(); }

bool VectorSelectionModel::locatedIsSelectable() const {
  const auto located = locatedCurve();
  // The binary search needs ascending entries, as does the one in jump().
  return located && std::binary_search(entries_.begin(), entries_.end(), static_cast<std::uint32_t>(*located));
}

void VectorSelectionModel::updateClosureThreshold(const QString& text) {
  // Text that cannot be read as a number, such as an empty field, sets 0.1.
  const double value = readDecimal(text).value_or(0.1);
  startDetached(coordinator_.updateClosureThreshold(value), &document_);
}

void VectorSelectionModel::toggle(std::uint32_t curve) { selection_.togglePocketCurve(curve); }
void VectorSelectionModel::selectAll() { selection_.selectAllPocketCurves(); }
void VectorSelectionModel::clearAll() { selection_.clearAllPocketCurves(); }
void VectorSelectionModel::clearLocated() { selection_.clearLocatedCurve(); }

VectorSelectionModel::JumpOutcome VectorSelectionModel::jump(const QString& text) {
  const auto count = static_cast<std::int64_t>(pathCount());
  const std::optional<std::int64_t> number = readWholeNumber(text);
  // Checked before the narrowing casts below, so a negative number never reaches them. With five
  // paths, "5" is refused and the message names 0 to 4.
  if (!number || *number < 0 || *number >= count) {
    message_ = QStringLiteral("Enter a curve number from 0 to ") + QString::number(count - 1) + QStringLiteral(".");
    return {message_, std::nullopt};
  }
  const bool shown = coordinator_.locateCurve(*number);
  if (!shown) {
    message_ = QStringLiteral("Curve #") + QString::number(*number) + QStringLiteral(" has no drawable coordinates.");
    return {message_, std::nullopt};
  }
  message_.reset();
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), static_cast<std::uint32_t>(*number));
  // The curve is already located here, but it may not be offered for this operation; the outcome
  // then has neither message nor row. With entries 2, 5 and 9, curve 5 gives row 1, while 6 stops
  // at 9 and gives no row.
  if (it == entries_.end() || *it != static_cast<std::uint32_t>(*number)) return {};
  return {std::nullopt, static_cast<std::size_t>(it - entries_.begin())};
}

std::optional<double> VectorSelectionModel::scrollTarget(std::size_t row, double offset, double visibleHeight,
                                                         double maxOffset) {
  const double top = static_cast<double>(row) * kRowHeight;
  const double bottom = top + kRowHeight;
  if (top >= offset && bottom <= offset + visibleHeight) return std::nullopt;
  // Centres the row. If rows were 30 high in a view of 180, row 10 would start at 300 and the
  // target would be 300 - 75 = 225; row 1 would come to -45 and be held at 0. The inner max keeps
  // the upper limit from falling below the lower, which std::clamp does not allow.
  return std::clamp(top - (visibleHeight - kRowHeight) / 2.0, 0.0, std::max(0.0, maxOffset));
}

}  // namespace carvolane::app::sidebar
