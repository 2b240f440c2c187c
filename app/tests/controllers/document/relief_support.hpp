#pragma once

// Shared relief fixtures: a studio source hint around a design, and the
// document wired to a fixed default "scallop" definition instead of the
// engine's relief defaults.

#include <string>

#include "controllers/document_controller.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app::testing {

// The engine's default definition for "scallop", its text as the engine
// answers it (the real-engine relief test holds the two together).
inline const char* kScallopDefinition =
    R"({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,)"
    R"("distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,)"
    R"("strategy":"parallel","cross_finish":false,"parameters":{}})";

inline std::string designJson(const std::string& pattern, double w, double h, double depth, double border) {
  std::string text = R"({"version":1,"pattern":")" + pattern + R"(","width":)" + std::to_string(w) + R"(,"height":)" +
                     std::to_string(h) + R"(,"depth":)" + std::to_string(depth) +
                     R"(,"scale":1,"distortion":0,"direction":0,"seed":3,"border":)" + std::to_string(border) +
                     R"(,"parameters":{})";
  if (pattern == "heightmap") {
    text += R"(,"heightmap":{"png":"iVBORw0KGgo=","name":"h.png","columns":2,"rows":2,"invert":false,)"
            R"("rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true})";
  }
  return text + "}";
}

inline json::Json reliefHint(const std::string& design) {
  auto parsed = json::parse(R"({"version":1,"source":{"kind":"relief","definition":)" + design + "}}");
  return std::move(parsed).value();
}

inline void useRecordedScallop(DocumentController& doc) {
  doc.relief().setDefaultReliefMachiningProvider([]() -> Result<ReliefMachining> {
    auto definition = ReliefDefinition::fromText(kScallopDefinition);
    if (!definition) return definition.failure();
    return definition->machining();
  });
}

// Commits a relief source the way the design import does.
inline Status commitRelief(DocumentController& doc, const std::string& design,
                           std::optional<ReliefMachining> machining = std::nullopt) {
  useRecordedScallop(doc);
  LoadedDesign loaded;
  loaded.actualSize = true;
  loaded.filename = "relief.svg";
  loaded.svgContent = "<svg/>";
  loaded.sourceType = "studio";
  loaded.sourceHint = reliefHint(design);
  auto g = std::make_shared<SvgGeometry>();
  g->paths.push_back(SvgPath{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true});
  loaded.geometry = g;
  loaded.reliefMachining = std::move(machining);
  return doc.commitLoadedGeometry(loaded);
}

}  // namespace carvolane::app::testing
