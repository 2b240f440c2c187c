#pragma once

// Every value type of the engine's call interface.
#include "types/design.hpp"       // Point2D, SvgPath, SvgGeometry, DxfInfo, Move, Toolpath, RoutedToolpath, PathRouting
#include "types/diagnostics.hpp"  // GeometryDiagnostics and its members
#include "types/preflight.hpp"    // PreflightReport, SetupIssue, Remedy, ParamChange
#include "types/program.hpp"      // ImportedProgram, ProgramMotion, ProgramDiagnostic, ProgramSetup
#include "types/relief.hpp"       // ReliefOperation, ReliefPreview, ReliefReach, ...
#include "types/settings.hpp"     // Tool, Material, GeneratorSettings, GeometrySettings, enums
#include "types/simulation.hpp"   // SimulationScene, FrameData, SimulationUpdate, DetailPatch
