// Writes the render view's wood maps into a folder, so the shipped JPEGs can
// be made again from the pattern in code:
//   carvolane-woodgen app/assets/textures/wood092 [size]

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>

#include "widgets/render_gl/wood_textures.hpp"

using carvolane::render::gl::makeWoodMap;
using carvolane::render::gl::WoodMap;

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin on construction. A
  // value set by the caller wins; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SIZE]\n", argv[0]);
    return 2;
  }
  // Text that is no number becomes 0 and fails the range check.
  const int size = argc > 2 ? std::atoi(argv[2]) : 512;
  if (size < 16 || size > 4096) {
    std::fprintf(stderr, "SIZE must lie in 16 ... 4096\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const struct {
    WoodMap map;
    const char* suffix;
  } maps[] = {{WoodMap::color, "Color"}, {WoodMap::normal, "NormalGL"}, {WoodMap::roughness, "Roughness"}};
  // The suffix completes the file name, as in Wood092_2K-JPG_Color.jpg, which stays the same at
  // every size. The first failed write ends the run and keeps the maps already written.
  for (const auto& m : maps) {
    const QString path = folder.filePath(QStringLiteral("Wood092_2K-JPG_%1.jpg").arg(m.suffix));
    QImageWriter writer(path, "jpg");
    writer.setQuality(88);
    if (!writer.write(makeWoodMap(m.map, size))) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
      return 1;
    }
  }
  return 0;
}
