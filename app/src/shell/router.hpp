#pragma once

// The navigation stack over the route table. The dashboard is always at the
// bottom; going to a child route puts it above the dashboard (replacing any
// other child), going to the dashboard takes every child away. Standard
// pages live in a QStackedWidget; slide-up pages and bottom sheets are
// layers above it, so the page beneath stays drawn (sheets show it blurred).

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

#include "shell/route_table.hpp"

class QStackedWidget;
class QVariantAnimation;

namespace carvolane::app {

class Router;

// How each page is made; a route without one shows the not-found page.
struct RoutePages {
  std::function<QWidget*(Router&, QWidget* parent)> dashboard;
  std::function<QWidget*(Router&, QWidget* parent)> help;
  std::function<QWidget*(Router&, QWidget* parent)> download;
  std::function<QWidget*(Router&, QWidget* parent)> machine;
  std::function<QWidget*(Router&, StudioOutput, std::optional<StudioItemKind>, QWidget* parent)> studio;
};

class Router : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlideInMs = 320;
  static constexpr int kSlideOutMs = 220;
  static constexpr double kSheetHeightShare = 0.85;

  explicit Router(RoutePages pages, QWidget* parent = nullptr);

  // Both ask the top page first (a close event): a page that ignores it
  // stays, and leaves through closePage() once it is ready.
  void go(const QString& location);
  void goNamed(const QString& name) { go(locationOfRoute(name)); }
  bool canPop() const { return stack_.size() > 1; }
  void pop();
  // Pops when possible, else goes to the dashboard: how pages close themselves.
  void closePage();

  QString currentLocation() const { return stack_.back().match.location; }
  QString currentRouteName() const { return stack_.back().match.name; }
  const RouteMatch& currentMatch() const { return stack_.back().match; }
  // The top page's content (for a sheet, the content inside the sheet).
  QWidget* currentPage() const { return stack_.back().content; }
  int depth() const { return static_cast<int>(stack_.size()); }
  // The sheet's frame while a bottom sheet is on top; nullptr otherwise.
  QWidget* currentSheet() const;

 signals:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Entry {
    RouteMatch match;
    QWidget* content = nullptr;  // the page itself
    QWidget* layer = nullptr;    // its slide-up or sheet layer; nullptr for standard pages
  };
  QWidget* makePage(const RouteMatch& match, QWidget* parent);
  bool topPageLets();
  void pushEntry(const RouteMatch& match);
  void removeTop(bool animate);
  void layoutLayers();

  RoutePages pages_;
  QStackedWidget* stack_widget_;
  std::vector<Entry> stack_;
};

}  // namespace carvolane::app
