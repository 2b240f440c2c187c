/*
 * Checks the stored form of a window placement and the geometry rules applied to it, without
 * opening a window. A stored value is one show byte followed by a geometry record; the helpers
 * build such values, sound or damaged, and the tables run them through decodePlacement and
 * encodePlacement. Decoding has to reject what it cannot read and bring the record's own maximized
 * byte into line with the show byte. The last part covers plain rectangle arithmetic: whether
 * enough of a window lies on a screen, and how a framed window is moved or shrunk to fit one.
 */
#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include "window_placement.hpp"

namespace carvolane::host {
namespace {

// A geometry record laid out as QWidget::saveGeometry() writes it.
QByteArray geometryRecord(QRect normal, bool maximized = false, quint16 major = 3) {
  // The record is 66 bytes: magic 4, versions 2 + 2, frame rectangle 16, normal rectangle 16,
  // screen number 4, maximized and full-screen bytes, screen width 4, and a last rectangle of 16.
  // The maximized byte therefore sits at offset 44 and the full-screen byte at 45, which the
  // decode test relies on. Changing a field here shifts those offsets.
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  // Pins the stream format, so the bytes do not depend on the Qt the test is built with.
  s.setVersion(QDataStream::Qt_6_4);
  s << quint32(0x1D9D0CB) << major << quint16(0) << normal.adjusted(-2, -30, 2, 2) << normal << qint32(0)
    << quint8(maximized ? 1 : 0) << quint8(0) << qint32(1920) << normal;
  return out;
}

// With the show byte in front, offsets in the stored value are one higher than in the bare record.
QByteArray stored(char show, const QByteArray& geometry) { return QByteArray(1, show) + geometry; }

// A rectangle from left, top, right, bottom as QDataStream stores them.
QRect edges(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

// Its stored edges are 100, 80, 1099 and 779, since QRect's right and bottom are inclusive. The
// damaged rows below reuse some of these numbers.
const QRect kNormal(100, 80, 1000, 700);

struct DecodeCase {
  const char* name;
  QByteArray value;
  bool valid;
  PlacementShow show;
};

class PlacementDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PlacementDecode, AppliesOnlyWhatItCanRead) {
  const DecodeCase& c = GetParam();
  const std::optional<SavedPlacement> got = decodePlacement(c.value);
  ASSERT_EQ(got.has_value(), c.valid);
  // Rejected rows end here; the show value they carry is a filler that is not compared.
  if (!c.valid) return;
  EXPECT_EQ(got->show, c.show);
  EXPECT_EQ(got->normal, kNormal);
  // The record handed to Qt agrees with the show byte and is never full screen.
  EXPECT_EQ(got->geometry.at(44), c.show == PlacementShow::maximized ? 1 : 0);
  // The show byte was split off, so these offsets count from the start of the bare record. In the
  // "maximized" row the input holds 0 at 44 and must come out as 1; in "show_byte_wins" it holds 1
  // and must come out as 0.
  EXPECT_EQ(got->geometry.at(45), 0);
}

const QByteArray kGood = geometryRecord(kNormal);

// The garbage row is 67 bytes, the length of a sound value, so length alone cannot reject it.
// Edges 100 to 99 give a width of 99 - 100 + 1 = 0, and 500 to 100 gives -399. The
// "beyond_any_desktop" edges are so far apart that their width does not fit in an int. Sixteen
// extra bytes are accepted, 4000 are not.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementDecode,
    testing::Values(
        DecodeCase{"empty", QByteArray(), false, PlacementShow::normal},
        DecodeCase{"show_byte_only", QByteArray(1, 1), false, PlacementShow::normal},
        DecodeCase{"truncated", stored(1, kGood.left(40)), false, PlacementShow::normal},
        DecodeCase{"one_byte_short", stored(1, kGood.chopped(1)), false, PlacementShow::normal},
        DecodeCase{"garbage", QByteArray(67, '\x5a'), false, PlacementShow::normal},
        DecodeCase{"far_too_long", stored(1, kGood + QByteArray(4000, '\0')), false, PlacementShow::normal},
        DecodeCase{"other_major_version", stored(1, geometryRecord(kNormal, false, 4)), false, PlacementShow::normal},
        DecodeCase{"zero_width", stored(1, geometryRecord(edges(100, 80, 99, 779))), false, PlacementShow::normal},
        DecodeCase{"inverted", stored(1, geometryRecord(edges(500, 80, 100, 779))), false, PlacementShow::normal},
        DecodeCase{"beyond_any_desktop", stored(1, geometryRecord(edges(-2147483600, 0, 2147483000, 700))), false,
                   PlacementShow::normal},
        DecodeCase{"normal", stored(1, kGood), true, PlacementShow::normal},
        DecodeCase{"maximized", stored(3, kGood), true, PlacementShow::maximized},
        DecodeCase{"minimized_restores_normal", stored(2, kGood), true, PlacementShow::normal},
        DecodeCase{"unknown_show_restores_normal", stored(9, kGood), true, PlacementShow::normal},
        // Qt's own maximised byte does not outvote the show byte.
        DecodeCase{"show_byte_wins", stored(1, geometryRecord(kNormal, true)), true, PlacementShow::normal},
        // A later Qt may append fields; what we read is unchanged.
        DecodeCase{"longer_minor_version", stored(3, kGood + QByteArray(16, '\0')), true, PlacementShow::maximized}),
    [](const testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

struct EncodeCase {
  const char* name;
  Qt::WindowStates state;
  PlacementShow show;
};

class PlacementEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PlacementEncode, NeverStoresMinimisedAndReadsBack) {
  const EncodeCase& c = GetParam();
  // The record's maximized byte follows the window state, so a window minimized from maximized
  // carries both flags and a byte of 1.
  const QByteArray value = encodePlacement(c.state, geometryRecord(kNormal, c.state.testFlag(Qt::WindowMaximized)));
  ASSERT_FALSE(value.isEmpty());
  // The first byte of the value is the show byte itself, checked before decoding so that a
  // matching mistake in both directions cannot cancel out.
  EXPECT_EQ(static_cast<PlacementShow>(value.at(0)), c.show);
  const std::optional<SavedPlacement> back = decodePlacement(value);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->show, c.show);
  EXPECT_EQ(back->normal, kNormal);
}

// Minimized is dropped and what lies beneath it is kept: minimized with maximized stores
// maximized, minimized alone stores normal. Full screen also comes back as normal.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementEncode,
    testing::Values(EncodeCase{"normal", Qt::WindowNoState, PlacementShow::normal},
                    EncodeCase{"maximized", Qt::WindowMaximized, PlacementShow::maximized},
                    EncodeCase{"minimized_from_maximized", Qt::WindowMinimized | Qt::WindowMaximized,
                               PlacementShow::maximized},
                    EncodeCase{"minimized_from_normal", Qt::WindowMinimized, PlacementShow::normal},
                    EncodeCase{"full_screen", Qt::WindowFullScreen, PlacementShow::normal}),
    [](const testing::TestParamInfo<EncodeCase>& row) { return std::string(row.param.name); });

TEST(PlacementEncode, GeometryItCannotReadBackIsNotSaved) {
  EXPECT_TRUE(encodePlacement(Qt::WindowNoState, QByteArray()).isEmpty());
  // 66 bytes is the right length for a record, so the contents must be what gets it refused. An
  // empty result means there is nothing to save.
  EXPECT_TRUE(encodePlacement(Qt::WindowNoState, QByteArray(66, '\x01')).isEmpty());
}

TEST(PlacementReach, NeedsATitleBarsWorthOnSomeScreen) {
  const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  EXPECT_TRUE(placementReachable(QRect(10, 10, 1280, 800), screens));
  EXPECT_TRUE(placementReachable(QRect(2500, 300, 600, 400), screens));    // second screen
  // The overlap with the first screen is 1920 - 1800 = 120 by 1080 - 950 = 130 pixels.
  EXPECT_TRUE(placementReachable(QRect(1800, 950, 600, 400), screens));    // a corner's worth
  // Only 20 by 10 pixels lie on the first screen, and the window starts below the second, which
  // ends at 1024.
  EXPECT_FALSE(placementReachable(QRect(1900, 1070, 600, 400), screens));  // a sliver only
  EXPECT_FALSE(placementReachable(QRect(40000, -30000, 800, 600), screens));
  // Without screens nothing is reachable.
  EXPECT_FALSE(placementReachable(QRect(10, 10, 800, 600), {}));
}

// The window and the fitted rectangle are client areas without the frame; the available area has
// to hold the frame as well.
struct FitCase {
  const char* name;
  QRect window;
  QMargins frame;
  QRect available;
  QRect fitted;
};

class PlacementFit : public testing::TestWithParam<FitCase> {};

TEST_P(PlacementFit, KeepsWhatFitsAndGivesUpOnlyWhatReachesPast) {
  const FitCase& c = GetParam();
  const QRect fitted = fitInto(c.window, c.frame, c.available);
  EXPECT_EQ(fitted, c.fitted) << fitted.x() << "," << fitted.y() << " " << fitted.width() << "x" << fitted.height();
  // Containment can be asked for only when the area is larger than the frame in both directions;
  // otherwise no room is left for a client area.
  if (c.available.width() > c.frame.left() + c.frame.right() &&
      c.available.height() > c.frame.top() + c.frame.bottom()) {
    EXPECT_TRUE(c.available.contains(fitted.marginsAdded(c.frame)));
  }
}

// openbox frames a window 1 px each side and 24 px above it.
constexpr QMargins kOpenbox(1, 24, 1, 1);

// On the 1280x800 screen the frame takes 1 + 1 across and 24 + 1 down, leaving 1278x775 at (1,
// 24). Below the panel the top becomes 28 + 24 = 52 and the height 740 - 25 = 715, while the width
// fits and stays. Off the right and bottom the size is kept and the window moves to 1920 - 1000 -
// 1 = 919 and 1080 - 600 - 1 = 479. A frame larger than the area leaves a 1x1 client, and an empty
// area changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, PlacementFit,
                         testing::Values(FitCase{"fits_as_it_is", QRect(11, 34, 1280, 800), kOpenbox,
                                                 QRect(0, 0, 1920, 1080), QRect(11, 34, 1280, 800)},
                                         FitCase{"creation_on_a_screen_its_size", QRect(11, 34, 1280, 800), kOpenbox,
                                                 QRect(0, 0, 1280, 800), QRect(1, 24, 1278, 775)},
                                         FitCase{"below_a_top_panel", QRect(11, 34, 1280, 800), kOpenbox,
                                                 QRect(0, 28, 1366, 740), QRect(11, 52, 1280, 715)},
                                         FitCase{"fits_in_the_middle", QRect(700, 400, 1000, 600), kOpenbox,
                                                 QRect(0, 0, 1920, 1080), QRect(700, 400, 1000, 600)},
                                         FitCase{"off_the_right_and_bottom", QRect(1200, 700, 1000, 600), kOpenbox,
                                                 QRect(0, 0, 1920, 1080), QRect(919, 479, 1000, 600)},
                                         FitCase{"second_screen", QRect(1930, 34, 1280, 800), kOpenbox,
                                                 QRect(1920, 0, 1280, 1024), QRect(1921, 34, 1278, 800)},
                                         FitCase{"frame_larger_than_the_area", QRect(10, 10, 1280, 800),
                                                 QMargins(10, 30, 10, 10), QRect(0, 0, 15, 35), QRect(10, 30, 1, 1)},
                                         FitCase{"no_area_known", QRect(10, 10, 1280, 800), kOpenbox, QRect(),
                                                 QRect(10, 10, 1280, 800)}),
                         [](const testing::TestParamInfo<FitCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace carvolane::host
