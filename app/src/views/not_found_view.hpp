#pragma once

// The page for a location that no route matches: it names the path and
// offers the way back to the dashboard.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace carvolane::app {

// "The requested page "<path>" does not exist." or, without a path, the
// general sentence.
QString notFoundMessage(const QString& path);

class NotFoundView : public QWidget {
  Q_OBJECT
 public:
  // `back` pops the page or, when nothing can be popped, goes to the dashboard.
  NotFoundView(const QString& path, std::function<void()> back, QWidget* parent = nullptr);
  QLabel* message() const { return message_; }
  QPushButton* backButton() const { return back_; }

 private:
  QLabel* message_;
  QPushButton* back_;
};

}  // namespace carvolane::app
