#pragma once

// The developer card of the geometry diagnostics: the overlay switches, the
// traversal walk step by step, the geometry kernel's figures and the
// inspector of the selected medial-axis node. It shows the diagnostics of the
// current result and nothing at all (no space either) without them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/diagnostics.hpp"

#include <QColor>
#include <QFrame>

class QLabel;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace carvolane::app {

class GenerationController;
class PreviewController;

namespace panels {
class PanelSwitch;
}

enum class DiagnosticOverlay {
  cleanGeometry,
  regions,
  boundingBoxes,
  triangulation,
  offsetLoops,
  skeleton,
  heatmap,
  traversal
};
inline constexpr std::array<DiagnosticOverlay, 8> kDiagnosticOverlays = {
    DiagnosticOverlay::cleanGeometry, DiagnosticOverlay::regions,     DiagnosticOverlay::boundingBoxes,
    DiagnosticOverlay::triangulation, DiagnosticOverlay::offsetLoops, DiagnosticOverlay::skeleton,
    DiagnosticOverlay::heatmap,       DiagnosticOverlay::traversal};
std::string diagnosticOverlayLabel(DiagnosticOverlay overlay);
QRgb diagnosticOverlayColor(DiagnosticOverlay overlay);
bool diagnosticOverlayValue(const PreviewController& preview, DiagnosticOverlay overlay);
// Sets the flag; switching the traversal on while at step 0 also jumps to
// the last step so the whole path shows at once.
void setDiagnosticOverlay(PreviewController& preview, DiagnosticOverlay overlay, bool value, std::int64_t totalSteps);

// The segments of the traversal path: the sum of (points - 1) over the
// contours that have points.
std::int64_t traversalTotalSteps(const GeometryDiagnostics& diagnostics);
// The inspected node: index clamped to the list; none for -1 or an empty list.
const DiagnosticNode* inspectedNode(const GeometryDiagnostics& diagnostics, std::int64_t selectedIndex);
QRgb limitingFactorColor(const std::string& factor);
// The first 12 characters, padded with "." to 12, then "...".
std::string cacheKeyText(const std::string& key);

struct InspectorRow {
  std::string label;
  std::string value;
  std::optional<QRgb> highlight;
};
std::vector<InspectorRow> kernelStatRows(const KernelStats& stats);
std::vector<InspectorRow> nodeInspectorRows(const DiagnosticNode& node);

class GeometryDiagnosticsPanel : public QFrame {
  Q_OBJECT

 public:
  GeometryDiagnosticsPanel(GenerationController& generation, PreviewController& preview, QWidget* parent = nullptr);

  bool hasCard() const { return hasCard_; }
  panels::PanelSwitch* overlaySwitch(DiagnosticOverlay overlay) const {
    return switches_[static_cast<std::size_t>(overlay)];
  }
  QSlider* stepSlider() const { return stepSlider_; }
  QLabel* stepText() const { return stepText_; }
  QWidget* kernelBlock() const { return kernelBlock_; }
  // The inspector's rows as "label: value", or its hint (tests).
  QStringList inspectorTexts() const;
  QColor inspectorHighlight() const;

 private:
  void build();
  void refresh();
  const GeometryDiagnostics* diagnostics() const;

  GenerationController& generation_;
  PreviewController& preview_;
  bool hasCard_ = false;
  QScrollArea* scroll_ = nullptr;
  std::array<panels::PanelSwitch*, 8> switches_{};
  QWidget* stepBlock_ = nullptr;
  QLabel* stepText_ = nullptr;
  QSlider* stepSlider_ = nullptr;
  QWidget* kernelBlock_ = nullptr;
  QVBoxLayout* kernelRows_ = nullptr;
  QWidget* inspector_ = nullptr;
  QVBoxLayout* inspectorRows_ = nullptr;
  QLabel* hint_ = nullptr;
  bool applying_ = false;
  bool hiddenForNoCard_ = false;
};

}  // namespace carvolane::app
