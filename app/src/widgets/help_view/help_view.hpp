#pragma once

// "Machining Guide & Help": the searchable glossary with its category chips,
// the community button, and the closing rating and legal section. Nothing is
// loaded or stored; the query and the category live as long as the sheet.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "controllers/activity_controller.hpp"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace carvolane::app {

// Addresses of the outside pages; settings of the build.
struct HelpLinks {
  std::string communityForum = "https://www.reddit.com/r/carvolane/";
  std::string website = "https://carvolane.app";
  std::string supportMail = "support@carvolane.app";
};

struct HelpViewHooks {
  // Back to the previous page, else to the dashboard.
  std::function<void()> close;
  // The review prompt's store page; the rating buttons are off without it.
  std::function<void()> openStoreListing;
  // Opens addresses; the desktop's browser when empty.
  UrlOpener opener;
  HelpLinks links;
};

// The row of legal and support links, with the rating button when asked.
class CarvolaneLegalLinks : public QWidget {
  Q_OBJECT
 public:
  CarvolaneLegalLinks(bool withRating, const HelpViewHooks& hooks, QWidget* parent = nullptr);
  // The entries' labels in order.
  QStringList labels() const;

 private:
  std::vector<QPushButton*> entries_;
};

class HelpView : public QWidget {
  Q_OBJECT

 public:
  explicit HelpView(HelpViewHooks hooks, QWidget* parent = nullptr);

  void setQuery(const QString& text);
  void selectCategory(const std::string& id);
  const std::string& query() const { return query_; }
  const std::string& category() const { return category_; }
  // The titles shown, column by column (left, then right).
  std::vector<std::vector<std::string>> shownColumns() const { return shownColumns_; }
  bool showsEmptyState() const;
  QLineEdit* searchField() const { return search_; }
  QToolButton* clearButton() const { return clear_; }

  void launchCommunity();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int availableWidth() const;
  void rebuildConcepts();
  void rebuildSupportRow();

  HelpViewHooks hooks_;
  std::string query_;
  std::string category_ = "all";
  QLineEdit* search_;
  QToolButton* clear_;
  std::vector<QPushButton*> chips_;
  QWidget* conceptsHost_;
  QGridLayout* conceptsGrid_;
  QWidget* emptyState_;
  QWidget* supportBox_;
  QWidget* supportTexts_ = nullptr;
  QPushButton* reviewButton_ = nullptr;
  int laidOutColumns_ = 0;
  bool supportWide_ = false;
  std::vector<std::vector<std::string>> shownColumns_;
};

// The help route's page.
QWidget* createHelpView(HelpViewHooks hooks, QWidget* parent);

}  // namespace carvolane::app
