#pragma once

// The review prompt inside the application.

#include <string>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "services/business/review_prompt_service.hpp"

namespace carvolane::app {

// A prompt inside the application: a small dialog with a link to the store
// page, as there is no system review prompt on this desktop.
class DialogReviewHandler final : public NativeReviewHandler {
 public:
  explicit DialogReviewHandler(std::string storeWebPage);
  QCoro::Task<bool> isAvailable() override;
  QCoro::Task<Status> requestReview() override;
  QCoro::Task<Status> openStoreListing(std::string storeId) override;

 private:
  std::string storeWebPage_;
};

}  // namespace carvolane::app
