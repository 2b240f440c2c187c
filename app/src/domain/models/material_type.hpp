#pragma once

// The look of the stock in the shaded 3D render. Projects store the value's
// bare name; the declaration order is the order of the material presets.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace carvolane::app {

enum class MaterialType { pine, oak, mdf, plywood, aluminum, brass, steel, plastic, custom };

inline constexpr std::array<MaterialType, 9> kMaterialTypes = {
    MaterialType::pine,  MaterialType::oak,   MaterialType::mdf,     MaterialType::plywood, MaterialType::aluminum,
    MaterialType::brass, MaterialType::steel, MaterialType::plastic, MaterialType::custom};

// The bare name stored in project files ("pine").
std::string_view materialTypeName(MaterialType type);
// "MaterialType." followed by the name.
std::string materialTypeText(MaterialType type);
// The value whose bare name equals `name` exactly; none for any other text.
std::optional<MaterialType> materialTypeFromName(std::string_view name);

}  // namespace carvolane::app
