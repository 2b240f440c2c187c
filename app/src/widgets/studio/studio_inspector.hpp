#pragma once

// The right-hand panel of the studio: for the vector output the selected
// draft's shape, motif or lattice fields, single or repeat with its settings,
// the build's output and the session's state; for the surface output the
// relief inspector. Every edit goes through the session; the panel keeps no
// state of its own (beyond which "Advanced" tiles are open) and is rebuilt
// whenever the session notifies.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QPointer>
#include <QWidget>

#include "controllers/studio/studio_session.hpp"
#include "widgets/studio/relief_inspector.hpp"

class QVBoxLayout;

namespace carvolane::app {

class StudioNumberField;

// Rows of a shape's parameters: pairs share a row, left key first.
struct StudioFieldRow {
  std::string left;
  std::string right;  // empty: the left field spans the row
  bool operator==(const StudioFieldRow&) const = default;
};
std::vector<StudioFieldRow> studioShapeRows(const std::vector<std::string>& keys);
// Rows of a motif component's controls, in the order of the keys.
std::vector<StudioFieldRow> studioMotifRows(const std::vector<std::string>& keys);
// Two decimals, trailing zeros and point dropped: 12.5, 100.
QString studioNumber(double value);

class StudioInspector : public QWidget {
  Q_OBJECT

 public:
  explicit StudioInspector(StudioSession* session, StudioInspectorOptions options = {}, QWidget* parent = nullptr);
  ~StudioInspector() override;

  // The number field whose key is prefix + parameter key ("width",
  // "repeat.width", "c1.outer"), or null.
  StudioNumberField* field(const QString& key) const;
  ReliefInspector* reliefInspector() const { return relief_; }
  // The screen's way to its library, or none where the library is in view;
  // the fields and their typing stay.
  void setPickFromLibrary(std::function<void()> pick);

 private:
  class Build;
  void rebuild();

  QPointer<StudioSession> session_;
  StudioInspectorOptions options_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  StudioFieldPool pool_;
  ReliefInspector* relief_ = nullptr;
  std::set<std::string> openAdvanced_;
};

}  // namespace carvolane::app
