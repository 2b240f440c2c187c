// carvolane-designgen's text requests from a shell: stroke text as the
// sheet draws it, its summary with the assessment, outline text through the
// engine with the bundled font, and the sentences of refused requests.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "domain/design/cnc_text.hpp"

namespace carvolane::app {
namespace {

// Runs the tool once and returns its exit code. The out argument receives standard output on
// success and standard error otherwise, so a test reads the drawing or the refusal from the same
// string. The request travels through a file redirected to standard input, which spares its JSON
// quotes from shell escaping.
int runDesigngen(const std::string& request, const std::string& flags, std::string& out) {
  // The process id keeps test processes that run at the same time out of each other's files. Calls
  // within one process reuse the name, which works because they run one after another and each
  // removes the directory at its end.
  const auto dir = std::filesystem::temp_directory_path() / ("carvolane-textgen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the request is on disk
  // before the tool starts.
  std::ofstream(dir / "in.json") << request;
  // The offscreen platform lets Qt start without a display. The flags go in unquoted, so the shell
  // splits them into words and an empty string adds none.
  const int status = std::system(("QT_QPA_PLATFORM=offscreen " + std::string(CARVOLANE_DESIGNGEN) + " " + flags +
                                  " < " + (dir / "in.json").string() + " > " + (dir / "out.txt").string() + " 2> " +
                                  (dir / "err.txt").string())
                                     .c_str());
  std::ifstream in(dir / (WEXITSTATUS(status) == 0 ? "out.txt" : "err.txt"));
  out.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove_all(dir);
  return WEXITSTATUS(status);
}

TEST(DesigngenText, StrokeTextAsTheSheetDrawsIt) {
  std::string out;
  ASSERT_EQ(runDesigngen(R"({"strokeText":{"text":"AB","font":"technical","alignment":"left","letterHeight":10,)"
                         R"("letterSpacing":2,"lineSpacing":8}})",
                         "", out),
            0)
      << out;
  // Font and spacings are left at the struct's own defaults. The comparison holds only while the
  // default font and letter spacing match the technical and 2 sent in the request.
  CncTextSpec spec;
  spec.text = "AB";
  spec.alignment = CncTextAlignment::left;
  spec.letterHeight = 10;
  EXPECT_EQ(out, *spec.toSvg());

  ASSERT_EQ(runDesigngen(R"({"strokeText":{"text":"AB","font":"technical","alignment":"left","letterHeight":10,)"
                         R"("letterSpacing":2,"lineSpacing":8,"maximumWidth":11.2}})",
                         "--summary", out),
            0);
  // The limit halves the 22.4 by 16 mm drawing to 11.2 by 8. Only the start of the summary is
  // compared, so the order of these leading keys is fixed as well.
  EXPECT_EQ(
      out.rfind(
          R"({"width":11.2,"height":8.0,"fileName":"text-technical-ab.svg","pathCount":5,"assessment":{"strokeCount":5,)",
          0),
      0u)
      << out;
  EXPECT_NE(out.find(R"("fitted":true,"effectiveLetterHeight":5.0)"), std::string::npos) << out;
}

TEST(DesigngenText, RefusedRequestsGiveTheSentence) {
  struct Case {
    const char* request;
    const char* sentence;
  };
  // Fields missing from a request fall back to defaults, which is why the first sentence names the
  // Technical font. Each sentence ends in a single newline and is the entire error output.
  const Case cases[] = {
      {R"({"strokeText":{"text":"€"}})",
       "\"€\" is not supported by the Technical CNC stroke font. Use Latin letters with accents, Greek, or "
       "Cyrillic.\n"},
      {R"({"strokeText":{"text":"A","letterSpacing":-1}})", "Letter spacing must be zero or greater.\n"},
      {R"({"strokeText":{"text":"A","font":"comic"}})", "Unknown font \"comic\".\n"},
      {R"({"strokeText":{"text":7}})", "\"text\" must be a string.\n"},
      {R"({"outlineText":{"fontPath":"/nonexistent/font.ttf","text":"A"}})",
       "Cannot read the font file /nonexistent/font.ttf.\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(runDesigngen(c.request, "", out), 1) << c.request;
    EXPECT_EQ(out, c.sentence) << c.request;
  }
}

TEST(DesigngenText, OutlineTextThroughTheEngine) {
  std::string out;
  const std::string font = std::string(CARVOLANE_SOURCE_FONT);
  // The font path is pasted into the JSON as it is, so it must not contain quotes or backslashes.
  ASSERT_EQ(runDesigngen(R"({"outlineText":{"fontPath":")" + font +
                             R"(","text":"Ab","letterHeight":20,)"
                             R"("letterSpacing":0,"lineSpacing":8,"alignment":"left"}})",
                         "--summary", out),
            0)
      << out;
  EXPECT_NE(out.find(R"("fileName":"text-outline-ab.svg")"), std::string::npos) << out;
  // The assessment describes strokes, so an outline summary carries none.
  EXPECT_EQ(out.find("assessment"), std::string::npos);
  // An unknown alignment must end with exit code 1 and some message. The wording is left open
  // here.
  ASSERT_EQ(runDesigngen(R"({"outlineText":{"fontPath":")" + font + R"(","text":"Ab","alignment":"middle"}})", "", out),
            1);
  EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace carvolane::app
