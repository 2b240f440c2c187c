/*
 * Shows modal cards over the dashboard and keeps them in step with the activity controller. Two
 * listeners share the controller's change signal: each card rebuilds its own contents, while
 * DashboardActivityOverlays decides which card is up. The buttons do not hide a card themselves;
 * they call the controller or a callback, and the card goes when a later refresh finds the state
 * cleared. A layer must be covered before it is shown, because the blurred still is taken only
 * while the layer is hidden.
 */
#include "widgets/dashboard/dashboard_activity_overlays.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "widgets/blur_snapshot.hpp"
#include "widgets/generation_correction_form.hpp"

namespace carvolane::app {

namespace {

// Lightness runs from 0 to 255, so the middle splits dark from light by the palette actually in
// use.
bool isDark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

// The rule matches by object name, so each card must be named activityCard, and the widgets inside
// it do not inherit the border.
QString cardStyle() {
  return QStringLiteral(
      "#activityCard { background: palette(base); border: 1px solid palette(mid); border-radius: 16px; }");
}

enum class CardKey { none, dismiss, press };

// Escape, and Return or Enter from either keyboard, with no other modifier.
CardKey cardKey(const QKeyEvent& event) {
  // Enter on the number pad carries the keypad modifier, so that one is masked out first.
  // Shift+Return still gives none.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return CardKey::none;
  switch (event.key()) {
    case Qt::Key_Escape: return CardKey::dismiss;
    case Qt::Key_Return:
    case Qt::Key_Enter: return CardKey::press;
    default: return CardKey::none;
  }
}

// The overlay hands the values on and reports the outcome itself: the form
// only needs to know the hand-over happened.
QCoro::Task<Status> handOver(std::function<void(std::vector<CorrectionValue>)> apply,
                             std::vector<CorrectionValue> values) {
  // Parameters are taken by value so that the coroutine owns them. Without a callback the values
  // are dropped and the form is still told ok.
  if (apply) apply(std::move(values));
  co_return ok_status();
}

// Used when ErrorOverlay is given an empty factory. It adapts the plain callback to the task the
// form expects, by way of handOver.
QWidget* makeCorrectionForm(std::shared_ptr<const GenerationCorrection> correction,
                            std::function<void(std::vector<CorrectionValue>)> apply, std::function<void()> cancel,
                            QWidget* parent) {
  return new GenerationCorrectionForm(
      std::move(correction),
      [apply = std::move(apply)](std::vector<CorrectionValue> values) { return handOver(apply, std::move(values)); },
      std::move(cancel), parent);
}

void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, so the old row is hidden now or it would stay on screen
      // beside its replacement.
      w->hide();
      w->deleteLater();
    }
    // takeAt passes ownership of the item to the caller, and deleting the item does not delete its
    // widget.
    delete item;
  }
}

}  // namespace

// Step index 1 of 4, half done, gives (1 + 0.5) / 4 = 0.375. A NaN or infinite share counts as 0,
// and the outer clamp holds an index below 0 or past the last step within 0 to 1.
double loadingFraction(int stepIndex, int stepCount, double withinStep) {
  if (stepCount <= 0) return 0.0;
  const double within = std::isfinite(withinStep) ? std::clamp(withinStep, 0.0, 1.0) : 0.0;
  return std::clamp((static_cast<double>(stepIndex) + within) / stepCount, 0.0, 1.0);
}

// An index equal to the number of steps marks all of them done, and a negative one leaves all of
// them waiting.
LoadingStepState loadingStepState(int step, int stepIndex) {
  if (step < stepIndex) return LoadingStepState::done;
  if (step == stepIndex) return LoadingStepState::current;
  return LoadingStepState::waiting;
}

ActivityErrorKind activityErrorKind(const std::shared_ptr<const GenerationCorrection>& correction) {
  return correction && !correction->fixable().empty() ? ActivityErrorKind::preflight : ActivityErrorKind::error;
}

// ---- The backdrop ----

DimmedBackdrop::DimmedBackdrop(QWidget* parent) : QWidget(parent) { hide(); }

void DimmedBackdrop::cover() {
  if (parentWidget() == nullptr) return;
  // A still only of a page that is on screen and complete; before that the
  // card dims an empty background.
  if (!isVisible()) {
    // This layer is hidden here, so the grab of the parent cannot contain it. A call while it is
    // visible, as after a resize, keeps the old still and changes only the geometry.
    still_ = parentWidget()->isVisible() ? blurredSnapshot(parentWidget(), kBlurSigma) : QImage();
  }
  setGeometry(parentWidget()->rect());
}

void DimmedBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The still is scaled to the present size, so after a resize it is stretched instead of taken
  // again.
  if (!still_.isNull()) painter.drawImage(rect(), still_);
  // 60 % of black in the dark theme, of white in the light one.
  painter.fillRect(rect(), isDark(this) ? QColor(0, 0, 0, 153) : QColor(255, 255, 255, 153));
}

// ---- Loading ----

LoadingOverlay::LoadingOverlay(DashboardActivityController& activity, std::function<void()> cancelGeneration,
                               QWidget* parent)
    : DimmedBackdrop(parent),
      activity_(&activity),
      card_(new QWidget(this)),
      icon_(new QLabel),
      title_(new QLabel),
      progress_(new QProgressBar),
      steps_(new QVBoxLayout),
      cancel_(new QPushButton(QStringLiteral("Cancel Operation"))) {
  setObjectName(QStringLiteral("loadingOverlay"));
  card_->setObjectName(QStringLiteral("activityCard"));
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setStyleSheet(cardStyle());
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->addWidget(icon_);
  title_->setObjectName(QStringLiteral("loadingTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  header->addWidget(title_, 1);
  column->addLayout(header);
  progress_->setObjectName(QStringLiteral("loadingProgress"));
  // Thousandths let the bar move in steps finer than one percent; refresh scales the fraction by
  // the same 1000.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);
  column->addLayout(steps_);
  cancel_->setObjectName(QStringLiteral("cancelOperation"));
  cancel_->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: #d32f2f; border-radius: 8px; padding: 8px; }"));
  column->addWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [cancelGeneration = std::move(cancelGeneration)] {
    if (cancelGeneration) cancelGeneration();
  });
  connect(&activity, &BatchedChangeNotifier::changed, this, &LoadingOverlay::refresh);
  // Must come last: refresh fills the widgets and lays out the card built above.
  refresh();
}

// Rebuilds the step rows on every change, so pointers obtained from stepLabels() are good only
// until the next refresh.
void LoadingOverlay::refresh() {
  if (!activity_) return;
  const bool importing = activity_->isImporting();
  icon_->setPixmap(style()->standardIcon(importing ? QStyle::SP_FileIcon : QStyle::SP_BrowserReload).pixmap(22, 22));
  title_->setText(QString::fromStdString(activity_->loadingTitle()));
  const std::vector<std::string>& steps = activity_->loadingSteps();
  const int index = activity_->stepIndex();
  // The bar moves within the current step too while its work reports progress.
  const double within = activity_->stepPercent() ? *activity_->stepPercent() / 100.0 : 0.0;
  // With three steps, index 1 and 50 percent reported, the fraction is (1 + 0.5) / 3 = 0.5 and the
  // bar stands at 500.
  progress_->setValue(
      static_cast<int>(std::lround(1000.0 * loadingFraction(index, static_cast<int>(steps.size()), within))));
  clearLayout(steps_);
  // Emptied along with the layout, because the old labels are about to be deleted and these
  // pointers would dangle.
  stepLabels_.clear();
  const QString primary = palette().color(QPalette::Highlight).name();
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    const LoadingStepState state = loadingStepState(i, index);
    const QString text = QString::fromStdString(activity_->stepText(i));
    auto* label = new QLabel(card_);
    label->setObjectName(QStringLiteral("loadingStep"));
    switch (state) {
      case LoadingStepState::done:
        label->setText(QStringLiteral("\u2713  ") + text);
        label->setProperty("stepState", QStringLiteral("done"));
        break;
      case LoadingStepState::current:
        label->setText(QStringLiteral("\u25CC  ") + text);
        label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(primary));
        label->setProperty("stepState", QStringLiteral("current"));
        break;
      case LoadingStepState::waiting: {
        label->setText(QStringLiteral("\u25CB  ") + text);
        QColor faded = palette().color(QPalette::WindowText);
        faded.setAlphaF(0.4f);
        // The HexArgb form keeps the alpha in the colour's name; the default form would drop it
        // and the row would not look faded.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(faded.name(QColor::HexArgb)));
        label->setProperty("stepState", QStringLiteral("waiting"));
        break;
      }
    }
    steps_->addWidget(label);
    // Now, not on the next turn: the card's height counts shown rows only.
    label->show();
    stepLabels_.push_back(label);
  }
  // Only a generation can be cancelled from here, so an import shows no button.
  cancel_->setVisible(!importing);
  // New rows change the card's height without resizing the overlay, so no event would come. The
  // handler ignores its argument, which makes null acceptable.
  resizeEvent(nullptr);
}

void LoadingOverlay::resizeEvent(QResizeEvent*) {
  // Leaves 16 pixels on each side up to a cap: an overlay 400 wide gives a card of 368, one 1000
  // wide gives 440. The inner max keeps a tiny overlay from yielding a negative width.
  const int width = std::min(440, std::max(0, this->width() - 32));
  card_->setFixedWidth(width);
  // Makes the layout take in the rows just added before it is asked for a height. The size hint
  // stands in when it reports none for this width.
  card_->layout()->activate();
  card_->setFixedHeight(card_->layout()->totalHeightForWidth(width) > 0 ? card_->layout()->totalHeightForWidth(width)
                                                                        : card_->sizeHint().height());
  card_->move((this->width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

// Every press is the overlay's: nothing under it may be used meanwhile.
void LoadingOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

// ---- Error ----

ErrorOverlay::ErrorOverlay(
    DashboardActivityController& activity, CorrectionFormFactory makeForm,
    std::function<void(std::shared_ptr<const GenerationCorrection>, std::vector<CorrectionValue>)> apply,
    QWidget* parent)
    : DimmedBackdrop(parent),
      activity_(&activity),
      makeForm_(makeForm ? std::move(makeForm) : CorrectionFormFactory(makeCorrectionForm)),
      apply_(std::move(apply)),
      card_(new QWidget(this)),
      icon_(new QLabel),
      title_(new QLabel),
      dismiss_(new QToolButton),
      message_(new QLabel),
      body_(new QVBoxLayout),
      ok_(new QPushButton(QStringLiteral("OK"))) {
  setObjectName(QStringLiteral("errorOverlay"));
  card_->setObjectName(QStringLiteral("activityCard"));
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setStyleSheet(cardStyle());
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(20, 18, 20, 18);
  auto* header = new QHBoxLayout;
  header->addWidget(icon_);
  title_->setObjectName(QStringLiteral("errorTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  header->addWidget(title_, 1);
  dismiss_->setObjectName(QStringLiteral("errorDismiss"));
  dismiss_->setText(QStringLiteral("\u2715"));
  dismiss_->setToolTip(QStringLiteral("Dismiss"));
  dismiss_->setAutoRaise(true);
  header->addWidget(dismiss_);
  column->addLayout(header);
  auto* scroll = new QScrollArea(card_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  content->setLayout(body_);
  // Kept so that placeCard can measure the scrolled content instead of the scroll area around it.
  bodyContent_ = content;
  message_->setObjectName(QStringLiteral("errorMessage"));
  message_->setWordWrap(true);
  // Error text may contain angle brackets; as plain text they are shown literally and not read as
  // markup.
  message_->setTextFormat(Qt::PlainText);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_->addWidget(message_);
  // The message is at index 0 and this stretch follows it, so refresh can insert the form at index
  // 1, between the two.
  body_->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  ok_->setObjectName(QStringLiteral("errorOk"));
  ok_->setDefault(true);
  footer->addWidget(ok_);
  column->addLayout(footer);
  auto clear = [this] {
    if (activity_) activity_->clearError();
  };
  connect(dismiss_, &QToolButton::clicked, this, clear);
  connect(ok_, &QPushButton::clicked, this, clear);
  connect(&activity, &BatchedChangeNotifier::changed, this, &ErrorOverlay::refresh);
  refresh();
}

// Asks isHidden and not isVisible, so the answer depends on the button's own state and also works
// before the overlay is on screen. Null means there is no form or it has no default button;
// callers must handle that.
QPushButton* ErrorOverlay::defaultButton() const {
  if (!ok_->isHidden()) return ok_;
  if (form_ == nullptr) return nullptr;
  const QList<QPushButton*> buttons = form_->findChildren<QPushButton*>();
  const auto found = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDefault(); });
  return found != buttons.end() ? *found : nullptr;
}

void ErrorOverlay::refresh() {
  // Once the error is cleared, the old text and form stay in place until the next error replaces
  // them.
  if (!activity_ || !activity_->errorMessage()) return;
  // Taken before the contents change. Afterwards it is only compared, never dereferenced, as its
  // form may be on the way out.
  QPushButton* const wasDefault = defaultButton();
  const std::shared_ptr<const GenerationCorrection> correction = activity_->correction();
  const ActivityErrorKind kind = activityErrorKind(correction);
  const bool preflight = kind == ActivityErrorKind::preflight;
  title_->setText(preflight ? QStringLiteral("Preflight Check") : QStringLiteral("Error Occurred"));
  icon_->setPixmap(style()
                       ->standardIcon(preflight ? QStyle::SP_FileDialogDetailedView : QStyle::SP_MessageBoxCritical)
                       .pixmap(22, 22));
  message_->setText(QString::fromStdString(*activity_->errorMessage()));
  // A preflight card relies on the form's own buttons, so OK gives way to them.
  ok_->setVisible(!preflight);
  // A new correction object always starts a fresh form.
  const GenerationCorrection* wanted = preflight ? correction.get() : nullptr;
  // Repeated changes with the same correction keep the form, and with it whatever the user has
  // entered. The address serves as identity: the apply callback holds the correction, so while the
  // form keeps that callback no newer object can take the same address.
  if (wanted != formFor_) {
    if (form_ != nullptr) {
      body_->removeWidget(form_);
      // Deferred, so that a form whose own callback led here is not destroyed in the middle of
      // that call.
      form_->deleteLater();
      form_ = nullptr;
    }
    formFor_ = wanted;
    if (wanted != nullptr) {
      // The form's callbacks may run after the overlay is gone; the guarded pointer then turns
      // them into no-ops.
      QPointer<ErrorOverlay> guard(this);
      form_ = makeForm_(
          correction,
          [guard, correction](std::vector<CorrectionValue> values) {
            if (guard && guard->apply_) guard->apply_(correction, std::move(values));
          },
          [guard] {
            if (guard && guard->activity_) guard->activity_->clearError();
          },
          card_);
      // A factory may return null. The card then has neither form nor OK, and focusDefault falls
      // back to the dismiss button.
      if (form_ != nullptr) body_->insertWidget(1, form_);
    }
  }
  placeCard();
  // A card that turned from one kind into the other while open moves the
  // focus to its new default, as it would have opened with it.
  if (isVisible() && defaultButton() != wasDefault) focusDefault();
}

void ErrorOverlay::focusDefault() {
  if (QPushButton* button = defaultButton()) button->setFocus(Qt::OtherFocusReason);
  else dismiss_->setFocus(Qt::OtherFocusReason);
}

bool ErrorOverlay::event(QEvent* event) {
  // The dashboard binds Escape for itself; while the card is up, the keys
  // that close it are the card's.
  if (event->type() == QEvent::ShortcutOverride && cardKey(*static_cast<QKeyEvent*>(event)) != CardKey::none) {
    // Accepting the override makes Qt deliver the key as an ordinary press, handled in
    // keyPressEvent, instead of firing a shortcut.
    event->accept();
    return true;
  }
  return DimmedBackdrop::event(event);
}

void ErrorOverlay::keyPressEvent(QKeyEvent* event) {
  switch (cardKey(*event)) {
    case CardKey::dismiss:
      dismiss_->click();
      event->accept();
      return;
    case CardKey::press: {
      // As in a dialog: a focused push button is the one Return presses.
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      // With the focus in a text field the default button is pressed. The same holds for the
      // dismiss button, which is a tool button and so fails the cast.
      QPushButton* target = focused != nullptr && card_->isAncestorOf(focused) ? focused : defaultButton();
      if (target != nullptr && target->isEnabled()) target->click();
      // Accepted even when no button could be pressed, so the key does not travel on to the page
      // below.
      event->accept();
      return;
    }
    case CardKey::none: break;
  }
  DimmedBackdrop::keyPressEvent(event);
}

void ErrorOverlay::showEvent(QShowEvent* event) {
  DimmedBackdrop::showEvent(event);
  QWidget* before = QApplication::focusWidget();
  // Recorded before focusDefault moves the focus. A widget inside the overlay is not recorded,
  // since it could not take the focus back once hidden.
  if (!isAncestorOf(before)) returnFocus_ = before;
  focusDefault();
}

void ErrorOverlay::hideEvent(QHideEvent* event) {
  DimmedBackdrop::hideEvent(event);
  // Back to where the keys were, unless something else has taken them.
  if (returnFocus_ && isAncestorOf(QApplication::focusWidget())) returnFocus_->setFocus(Qt::OtherFocusReason);
  returnFocus_ = nullptr;
}

void ErrorOverlay::placeCard() {
  const int width = std::min(kMaxCardWidth, std::max(0, this->width() - 32));
  card_->setFixedWidth(width);
  // As tall as the message and the form want, up to the window: beyond
  // that the middle scrolls while the header and the footer stay.
  const int inner = width - 40 - 24;
  // The message wraps, so its height depends on the width left inside the card; the 40 is the
  // column's two side margins of 20.
  const int body = bodyContent_->layout()->hasHeightForWidth() ? bodyContent_->layout()->totalHeightForWidth(inner)
                                                               : bodyContent_->sizeHint().height();
  const int wanted =
      18 + title_->sizeHint().height() + 12 + body + 12 + (ok_->isVisible() ? ok_->sizeHint().height() : 0) + 18;
  // In an overlay 600 high the limit is 552: content wanting 700 gets 552 and scrolls, content
  // wanting 100 gets the minimum of 160. That minimum wins even when the overlay is lower still.
  const int height = std::min(std::max(wanted, 160), std::max(160, this->height() - 48));
  card_->setFixedHeight(height);
  card_->move((this->width() - width) / 2, (this->height() - height) / 2);
}

void ErrorOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

// A press beside the card clears the error; presses on the card stay there.
void ErrorOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Presses that the card's children ignore arrive here too, in overlay coordinates like the
  // card's geometry, so the position has to be tested.
  if (!card_->geometry().contains(event->position().toPoint()) && activity_) activity_->clearError();
}

// ---- Both ----

DashboardActivityOverlays::DashboardActivityOverlays(
    DashboardActivityController& activity, std::function<void()> cancelGeneration, CorrectionFormFactory makeForm,
    std::function<void(std::shared_ptr<const GenerationCorrection>, std::vector<CorrectionValue>)> apply, QWidget* host)
    : QObject(host),
      activity_(&activity),
      host_(host),
      loading_(new LoadingOverlay(activity, std::move(cancelGeneration), host)),
      error_(new ErrorOverlay(activity, std::move(makeForm), std::move(apply), host)) {
  // Both cards connected in their own constructors, and Qt calls slots in connection order, so
  // their contents are current before this one shows them.
  connect(&activity, &BatchedChangeNotifier::changed, this, &DashboardActivityOverlays::refresh);
  refresh();
}

void DashboardActivityOverlays::refresh() {
  const bool busy = activity_ && (activity_->isImporting() || activity_->isGenerating());
  const bool failed = activity_ && activity_->errorMessage().has_value();
  // Progress changes arrive here as well; only a switch of either state goes on, so the cards are
  // not raised again on every step. A new message in an open error card is picked up by the card's
  // own refresh.
  if (busy == busy_ && failed == failed_) return;
  busy_ = busy;
  failed_ = failed;
  if (busy_) {
    loading_->cover();
    loading_->show();
    loading_->raise();
  } else {
    // Hidden before the error card is covered, so when a generation fails the still shows the page
    // and not the loading card.
    loading_->hide();
  }
  if (failed_) {
    error_->cover();
    // The card has already refreshed through its own connection, but for the size the overlay had
    // before cover; this places it for the new one.
    error_->refresh();
    error_->show();
    // Raised after the loading card, which keeps the error on top when both are up.
    error_->raise();
  } else {
    error_->hide();
  }
}

// Hidden layers are skipped: covering one would take a needless still, and refresh covers it
// anyway when it opens.
void DashboardActivityOverlays::cover() {
  if (loading_->isVisible()) loading_->cover();
  if (error_->isVisible()) error_->cover();
}

}  // namespace carvolane::app
