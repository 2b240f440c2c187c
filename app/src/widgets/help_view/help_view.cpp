/*
 * Builds the help page and refreshes its cards as the user searches, picks a category or resizes.
 * Typing reaches setQuery and a chip click reaches selectCategory; both store their value and lead
 * to rebuildConcepts, which filters the glossary and replaces the cards. A resize rebuilds the
 * cards only when the column count changes, and the support box only when its own width limit is
 * crossed. Closing the page, opening addresses and showing the store listing go out through the
 * hooks. Widgets belong to their Qt parents, so explicit deletes appear only where a rebuild
 * removes old content.
 */
#include "widgets/help_view/help_view.hpp"

#include "widgets/dashboard/dashboard_chrome_style.hpp"
#include "widgets/gcode_viewer/console_services.hpp"
#include "widgets/help_view/help_concepts.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace carvolane::app {

namespace {

// Compared with the full width of the view, margins included, unlike the two-column limit, which
// is compared with availableWidth(). At 480 the support box is a row, at 479 it is stacked.
constexpr int kSupportRowWidth = 480;

// The glossary card: lifted, with its border and shadow in the primary
// colour, while the pointer is over it.
class ConceptCard : public QFrame {
 public:
  // The entry is read only during construction, as its texts are copied into QStrings. The shadow
  // has to exist before the closing setHovered(false), which writes to it and gives the card its
  // resting look.
  ConceptCard(const HelpConcept& entry, QWidget* parent) : QFrame(parent) {
    // The style sheet in setHovered selects this name, which keeps the border off the labels
    // inside the card.
    setObjectName(QStringLiteral("conceptCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 12, 14, 12);
    outer->setSpacing(6);
    auto* title = new QLabel(QString::fromUtf8(entry.title.data(), static_cast<qsizetype>(entry.title.size())), this);
    title->setObjectName(QStringLiteral("conceptTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
    outer->addWidget(title);
    auto* body = new QLabel(QString::fromUtf8(entry.body.data(), static_cast<qsizetype>(entry.body.size())), this);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("font-size: 12px;"));
    outer->addWidget(body);
    if (entry.example) {
      auto* example =
          new QLabel(QString::fromUtf8(entry.example->data(), static_cast<qsizetype>(entry.example->size())), this);
      example->setObjectName(QStringLiteral("conceptExample"));
      // A fixed-width font suits G-code, and the examples may run over several lines.
      QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      mono.setPixelSize(12);
      example->setFont(mono);
      example->setTextInteractionFlags(Qt::TextSelectableByMouse);
      // HexArgb writes the alpha channel into the style sheet; the default form of name() would
      // drop it and make a translucent colour opaque.
      example->setStyleSheet(QStringLiteral("background: %1; padding: 6px; border-radius: 4px;")
                                 .arg(chrome::chipBackground(chrome::isDarkTheme()).name(QColor::HexArgb)));
      outer->addWidget(example);
    }
    outer->addStretch(1);
    shadow_ = new QGraphicsDropShadowEffect(this);
    shadow_->setOffset(0, 2);
    // The card takes ownership of the effect. Setting another effect later would delete this one
    // and leave shadow_ dangling.
    setGraphicsEffect(shadow_);
    setHovered(false);
  }

 protected:
  void enterEvent(QEnterEvent*) override { setHovered(true); }
  void leaveEvent(QEvent*) override { setHovered(false); }

 private:
  // Sets every property for both states, so neither depends on what the card looked like before.
  // The top and bottom margins add up to 4 either way (4 + 0 at rest, 0 + 4 raised), so the lift
  // does not change the space the card asks for. The theme is read again on each change.
  void setHovered(bool hovered) {
    const bool dark = chrome::isDarkTheme();
    const QColor border = hovered ? chrome::primary(dark) : chrome::outlineVariant(dark);
    setStyleSheet(QStringLiteral("#conceptCard { border: 1px solid %1; border-radius: 10px; }").arg(border.name()));
    QColor glow = hovered ? chrome::primary(dark) : QColor(0, 0, 0);
    glow.setAlpha(hovered ? 90 : 30);
    shadow_->setColor(glow);
    shadow_->setBlurRadius(hovered ? 18 : 6);
    // The lift: the card moves up inside its cell.
    setContentsMargins(0, hovered ? 0 : 4, 0, hovered ? 4 : 0);
  }
  QGraphicsDropShadowEffect* shadow_;
};

// The parent owns the button; connecting it and placing it in a layout is left to the caller. The
// colour comes from the palette's link role rather than a fixed value.
QPushButton* textLink(const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(32);
  button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 8px; border: none; color: palette(link); }"));
  return button;
}

// Used for the legal row, where failure stays silent; launchCommunity reports its own failures
// instead.
void open(const HelpViewHooks& hooks, const std::string& address) {
  const Status launched = launchLegalLink(address, hooks.opener);
  (void)launched;  // a link that cannot be opened shows nothing
}

}  // namespace

// The hooks are copied into each click handler, so the row does not need the caller's object after
// construction. The stretches at both ends centre the entries.
CarvolaneLegalLinks::CarvolaneLegalLinks(bool withRating, const HelpViewHooks& hooks, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("legalLinks"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addStretch(1);
  // The paths are appended directly, so the website setting must not end in a slash.
  const std::pair<const char*, std::string> links[] = {
      {"Terms", hooks.links.website + "/terms"},
      {"Privacy", hooks.links.website + "/privacy"},
      {"Refunds", hooks.links.website + "/refunds"},
      {"Support", "mailto:" + hooks.links.supportMail},
  };
  for (const auto& [label, address] : links) {
    QPushButton* link = textLink(QLatin1String(label), this);
    // Both values are captured by copy because the array and the reference parameter are gone when
    // a click arrives. The address is given a new name in the capture since a structured binding
    // cannot be captured portably before C++20.
    connect(link, &QPushButton::clicked, this, [hooks, address = address] { open(hooks, address); });
    layout->addWidget(link);
    entries_.push_back(link);
  }
  if (withRating) {
    QPushButton* rate = textLink(QStringLiteral("\u2605 Rate Carvolane"), this);
    rate->setObjectName(QStringLiteral("rateCarvolaneButton"));
    // Without a store hook the button stays visible but disabled. The check in the handler matters
    // because calling an empty std::function throws.
    rate->setEnabled(static_cast<bool>(hooks.openStoreListing));
    connect(rate, &QPushButton::clicked, this, [hooks] {
      if (hooks.openStoreListing) hooks.openStoreListing();
    });
    layout->addWidget(rate);
    entries_.push_back(rate);
  }
  layout->addStretch(1);
}

// Reads the text from the buttons themselves, so the result follows what is displayed; the rating
// entry, if present, comes last.
QStringList CarvolaneLegalLinks::labels() const {
  QStringList out;
  for (const QPushButton* e : entries_) out << e->text();
  return out;
}

// The parameter is moved from before the body runs, so everything below must use hooks_. Colours
// set here reflect the theme at construction. The two rebuild calls come last because they fill
// containers created further up.
HelpView::HelpView(HelpViewHooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
  // The view must accept focus for showEvent to give it the keyboard, which lets Escape work
  // without a click.
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("helpView"));
  setMaximumWidth(980);
  const bool dark = chrome::isDarkTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 8, 20, 12);
  layout->setSpacing(10);

  auto* handle = new QFrame(this);
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(chrome::outlineVariant(dark).name()));
  layout->addWidget(handle, 0, Qt::AlignHCenter);

  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Machining Guide & Help"), this);
  title->setObjectName(QStringLiteral("helpTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("helpCloseButton"));
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  // Reads hooks_ at the time of the click. Naming this as the context drops the connection when
  // the view is destroyed.
  connect(close, &QToolButton::clicked, this, [this] {
    if (hooks_.close) hooks_.close();
  });
  titleRow->addWidget(title, 1);
  titleRow->addWidget(close);
  layout->addLayout(titleRow);

  auto* community = new QPushButton(QStringLiteral("Ask a Question on Reddit"), this);
  community->setObjectName(QStringLiteral("communityButton"));
  community->setStyleSheet(
      QStringLiteral("QPushButton { background: #FF4500; color: white; border: none; "
                     "border-radius: 8px; padding: 8px 14px; font-weight: 600; }"));
  connect(community, &QPushButton::clicked, this, &HelpView::launchCommunity);
  layout->addWidget(community, 0, Qt::AlignLeft);

  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("helpSearchField"));
  search_->setPlaceholderText(QStringLiteral("Search parameter or G-code command..."));
  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("helpClearButton"));
  clear_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  clear_->setAutoRaise(true);
  clear_->hide();
  // textChanged also fires for changes made in code, so the clear button only empties the field;
  // setQuery then hides that button and restores the cards.
  connect(search_, &QLineEdit::textChanged, this, &HelpView::setQuery);
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(clear_);
  layout->addLayout(searchRow);

  // The chips scroll sideways when they do not fit.
  auto* chipScroll = new QScrollArea(this);
  chipScroll->setObjectName(QStringLiteral("categoryChips"));
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setWidgetResizable(true);
  auto* chipRow = new QWidget(chipScroll);
  auto* chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(6);
  for (const HelpCategory& category : helpCategories()) {
    // "&" would mark a mnemonic on a button.
    QString label = QString::fromUtf8(category.label.data(), static_cast<qsizetype>(category.label.size()));
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* chip = new QPushButton(label, chipRow);
    chip->setObjectName(QStringLiteral("chip.") +
                        QString::fromUtf8(category.id.data(), static_cast<qsizetype>(category.id.size())));
    chip->setCheckable(true);
    // category_ starts as "all", so the first chip begins checked.
    chip->setChecked(category.id == category_);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 5px 12px; }"
                       "QPushButton:checked { background: %2; color: %3; border-color: %2; }")
            .arg(chrome::outlineVariant(dark).name(), chrome::primary(dark).name(), chrome::onPrimary(dark).name()));
    const std::string id(category.id);
    // The handler owns its copy of the id, as the loop variable does not last until the click.
    connect(chip, &QPushButton::clicked, this, [this, id] { selectCategory(id); });
    chipLayout->addWidget(chip);
    // Must stay in step with helpCategories(): selectCategory finds the id of a chip by its
    // position here.
    chips_.push_back(chip);
  }
  chipLayout->addStretch(1);
  chipScroll->setWidget(chipRow);
  // Measured only now, because the row has its real height once the chips are in it.
  chipScroll->setFixedHeight(chipRow->sizeHint().height() + 6);
  layout->addWidget(chipScroll);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("helpScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The cards wrap their text to the available width, so the content is meant to scroll only
  // vertically.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(16);

  // This host and emptyState_ share the same place in the layout; rebuildConcepts shows one and
  // hides the other.
  conceptsHost_ = new QWidget(content);
  conceptsGrid_ = new QGridLayout(conceptsHost_);
  conceptsGrid_->setContentsMargins(0, 0, 0, 0);
  conceptsGrid_->setSpacing(12);
  contentLayout->addWidget(conceptsHost_);

  emptyState_ = new QWidget(content);
  emptyState_->setObjectName(QStringLiteral("helpEmptyState"));
  auto* emptyLayout = new QVBoxLayout(emptyState_);
  auto* emptyTitle = new QLabel(QStringLiteral("No matching concepts found"), emptyState_);
  emptyTitle->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  auto* emptyText =
      new QLabel(QStringLiteral("Try searching for another term or selecting a different category."), emptyState_);
  emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(chrome::mutedText(dark).name()));
  emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
  contentLayout->addWidget(emptyState_);

  // Only the frame is made here; rebuildSupportRow fills it, since its arrangement depends on the
  // width.
  supportBox_ = new QFrame(content);
  supportBox_->setObjectName(QStringLiteral("supportBox"));
  supportBox_->setStyleSheet(QStringLiteral("#supportBox { background: %1; border-radius: 10px; }")
                                 .arg(chrome::chipBackground(dark).name(QColor::HexArgb)));
  contentLayout->addWidget(supportBox_);
  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  contentLayout->addWidget(divider);
  auto* caption = new QLabel(QStringLiteral("Carvolane support & legal"), content);
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(chrome::mutedText(dark).name()));
  contentLayout->addWidget(caption, 0, Qt::AlignHCenter);
  contentLayout->addWidget(new CarvolaneLegalLinks(true, hooks_, content));
  contentLayout->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);

  // The view may not have its final width yet. resizeEvent corrects either arrangement when the
  // real size arrives.
  rebuildSupportRow();
  rebuildConcepts();
}

// The clear button follows the normalised query, so a field holding only spaces counts as empty.
// Calling this directly filters the cards without changing the text in the search field.
void HelpView::setQuery(const QString& text) {
  query_ = normalizeHelpQuery(text.toStdString());
  clear_->setVisible(!query_.empty());
  rebuildConcepts();
}

// The id should be one from helpCategories(), since any other would leave no chip checked.
void HelpView::selectCategory(const std::string& id) {
  // The selected chip stays selected: there is always exactly one.
  if (id != category_) {
    category_ = id;
    rebuildConcepts();
  }
  const auto& categories = helpCategories();
  // Runs even when the category is unchanged: a checkable button toggles itself on a click, so
  // clicking the active chip would otherwise switch it off. setChecked does not emit clicked, so
  // this does not call back here.
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(categories[i].id == category_);
}

// With side margins of 20 each, a view 740 wide gives 700 and one column, while 741 gives 701 and
// two.
int HelpView::availableWidth() const {
  const QMargins m = layout()->contentsMargins();
  return width() - m.left() - m.right();
}

// Asks isHidden instead of isVisible, because isVisible is also false while the view itself is not
// yet on screen.
bool HelpView::showsEmptyState() const { return !emptyState_->isHidden(); }

// Unlike the legal links, a failure here is shown, and the notice includes the address so the user
// can still reach it by hand.
void HelpView::launchCommunity() {
  const std::string address = hooks_.links.communityForum;
  const Status launched = launchLink(address, hooks_.opener);
  if (!launched) {
    showTransientNotice(this, QStringLiteral("Could not launch community link: ") + QString::fromStdString(address),
                        NoticeKind::error);
  }
}

// Replaces all cards rather than updating them, and records the titles and column count that
// shownColumns() and resizeEvent rely on.
void HelpView::rebuildConcepts() {
  // takeAt hands over the layout item, and deleting that item does not delete its widget, so both
  // are freed. Taking index 0 until null empties the grid without index arithmetic.
  while (QLayoutItem* item = conceptsGrid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const std::vector<std::size_t> shown = filterHelpConcepts(query_, category_);
  const int width = availableWidth();
  const HelpColumns columns = splitHelpColumns(shown, width);
  // This is the count the width allows, not the number of columns in use: a single match in a wide
  // view still records 2. Otherwise resizeEvent would rebuild again and again.
  laidOutColumns_ = width > kHelpTwoColumnWidth ? 2 : 1;
  shownColumns_.clear();
  const auto& concepts = helpConcepts();
  int column = 0;
  for (const std::vector<std::size_t>* list : {&columns.left, &columns.right}) {
    std::vector<std::string> titles;
    int row = 0;
    for (const std::size_t index : *list) {
      auto* card = new ConceptCard(concepts[index], conceptsHost_);
      // Rows restart at 0 for each list, so positions 0 and 1 of the filtered list share the first
      // row. Top alignment keeps a short card from being stretched to the height of its neighbour.
      conceptsGrid_->addWidget(card, row++, column, Qt::AlignTop);
      card->show();  // at once, not on the next turn of the event loop
      titles.emplace_back(concepts[index].title);
    }
    // Empty columns are left out, so no match gives an empty list and one match gives a single
    // column.
    if (!titles.empty()) shownColumns_.push_back(std::move(titles));
    ++column;
  }
  if (laidOutColumns_ == 2) {
    conceptsGrid_->setColumnStretch(0, 1);
    conceptsGrid_->setColumnStretch(1, 1);
  } else {
    // The grid keeps its stretch factors after its items are gone. Left at 1 from a wide layout,
    // the empty second column would still take half the width.
    conceptsGrid_->setColumnStretch(1, 0);
  }
  emptyState_->setVisible(shown.empty());
  conceptsHost_->setVisible(!shown.empty());
}

// Called on every resize, but does its work only when the width crosses kSupportRowWidth. The
// contents are the same in both forms; only their arrangement differs.
void HelpView::rebuildSupportRow() {
  const bool wide = width() >= kSupportRowWidth;
  // supportTexts_ is null until the first build. Without that test a narrow first call would match
  // the initial supportWide_ and leave the box empty.
  if (supportTexts_ && wide == supportWide_) return;
  supportWide_ = wide;
  // A widget accepts no second layout while it has one, so the old one goes first. On the first
  // call there is none, and deleting null does nothing.
  delete supportBox_->layout();
  // Deleting a layout leaves its widgets alive, hence this loop. It takes direct children only,
  // because deleting them also deletes their descendants, and a recursive list would then hold
  // dangling pointers.
  for (QWidget* child : supportBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;

  auto* heart = new QLabel(QStringLiteral("\u2665"), supportBox_);
  heart->setStyleSheet(QStringLiteral("color: #E53935; font-size: 22px;"));
  supportTexts_ = new QWidget(supportBox_);
  auto* texts = new QVBoxLayout(supportTexts_);
  texts->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Enjoying Carvolane?"), supportTexts_);
  heading->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px;"));
  auto* text = new QLabel(QStringLiteral("A quick rating or review on the App Store helps support independent CAM "
                                         "development and community updates."),
                          supportTexts_);
  text->setWordWrap(true);
  texts->addWidget(heading);
  texts->addWidget(text);
  reviewButton_ = new QPushButton(QStringLiteral("Review Carvolane"), supportBox_);
  reviewButton_->setObjectName(QStringLiteral("reviewCarvolaneButton"));
  reviewButton_->setEnabled(static_cast<bool>(hooks_.openStoreListing));
  connect(reviewButton_, &QPushButton::clicked, this, [this] {
    if (hooks_.openStoreListing) hooks_.openStoreListing();
  });

  if (wide) {
    auto* row = new QHBoxLayout(supportBox_);
    row->setContentsMargins(14, 12, 14, 12);
    row->addWidget(heart, 0, Qt::AlignTop);
    row->addWidget(supportTexts_, 1);
    row->addWidget(reviewButton_, 0, Qt::AlignVCenter);
  } else {
    auto* column = new QVBoxLayout(supportBox_);
    column->setContentsMargins(14, 12, 14, 12);
    auto* top = new QHBoxLayout;
    top->addWidget(heart, 0, Qt::AlignTop);
    top->addWidget(supportTexts_, 1);
    // The inner row was created without a parent; adding it passes its ownership to the column.
    column->addLayout(top);
    column->addWidget(reviewButton_);
  }
}

// Escape with a modifier, like any other key, goes to the base class.
void HelpView::keyPressEvent(QKeyEvent* event) {
  // Escape leaves the sheet like its close button; the search field passes
  // the key on.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Accepting the event keeps it from travelling on to the parent widget.
    event->accept();
    if (hooks_.close) hooks_.close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Focus already on a child, such as the search field, is left alone. When nothing has focus the
// pointer is null, which counts as outside, so the view takes it.
void HelpView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The keys act at once, without a click into the sheet.
  if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

// Going from 900 to 800 keeps the existing cards and lets the layout resize them; going from 741
// to 740 changes the column count and rebuilds them.
void HelpView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuildSupportRow();
  const int width = availableWidth();
  const int wanted = width > kHelpTwoColumnWidth ? 2 : 1;
  if (wanted != laidOutColumns_) rebuildConcepts();
}

// The parent owns the page; with a null parent that duty falls to the caller.
QWidget* createHelpView(HelpViewHooks hooks, QWidget* parent) { return new HelpView(std::move(hooks), parent); }

}  // namespace carvolane::app
