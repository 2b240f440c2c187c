/*
 * Asks for a rating in a dialog on the active window and opens the store page if the user agrees.
 * The request completes once the dialog is shown, so its status says nothing about the user's
 * answer.
 */
#include "widgets/review_prompt_dialog.hpp"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/link_launcher.hpp"

namespace carvolane::app {

DialogReviewHandler::DialogReviewHandler(std::string storeWebPage) : storeWebPage_(std::move(storeWebPage)) {}

QCoro::Task<bool> DialogReviewHandler::isAvailable() { co_return QApplication::activeWindow() != nullptr; }

QCoro::Task<Status> DialogReviewHandler::requestReview() {
  QWidget* window = QApplication::activeWindow();
  // Checked again because the active window can change after isAvailable was asked.
  if (!window) co_return Status(fail("there is no window to show the review prompt in"));
  auto* dialog = new QDialog(window);
  dialog->setObjectName(QStringLiteral("reviewPromptDialog"));
  // Nobody keeps the pointer, so the dialog frees itself when it closes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Enjoying Carvolane?"));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QLabel(QStringLiteral("A quick rating or review helps support independent CAM development and "
                                         "community updates."),
                          dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* later = new QPushButton(QStringLiteral("Not now"), dialog);
  auto* rate = new QPushButton(QStringLiteral("Rate Carvolane"), dialog);
  buttons->addWidget(later);
  buttons->addWidget(rate);
  layout->addLayout(buttons);
  QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
  // The click handler gets its own copy, so it doesn't depend on this object still existing.
  const std::string page = storeWebPage_;
  QObject::connect(rate, &QPushButton::clicked, dialog, [dialog, page] {
    const Status launched = launchLegalLink(page);
    (void)launched;
    // The dialog closes whether or not the page could be opened.
    dialog->accept();
  });
  // Unlike exec(), open() returns at once and runs no nested event loop.
  dialog->open();
  co_return ok_status();
}

// The store id is ignored in favour of the page given at construction; here the launch status does
// reach the caller.
QCoro::Task<Status> DialogReviewHandler::openStoreListing(std::string) { co_return launchLegalLink(storeWebPage_); }

}  // namespace carvolane::app
