#pragma once

// Pages of which one shows, the holder as tall as the shown page only. A
// QStackedWidget answers height-for-width with its tallest page, so a card
// whose hidden page holds wrapping text keeps that page's height.

#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace carvolane::app::machine_screen {

class OnePageStack : public QWidget {
 public:
  explicit OnePageStack(QWidget* parent = nullptr) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }

  void addPage(QWidget* page) {
    layout_->addWidget(page);
    page->setVisible(pages_.empty());
    pages_.push_back(page);
  }

  void setCurrentIndex(int index) {
    if (index == current_ || index < 0 || index >= static_cast<int>(pages_.size())) return;
    // Hide before show, so the holder never asks for both pages' room.
    pages_[static_cast<std::size_t>(current_)]->hide();
    pages_[static_cast<std::size_t>(index)]->show();
    current_ = index;
  }
  int currentIndex() const { return current_; }
  QWidget* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }

 private:
  QVBoxLayout* layout_ = nullptr;
  std::vector<QWidget*> pages_;
  int current_ = 0;
};

}  // namespace carvolane::app::machine_screen
