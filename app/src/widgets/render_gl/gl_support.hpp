#pragma once

// Whether this display can draw the views at all. A QOpenGLWidget on a
// platform without OpenGL (the offscreen platform, a remote desktop, a broken
// driver) warns and then takes the whole window down when it is composed, so
// the answer has to be known before the first such widget is made; where it
// is no, a plain notice stands where the view would be.

#include <optional>

#include <QString>

class QWidget;

namespace carvolane::render::gl {

// True when a context of the application's default format can be made and
// made current, desktop OpenGL 3.3 or later. Asked of the platform once per
// process (needs the QGuiApplication), then kept.
bool openGlAvailable();

// Replaces the platform's answer until reset with nullopt (which asks again).
void overrideOpenGlAvailableForTests(std::optional<bool> available);

// The sentence shown in place of a view that needs OpenGL.
QString noOpenGlMessage();

// The plain widget with that sentence, named "noOpenGlNotice".
QWidget* makeNoOpenGlNotice(QWidget* parent);

}  // namespace carvolane::render::gl
