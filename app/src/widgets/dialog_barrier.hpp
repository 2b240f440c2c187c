#pragma once

// Dialogs that a tap beside them closes. A window-modal dialog of its own
// gets no press outside it (Qt drops input to the windows it blocks), so
// these dialogs are shown inside the window beneath them instead: over a
// barrier that dims the window, takes every press that misses the dialog and
// rejects the dialog for it. The dialog keeps the keyboard focus while it is
// open; once it has finished it goes back to its own parent, hidden.

class QDialog;
class QWidget;

namespace carvolane::app {

// Shows `dialog` (already built, with its parent) as above and returns at
// once; wait for QDialog::finished. Without a parent, or over a window too
// small for it, it opens as a window of its own.
void openOverWindow(QDialog* dialog);

// The barrier under an open dialog shown this way; nullptr otherwise.
QWidget* dialogBarrierOf(const QDialog* dialog);

}  // namespace carvolane::app
