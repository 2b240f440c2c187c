#pragma once

// Programs and wood textures shared by every backend and canvas of one GL
// share group (with Qt::AA_ShareOpenGLContexts: once per process). Call only
// with a context of that group current.

#include <string>

class QOpenGLShaderProgram;

namespace carvolane::render::gl {

struct SharedGl {
  QOpenGLShaderProgram* render = nullptr;
  QOpenGLShaderProgram* tool = nullptr;
  QOpenGLShaderProgram* lineMesh = nullptr;
  QOpenGLShaderProgram* picture = nullptr;  // puts a stored stock picture back
  unsigned woodColor = 0, woodNormal = 0, woodRoughness = 0;
  bool woodReady = false;  // the real textures replaced the 1 x 1 fallbacks
  bool failed = false;     // a program did not build: nothing draws in this group
  bool checkedVersion = false;
};

// Which programs a draw needs: the 2D views only the line mesh, the 3D render
// view everything (with the wood textures).
enum class GlPrograms { lineMesh, all };

// The current context's entry, building the programs `need` asks for on their
// first use, so that a start on a 2D view compiles only the line mesh. Null
// when no usable OpenGL 3.3 core context is current or a program failed.
SharedGl* sharedGl(GlPrograms need = GlPrograms::all);

// Builds a program from our resource files; the fragment source may pull in
// `#include "heightfield.glsl"`. On failure prints the shader-load line and
// returns null with `error` set.
QOpenGLShaderProgram* buildProgram(const char* vertexPath, const char* fragmentPath, std::string& error);

std::string& lastShaderFailureLine();

// For tests: drops the current group's programs and wood textures so the next
// use loads them again, with `renderFragment` (a resource path) in place of
// the stock program when not null.
void reloadSharedGlForTesting(const char* renderFragment);

}  // namespace carvolane::render::gl
