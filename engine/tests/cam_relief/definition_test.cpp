// The definition checks: their order, their bounds and the rules that tie the
// pattern to an image.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/schema.hpp"
#include "cam/relief/spec.hpp"
#include "cam/relief/textures.hpp"

namespace carvolane {
namespace {

// Runs two tables of rows against the relief validators. A row of the first changes a valid
// default spec and goes through the whole definition check; a row of the second swaps in a pattern
// and a parameter map and goes through the parameter check alone. Both compare the reported
// message word for word, so a row with two faults also fixes which check comes first. Every case
// starts from a fresh default, so no change carries over to the next.
ReliefSpec default_spec(const char* pattern = "scallop") {
  return read_relief_spec_json(*relief_default_definition(pattern)).value();
}

// One case: change edits the default spec in place, and message is the exact error expected. The
// name becomes part of the test's name, so it must be unique in its table and hold nothing but
// letters, digits and underscores.
struct CheckRow {
  const char* name;
  std::function<void(ReliefSpec&)> change;
  const char* message;  // empty: passes
};

class ReliefDefinitionChecks : public ::testing::TestWithParam<CheckRow> {};

TEST_P(ReliefDefinitionChecks, FirstFailure) {
  ReliefSpec spec = default_spec();
  GetParam().change(spec);
  const Status status = validate_relief_definition(spec);
  if (std::string(GetParam().message).empty()) {
    EXPECT_TRUE(status.ok()) << status.error();
  } else {
    // Ends the case if the spec passed, so the comparison below reads error() from a failed
    // status.
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), GetParam().message);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The border's limit is half the shorter side: 75 on 150 by 150, 50 once the height is 100, and 5
// at a width of 10, where the row sets the border as well. NaN has its own row because it compares
// false with both bounds, so a check that looks for values outside the range would let it through.
// -0.0 equals 0 and passes.
const CheckRow kCheckRows[] = {
    {"default", [](ReliefSpec&) {}, ""},
    {"version2_wins_over_ranges", [](ReliefSpec& s) { s.version = 2, s.width = 1; },
     "Unsupported relief version or texture"},
    {"width_9_99", [](ReliefSpec& s) { s.width = 9.99; }, "Relief width must be between 10 and 2000"},
    {"width_10", [](ReliefSpec& s) { s.width = 10, s.border = 5; }, ""},
    {"width_2000", [](ReliefSpec& s) { s.width = 2000; }, ""},
    {"width_nan", [](ReliefSpec& s) { s.width = kNaN; }, "Relief width must be between 10 and 2000"},
    {"height_2000_5", [](ReliefSpec& s) { s.height = 2000.5; }, "Relief height must be between 10 and 2000"},
    {"depth_0_05", [](ReliefSpec& s) { s.depth = 0.05; }, "Relief depth must be between 0.1 and 50"},
    {"scale_4", [](ReliefSpec& s) { s.scale = 4; }, "Relief feature size must be between 5 and 500"},
    {"distortion_negative_zero", [](ReliefSpec& s) { s.distortion = -0.0; }, ""},
    {"distortion_minus_0_001", [](ReliefSpec& s) { s.distortion = -0.001; },
     "Relief distortion must be between 0 and 1"},
    {"direction_minus_360", [](ReliefSpec& s) { s.direction = -360; }, ""},
    {"direction_360_5", [](ReliefSpec& s) { s.direction = 360.5; }, "Relief direction must be between -360 and 360"},
    {"border_80_on_150", [](ReliefSpec& s) { s.border = 80; }, "Relief border must be between 0 and 75"},
    {"border_50_on_150_by_100", [](ReliefSpec& s) { s.height = 100, s.border = 50; }, ""},
    {"border_50_5_on_150_by_100", [](ReliefSpec& s) { s.height = 100, s.border = 50.5; },
     "Relief border must be between 0 and 50"},
    {"stepover_job_value", [](ReliefSpec& s) { s.job_stepover = 0.05; }, "Relief stepover must be between 0.1 and 10"},
    {"pass_angle_job_value", [](ReliefSpec& s) { s.job_pass_angle = -361; },
     "Relief pass angle must be between -360 and 360"},
    {"allowance_up_to_depth", [](ReliefSpec& s) { s.job_allowance = 3.5; }, "Relief allowance must be between 0 and 3"},
    {"resolution_0_05", [](ReliefSpec& s) { s.resolution = 0.05; }, "Relief resolution must be between 0.1 and 10"},
    {"roughing_stepover", [](ReliefSpec& s) { s.job_roughing_stepover = 50.5; },
     "Relief roughing stepover must be between 0 and 50"},
    {"width_before_resolution", [](ReliefSpec& s) { s.width = 5, s.resolution = 50; },
     "Relief width must be between 10 and 2000"},
    {"heightmap_without_image", [](ReliefSpec& s) { s.pattern = ReliefPattern::heightmap; }, "Missing heightmap image"},
    {"heightmap_with_pattern_strategy",
     [](ReliefSpec& s) {
       // A default Heightmap already counts as an image here, so the missing image check lets it
       // by and the strategy is what fails.
       s.pattern = ReliefPattern::heightmap, s.heightmap = Heightmap{}, s.strategy = ReliefStrategy::pattern;
     },
     "Imported heightmaps require parallel finishing"},
    {"texture_with_image", [](ReliefSpec& s) { s.pattern = ReliefPattern::waves, s.heightmap = Heightmap{}; },
     "Heightmap image requires the heightmap source"},
    {"unknown_parameter_after_ranges", [](ReliefSpec& s) { s.parameters["sparkle"] = 1; },
     "Unknown relief parameter: sparkle"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReliefDefinitionChecks, ::testing::ValuesIn(kCheckRows),
                         [](const ::testing::TestParamInfo<CheckRow>& row_info) { return row_info.param.name; });

struct ParameterRow {
  const char* name;
  ReliefPattern pattern;
  ReliefParameters parameters;
  const char* message;
};

class ReliefParameterChecks : public ::testing::TestWithParam<ParameterRow> {};

TEST_P(ReliefParameterChecks, FirstFailureInKeyOrder) {
  ReliefSpec spec = default_spec();
  spec.pattern = GetParam().pattern;
  // Replaces the whole map, so a key the row leaves out is absent, not left over from the default
  // definition.
  spec.parameters = GetParam().parameters;
  const Status status = validate_relief_parameters(spec);
  if (std::string(GetParam().message).empty()) {
    EXPECT_TRUE(status.ok()) << status.error();
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), GetParam().message);
  }
}

const double kInf = std::numeric_limits<double>::infinity();
using P = ReliefPattern;

// Errors follow key order, not the order written: with drops 9 and decay 7 both out of range,
// decay is reported. The Chladni modes must lie apart by more than a small gap: 3 and 3.005 fail,
// 3 and 3.02 pass. mode_n 2 on its own fails as well, because it is compared with the default
// mode_m; on waves the same value passes.
const ParameterRow kParameterRows[] = {
    {"none", P::ripples, {}, ""},
    {"drops_2_5", P::ripples, {{"drops", 2.5}}, "Relief drops must be an integer between 2 and 5"},
    {"decay_1_5", P::ripples, {{"decay", 1.5}}, "Relief decay must be between 0 and 1"},
    {"decay_infinite", P::ripples, {{"decay", kInf}}, "Relief decay must be between 0 and 1"},
    {"decay_nan", P::ripples, {{"decay", kNaN}}, "Relief decay must be between 0 and 1"},
    {"key_order_decides", P::ripples, {{"drops", 9}, {"decay", 7}}, "Relief decay must be between 0 and 1"},
    {"other_patterns_key", P::ripples, {{"lobes", 8}}, ""},
    {"wrong_case", P::ripples, {{"Drops", 3}}, "Unknown relief parameter: Drops"},
    {"amplitude_bound", P::undulating, {{"wave_amplitude", 0.76}}, "Relief wave_amplitude must be between 0 and 0.75"},
    {"chladni_too_close", P::chladni, {{"mode_n", 3}, {"mode_m", 3.005}}, "Chladni harmonic modes must differ"},
    {"chladni_apart", P::chladni, {{"mode_n", 3}, {"mode_m", 3.02}}, ""},
    {"chladni_default_m", P::chladni, {{"mode_n", 2}}, "Chladni harmonic modes must differ"},
    {"equal_modes_elsewhere", P::waves, {{"mode_n", 2}}, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReliefParameterChecks, ::testing::ValuesIn(kParameterRows),
                         [](const ::testing::TestParamInfo<ParameterRow>& row_info) { return row_info.param.name; });

}  // namespace
}  // namespace carvolane
