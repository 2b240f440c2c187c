/*
 * Passes the parent to QObject, which deletes the controller with it.
 */
#include "controllers/preview_controller.hpp"

namespace carvolane::app {

PreviewController::PreviewController(QObject* parent) : QObject(parent) {}

}  // namespace carvolane::app
