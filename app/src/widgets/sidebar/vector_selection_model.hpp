#pragma once

// What the curve card shows and does, apart from its widgets: the tolerance
// write, the checklist's rows, counts and heading, curve sizes (computed once
// per design), the curve locator and where the list scrolls to show a row.
// Designs can hold tens of thousands of curves, so membership is a hash set
// made once per selection and sizes are computed only for rows that are drawn.

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QString>

#include "controllers/document_controller.hpp"
#include "controllers/selection_controller.hpp"

namespace carvolane::app {
class DashboardCoordinator;
}

namespace carvolane::app::sidebar {

class VectorSelectionModel {
 public:
  static constexpr int kRowHeight = 36;

  // The curves are the coordinator's document's and selection's; the
  // locator and the tolerance go through the coordinator.
  explicit VectorSelectionModel(DashboardCoordinator& coordinator);

  // Call after each document or selection change: takes a new geometry (and
  // forgets the size cache and the locator message) when the document holds
  // a different one, and rebuilds the selection set.
  void refresh();

  GeometryPtr geometry() const { return geometry_; }
  std::size_t pathCount() const { return geometry_ ? geometry_->paths.size() : 0; }
  const std::vector<std::uint32_t>& entries() const { return entries_; }
  bool isSelected(std::uint32_t curve) const;
  std::size_t selectedCount() const;
  std::size_t closedCount() const { return closedCount_; }
  double tolerance() const;
  ProfileType profileType() const;

  QString summary() const;
  QString heading() const;
  QString countsText() const;
  QString rowTitle(std::uint32_t curve);
  QString rangeHint() const;
  std::optional<std::int64_t> locatedCurve() const;
  bool locatedIsSelectable() const;

  // (width, height) of a curve's points in the document's geometry.
  std::pair<double, double> curveSize(std::uint32_t curve);

  // ---- Actions ----
  void updateClosureThreshold(const QString& text);
  void toggle(std::uint32_t curve);
  void selectAll();
  void clearAll();
  void clearLocated();

  struct JumpOutcome {
    std::optional<QString> message;  // shown under the locator
    std::optional<std::size_t> row;  // the located curve's checklist row
  };
  JumpOutcome jump(const QString& text);
  const std::optional<QString>& locatorMessage() const { return message_; }
  void clearLocatorMessage() { message_.reset(); }

  // The scroll offset that centres `row`, or none when it is fully visible.
  static std::optional<double> scrollTarget(std::size_t row, double offset, double visibleHeight, double maxOffset);

 private:
  DocumentController& document_;
  SelectionController& selection_;
  DashboardCoordinator& coordinator_;
  GeometryPtr geometry_;
  bool hasGeometry_ = false;
  std::vector<std::uint32_t> entries_;
  std::size_t closedCount_ = 0;
  std::unordered_set<std::uint32_t> selected_;
  bool allSelected_ = true;
  std::vector<std::optional<std::pair<double, double>>> sizes_;
  std::optional<QString> message_;
};

}  // namespace carvolane::app::sidebar
