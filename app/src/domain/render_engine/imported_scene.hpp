#pragma once

// The scene of an opened G-code program, drawn with the chunk, colour and dash
// rules of document scenes, in stock coordinates (program point minus the
// setup's stock origin).

#include <memory>
#include <vector>

#include "domain/models/view_mode.hpp"
#include "domain/render_engine/atlas.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/scene.hpp"
#include "types/program.hpp"

namespace carvolane::render {

std::shared_ptr<Scene> buildImportedProgramScene(const ImportedProgram& program, const ProgramSetup& setup,
                                                 app::ViewMode viewMode, bool darkTheme, const StockAtlasLayout& layout,
                                                 const BackendFactory& makeBackend);

// Distinct cutting depths below the stock top, nearest the surface first.
std::vector<double> extractImportedZLevels(const ImportedProgram& program, const ProgramPoint& stockOrigin);

// The motions of one source line, in the highlight colour.
std::shared_ptr<SvgLayer> importedLineHighlight(const ImportedProgram& program, const ProgramPoint& stockOrigin,
                                                std::uint32_t line);

}  // namespace carvolane::render
