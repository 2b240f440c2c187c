#include "widgets/render_gl/gl_shared.hpp"

#include <chrono>
#include <cstdio>
#include <map>

#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QtConcurrent>

#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/wood_textures.hpp"

namespace carvolane::render::gl {
namespace {

// Never destroyed: share groups may go away during static destruction.
std::map<QOpenGLContextGroup*, SharedGl>& groups() {
  // A std::map keeps its elements in place, so the pointer sharedGl hands out survives the adding
  // of other groups; only erasing that group's own entry ends it.
  static auto* all = new std::map<QOpenGLContextGroup*, SharedGl>;
  return *all;
}

// Decoded images on their way from the finished load to the next full sharedGl call, which has the
// context the upload needs. Asking for an unknown group creates an empty slot.
std::optional<WoodMaps>& pendingWoodMaps(QOpenGLContextGroup* group) {
  static auto* pending = new std::map<QOpenGLContextGroup*, std::optional<WoodMaps>>;
  return (*pending)[group];
}

bool readResource(const QString& path, QByteArray& out, std::string& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot open " + path.toStdString();
    return false;
  }
  out = file.readAll();
  return true;
}

// Resolves our one include form; nothing else is preprocessed here.
bool loadSource(const char* path, QByteArray& source, std::string& error) {
  if (!readResource(QStringLiteral(":/") + QString::fromUtf8(path), source, error)) return false;
  // The match is exact, spacing and quotes included. Only the first occurrence is replaced, and
  // the inserted text is not searched for further includes.
  const QByteArray marker = "#include \"heightfield.glsl\"";
  const qsizetype at = source.indexOf(marker);
  if (at >= 0) {
    QByteArray common;
    if (!readResource(QStringLiteral(":/shaders/heightfield.glsl"), common, error)) return false;
    source.replace(at, marker.size(), common);
  }
  return true;
}

unsigned makeTexture(QOpenGLFunctions_3_3_Core* f, const QImage& image) {
  // This byte order is what GL_RGBA with GL_UNSIGNED_BYTE reads, whatever format the image arrived
  // in. At four bytes a texel, rows also meet the unpack alignment of 4 set below.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  GLuint id = 0;
  f->glGenTextures(1, &id);
  f->glBindTexture(GL_TEXTURE_2D, id);
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  rgba.constBits());
  // The default minifying filter expects mipmaps; none are made here, so without this line the
  // texture would be incomplete.
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  f->glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// The new texture exists before the old one is deleted, so the slot gets a different id. Draws
// must take ids from the shared entry each time instead of keeping them.
void replaceTexture(QOpenGLFunctions_3_3_Core* f, unsigned& slot, const QImage& image) {
  const unsigned made = makeTexture(f, image);
  if (slot) f->glDeleteTextures(1, &slot);
  slot = made;
}

// Decodes the wood maps off the UI thread; the next draw in the group uploads
// them and the revision tells views to repaint.
void startWoodLoad(QOpenGLContextGroup* group) {
  // The group is both parent and receiver, so once it is destroyed the handler can no longer run.
  auto* watcher = new QFutureWatcher<WoodMaps>(group);
  QObject::connect(watcher, &QFutureWatcher<WoodMaps>::finished, group, [watcher, group] {
    auto found = groups().find(group);
    if (found != groups().end()) {
      // Stored before the revision moves, so a view that repaints in response already finds the
      // images waiting.
      pendingWoodMaps(group) = watcher->result();
      CanvasBackend::resourceRevision().increment();
    }
    watcher->deleteLater();
  });
  // Set after the connection is made, so that even a very quick load is not missed.
  watcher->setFuture(QtConcurrent::run(&loadWoodMaps));
}

const char* renderFragmentPath = "shaders/material_render.frag";

}  // namespace

void reloadSharedGlForTesting(const char* renderFragment) {
  renderFragmentPath = renderFragment ? renderFragment : "shaders/material_render.frag";
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return;
  auto found = groups().find(context->shareGroup());
  if (found == groups().end()) return;
  SharedGl& shared = found->second;
  // Deleting a child QObject also takes it off its parent's list, so the group will not delete
  // these programs again.
  delete shared.render;
  delete shared.tool;
  delete shared.lineMesh;
  delete shared.picture;
  if (auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context)) {
    for (unsigned* id : {&shared.woodColor, &shared.woodNormal, &shared.woodRoughness}) {
      if (*id) f->glDeleteTextures(1, id);
    }
  }
  // With the entry gone, the next sharedGl call treats the group as new and builds from the
  // current fragment path.
  groups().erase(found);
}

std::string& lastShaderFailureLine() {
  static std::string line;
  return line;
}

// The caller owns the returned program. A link error is reported under the fragment path, though
// it may concern either stage.
QOpenGLShaderProgram* buildProgram(const char* vertexPath, const char* fragmentPath, std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  auto fail = [&](const char* path, const std::string& why) -> QOpenGLShaderProgram* {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    error = why;
    std::string line =
        std::string("[ShaderLoad] ❌ FAILED loading shader: ") + path + " after " + std::to_string(ms) + " ms: " + why;
    std::fprintf(stderr, "%s\n", line.c_str());
    lastShaderFailureLine() = std::move(line);
    return nullptr;
  };
  QByteArray vertex, fragment;
  if (!loadSource(vertexPath, vertex, error)) return fail(vertexPath, error);
  if (!loadSource(fragmentPath, fragment, error)) return fail(fragmentPath, error);
  // Held by a smart pointer so that each early return below deletes the half-built program.
  auto program = std::make_unique<QOpenGLShaderProgram>();
  if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex)) {
    return fail(vertexPath, program->log().toStdString());
  }
  if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)) {
    return fail(fragmentPath, program->log().toStdString());
  }
  if (!program->link()) return fail(fragmentPath, program->log().toStdString());
  return program.release();
}

SharedGl* sharedGl(GlPrograms need) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return nullptr;
  QOpenGLContextGroup* group = context->shareGroup();
  auto [it, fresh] = groups().try_emplace(group);
  SharedGl& shared = it->second;
  if (fresh) {
    // The pointer serves only as a map key here. The programs are children of the group and go
    // with it, so just the bookkeeping is dropped.
    QObject::connect(group, &QObject::destroyed, [group] {
      groups().erase(group);
      pendingWoodMaps(group).reset();
    });
    const QSurfaceFormat format = context->format();
    // Versions compare as pairs, major first: 4.1 passes, 3.2 does not.
    const bool core33 = !context->isOpenGLES() && format.version() >= qMakePair(3, 3) &&
                        QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    if (!core33) {
      static bool told = false;
      if (!told) {
        std::fprintf(stderr,
                     "The 3D render view needs OpenGL 3.3 (core profile); this display offers %d.%d. "
                     "The other views work as usual.\n",
                     format.majorVersion(), format.minorVersion());
        told = true;
      }
      shared.failed = true;
      return nullptr;
    }
  }
  if (shared.failed) return nullptr;
  // A program that does not build fails the whole group, as it always has.
  auto failGroup = [&] {
    // Covers a partial build: if the tool program fails, the render program exists but has no
    // parent yet, so it must be deleted here. Deleting the null ones does nothing.
    for (QOpenGLShaderProgram** p : {&shared.render, &shared.tool, &shared.lineMesh, &shared.picture}) {
      delete *p;
      *p = nullptr;
    }
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    for (unsigned* id : {&shared.woodColor, &shared.woodNormal, &shared.woodRoughness}) {
      if (*id && f) f->glDeleteTextures(1, id);
    }
    shared = SharedGl{};
    shared.failed = true;
    return nullptr;
  };
  std::string error;
  if (!shared.lineMesh) {
    shared.lineMesh = buildProgram("shaders/line_mesh.vert", "shaders/line_mesh.frag", error);
    if (!shared.lineMesh) return failGroup();
    shared.lineMesh->setParent(group);
  }
  // The render program stands for all three: they are built together, or the whole group fails.
  if (need == GlPrograms::all && !shared.render) {
    shared.render = buildProgram("shaders/fullscreen.vert", renderFragmentPath, error);
    // Each program is tried only after the one before it was built, so the first failure is the
    // one reported.
    if (shared.render) shared.tool = buildProgram("shaders/fullscreen.vert", "shaders/material_tool.frag", error);
    if (shared.tool) shared.picture = buildProgram("shaders/fullscreen.vert", "shaders/stock_picture.frag", error);
    if (!shared.render || !shared.tool || !shared.picture) return failGroup();
    for (QOpenGLShaderProgram* p : {shared.render, shared.tool, shared.picture}) p->setParent(group);
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    shared.woodColor = makeTexture(f, solidImage(kWoodColorFallback));
    shared.woodNormal = makeTexture(f, solidImage(kWoodNormalFallback));
    shared.woodRoughness = makeTexture(f, solidImage(kWoodRoughnessFallback));
    CanvasBackend::resourceRevision().increment();
    startWoodLoad(group);
  }
  // Line mesh callers leave before the wood upload, so a 2D draw leaves decoded images waiting for
  // the render view.
  if (need == GlPrograms::lineMesh) return &shared;
  if (!shared.woodReady) {
    if (auto& maps = pendingWoodMaps(group)) {
      auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
      replaceTexture(f, shared.woodColor, maps->color);
      replaceTexture(f, shared.woodNormal, maps->normal);
      replaceTexture(f, shared.woodRoughness, maps->roughness);
      // Frees the decoded images in the slot itself, which is why it is taken by reference.
      maps.reset();
      shared.woodReady = true;
    }
  }
  return &shared;
}

}  // namespace carvolane::render::gl
