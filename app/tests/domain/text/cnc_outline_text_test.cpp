// Outline text: reading the engine's reply, the file name, the reuse of the
// last reply while the request is unchanged, and the real engine with the
// bundled font.

#include <gtest/gtest.h>

#include <QFile>

#include "domain/design/cnc_outline_text.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"

#include <qcoro/qcorotask.h>

namespace carvolane::app {
namespace {

// An omitted font is a null pointer and is replaced by three arbitrary bytes. That is enough where
// a lambda stands in for the engine; tests of the real engine must pass a font.
CncOutlineTextSpec outline(std::string text, FontBytes font = {}) {
  CncOutlineTextSpec s;
  s.fontBytes =
      font ? std::move(font) : std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  s.text = std::move(text);
  return s;
}

// Width and height are the last two numbers of the viewBox, here 120.5 and 30, and each path
// element counts as one.
TEST(OutlineText, ReadsTheCanvasAndCountsPaths) {
  const auto r = readOutlineTextSvg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120.5 30"><g fill="#000"><path d="M0 0Z"/><path d="M1 1Z"/></g></svg>)");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->width, 120.5);
  EXPECT_EQ(r->height, 30);
  EXPECT_EQ(r->pathCount, 2);
  // No paths is a valid reply with a count of 0, not a failure.
  EXPECT_EQ(readOutlineTextSvg(R"(<svg viewBox="0 0 12 5"></svg>)")->pathCount, 0);
  // In turn: an exponent, a negative width, a number with two points, and no viewBox at all. All
  // four give the same message.
  for (const char* bad : {R"(<svg viewBox="0 0 1e3 5">)", R"(<svg viewBox="0 0 -4 5">)",
                          R"(<svg viewBox="0 0 1.2.3 5">)", R"(<svg width="4">)"}) {
    const auto failed = readOutlineTextSvg(bad);
    ASSERT_FALSE(failed.ok()) << bad;
    EXPECT_EQ(failed.text(), "Bad state: The font engine returned an invalid SVG canvas.");
  }
}

// In the file name letters become lower case and a space becomes a hyphen. The ü is written as u
// and its code point in hex, so U+00FC gives ufc. When nothing usable is left, as with ?!., the
// word text is used.
TEST(OutlineText, FileNameKeepsCase) {
  EXPECT_EQ(outline("Ab").filename(), "text-outline-ab.svg");
  EXPECT_EQ(outline("Hello World").filename(), "text-outline-hello-world.svg");
  EXPECT_EQ(outline("?!.").filename(), "text-outline-text.svg");
  EXPECT_EQ(outline("Ab ü").filename(), "text-outline-ab-ufc.svg");
}

TEST(OutlineText, ReusesTheLastReplyWhileTheRequestIsTheSame) {
  std::vector<std::string> texts;
  OutlineTextGenerator generator([&](const std::vector<std::uint8_t>& font, const std::string& text, double height,
                                     double, double, std::optional<double> width,
                                     const std::string& alignment) -> EngineResult<std::string> {
    // Logs what reached the engine: text, alignment, font size in bytes, letter height, and "fit"
    // only when a maximum width was given.
    texts.push_back(text + "|" + alignment + "|" + std::to_string(font.size()) + "|" + std::to_string(height) +
                    (width ? "|fit" : ""));
    if (text == "bad") return engineError("Use 120 characters or fewer.");
    return std::string(R"(<svg viewBox="0 0 10 20"><path d="M0 0Z"/></svg>)");
  });
  CncOutlineTextSpec a = outline("Ab");
  ASSERT_TRUE(generator.generate(a).ok());
  EXPECT_EQ(generator.generate(a)->width, 10);
  // The same font contents in another buffer are the same request.
  CncOutlineTextSpec copy = a;
  // A new buffer with equal bytes, so comparing pointers instead of contents would cost a second
  // call and fail the count below.
  copy.fontBytes = std::make_shared<const std::vector<std::uint8_t>>(*a.fontBytes);
  EXPECT_TRUE(generator.generate(copy).ok());
  EXPECT_EQ(generator.engineCalls(), 1);

  // Each input that reaches the engine makes a new call.
  CncOutlineTextSpec changed = a;
  // The changes pile up on one request: alignment, maximum width, font and letter height. Each
  // adds one call, taking the count from 1 to 5, and the last log entry shows all four together.
  changed.alignment = CncTextAlignment::right;
  ASSERT_TRUE(generator.generate(changed).ok());
  changed.maximumWidth = 50;
  ASSERT_TRUE(generator.generate(changed).ok());
  changed.fontBytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9});
  ASSERT_TRUE(generator.generate(changed).ok());
  changed.letterHeight = 5;
  ASSERT_TRUE(generator.generate(changed).ok());
  EXPECT_EQ(generator.engineCalls(), 5);
  EXPECT_EQ(texts.back(), "Ab|right|1|5.000000|fit");

  // A refusal is the request's own answer and is kept too.
  CncOutlineTextSpec bad = outline("bad");
  EXPECT_EQ(generator.generate(bad).text(), "Use 120 characters or fewer.");
  EXPECT_EQ(generator.generate(bad).text(), "Use 120 characters or fewer.");
  // Two requests for the refused text add only one call, from 5 to 6.
  EXPECT_EQ(generator.engineCalls(), 6);
}

// Unlike a refusal, a state failure says nothing about the request and may pass, so it must not be
// kept: two equal requests make two calls.
TEST(OutlineText, StateFailuresAreAskedAgain) {
  int calls = 0;
  OutlineTextGenerator generator([&](auto&&...) -> EngineResult<std::string> {
    ++calls;
    return stateFailure("The engine is not initialised.");
  });
  const CncOutlineTextSpec s = outline("Ab");
  EXPECT_EQ(generator.generate(s).text(), "Bad state: The engine is not initialised.");
  EXPECT_FALSE(generator.generate(s).ok());
  EXPECT_EQ(calls, 2);
}

// The engine is one shared instance, so later tests find it ready and return early. The library
// location has to be set before init(). A failed ASSERT leaves only this function, and the calling
// test carries on.
void openEngine() {
  auto& engine = EngineLib::instance();
  if (engine.isInitialized()) return;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(engine.init());
  ASSERT_TRUE(ready.ok()) << ready.text();
}

TEST(OutlineTextEngine, BundledFontKeepsCaseAndAligns) {
  openEngine();
  const FontBytes font = readDefaultOutlineFont();
  ASSERT_TRUE(font);
  EXPECT_GT(font->size(), 100000u);
  CncOutlineTextSpec s = outline("Ab", font);
  s.letterHeight = 20;
  s.letterSpacing = 2;
  s.lineSpacing = 8;
  const auto r = s.generate();
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_GT(r->width, 10);
  EXPECT_GT(r->height, 10);
  // Two letters should give at least one path each.
  EXPECT_GE(r->pathCount, 2);
  EXPECT_NE(r->svg.find("fill=\"#000\""), std::string::npos);

  CncOutlineTextSpec upper = s;
  upper.text = "AB";
  // Fails if the text were folded to one case before it reached the font.
  EXPECT_NE(upper.generate()->svg, r->svg);

  CncOutlineTextSpec fitted = s;
  // The unfitted width was checked above to be more than 10, so this limit really forces a smaller
  // result.
  fitted.maximumWidth = 10;
  const auto f = fitted.generate();
  ASSERT_TRUE(f.ok()) << f.text();
  // The engine fits the glyphs and keeps its border outside them.
  EXPECT_LT(f->width, r->width);

  CncOutlineTextSpec broken = s;
  // 64 equal bytes are not a font. The engine has to answer with a refusal that carries some text.
  broken.fontBytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(64, 7));
  const auto refused = broken.generate();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.kind(), EngineFailureKind::engineError) << refused.text();
  EXPECT_FALSE(refused.text().empty());
}

TEST(OutlineTextEngine, OtherFontFormats) {
  openEngine();
  for (const char* path :
       {"/usr/share/fonts/opentype/freefont/FreeSerif.otf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}) {
    QFile file(QString::fromLatin1(path));
    // GTEST_SKIP returns from the whole test, so if the first font is absent the second is not
    // tried either.
    if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << path << " is not installed (scripts/install-deps)";
    const QByteArray bytes = file.readAll();
    CncOutlineTextSpec s =
        outline("Cut 42", std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
    const auto r = s.generate();
    ASSERT_TRUE(r.ok()) << path << ": " << r.text();
    // "Cut 42" has five visible characters, and the space draws nothing.
    EXPECT_GE(r->pathCount, 5) << path;
  }
}

}  // namespace
}  // namespace carvolane::app
