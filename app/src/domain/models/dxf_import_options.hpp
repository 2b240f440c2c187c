#pragma once

// What the user chose for a DXF import: the layers to take and the drawing's
// unit. Asked by the import dialog, used by the dashboard's import.

#include <string>
#include <vector>

namespace carvolane::app {

struct DxfImportOptions {
  std::vector<std::string> layers;  // in the order the file lists them
  double unitScale = 1.0;           // millimetres per drawing unit
  bool operator==(const DxfImportOptions&) const = default;
};

}  // namespace carvolane::app
