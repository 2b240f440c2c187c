#pragma once

// Where the relief inspector gets a PNG file to import: the platform's file
// dialog in the application, a fixed answer in tests.

#include <memory>
#include <optional>

#include <QString>

class QWidget;

namespace carvolane::app {

class HeightmapChooser {
 public:
  virtual ~HeightmapChooser() = default;
  // The chosen file's path; none when cancelled. May block in a modal dialog.
  virtual std::optional<QString> choosePng(QWidget* parent) = 0;
};

// A file-open dialog for one ".png" file.
std::shared_ptr<HeightmapChooser> dialogHeightmapChooser();

}  // namespace carvolane::app
