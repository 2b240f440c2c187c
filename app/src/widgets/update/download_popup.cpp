/*
 * Shows a page of download cards, one per platform, that wraps to the page's width. Three cards
 * lead to fixed store addresses, while the Windows card depends on a release manifest fetched when
 * the page is built. loadManifest() moves loading_, error_ and manifest_ on and calls
 * rebuildWindowsCard() after each change, which swaps the card, the note and the checksum button
 * to match and then lays the cards out. A fetched manifest must also pass ReleaseFloor, which by
 * default is shared by the pages of one run. Tapping the error card starts the load again.
 */
#include "widgets/update/download_popup.hpp"

#include "services/business/app_update_build_values.hpp"

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace carvolane::app {

namespace {
constexpr int kCardWidth = 144;
constexpr int kCardHeight = 140;
constexpr int kCardGap = 16;
const QColor kWindowsBlue(0x00, 0x78, 0xD4);
const QColor kAndroidGreen(0x3D, 0xDC, 0x84);

// Asked anew for each card, since the answer depends on the theme in use, which a constant would
// fix at program start.
QColor appleColour() { return update_ui::isDarkTheme() ? Qt::white : Qt::black; }
}  // namespace

// Joins the package label and a word for the signing kind, so "authenticode" ends in "· signed". A
// kind not in the list is shown as it stands.
QString windowsPackageLabel(const AppReleaseArtifact& artifact) {
  const std::string& kind = artifact.signingKind;
  const QString signing = kind == "authenticode"   ? QStringLiteral("signed")
                          : kind == "unsigned"     ? QStringLiteral("unsigned")
                          : kind == "developer-id" ? QStringLiteral("notarized")
                          : kind == "ad-hoc"       ? QStringLiteral("ad-hoc signed")
                                                   : QString::fromStdString(kind);
  return QString::fromStdString(artifact.packageLabel()) + QString::fromUtf8(" · ") + signing;
}

// ---- What the page trusts ----

std::shared_ptr<ReleaseFloor> ReleaseFloor::forThisBuild() {
  // Built on first use and then shared, so closing and reopening the page does not forget the
  // newest manifest admitted. The memory lasts only as long as the process.
  static const std::shared_ptr<ReleaseFloor> floor = [] {
    // A build number that is not a whole number counts as build 0, as for the update check.
    std::int64_t build = 0;
    const std::string buildText(build_values::kBuildNumberText);
    try {
      std::size_t used = 0;
      const long long parsed = std::stoll(buildText, &used);
      // std::stoll stops at the first character that does not fit, so the length it used is
      // compared with the whole text. For "12abc" it reads 12 but uses 2 of 5 characters, and the
      // build stays 0. Text with no leading number, or one too large, throws and ends at 0 too.
      if (used == buildText.size()) build = parsed;
    } catch (const std::exception&) {
      build = 0;
    }
    auto running = AppVersion::parse(build_values::kVersionText, build);
    // If the version text cannot be parsed, the floor holds no version, and admit() then compares
    // publishing times alone.
    return std::make_shared<ReleaseFloor>(running ? std::optional<AppVersion>(*running) : std::nullopt);
  }();
  return floor;
}

// Refuses a manifest older than the running version or published before the newest one admitted so
// far. Equal values pass, so fetching the same manifest again works.
bool ReleaseFloor::admit(const AppReleaseManifest& manifest) {
  if (running_ && manifest.version.compareTo(*running_) < 0) return false;
  if (newestPublishedAtMs_ && manifest.publishedAtMs < *newestPublishedAtMs_) return false;
  // Reached only after both tests, so a refused manifest leaves no trace and the time never moves
  // back. After one from 2000 is admitted, one from 1000 is refused and 2000 still passes.
  newestPublishedAtMs_ = manifest.publishedAtMs;
  return true;
}

// ---- Card ----

DownloadCard::DownloadCard(const QColor& colour, update_ui::Glyph logo, const QString& platform, const QString& label,
                           QWidget* parent)
    : QFrame(parent), colour_(colour), platform_(platform) {
  setFixedSize(kCardWidth, kCardHeight);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 16, 12, 12);
  column->setSpacing(6);
  auto* icon = new QLabel(this);
  icon->setPixmap(update_ui::icon(logo, colour, 24).pixmap(24, 24));
  icon->setAlignment(Qt::AlignCenter);
  auto* name = new QLabel(platform, this);
  name->setObjectName(QStringLiteral("download-card-platform"));
  name->setAlignment(Qt::AlignCenter);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  label_ = new QLabel(label, this);
  label_->setObjectName(QStringLiteral("download-card-label"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  column->addStretch(1);
  column->addWidget(icon);
  column->addWidget(name);
  column->addWidget(label_);
  column->addStretch(1);
  restyle();
}

QString DownloadCard::label() const { return label_->text(); }

// The highlight is immediate: a 200 ms fade adds nothing the border does not.
void DownloadCard::restyle() { update(); }

void DownloadCard::paintEvent(QPaintEvent*) {
  const update_ui::Palette colours = update_ui::palette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = hovered_ ? 2.0 : 1.0;
  // A stroke is centred on its path, so the box is drawn in by half the pen plus 1 px: 1.5 px
  // normally and 2 px when hovered. That also leaves room for the shadow, which is moved 1.5 px
  // down.
  const QRectF box = QRectF(rect()).adjusted(pen / 2 + 1, pen / 2 + 1, -pen / 2 - 1, -pen / 2 - 1);
  if (hovered_) {
    QColor shadow(0, 0, 0, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawRoundedRect(box.translated(0, 1.5), 12, 12);
  }
  // The fill goes over the shadow, leaving only its lower edge in view.
  QColor fill = colours.surface;
  p.setBrush(fill);
  p.setPen(QPen(hovered_ ? colours.primary : colours.border, pen));
  p.drawRoundedRect(box, 12, 12);
  if (hovered_) {
    QColor tint = colours.primary;
    // The tint is a separate translucent coat, because using it as the fill would let the shadow
    // show through.
    tint.setAlphaF(0.10);
    p.setBrush(tint);
    p.drawRoundedRect(box, 12, 12);
  }
}

void DownloadCard::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  hovered_ = true;
  restyle();
}

void DownloadCard::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  hovered_ = false;
  restyle();
}

void DownloadCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // A tap counts on release and only inside the card, so a press can be cancelled by dragging
  // away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

// ---- Page ----

DownloadPopup::DownloadPopup(ServiceFactory makeService, QWidget* parent, std::function<void()> close,
                             update_ui::Launcher launcher, std::shared_ptr<ReleaseFloor> floor)
    : QWidget(parent),
      makeService_(std::move(makeService)),
      close_(std::move(close)),
      launcher_(std::move(launcher)),
      floor_(floor ? std::move(floor) : ReleaseFloor::forThisBuild()) {
  // Checked here because loadManifest(), called at the end of this constructor, calls the factory
  // straight away.
  if (!makeService_) throw std::invalid_argument("DownloadPopup needs a service factory");
  setObjectName(QStringLiteral("download-popup"));
  const update_ui::Palette colours = update_ui::palette();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 10, 16, 24);
  column->setSpacing(14);

  auto* top = new QHBoxLayout();
  auto* grab = new QFrame(content);
  grab->setFixedSize(40, 4);
  grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colours.border.name()));
  auto* closeButton = new QToolButton(content);
  closeButton->setObjectName(QStringLiteral("close-download-popup"));
  closeButton->setAutoRaise(true);
  closeButton->setToolTip(QStringLiteral("Close"));
  closeButton->setIcon(update_ui::icon(update_ui::Glyph::close, colours.mutedText, 18));
  // The close function is optional; without one the button does nothing.
  connect(closeButton, &QToolButton::clicked, this, [this] {
    if (close_) close_();
  });
  top->addStretch(1);
  top->addWidget(grab, 0, Qt::AlignTop);
  top->addStretch(1);
  top->addWidget(closeButton, 0, Qt::AlignTop);
  column->addLayout(top);

  auto* title = new QLabel(QStringLiteral("Get Carvolane"), content);
  title->setObjectName(QStringLiteral("download-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  auto* subtitle =
      new QLabel(QStringLiteral("Use Carvolane on macOS, iOS/iPadOS, Windows, Android, or here on the web."), content);
  subtitle->setAlignment(Qt::AlignCenter);
  subtitle->setWordWrap(true);
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colours.mutedText.name()));
  column->addWidget(title);
  column->addWidget(subtitle);

  cardArea_ = new QWidget(content);
  cardGrid_ = new QGridLayout(cardArea_);
  cardGrid_->setSpacing(kCardGap);
  cardGrid_->setContentsMargins(0, 8, 0, 8);
  auto* mac = new DownloadCard(appleColour(), update_ui::Glyph::download, QStringLiteral("macOS"),
                               QStringLiteral("Mac App Store"), cardArea_);
  auto* ios = new DownloadCard(appleColour(), update_ui::Glyph::download, QStringLiteral("iOS / iPadOS"),
                               QStringLiteral("App Store"), cardArea_);
  auto* android = new DownloadCard(kAndroidGreen, update_ui::Glyph::download, QStringLiteral("Android"),
                                   QStringLiteral("Google Play"), cardArea_);
  connect(mac, &DownloadCard::tapped, this, [this] { openLink(kMacAppStoreUrl, QStringLiteral("macOS")); });
  connect(ios, &DownloadCard::tapped, this, [this] { openLink(kAppStoreUrl, QStringLiteral("iOS / iPadOS")); });
  connect(android, &DownloadCard::tapped, this, [this] { openLink(kGooglePlayUrl, QStringLiteral("Android")); });
  // Table order: macOS, iOS / iPadOS, Windows (made by rebuildWindowsCard), Android.
  cards_ = {mac, ios, nullptr, android};
  column->addWidget(cardArea_, 0, Qt::AlignHCenter);

  auto* notes = notes_ = new QFrame(content);
  notes->setObjectName(QStringLiteral("platform-notes"));
  notes->setMaximumWidth(640);
  notes->setStyleSheet(
      QStringLiteral("#platform-notes { border: 1px solid %1; border-radius: 10px; }").arg(colours.border.name()));
  auto* notesColumn = new QVBoxLayout(notes);
  auto* notesHead = new QHBoxLayout();
  auto* infoIcon = new QLabel(notes);
  infoIcon->setPixmap(update_ui::icon(update_ui::Glyph::info, colours.primary, 18).pixmap(18, 18));
  auto* notesTitle = new QLabel(QStringLiteral("Platform Notes"), notes);
  QFont notesFont = notesTitle->font();
  notesFont.setBold(true);
  notesTitle->setFont(notesFont);
  notesHead->addWidget(infoIcon);
  notesHead->addWidget(notesTitle, 1);
  note_ = new QLabel(notes);
  note_->setObjectName(QStringLiteral("windows-note"));
  note_->setWordWrap(true);
  notesColumn->addLayout(notesHead);
  notesColumn->addWidget(note_);
  column->addWidget(notes, 0, Qt::AlignHCenter);

  checksum_ = new QPushButton(update_ui::icon(update_ui::Glyph::shield, colours.primary, 18),
                              QStringLiteral("Windows SHA-256"), content);
  checksum_->setObjectName(QStringLiteral("windows-checksum"));
  checksum_->setFlat(true);
  connect(checksum_, &QPushButton::clicked, this, [this] {
    // The button is hidden while there is no manifest, but a click must still not read an empty
    // one.
    if (!manifest_) return;
    if (!update_ui::openOutside(manifest_->windows.checksumUrl, launcher_)) {
      update_ui::showErrorNotice(this, QStringLiteral("Could not download the Windows checksum"));
    }
  });
  column->addWidget(checksum_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  // These calls must stay last. rebuildWindowsCard() writes to the note, the checksum button and
  // the card grid, and loadManifest() runs up to its first wait before the constructor returns.
  rebuildWindowsCard();
  loadManifest();
}

DownloadPopup::~DownloadPopup() = default;

void DownloadPopup::openLink(const std::string& url, const QString& platform) {
  if (!update_ui::openOutside(url, launcher_)) {
    update_ui::showErrorNotice(this, QStringLiteral("Could not open the ") + platform + QStringLiteral(" download"));
  }
}

// Fetches the manifest and turns every outcome into loading_, error_ and manifest_. The task may
// be dropped by the caller, as the coroutine keeps itself going.
QCoro::Task<> DownloadPopup::loadManifest() {
  // Each load takes its own number. If load 1 is still waiting when load 2 starts, its answer
  // finds generation_ at 2 and is dropped.
  const std::uint64_t mine = ++generation_;
  loading_ = true;
  error_.reset();
  rebuildWindowsCard();
  // The page can be destroyed during the wait, so members may be touched afterwards only once this
  // pointer has been tested.
  QPointer<DownloadPopup> self(this);
  // Held in the coroutine's frame, which keeps the service alive until the fetch has answered.
  const std::shared_ptr<AppUpdateService> service = makeService_();
  // With no service there is nothing to wait for. The error card still offers a retry, which asks
  // the factory again.
  if (!service) {
    loading_ = false;
    error_ = QStringLiteral("Desktop downloads are not configured for this build.");
    rebuildWindowsCard();
    co_return;
  }
  QCoro::Task<Result<VerifiedAppRelease>> fetching = service->fetch();
  auto fetched = co_await fetching;
  // A closed page, or a newer load, drops this answer.
  if (!self || mine != generation_) co_return;
  loading_ = false;
  // An old envelope replayed fails like any other check: the address it
  // names is not offered.
  if (fetched && floor_->admit(fetched->manifest)) {
    manifest_ = fetched->manifest;
  } else {
    manifest_.reset();
    // A failed fetch and a manifest refused by the floor end in the same message.
    error_ = QStringLiteral("Could not verify desktop downloads.");
  }
  rebuildWindowsCard();
}

// Picks one of three faces: loading comes first, then an error or no manifest, then the ready
// card.
void DownloadPopup::rebuildWindowsCard() {
  const update_ui::Palette colours = update_ui::palette();
  // Deletion is deferred because a tap on the error card leads here, while that card is still
  // emitting its signal.
  if (cards_[2]) cards_[2]->deleteLater();
  QWidget* card = nullptr;
  if (loading_) {
    auto* face = new DownloadCard(kWindowsBlue, update_ui::Glyph::download, QStringLiteral("Windows"),
                                  QString::fromUtf8("Verifying…"), cardArea_);
    // This face has no tap handler, so the pointing hand that cards normally show is taken back.
    face->setCursor(Qt::ArrowCursor);
    face->setObjectName(QStringLiteral("windows-loading"));
    card = face;
  } else if (error_ || !manifest_) {
    auto* face =
        new DownloadCard(colours.error, update_ui::Glyph::refresh, QStringLiteral("Windows"), QString(), cardArea_);
    face->setObjectName(QStringLiteral("windows-error"));
    // The label must be found before it is renamed below, as the search uses its first name.
    auto* label = face->findChild<QLabel*>(QStringLiteral("download-card-label"));
    const QString text = error_.value_or(QStringLiteral("Unavailable"));
    label->setObjectName(QStringLiteral("download-manifest-error"));
    label->setWordWrap(false);
    label->setToolTip(text);
    // The text is cut to one line of 120 px, the card's 144 less two margins of 12; the tooltip
    // holds it in full.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, kCardWidth - 24));
    auto* retry = new QLabel(QStringLiteral("Tap to retry"), face);
    retry->setObjectName(QStringLiteral("retry-download-manifest"));
    retry->setAlignment(Qt::AlignCenter);
    retry->setStyleSheet(QStringLiteral("color: %1;").arg(colours.mutedText.name()));
    // The card's column holds a stretch, icon, name, label and stretch at 0 to 4, so index 4 puts
    // the hint right below the label.
    static_cast<QVBoxLayout*>(face->layout())->insertWidget(4, retry);
    connect(face, &DownloadCard::tapped, this, [this] { loadManifest(); });
    card = face;
  } else {
    auto* face = new DownloadCard(kWindowsBlue, update_ui::Glyph::download, QStringLiteral("Windows"),
                                  windowsPackageLabel(manifest_->windows), cardArea_);
    face->setObjectName(QStringLiteral("windows-ready"));
    // The address is copied into the handler, so the card opens the one it was built from even if
    // manifest_ changes.
    const std::string url = manifest_->windows.url;
    connect(face, &DownloadCard::tapped, this, [this, url] { openLink(url, QStringLiteral("Windows")); });
    card = face;
  }
  cards_[2] = card;
  // With no manifest, as during loading or after an error, this is false and the note uses the
  // unsigned wording.
  const bool signedZip = manifest_ && manifest_->windows.signingKind == "authenticode";
  note_->setText(QStringLiteral("Windows: ") +
                 (signedZip ? QStringLiteral("The Authenticode-signed ZIP is portable; extract it before running.")
                            : QStringLiteral("The unsigned ZIP is portable; extract it before running. Windows may "
                                             "show a security warning.")));
  checksum_->setVisible(manifest_.has_value());
  layoutCards();
  emit changed();
}

void DownloadPopup::layoutCards() {
  // The notes box: as wide as the page allows up to 640 px, and tall enough
  // for its wrapped line at that width.
  const int notesWidth = std::min(640, std::max(200, width() - 48));
  // A page 1000 px wide gives 640, one of 500 px gives 452, and 200 is the least.
  notes_->setFixedWidth(notesWidth);
  notes_->setMinimumHeight(notes_->layout()->totalHeightForWidth(notesWidth));
  // Wraps the cards onto as many lines as the width needs.
  const int available = std::max(kCardWidth, width() - 40);
  // Each card takes 160 px with its gap, and adding one gap makes up for the last card having
  // none. A 500 px page has 460 available, so 476 / 160 gives 2 per line; all four fit from a
  // width of 664.
  const int perLine = std::max(1, std::min<int>(4, (available + kCardGap) / (kCardWidth + kCardGap)));
  while (cardGrid_->count() > 0) delete cardGrid_->takeAt(0);
  // The loop above deletes only the grid's layout items; the cards belong to cardArea_ and are
  // placed again here.
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    if (!cards_[i]) continue;
    // Row and column come from the index, so with 3 per line the Android card at index 3 goes to
    // row 1, column 0.
    cardGrid_->addWidget(cards_[i], static_cast<int>(i) / perLine, static_cast<int>(i) % perLine);
  }
}

void DownloadPopup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both the notes' height and the number of cards per line depend on the width, so each resize
  // works them out again.
  layoutCards();
}

}  // namespace carvolane::app
