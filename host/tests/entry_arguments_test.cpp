/*
 * Table tests for what happens to the raw command line and the display settings before the
 * application sees them: strict UTF-8 decoding of one argument, the list built from argc and argv,
 * and the check for a usable display. Rows feed parameterised fixtures, and a row's name becomes
 * part of the test's name, so it must be unique within its table and hold nothing but letters,
 * digits and underscores. The list test builds on the decoding rule that an undecodable argument
 * becomes an empty string.
 */
#include <gtest/gtest.h>

#include "entry_arguments.hpp"

namespace carvolane::host {
namespace {

struct ArgumentCase {
  const char* name;
  const char* bytes;
  const char16_t* expected;
};

class ArgumentDecode : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentDecode, StrictUtf8OrEmpty) {
  // QString::fromUtf16 would drop a leading byte-order mark.
  EXPECT_EQ(decodeArgument(GetParam().bytes), QStringView(GetParam().expected).toString());
}

// One bad byte empties the whole result, so "a\x80" gives "" and not "a".
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentDecode,
    testing::Values(
        ArgumentCase{"ascii", "-style", u"-style"},
        ArgumentCase{"two_and_three_byte", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC", u"r\u00E9sum\u00E9 \u20AC"},
        ArgumentCase{"four_byte", "\xF0\x9F\x94\xA9", u"\U0001F529"},
        ArgumentCase{"byte_order_mark_kept", "\xEF\xBB\xBFx", u"\uFEFFx"}, ArgumentCase{"empty", "", u""},
        ArgumentCase{"lone_continuation", "a\x80", u""}, ArgumentCase{"truncated_sequence", "design\xC3", u""},
        ArgumentCase{"overlong_slash", "\xC0\xAF", u""}, ArgumentCase{"encoded_surrogate", "\xED\xA0\x80", u""},
        ArgumentCase{"above_unicode", "\xF4\x90\x80\x80", u""}, ArgumentCase{"latin1_file_name", "caf\xE9.svg", u""}),
    [](const testing::TestParamInfo<ArgumentCase>& row) { return std::string(row.param.name); });

TEST(EntryArguments, SkipsTheProgramAndKeepsTheCount) {
  const char* argv[] = {"/usr/bin/carvolane", "-platform", "\xFF", "", "-reverse", nullptr};
  // Five entries less the program leave four. "\xFF" is not UTF-8 and comes back empty, yet it
  // keeps its place, so "-reverse" stays last of four.
  EXPECT_EQ(entryArguments(5, argv), QStringList({"-platform", "", "", "-reverse"}));
  EXPECT_TRUE(entryArguments(1, argv).isEmpty());
  // With a count of 0 the null argv must not be read.
  EXPECT_TRUE(entryArguments(0, nullptr).isEmpty());
}

struct DisplayCase {
  const char* name;
  const char* platform;
  const char* x11;
  const char* wayland;
  bool reachable;
};

class DisplayCheck : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, KnowsWhenQtWouldFindNoDisplay) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(displayReachable(c.platform, c.x11, c.wayland), c.reachable);
}

// A named platform decides which variable counts: "xcb" fails without an X display even though a
// Wayland one is set. In the list "wayland;xcb" one usable entry is enough, here xcb through ":1".
// Offscreen and vnc need neither variable, and the text after the colon in the vnc row must not
// hide the platform's name.
INSTANTIATE_TEST_SUITE_P(Table, DisplayCheck,
                         testing::Values(DisplayCase{"nothing", "", "", "", false},
                                         DisplayCase{"x11", "", ":0", "", true},
                                         DisplayCase{"wayland", "", "", "wayland-0", true},
                                         DisplayCase{"xcb_without_display", "xcb", "", "wayland-0", false},
                                         DisplayCase{"wayland_without_socket", "wayland", ":1", "", false},
                                         DisplayCase{"fallback_list", "wayland;xcb", ":1", "", true},
                                         DisplayCase{"offscreen", "offscreen", "", "", true},
                                         DisplayCase{"platform_with_options", "vnc:size=800x600", "", "", true}),
                         [](const testing::TestParamInfo<DisplayCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace carvolane::host
