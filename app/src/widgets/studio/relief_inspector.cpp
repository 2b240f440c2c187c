/*
 * Builds the editing panel for a relief design and reads the PNG files imported into it. Data runs
 * in a circle: rebuild() reads the session and sets up widgets, their handlers write back through
 * StudioSessionRelief, and the session's changed signal runs rebuild() again. Number fields come
 * from a pool kept between rebuilds, while the other controls are made anew. An import asks the
 * chooser on the GUI thread, reads the file on a worker thread, and returns to the GUI thread to
 * hand over the bytes or show a notice.
 */
#include "widgets/studio/relief_inspector.hpp"

#include <cmath>

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "common/number_text.hpp"
#include "controllers/studio/studio_session_relief.hpp"
#include "domain/studio/relief/relief_control_parameter.hpp"
#include "domain/studio/relief/relief_schemas.hpp"
#include "ground/utils/regular_file.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/info_popup.hpp"
#include "widgets/inputs/input_style.hpp"
#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_number_field.hpp"
#include "widgets/studio/studio_panel_parts.hpp"
#include "widgets/studio/studio_status_messages.hpp"

namespace carvolane::app {
namespace {

// Applies to the panel's own notice label only; a notice passed to the screen's showNotice does
// not use it.
constexpr int kNoticeMs = 4000;
const char* const kTooLarge = "Choose a PNG image up to 24 MB";

class DialogChooser final : public HeightmapChooser {
 public:
  std::optional<QString> choosePng(QWidget* parent) override {
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Heightmap PNG"), QString(),
                                                      QStringLiteral("PNG images (*.png)"));
    // Qt returns an empty string when the dialog is cancelled; it becomes none here, so
    // importHeightmap() has a single test for it.
    if (path.isEmpty()) return std::nullopt;
    return path;
  }
};

// The design's own value of a numeric design field.
std::optional<double> designValue(const ReliefDesign& d, std::string_view key) {
  if (key == "width") return d.width();
  if (key == "height") return d.height();
  if (key == "depth") return d.depth();
  if (key == "scale") return d.scale();
  if (key == "distortion") return d.distortion();
  if (key == "direction") return d.direction();
  if (key == "border") return d.border();
  if (key == "seed") return static_cast<double>(d.seed());
  // For a key not listed here numberField() keeps the control's minimum as the value, so a new
  // numeric design field needs its own line above.
  return std::nullopt;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// A padlock, its shackle lifted to one side when open.
QIcon lockIcon(bool closed, const QColor& ink) {
  // Twice the 18 by 18 size the lock button shows it at; the coordinates below are in these 36
  // units.
  QPixmap pixmap(QSize(36, 36));
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Open, the left leg starts at y = 15, where its round cap still reaches the body's top edge at
  // 16, but the right leg ends at y = 6 and hangs free. Closed, both legs end at 17, inside the
  // body.
  const double lift = closed ? 0 : 5;
  QPainterPath shackle;
  shackle.moveTo(11, 17 - lift * 0.4);
  shackle.lineTo(11, 11 - lift);
  // Qt counts angles anticlockwise, so -180 from the left end runs over the top to the right leg
  // at x = 25.
  shackle.arcTo(QRectF(11, 4 - lift, 14, 14), 180, -180);
  shackle.lineTo(25, closed ? 17 : 11 - lift);
  p.drawPath(shackle);
  p.setPen(Qt::NoPen);
  // The body is painted after the shackle so that it covers the ends of the legs.
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(7, 16, 22, 16), 3, 3);
  return QIcon(pixmap);
}

}  // namespace

std::shared_ptr<HeightmapChooser> dialogHeightmapChooser() { return std::make_shared<DialogChooser>(); }

// Runs on a worker thread during an import, so it must not touch widgets or the session. The limit
// is 24 * 1024 * 1024 + 1 bytes: a file of 25,165,824 bytes is returned whole, and one of
// 25,165,825 is refused.
Result<std::string> readHeightmapFile(const QString& path) {
  // The size is asked before anything is read, and the read stops one byte
  // past the largest image the reader takes, whatever the file claims, so a
  // huge or growing file never lands in memory.
  const QFileInfo info(path);
  if (info.exists() && info.size() >= kHeightmapFileLimit) return fail(kTooLarge);
  QFile file;
  if (Status opened = openRegularFile(file, path); !opened) return opened.failure();
  const QByteArray bytes = file.read(kHeightmapFileLimit);
  // A failed read can still hand back some bytes, so the error is tested before their number is.
  if (file.error() != QFileDevice::NoError) return fail(file.errorString().toStdString());
  // Catches a file that grew after its size was asked: a read that fills the whole limit means
  // there is at least one byte too many.
  if (bytes.size() >= kHeightmapFileLimit) return fail(kTooLarge);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Fills in the chooser and timers before anything else can run, because importHeightmap() and
// notice() use them without a null test. The first rebuild() is called directly, as no signal has
// come yet; it also gives a panel without a session its empty content.
ReliefInspector::ReliefInspector(StudioSession* session, StudioInspectorOptions options, QWidget* parent)
    : QWidget(parent), session_(session), options_(std::move(options)) {
  setObjectName(QStringLiteral("relief-inspector"));
  if (!options_.chooser) options_.chooser = dialogHeightmapChooser();
  if (!options_.timers) options_.timers = realStudioTimers();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = studioScrollingColumn(this, outer);
  if (session_) connect(session_, &StudioSession::changed, this, &ReliefInspector::rebuild);
  rebuild();
}

ReliefInspector::~ReliefInspector() {
  *alive_ = false;
  // A field losing its focus on the way out still commits its typing to the
  // session; the panel, half gone, must not rebuild on that.
  if (session_) disconnect(session_, nullptr, this, nullptr);
}

StudioNumberField* ReliefInspector::field(const QString& key) const { return studioFieldWithKey(content_, key); }

// Matches the visible text exactly and returns the first hit. Some texts follow the design, such
// as "Rotate 90°" turning into "Rotate (90°)", and the switch rows' labels are push buttons too,
// so "Invert height" finds one. Ask again after a rebuild, which makes new buttons.
QPushButton* ReliefInspector::button(const QString& text) const {
  if (!content_) return nullptr;
  for (QPushButton* b : content_->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// The text is stored before either way of showing it, because rebuild() reads lastNotice_ to draw
// the label. With showNotice set nothing clears it, so lastNotice() keeps the last failure.
void ReliefInspector::notice(const QString& text) {
  lastNotice_ = text;
  if (options_.showNotice) {
    options_.showNotice(text);
  } else {
    rebuild();
    noticeTimer_ = options_.timers->singleShot(kNoticeMs, [this, text] {
      // A different notice may have replaced this one within the four seconds; it must not be
      // removed by the older one's timer.
      if (lastNotice_ != text) return;
      lastNotice_.clear();
      rebuild();
    });
  }
}

// Returns before the file is read; the rest happens in the finished handler. A cancelled dialog
// still emits importFinished, so a waiting caller is released without a notice.
void ReliefInspector::importHeightmap() {
  if (!session_) return;
  const std::optional<QString> path = options_.chooser->choosePng(this);
  if (!path) {
    emit importFinished();
    return;
  }
  // Owned by the panel, so it goes with the panel if that is destroyed first, and its handler then
  // no longer runs.
  auto* watcher = new QFutureWatcher<Result<std::string>>(this);
  const QString name = QFileInfo(*path).fileName();
  // Connected before setFuture() below, so that even a file read at once cannot finish unnoticed.
  connect(watcher, &QFutureWatcher<Result<std::string>>::finished, this, [this, watcher, name] {
    watcher->deleteLater();
    // The panel left the screen while the file was read: nothing to do.
    if (!session_) return;
    const Result<std::string> bytes = watcher->result();
    // A failed read and a refused image both end up as a failed status, so one notice line serves
    // both.
    Status status = bytes ? StudioSessionRelief(*session_).importHeightmap(*bytes, name.toStdString())
                          : Status(fail(bytes.error()));
    // Comes before importFinished, so whoever listens to that signal already finds the new text in
    // lastNotice().
    if (!status) notice(QStringLiteral("Could not import heightmap: ") + q(status.error()));
    emit importFinished();
  });
  // The path is copied into the task, which uses neither the panel nor the session while it runs
  // on the other thread.
  watcher->setFuture(QtConcurrent::run([p = *path] { return readHeightmapFile(p); }));
}

// An empty function takes the button away; the rebuild is what makes it appear or vanish.
void ReliefInspector::setPickFromLibrary(std::function<void()> pick) {
  options_.onPickFromLibrary = std::move(pick);
  rebuild();
}

// Lays out the whole panel from the session's present state, top to bottom: header card, notice,
// size row, further controls, image or pattern section, status messages. The local lambdas that
// capture by reference run only within this call; anything connected to a signal captures by
// value.
void ReliefInspector::rebuild() {
  QVBoxLayout* col = studioReplaceContent(content_, pool_, column_, this, QStringLiteral("relief-inspector-content"));

  const ReliefSource* relief = session_ ? StudioSessionRelief(*session_).relief() : nullptr;
  // No session and a session without a relief both give an empty panel. This exit shows the
  // content and finishes the pool just as the normal one does.
  if (!session_ || !relief) {
    content_->show();
    pool_.finish();
    return;
  }
  StudioSession& session = *session_;
  const ReliefDesign& design = relief->design();
  const std::optional<HeightmapSource>& image = design.heightmap();
  const StudioCatalogItem item = session.item();
  // Part of each schema field's identity: item "a", epoch 3 and key "width" give "a:3:width".
  // Another item or a new input epoch thus gives the field a new identity, while an ordinary edit
  // leaves it alone.
  const QString epochPrefix =
      q(session.selectedId()) + QLatin1Char(':') + QString::number(session.inputEpoch()) + QLatin1Char(':');
  const StudioColors colors = studioColors();
  // Handlers check this before use, since a session can go before the panel does. They do not
  // capture `relief` or `design`, which point into session state and are meant for this call only.
  const QPointer<StudioSession> sp = session_;

  // ---- Header card ----
  auto* card = new QFrame(content_);
  card->setObjectName(QStringLiteral("relief-header-card"));
  // The name selector keeps the border on the card itself; a bare rule would be inherited by the
  // labels and buttons in it.
  card->setStyleSheet(QStringLiteral("#relief-header-card { border: %1px solid %2; border-radius: 10px; }")
                          .arg(image ? 2 : 1)
                          .arg(inputs::css(image ? colors.primary : colors.fieldBorder)));
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(12, 10, 12, 10);
  cardCol->setSpacing(6);
  auto* title = new QLabel(card);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setText(q(item.name()));
  // Together with the Ignored policy this stops a long item name from forcing the panel wider; the
  // label takes the width it is given.
  title->setMinimumWidth(1);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (image) {
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title, 1);
    auto* help = new inputs::InfoPopup(QStringLiteral("White is highest; black is deepest. Color PNGs use "
                                                      "brightness. Transparent areas stay at the stock surface."),
                                       inputs::InfoPopupTriggerMode::hoverOrClick, card);
    help->setTitle(QStringLiteral("Heightmap Relief"));
    titleRow->addWidget(help);
    cardCol->addLayout(titleRow);
    auto* size = studioNote(
        QString::number(image->columns) + QStringLiteral(" × ") + QString::number(image->rows) + QStringLiteral(" px"),
        card);
    size->setObjectName(QStringLiteral("relief-image-size"));
    cardCol->addWidget(size);
  } else {
    cardCol->addWidget(title);
    cardCol->addWidget(studioNote(q(item.description()), card));
  }
  if (options_.onPickFromLibrary) {
    auto* pick = new QPushButton(QStringLiteral("Pick from Library"), card);
    // The button holds its own copy of the function, so replacing the option while it runs does
    // not pull it away.
    connect(pick, &QPushButton::clicked, this, [f = options_.onPickFromLibrary] { f(); });
    cardCol->addWidget(pick);
  }
  auto* import = new QPushButton(QStringLiteral("Import Heightmap PNG"), card);
  connect(import, &QPushButton::clicked, this, [this] { importHeightmap(); });
  cardCol->addWidget(import);
  col->addWidget(card);
  // Only without showNotice; otherwise the same text would appear both here and on the screen.
  if (!lastNotice_.isEmpty() && !options_.showNotice) {
    auto* n = studioNote(lastNotice_, content_);
    n->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(colors.error)));
    col->addWidget(n);
  }

  // ---- Controls ----
  const Result<std::vector<ReliefControl>> controlsResult = ReliefSchemas::controls(design.pattern());
  // If the schema cannot be had, the list is empty: the size row and control rows drop out, but
  // the header card, headings and status messages still appear.
  const std::vector<ReliefControl> controls = controlsResult ? *controlsResult : std::vector<ReliefControl>{};
  // Returns a pointer into `controls`, which must not change while these pointers are in use;
  // `rest` also tells width and height apart by address.
  const auto controlWithKey = [&](std::string_view key) -> const ReliefControl* {
    for (const ReliefControl& c : controls)
      if (c.key == key) return &c;
    return nullptr;
  };
  const ReliefControl* widthControl = controlWithKey("width");
  const ReliefControl* heightControl = controlWithKey("height");
  std::vector<const ReliefControl*> rest;
  for (const ReliefControl& c : controls)
    if (&c != widthControl && &c != heightControl) rest.push_back(&c);

  // Without an image the aspect is 1 and `locked` is false, so neither limit is narrowed below.
  const double aspect = image ? image->aspect() : 1.0;
  const bool locked = image && image->lockAspect;

  // Turns one control into a number field wired to the session. Pattern parameters and design
  // fields differ in where the value is read and which update is called; the rest is shared.
  const auto numberField = [&](const ReliefControl& control, ReliefControlParameter::Range range) -> QWidget* {
    const bool isParameter = control.target == ReliefControlTarget::parameter;
    // The prefix keeps a pattern parameter apart from a design field of the same name. This form
    // serves the identity, the invalid mark and the lookup by field(); the update calls take the
    // plain key.
    const std::string pendingKey = isParameter ? "param_" + control.key : control.key;
    StudioParameter parameter = ReliefControlParameter::toStudioParameter(control, range);
    // Stands in only if the design has no value for the key; an unreadable parameter falls back to
    // the control's default instead.
    double value = parameter.min;
    if (isParameter) {
      const Result<double> v = relief->parameter(control.key);
      value = v ? *v : control.defaultValue;
    } else if (const auto v = designValue(design, control.key)) {
      value = *v;
    }
    StudioNumberFieldInputs in;
    in.parameter = parameter;
    in.value = value;
    in.identityKey = epochPrefix + q(pendingKey);
    const std::string key = control.key;
    in.onChanged = [sp, key, isParameter](double v) {
      if (!sp) return;
      StudioSessionRelief r(*sp);
      (void)(isParameter ? r.updateReliefParameter(key, v) : r.updateReliefField(key, v));
    };
    in.onInvalidChanged = [sp, pendingKey](bool invalid) {
      if (sp) sp->markInput(pendingKey, invalid);
    };
    in.onEditStart = [sp] {
      if (sp) sp->beginEdit();
    };
    in.onEditEnd = [sp] {
      if (sp) sp->endEdit();
    };
    StudioNumberField* f = pool_.field(std::move(in), content_, options_.timers);
    f->setProperty("fieldKey", q(pendingKey));
    return f;
  };
  const auto dropdown = [&](const ReliefControl& control) -> QWidget* {
    std::vector<inputs::DropdownEntry> entries;
    for (const ReliefControlChoice& choice : control.choices)
      entries.push_back({QVariant(choice.value), q(choice.label)});
    auto* box = new inputs::AdaptiveDropdown(std::move(entries), content_);
    box->setLabel(q(control.label));
    const Result<double> current = relief->parameter(control.key);
    box->setValue(QVariant(current ? *current : control.defaultValue));
    // Joins the key and the value shown, so the object's name changes along with the selection.
    box->setObjectName(q(control.key) + QLatin1Char('_') +
                       q(text::shortest(current ? *current : control.defaultValue)));
    const std::string key = control.key;
    connect(box, &inputs::AdaptiveDropdown::selected, this, [sp, key](const QVariant& v) {
      if (sp) (void)StudioSessionRelief(*sp).updateReliefParameter(key, v.toDouble());
    });
    return box;
  };
  // Puts number fields two to a row and gives a control with choices a row of its own. `waiting`
  // is a field still without a partner; it is placed before a dropdown so that the schema's order
  // holds. Number A, choice B, numbers C and D give the rows A, B and C with D.
  const auto pairs = [&](const std::vector<const ReliefControl*>& list) {
    QWidget* waiting = nullptr;
    for (const ReliefControl* c : list) {
      if (!c->choices.empty()) {
        if (waiting) col->addWidget(studioRow(waiting, nullptr, content_));
        waiting = nullptr;
        col->addWidget(studioRow(dropdown(*c), nullptr, content_));
      } else if (waiting) {
        col->addWidget(studioRow(waiting, numberField(*c, {}), content_));
        waiting = nullptr;
      } else {
        waiting = numberField(*c, {});
      }
    }
    if (waiting) col->addWidget(studioRow(waiting, nullptr, content_));
  };

  col->addWidget(studioSection(QStringLiteral("Dimensions & Depth"), content_, [sp] {
    if (sp) sp->resetDesign();
  }));
  if (widthControl && heightControl) {
    // With the aspect locked, the ranges shrink so that the partner side also stays within limits.
    // Given 10 to 400 for both sides and an aspect of 2, width starts at 20 and height ends at
    // 200: width 20 goes with height 10, width 400 with 200. An aspect of 0.5 swaps the roles, and
    // 1 needs no change.
    ReliefControlParameter::Range w, h;
    if (locked && aspect > 1) {
      w.min = widthControl->min * aspect;
      h.max = heightControl->max / aspect;
    } else if (locked && aspect < 1) {
      w.max = widthControl->max * aspect;
      h.min = heightControl->min / aspect;
    }
    auto* sizeRow = new QWidget(content_);
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(6);
    QWidget* wf = numberField(*widthControl, w);
    wf->setParent(sizeRow);
    sizeLayout->addWidget(wf, 1);
    if (image) {
      auto* lock = new QToolButton(sizeRow);
      lock->setObjectName(QStringLiteral("relief-lock-aspect"));
      lock->setToolTip(QStringLiteral("Lock aspect ratio"));
      lock->setAutoRaise(true);
      lock->setCheckable(true);
      lock->setChecked(locked);
      lock->setIcon(lockIcon(locked, locked ? colors.primary : colors.mutedText));
      lock->setIconSize(QSize(18, 18));
      // Sends the opposite of the state drawn, not the button's own check state, which Qt has
      // already flipped when clicked arrives.
      connect(lock, &QToolButton::clicked, this, [sp, locked] {
        if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("lock_aspect", !locked);
      });
      sizeLayout->addWidget(lock, 0, Qt::AlignVCenter);
    }
    QWidget* hf = numberField(*heightControl, h);
    hf->setParent(sizeRow);
    sizeLayout->addWidget(hf, 1);
    col->addWidget(sizeRow);
  }
  // For an image all remaining controls go under the dimensions and `later` is empty. A pattern
  // puts two there and the rest under its own heading: five controls split into two and three. The
  // minimum guards a list shorter than two.
  std::vector<const ReliefControl*> first(rest.begin(),
                                          rest.begin() + std::min<std::size_t>(rest.size(), image ? rest.size() : 2));
  std::vector<const ReliefControl*> later(rest.begin() + static_cast<std::ptrdiff_t>(first.size()), rest.end());
  pairs(first);

  col->addWidget(
      studioSection(image ? QStringLiteral("Image Controls") : QStringLiteral("Pattern Parameters"), content_));
  if (!image) {
    pairs(later);
  } else {
    // One line with a label, a help popup and a check box. Label and box are separate widgets
    // calling the same toggle, so a click on either makes one edit.
    const auto switchRow = [&](const QString& text, const QString& helpTitle, const QString& helpText, bool on,
                               const std::function<void()>& toggle, const QString& name) {
      auto* row = new QWidget(content_);
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* label = new QPushButton(text, row);
      label->setFlat(true);
      label->setObjectName(name + QStringLiteral("-row"));
      label->setStyleSheet(QStringLiteral("text-align: left; border: none; padding: 4px 0;"));
      layout->addWidget(label, 1);
      auto* help = new inputs::InfoPopup(helpText, inputs::InfoPopupTriggerMode::hoverOrClick, row);
      help->setTitle(helpTitle);
      layout->addWidget(help);
      auto* sw = new QCheckBox(row);
      sw->setObjectName(name + QStringLiteral("-switch"));
      sw->setChecked(on);
      layout->addWidget(sw);
      connect(label, &QPushButton::clicked, this, toggle);
      connect(sw, &QCheckBox::clicked, this, toggle);
      col->addWidget(row);
    };
    const bool hasThreshold = image->backgroundThreshold.has_value();
    // The switch has no flag of its own: it is on while a threshold exists. Turning it off sends
    // an empty value, and turning it on sends 0.02, which the field below shows as 2 %.
    switchRow(
        QStringLiteral("Leave background untouched"), QStringLiteral("Background Protection"),
        QStringLiteral("Protects dark areas connected to image edges so they remain flat stock, while "
                       "preserving enclosed dark details."),
        hasThreshold,
        [sp, hasThreshold] {
          if (!sp) return;
          (void)StudioSessionRelief(*sp).updateHeightmap(
              "background_threshold", hasThreshold ? ReliefEdits::HeightmapValue{} : ReliefEdits::HeightmapValue{0.02});
        },
        QStringLiteral("relief-background"));
    if (hasThreshold) {
      StudioNumberFieldInputs in;
      in.parameter = StudioParameter{"background_threshold", "Background Threshold", "%", 0, 50, 1, false};
      // The session holds a fraction and the field shows per cent. Rounding to nine decimals
      // removes binary noise: 0.07 * 100 gives 7.000000000000001 and is shown as 7.
      in.value = std::round(*image->backgroundThreshold * 100 * 1e9) / 1e9;
      // Has no input epoch, unlike the schema fields, so the identity changes only with the
      // selected item.
      in.identityKey = q(session.selectedId()) + QStringLiteral(":background-threshold");
      in.onChanged = [sp](double v) {
        if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("background_threshold", v / 100);
      };
      in.onInvalidChanged = [sp](bool invalid) {
        if (sp) sp->markInput("background_threshold", invalid);
      };
      in.onEditStart = [sp] {
        if (sp) sp->beginEdit();
      };
      in.onEditEnd = [sp] {
        if (sp) sp->endEdit();
      };
      StudioNumberField* f = pool_.field(std::move(in), content_, options_.timers);
      f->setProperty("fieldKey", QStringLiteral("background_threshold"));
      col->addWidget(f);
    }
    const bool inverted = image->invert;
    switchRow(
        QStringLiteral("Invert height"), QStringLiteral("Invert Height"),
        inverted ? QStringLiteral("Black is highest, white is deepest.")
                 : QStringLiteral("White is highest, black is deepest."),
        inverted,
        [sp, inverted] {
          if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("invert", !inverted);
        },
        QStringLiteral("relief-invert"));
    col->addWidget(studioNote(QStringLiteral("Orientation & Flip"), content_));
    auto* orient = new QWidget(content_);
    auto* orientRow = new QHBoxLayout(orient);
    orientRow->setContentsMargins(0, 0, 0, 0);
    const auto toggleButton = [&](const QString& text, bool active, std::function<void()> act) {
      auto* b = new QPushButton(text, orient);
      b->setCheckable(true);
      b->setChecked(active);
      connect(b, &QPushButton::clicked, this, std::move(act));
      orientRow->addWidget(b, 1);
    };
    // Counts quarter turns. Each click adds one and wraps after three: "Rotate (270°)" leads back
    // to 0 and the text "Rotate 90°".
    const std::int64_t rotation = image->rotation;
    toggleButton(rotation == 0 ? QStringLiteral("Rotate 90°")
                               : QStringLiteral("Rotate (") + QString::number(rotation * 90) + QStringLiteral("°)"),
                 rotation != 0, [sp, rotation] {
                   if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("rotation", std::int64_t{(rotation + 1) % 4});
                 });
    const bool flipX = image->flipX, flipY = image->flipY;
    toggleButton(QStringLiteral("Flip X"), flipX, [sp, flipX] {
      if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("flip_x", !flipX);
    });
    toggleButton(QStringLiteral("Flip Y"), flipY, [sp, flipY] {
      if (sp) (void)StudioSessionRelief(*sp).updateHeightmap("flip_y", !flipY);
    });
    col->addWidget(orient);
  }
  if (design.pattern() == ReliefPattern::chladni)
    col->addWidget(studioNote(
        QStringLiteral("Choose different harmonic modes. Integer modes give repeatable symmetries."), content_));
  col->addWidget(new StudioStatusMessages(session_, options_.onCloseWithoutSaving, content_));
  // Comes once the content is complete, and the pool is finished only after the last field was
  // asked of it.
  content_->show();
  pool_.finish();
}

}  // namespace carvolane::app
