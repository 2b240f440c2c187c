// The text sheet under QTest: its defaults, the field messages, outline mode
// before and after the default font, fitting, reset, the font pick with its
// size limit, the hand-over to the document, the two layouts, and
// screenshots when CARVOLANE_SCREENSHOT_DIR is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ground/bindings/engine_lib.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/text_studio_sheet.hpp"

#include <qcoro/qcorotask.h>

#include "../../support/screenshot_checks.hpp"

namespace carvolane::app {
namespace {

// Drives the text sheet through its widgets and its model, and checks the preview, the stored
// state and the design handed over. The fixture's services() replaces the sheet's surroundings
// with lambdas that work on fixture fields: nextPick_ answers the file dialog, pendingLoad_ holds
// the font callback until releaseDefaultFont(), engine calls are counted, and designs are kept in
// handed_. The lambdas capture the fixture, so a sheet must not outlive it. The screenshot test
// does without the fixture and pairs a ScratchStudio with the real engine.
struct HandedDesign {
  std::string filename;
  std::string svg;
  std::string hint;
  std::string type;
};

// A studio controller over an empty store of its own: a sheet over it starts
// from the default text state.
struct ScratchStudio {
  ScratchStudio()
      : studio([this] {
          return std::make_unique<QSettings>(dir.filePath(QStringLiteral("studio.ini")), QSettings::IniFormat);
        }) {}
  // Declared before the controller: members are built in this order and destroyed in reverse, so
  // the directory exists when the factory asks for a path and is removed after the controller has
  // gone.
  QTemporaryDir dir;
  StudioController studio;
};

// A studio controller over a private store, a recording document entry, a
// font loader the test releases, and a counting stand-in for the engine.
class TextSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("prefs.ini"));
    // The factory captures the path by value, and each QSettings it makes opens the same file.
    studio_ =
        std::make_unique<StudioController>([path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
  }

  TextStudioSheetServices services() {
    TextStudioSheetServices s{*studio_};
    // QCoro tasks start at once and this one never suspends, so the design is recorded by the time
    // the call returns.
    s.useDesign = [this](std::string filename, std::string svg, json::Json hint,
                         std::string type) -> QCoro::Task<DesignImportResult> {
      handed_.push_back({filename, svg, hint.dump(), type});
      co_return DesignImportResult{};
    };
    // An empty nextPick_ stands for a cancelled dialog. The answer is not used up, so a test sets
    // it before each pick.
    s.chooseFontFile = [this](QWidget*) -> QCoro::Task<std::optional<std::string>> {
      std::optional<std::string> answer = nextPick_;
      co_return answer;
    };
    // Keeps the callback without calling it, so the sheet stays in its loading state for as long
    // as a test needs.
    s.fontLoader = [this](QObject*, std::function<void(FontBytes)> done) { pendingLoad_ = std::move(done); };
    // Returns a fixed drawing whose parts show up in the labels: three paths become "3 glyph
    // paths" and the 40 by 20 size becomes the size label. The text is added as an XML comment, so
    // a test can see exactly what the engine was given.
    s.engine = [this](const std::vector<std::uint8_t>& font, const std::string& text, double, double, double,
                      std::optional<double>, const std::string& alignment) -> EngineResult<std::string> {
      ++engineCalls_;
      lastEngineFont_ = font.size();
      lastAlignment_ = alignment;
      return std::string(
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 40 20\">"
                 "<g fill=\"#000\"><path d=\"M0 0L1 0L1 1Z\"/><path d=\"M2 0L3 0L3 1Z\"/>"
                 "<path d=\"M4 0L5 0L5 1Z\"/></g></svg>") +
             "<!--" + text + "-->";
    };
    return s;
  }

  // The sheet is not shown. isVisible() would therefore be false for all its children, which is
  // why the tests ask isHidden(). The available width is given apart from the widget's size
  // because it decides the layout.
  std::unique_ptr<TextStudioBottomSheet> open(int width = 700) {
    auto sheet = std::make_unique<TextStudioBottomSheet>(services());
    sheet->setAvailableWidth(width);
    sheet->resize(width, 900);
    return sheet;
  }

  // By default a font of 1000 bytes, a size tests can recognise in lastEngineFont_; null stands
  // for a font that could not be loaded. Needs a load that has been asked for and not yet
  // released.
  void releaseDefaultFont(FontBytes bytes = std::make_shared<const std::vector<std::uint8_t>>(1000, 1)) {
    ASSERT_TRUE(pendingLoad_);
    // Moved out and cleared before the call, so that a load started from inside the callback is
    // kept and not overwritten.
    auto done = std::move(pendingLoad_);
    pendingLoad_ = nullptr;
    done(std::move(bytes));
  }

  static sidebar::SidebarField* field(QWidget& sheet, const char* name) {
    auto* f = sheet.findChild<sidebar::SidebarField*>(QString::fromLatin1(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  static QString message(TextStudioBottomSheet& sheet) { return sheet.model().preview().message.value_or(QString()); }
  static QPushButton* useButton(QWidget& sheet) { return sheet.findChild<QPushButton*>(QStringLiteral("use-text")); }

  QString writeFile(const char* name, qint64 size) {
    QString path = dir_.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));  // sparse: no disk for the zeros
    return path;
  }

  QTemporaryDir dir_;
  std::unique_ptr<StudioController> studio_;
  std::vector<HandedDesign> handed_;
  std::optional<std::string> nextPick_;
  std::function<void(FontBytes)> pendingLoad_;
  int engineCalls_ = 0;
  std::size_t lastEngineFont_ = 0;
  std::string lastAlignment_;
};

TEST_F(TextSheetTest, OpensWithTheDefaults) {
  auto sheet = open();
  auto& m = sheet->model();
  EXPECT_EQ(sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->toPlainText(), "CARVOLANE");
  EXPECT_EQ(m.font(), CncTextFont::technical);
  EXPECT_EQ(m.alignment(), CncTextAlignment::center);
  EXPECT_EQ(field(*sheet, "text-height")->text(), "20");
  EXPECT_EQ(field(*sheet, "text-tracking")->text(), "2");
  EXPECT_EQ(field(*sheet, "text-line-spacing")->text(), "8");
  EXPECT_FALSE(m.fitToWidth());
  EXPECT_TRUE(sheet->findChild<QToolButton*>(QStringLiteral("text-align-center"))->isChecked());
  // The size and readiness texts below are about a drawing, so the test stops here without one.
  ASSERT_TRUE(m.preview().hasDrawing());
  EXPECT_TRUE(sheet->sizeLabel()->text().endsWith(" mm"));
  EXPECT_TRUE(sheet->sizeLabel()->text().contains(" × "));
  EXPECT_TRUE(useButton(*sheet)->isEnabled());
  EXPECT_TRUE(sheet->readinessLabel()->text().contains(" strokes · "));
  EXPECT_TRUE(sheet->readinessLabel()->text().endsWith(" mm min detail"));
  // The preview is coloured, the hand-over is not.
  EXPECT_EQ(m.preview().svg.find("stroke=\"#000\""), std::string::npos);
  EXPECT_NE(m.preview().exportSvg.find("stroke=\"#000\" stroke-width=\"0.1\""), std::string::npos);
  // The name is built from the font and the text in lower case.
  EXPECT_EQ(m.preview().filename, "text-technical-carvolane.svg");
}

TEST_F(TextSheetTest, FieldMessagesDisableUse) {
  struct Case {
    const char* field;  // null: the text
    QString text;
    QString message;
  };
  // "12a" and "x" are not numbers at all. "-1" is one but out of range, and "NaN" is read as a
  // number too, so it gets the "greater than zero" message instead of "must be a number".
  const Case cases[] = {
      {nullptr, QString(), "Enter text to create a toolpath."},
      {"text-height", "12a", "Letter height must be a number."},
      {"text-tracking", "-1", "Letter spacing must be zero or greater."},
      {"text-line-spacing", "x", "Line spacing must be a number."},
      {"text-height", "NaN", "Letter height must be greater than zero."},
  };
  for (const Case& c : cases) {
    studio_->updateTextStudioState(TextStudioState{});  // each case starts from the defaults
    auto restore = open();
    auto& s = *restore;
    // A null field name marks the case that edits the text itself.
    if (c.field) {
      field(s, c.field)->typeText(c.text);
    } else {
      s.findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->setPlainText(c.text);
    }
    EXPECT_EQ(message(s), c.message) << c.text.toStdString();
    EXPECT_EQ(s.previewMessage()->text(), QStringLiteral("⚠\n") + c.message);
    EXPECT_FALSE(useButton(s)->isEnabled());
    // Without a drawing there is no readiness to report, so the label goes away along with the
    // button's use.
    EXPECT_TRUE(s.readinessLabel()->isHidden());
  }
}

TEST_F(TextSheetTest, AnUnreadableFieldIsStoredAsItsDefault) {
  {
    // The inner block closes and destroys the first sheet, so what follows reads the stored state
    // and not a live field.
    auto sheet = open();
    field(*sheet, "text-height")->typeText("12a");
    field(*sheet, "text-tracking")->typeText("3.5");
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->setPlainText("Hi\nThere");
    sheet->close();
  }
  // Fields are stored one by one: the unreadable height falls back to 20 while the readable
  // spacing next to it is kept.
  EXPECT_EQ(studio_->textState().letterHeight, 20);
  EXPECT_EQ(studio_->textState().tracking, 3.5);
  auto reopened = open();
  EXPECT_EQ(field(*reopened, "text-height")->text(), "20");
  EXPECT_EQ(field(*reopened, "text-tracking")->text(), "3.5");
  EXPECT_EQ(reopened->model().text(), "Hi\nThere");
}

TEST_F(TextSheetTest, OutlineModeWaitsForTheDefaultFont) {
  auto sheet = open();
  auto* outline = sheet->findChild<QToolButton*>(QStringLiteral("text-mode-outline"));
  outline->click();
  EXPECT_EQ(message(*sheet), "The outline font is still loading.");
  EXPECT_EQ(sheet->fontNameLabel()->text(), "Loading default font…");
  EXPECT_TRUE(sheet->fontDropdown()->isHidden());
  // Without a font there is nothing to draw with, so the engine is not called at all.
  EXPECT_EQ(engineCalls_, 0);

  // The arriving font rebuilds the preview by itself; the test does not ask for it, and the count
  // below shows that it took a single call.
  releaseDefaultFont();
  ASSERT_TRUE(sheet->model().preview().hasDrawing()) << message(*sheet).toStdString();
  EXPECT_EQ(sheet->fontNameLabel()->text(), "Noto Sans");
  EXPECT_EQ(sheet->readinessLabel()->text(), "3 glyph paths · ready for Pocket or Profile");
  EXPECT_EQ(sheet->sizeLabel()->text(), "40 × 20 mm");
  EXPECT_EQ(sheet->model().preview().filename, "text-outline-carvolane.svg");
  EXPECT_EQ(lastEngineFont_, 1000u);
  EXPECT_EQ(engineCalls_, 1);
  // Text as typed, not upper-cased; alignment by name.
  sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->setPlainText("Ab");
  EXPECT_NE(sheet->model().preview().exportSvg.find("<!--Ab-->"), std::string::npos);
  EXPECT_EQ(sheet->model().preview().filename, "text-outline-ab.svg");
  sheet->findChild<QToolButton*>(QStringLiteral("text-align-right"))->click();
  EXPECT_EQ(lastAlignment_, "right");
  EXPECT_EQ(sheet->model().preview().svg.find("fill=\"#000\""), std::string::npos);
  // A change the engine does not see costs no call.
  const int calls = engineCalls_;
  // The stroke font is not among the engine's arguments, so even the explicit rebuild below is
  // answered from the last outline.
  sheet->model().setFont(CncTextFont::gothic);
  sheet->model().rebuild();
  EXPECT_EQ(engineCalls_, calls);
  // The font drop-down is only there for stroke text.
  sheet->findChild<QToolButton*>(QStringLiteral("text-mode-stroke"))->click();
  EXPECT_FALSE(sheet->fontDropdown()->isHidden());
}

TEST_F(TextSheetTest, UnavailableDefaultFontKeepsRefusing) {
  auto sheet = open();
  sheet->model().setMode(CncTextMode::outline);
  // Null bytes change the font's name to say so, but the preview keeps refusing with the loading
  // message, since there is still no font.
  releaseDefaultFont(nullptr);
  EXPECT_EQ(sheet->model().outlineFontName(), "Unavailable bundled font");
  EXPECT_EQ(message(*sheet), "The outline font is still loading.");
}

TEST_F(TextSheetTest, FitToWidthShowsTheFittedLines) {
  auto sheet = open();
  sheet->findChild<QCheckBox*>(QStringLiteral("text-fit-width-switch"))->click();
  EXPECT_TRUE(sheet->model().fitToWidth());
  EXPECT_FALSE(field(*sheet, "text-max-width")->isHidden());
  // The default text is wider than 100 mm at its normal size, so it is scaled down to exactly that
  // width.
  field(*sheet, "text-max-width")->typeText("100");
  EXPECT_EQ(sheet->fittedLabel()->text(), "Fitted to 100 mm width");
  EXPECT_FALSE(sheet->fittedLabel()->isHidden());
  EXPECT_TRUE(sheet->readinessLabel()->text().contains(" · fitted "));
  EXPECT_TRUE(sheet->sizeLabel()->text().startsWith("100 × "));
  // At 1000 mm the text already fits. Fitting shrinks but does not enlarge, so both fitted notes
  // disappear.
  field(*sheet, "text-max-width")->typeText("1000");
  EXPECT_TRUE(sheet->fittedLabel()->isHidden());
  EXPECT_FALSE(sheet->readinessLabel()->text().contains("fitted"));
  field(*sheet, "text-max-width")->typeText("wide");
  EXPECT_EQ(message(*sheet), "Maximum width must be a number.");
}

TEST_F(TextSheetTest, AlignmentMovesTheDrawing) {
  auto sheet = open();
  // Two lines of unequal length: the shorter one has room to move when the alignment changes.
  sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->setPlainText("AB\nA");
  const std::string centred = sheet->model().preview().exportSvg;
  sheet->findChild<QToolButton*>(QStringLiteral("text-align-left"))->click();
  EXPECT_EQ(sheet->model().alignment(), CncTextAlignment::left);
  EXPECT_NE(sheet->model().preview().exportSvg, centred);
  // Stored on the click, without waiting for the sheet to close.
  EXPECT_EQ(studio_->textState().alignment, CncTextAlignment::left);
}

TEST_F(TextSheetTest, PickedFontIsKeptThroughResetAndTooLargeFilesAreRefused) {
  auto sheet = open();
  sheet->model().setMode(CncTextMode::outline);
  const QString font = writeFile("Picked.otf", 5000);
  // The default font is never released in this test, so the picked one has to be enough for the
  // outline.
  nextPick_ = font.toStdString();
  QCoro::waitFor(sheet->chooseFont());
  EXPECT_EQ(sheet->model().outlineFontName(), "Picked.otf");
  EXPECT_EQ(sheet->model().outlineFontData()->size(), 5000u);
  EXPECT_EQ(studio_->textState().outlineFontName, "Picked.otf");
  EXPECT_EQ(lastEngineFont_, 5000u);

  // A 40 MB file: refused, the picked font stays.
  nextPick_ = writeFile("Huge.ttf", 40'000'000).toStdString();
  QCoro::waitFor(sheet->chooseFont());
  EXPECT_EQ(sheet->notice()->text(), "Use an OpenType font file smaller than 32 MB.");
  EXPECT_FALSE(sheet->notice()->isHidden());
  EXPECT_EQ(sheet->model().outlineFontName(), "Picked.otf");
  // Cancelling changes nothing.
  nextPick_.reset();
  QCoro::waitFor(sheet->chooseFont());
  EXPECT_EQ(sheet->model().outlineFontName(), "Picked.otf");

  // Reset restores the fields and keeps the font.
  field(*sheet, "text-height")->typeText("33");
  sheet->findChild<QToolButton*>(QStringLiteral("reset-text-defaults-btn"))->click();
  EXPECT_EQ(field(*sheet, "text-height")->text(), "20");
  // The mode goes back to stroke, so the font that is kept is out of use until outline mode is
  // chosen again.
  EXPECT_EQ(sheet->model().mode(), CncTextMode::stroke);
  EXPECT_EQ(sheet->model().outlineFontName(), "Picked.otf");
  EXPECT_EQ(sheet->model().outlineFontData()->size(), 5000u);
}

TEST_F(TextSheetTest, FontFileLimitIsCheckedBeforeReading) {
  // The limit itself is allowed and one byte more is refused. A missing file gets its own message,
  // so size and access problems can be told apart.
  EXPECT_TRUE(readOutlineFontFile(writeFile("edge.ttf", kOutlineFontMaxFileBytes)).ok());
  EXPECT_EQ(readOutlineFontFile(writeFile("over.ttf", kOutlineFontMaxFileBytes + 1)).error(),
            "Use an OpenType font file smaller than 32 MB.");
  EXPECT_EQ(readOutlineFontFile(dir_.filePath(QStringLiteral("missing.ttf"))).error(), "Could not load that font.");
}

TEST_F(TextSheetTest, UseTextHandsTheUncolouredDrawing) {
  auto sheet = open();
  bool closed = false;
  QObject::connect(sheet.get(), &TextStudioBottomSheet::closeRequested, [&] { closed = true; });
  sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"))->setPlainText("Hello World");
  sheet->model().setFont(CncTextFont::wide);
  // Taken before the click, because using the text also closes the sheet.
  const std::string expected = sheet->model().preview().exportSvg;
  useButton(*sheet)->click();
  // Lets events posted by the click run before the results are checked.
  QCoreApplication::processEvents();
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_TRUE(closed);
  EXPECT_EQ(handed_[0].filename, "text-wide-hello-world.svg");
  EXPECT_EQ(handed_[0].svg, expected);
  EXPECT_EQ(handed_[0].type, "text");
  // Compared as one string, so the order of the keys and the form of the numbers (20.0, not 20)
  // matter as well. The outline font's name is included even in stroke mode.
  EXPECT_EQ(handed_[0].hint,
            R"({"text":"Hello World","font":"wide","alignment":"center","mode":"stroke","letterHeight":20.0,)"
            R"("tracking":2.0,"lineSpacing":8.0,"fitToWidth":false,"maxWidth":150.0,"outlineFontName":"Noto Sans"})");
}

TEST_F(TextSheetTest, TextIsCutAtTheLimit) {
  auto sheet = open();
  auto* edit = sheet->findChild<QPlainTextEdit*>(QStringLiteral("text-content"));
  edit->setPlainText(QString(130, QLatin1Char('A')));
  // The editor's own text is cut too, so what the user sees and what the model draws stay the
  // same.
  EXPECT_EQ(edit->toPlainText().size(), 120);
  EXPECT_EQ(sheet->model().text().size(), 120);
  EXPECT_TRUE(sheet->model().preview().hasDrawing());
}

TEST_F(TextSheetTest, LayoutFollowsTheWindowWidth) {
  auto narrow = open(700);
  EXPECT_FALSE(narrow->isTwoColumn());
  auto wide = open(800);
  EXPECT_TRUE(wide->isTwoColumn());
  // An open sheet has to change its layout back as well, with no new sheet and no resize by the
  // test.
  wide->setAvailableWidth(700);
  EXPECT_FALSE(wide->isTwoColumn());
}

TEST_F(TextSheetTest, OverlayPlacesTheSheet) {
  QWidget window;
  window.resize(800, 700);
  window.show();
  TextStudioBottomSheet* sheet = openTextStudioSheet(&window, services());
  EXPECT_TRUE(sheet->isTwoColumn());
  EXPECT_LE(sheet->width(), 900);
  // The sheet follows its window until it reaches 900 wide; in the 800 wide window it was below
  // that.
  window.resize(1200, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet->width(), 900);
  QPointer<TextStudioBottomSheet> alive(sheet);
  sheet->close();
  // processEvents() does not carry out deferred deletes, so they are sent explicitly; the QPointer
  // then turns null once the sheet is destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
}

// Screenshots of the sheet at 700 and 800 wide in stroke mode and in outline
// mode with the bundled and two other fonts, through the real engine.
TEST(TextSheetScreens, Screenshots) {
  auto& engine = EngineLib::instance();
  if (!engine.isInitialized()) {
    EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
    const EngineStatus ready = QCoro::waitFor(engine.init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
  // Borrows the sheet for a temporary window of the given width, so that one sheet can be pictured
  // at several widths.
  const auto shoot = [&](TextStudioBottomSheet& sheet, int width, const QString& name) {
    QWidget window;
    window.resize(width, 1000);
    // Put in before the window is shown: a child given to a visible window would need a show() of
    // its own.
    sheet.setParent(&window);
    sheet.setAvailableWidth(width);
    // Fills a window of up to 760 and is capped at 900 beyond that. Both widths used here, 700 and
    // 800, are filled from edge to edge.
    const int w = width > 760 ? std::min(width, 900) : width;
    sheet.setGeometry((width - w) / 2, 0, w, 1000);
    window.show();
    QTest::qWait(30);
    testing::expectScreenshot(window, name);
    // The sheet lives on the caller's stack. Left as a child it would be deleted by the window's
    // destructor and then destroyed a second time.
    sheet.setParent(nullptr);
  };
  for (int width : {700, 800}) {
    // A new store for each width, declared before the sheet so that the controller outlives it.
    ScratchStudio scratch;
    // Only the studio is given, so the other services keep their defaults.
    TextStudioBottomSheet stroke{TextStudioSheetServices{scratch.studio}};
    // A line break and letters beyond ASCII, to have both in the picture.
    stroke.model().setText(QStringLiteral("Carvolane\nÅngström Ωμ"));
    stroke.model().setFont(CncTextFont::script);
    shoot(stroke, width, QStringLiteral("text-sheet-stroke-%1").arg(width));
  }
  // A null path means the bundled font; the others are files that the machine may or may not have.
  struct Face {
    const char* name;
    const char* path;
  };
  for (const Face& face : {Face{"noto", nullptr}, Face{"freeserif", "/usr/share/fonts/opentype/freefont/FreeSerif.otf"},
                           Face{"wqy", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}}) {
    ScratchStudio scratch;
    TextStudioBottomSheet sheet{TextStudioSheetServices{scratch.studio}};
    sheet.model().setText(QStringLiteral("Carvolane 42"));
    sheet.model().setMode(CncTextMode::outline);
    if (face.path) {
      auto bytes = readOutlineFontFile(QString::fromLatin1(face.path));
      // A font that is not installed skips its pictures without failing the test.
      if (!bytes.ok()) continue;
      sheet.model().setPickedFont(*bytes, QFileInfo(QString::fromLatin1(face.path)).fileName());
    } else {
      QTest::qWait(20);  // the bundled font arrives on the event loop
    }
    EXPECT_TRUE(sheet.model().preview().hasDrawing())
        << face.name << ": " << sheet.model().preview().message.value_or("").toStdString();
    // The same sheet is used for both widths, so the second picture also shows an existing sheet
    // changing its layout.
    for (int width : {700, 800})
      shoot(sheet, width, QStringLiteral("text-sheet-outline-%1-%2").arg(face.name).arg(width));
  }
}

}  // namespace
}  // namespace carvolane::app
