// The relief definition reader: exact messages and positions for each way a
// definition can be malformed. The rows and their texts were printed once by
// the second implementation in scripts/relief_json_oracle (see its README).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/spec.hpp"

namespace carvolane {
namespace {

// One case for the reader. The name both labels the generated test and serves as the key by which
// later tests borrow the text through row_named. The fields point at string literals, which live
// as long as the program, so copying a row copies three pointers and needs no ownership.
struct ReaderRow {
  // Must stay distinct after punctuation and spaces turn into underscores, since the result
  // becomes a gtest name: "seed 1.5" is run as seed_1_5.
  const char* name;
  // Passed on as a C string, so a text ends at its first NUL byte and a case with an embedded NUL
  // cannot be written in this form.
  const char* text;
  // A message ends with the position where reading stopped. Lines and columns count from 1, but
  // empty text reports column 0 because no character has been read.
  const char* result;  // "ok" or the reader's message
};

// Many rows change one thing in the "valid" text, which is 219 characters long, so their columns
// can be checked by counting. The value of width starts at column 42: null ends at 45 and "150"
// with its quotes at 46, and those are the columns reported. The ~ in the raw string delimiter
// lets the JSON hold quotes and parentheses freely. Editing the shared part of a text shifts the
// expected column of that row.
const ReaderRow kRows[] =
    {
        {"valid",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(ok)~"},
        {"heightmap and finishing",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true},"finishing":{"diameter":3.0,"taper_angle":0.0,"tip_radius":1.5,"flute_length":12.0,"feed_rate":1000.0,"plunge_rate":300.0,"spindle_speed":18000.0,"spindle_delay":0.0,"stepover":0.3,"pass_depth":3.0,"angle":0.0,"allowance":0.2}})~",
         R"~(ok)~"},
        {"null heightmap and finishing",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":null,"finishing":null})~",
         R"~(ok)~"},
        {"width written 150",
         R"~({"version":1,"pattern":"scallop","width":150,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(ok)~"},
        {"Width",
         R"~({"version":1,"pattern":"scallop","Width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(unknown field `Width`, expected one of `version`, `pattern`, `width`, `height`, `depth`, `scale`, `distortion`, `direction`, `seed`, `border`, `resolution`, `strategy`, `cross_finish`, `parameters`, `heightmap`, `finishing` at line 1 column 40)~"},
        {"unknown heightmap key",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","title":"x","columns":2,"rows":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true}})~",
         R"~(unknown field `title`, expected one of `png`, `name`, `columns`, `rows`, `invert`, `rotation`, `flip_x`, `flip_y`, `lock_aspect`, `background_threshold` at line 1 column 252)~"},
        {"unknown finishing key",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"finishing":{"diameter":3.0,"taper_angle":0.0,"tip_radius":1.5,"flute_length":12.0,"feed_rate":1000.0,"plunge_rate":300.0,"spindle_speed":18000.0,"spindle_delay":0.0,"stepover":0.3,"pass_depth":3.0,"Angle":0.0,"allowance":0.2}})~", R"~(unknown field `Angle`, expected one of `diameter`, `shank_diameter`, `taper_angle`, `tip_radius`, `flute_length`, `feed_rate`, `plunge_rate`, `spindle_speed`, `spindle_delay`, `stepover`, `pass_depth`, `angle`, `allowance` at line 1 column 424)~"},
        {"duplicate key",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(duplicate field `depth` at line 1 column 81)~"},
        {"missing parameters",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false})~",
         R"~(missing field `parameters` at line 1 column 203)~"},
        {"missing width and depth",
         R"~({"version":1,"pattern":"scallop","height":150.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(missing field `width` at line 1 column 193)~"},
        {"missing heightmap rows",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true}})~",
         R"~(missing field `rows` at line 1 column 345)~"},
        {"seed 1.5",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1.5,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: floating point `1.5`, expected u32 at line 1 column 131)~"},
        {"seed 3e2",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":3e2,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: floating point `300.0`, expected u32 at line 1 column 131)~"},
        {"seed -1",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":-1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid value: integer `-1`, expected u32 at line 1 column 130)~"},
        {"seed 2^32",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":4294967296,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid value: integer `4294967296`, expected u32 at line 1 column 138)~"},
        {"seed 4294967295",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":4294967295,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(ok)~"},
        {"rotation 256",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":256,"flip_x":false,"flip_y":false,"lock_aspect":true}})~", R"~(invalid value: integer `256`, expected u8 at line 1 column 306)~"},
        {"rotation 255",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":255,"flip_x":false,"flip_y":false,"lock_aspect":true}})~",
         R"~(ok)~"},
        {"width null",
         R"~({"version":1,"pattern":"scallop","width":null,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: null, expected f64 at line 1 column 45)~"},
        {"width true",
         R"~({"version":1,"pattern":"scallop","width":true,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: boolean `true`, expected f64 at line 1 column 45)~"},
        {"width string",
         R"~({"version":1,"pattern":"scallop","width":"150","height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: string "150", expected f64 at line 1 column 46)~"},
        {"width 1e400",
         R"~({"version":1,"pattern":"scallop","width":1e400,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(number out of range at line 1 column 46)~"},
        {"cross_finish 1",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":1,"parameters":{}})~",
         R"~(invalid type: integer `1`, expected a boolean at line 1 column 198)~"},
        {"parameters list",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":[]})~",
         R"~(invalid type: sequence, expected a map at line 1 column 216)~"},
        {"parameter string",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{"drops":"3"}})~",
         R"~(invalid type: string "3", expected f64 at line 1 column 228)~"},
        {"drops twice",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{"drops":3,"drops":4}})~",
         R"~(ok)~"},
        {"heightmap 5",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":5})~",
         R"~(invalid type: integer `5`, expected struct Heightmap at line 1 column 232)~"},
        {"heightmap list",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":[]})~",
         R"~(invalid length 0, expected struct Heightmap with 10 elements at line 1 column 233)~"},
        {"background threshold null", R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true,"background_threshold":null}})~",
         R"~(ok)~"},
        {"background threshold string",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"heightmap":{"png":"AAAA","name":"x","columns":2,"rows":2,"invert":false,"rotation":0,"flip_x":false,"flip_y":false,"lock_aspect":true,"background_threshold":"x"}})~",
         R"~(invalid type: string "x", expected f64 at line 1 column 380)~"},
        {"shank diameter null",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{},"finishing":{"diameter":3.0,"taper_angle":0.0,"tip_radius":1.5,"flute_length":12.0,"feed_rate":1000.0,"plunge_rate":300.0,"spindle_speed":18000.0,"spindle_delay":0.0,"stepover":0.3,"pass_depth":3.0,"angle":0.0,"allowance":0.2,"shank_diameter":null}})~",
         R"~(ok)~"},
        {"trailing characters",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}} x)~",
         R"~(trailing characters at line 1 column 221)~"},
        {"new lines after",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}}
 
)~",
         R"~(ok)~"},
        {"empty text", R"~()~", R"~(EOF while parsing a value at line 1 column 0)~"},
        {"pattern 5",
         R"~({"version":1,"pattern":5,"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(expected value at line 1 column 24)~"},
        {"pattern null",
         R"~({"version":1,"pattern":null,"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(expected value at line 1 column 24)~"},
        {"pattern list",
         R"~({"version":1,"pattern":[],"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(expected value at line 1 column 24)~"},
        {"Scallop",
         R"~({"version":1,"pattern":"Scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(unknown variant `Scallop`, expected one of `heightmap`, `scallop`, `seafoam`, `drape`, `current`, `flutes`, `waves`, `rings`, `dunes`, `petals`, `ribbons`, `ripples`, `chladni`, `dimples`, `pebbles`, `undulating`, `rope`, `scales`, `chevron`, `guilloche` at line 1 column 32)~"},
        {"strategy spiral",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"spiral","cross_finish":false,"parameters":{}})~",
         R"~(unknown variant `spiral`, expected `pattern` or `parallel` at line 1 column 179)~"},
        {"strategy 1",
         R"~({"version":1,"pattern":"scallop","width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":1,"cross_finish":false,"parameters":{}})~",
         R"~(expected value at line 1 column 172)~"},
        {"pattern object form",
         R"~({"version":1,"pattern":{"rope":null},"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(ok)~"},
        {"pattern object unknown",
         R"~({"version":1,"pattern":{"Rope":null},"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~", R"~(unknown variant `Rope`, expected one of `heightmap`, `scallop`, `seafoam`, `drape`, `current`, `flutes`, `waves`, `rings`, `dunes`, `petals`, `ribbons`, `ripples`, `chladni`, `dimples`, `pebbles`, `undulating`, `rope`, `scales`, `chevron`, `guilloche` at line 1 column 30)~"},
        {"pattern object number key",
         R"~({"version":1,"pattern":{5:null},"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: integer `5`, expected variant identifier at line 1 column 25)~"},
        {"pattern object value",
         R"~({"version":1,"pattern":{"rope":1},"width":150.0,"height":150.0,"depth":3.0,"scale":30.0,"distortion":0.65,"direction":0.0,"seed":1,"border":8.0,"resolution":0.5,"strategy":"parallel","cross_finish":false,"parameters":{}})~",
         R"~(invalid type: integer `1`, expected unit at line 1 column 32)~"},
        {"top level list", R"~([])~",
         R"~(invalid length 0, expected struct ReliefSpec with 16 elements at line 1 column 2)~"},
        {"top level number", R"~(5)~", R"~(invalid type: integer `5`, expected struct ReliefSpec at line 1 column 1)~"},
        {"multi-line missing key", R"~({
  "version": 1,
  "pattern": "rope"
})~",
         R"~(missing field `width` at line 4 column 1)~"},
};

// Empty because the rows carry all the state; TEST_P needs a fixture class of this kind to supply
// GetParam.
class ReliefReaderRows : public ::testing::TestWithParam<ReaderRow> {};

// Runs once per row of kRows. Where the position falls depends on the fault: an unknown or
// duplicate key is reported at its closing quote (`Width` spans columns 34 to 40, so 40), a
// missing field at the closing brace of its object (203 when parameters is left out), and a wrong
// scalar at its last character. A list given for parameters is reported at column 216, the colon
// before the bracket. With several fields missing, one is named: leaving out width and depth
// reports width.
TEST_P(ReliefReaderRows, MessageAndPosition) {
  const ReaderRow& row = GetParam();
  const Result<ReliefSpec> read = read_relief_spec_json(row.text);
  // row.result is a plain pointer, so it is turned into a std::string to compare characters; ==
  // against the literal would compare addresses.
  if (std::string(row.result) == "ok") {
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a successful read.
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    // ASSERT leaves the test here if the text was accepted, before error() is asked of a result
    // that has none.
    ASSERT_FALSE(read.ok());
    // Compares the full text, so a change in the wording, in the order of the listed names or in
    // the position fails the row.
    EXPECT_EQ(read.error(), row.result);
  }
}

// ValuesIn makes one test per row, and the lambda names it after the row instead of its index, as
// in Oracle/ReliefReaderRows.MessageAndPosition/width_null. Adding a row to kRows is enough to
// have it run.
INSTANTIATE_TEST_SUITE_P(Oracle, ReliefReaderRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ReaderRow>& row_info) {
                           std::string name;
                           for (const char c : std::string(row_info.param.name)) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and rejects repeats. "seed 2^32" becomes seed_2_32 and "seed -1"
                             // becomes seed__1. The cast is needed because isalnum is undefined
                             // for negative values other than EOF, which a signed char can hold.
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// Loads a whole file from the test data directory, whose path the build supplies as a macro. A
// file that cannot be opened records a failure and yields an empty string; the caller then stops
// at its own ASSERT, since the reader refuses empty text.
std::string read_data(const char* name) {
  // Binary mode keeps the bytes as stored, without newline conversion on platforms that do it.
  std::ifstream in(std::string(CARVOLANE_RELIEF_TEST_DATA) + "/" + name, std::ios::binary);
  // EXPECT rather than ASSERT: the ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  EXPECT_TRUE(in) << name;
  // The default-constructed iterator marks the end of the stream, so the pair spans the file from
  // start to end.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds a row by its raw name, before the underscores are put in. The reference is into the static
// table and stays valid for the whole run. Renaming a row that a test below asks for makes that
// test throw rather than use another text.
const ReaderRow& row_named(std::string_view name) {
  for (const ReaderRow& row : kRows) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no row");
}

// The table checks only that good texts are accepted; this test checks that what they hold reaches
// the right fields. It reuses rows from the table so that the same text is known to read.
TEST(ReliefReader, ValuesLandInTheirFields) {
  const Result<ReliefSpec> read = read_relief_spec_json(row_named("heightmap and finishing").text);
  ASSERT_TRUE(read.ok()) << read.error();
  const ReliefSpec& s = *read;
  EXPECT_EQ(s.version, 1u);
  EXPECT_EQ(s.pattern, ReliefPattern::scallop);
  EXPECT_EQ(s.width, 150);
  EXPECT_EQ(s.distortion, 0.65);
  EXPECT_EQ(s.strategy, ReliefStrategy::parallel);
  ASSERT_TRUE(s.heightmap.has_value());
  EXPECT_EQ(s.heightmap->png, "AAAA");
  EXPECT_TRUE(s.heightmap->lock_aspect);
  // The text leaves out background_threshold, and shank_diameter further down, yet reads without
  // error. An absent optional value must stay distinguishable from zero.
  EXPECT_EQ(s.heightmap->background_threshold, std::nullopt);
  ASSERT_TRUE(s.finishing.has_value());
  EXPECT_EQ(s.finishing->tip_radius, 1.5);
  EXPECT_EQ(s.finishing->allowance, 0.2);
  EXPECT_EQ(s.finishing->shank_diameter, std::nullopt);
  // The job values the JSON never holds start where the checks pass them.
  EXPECT_EQ(s.job_stepover, 1.0);
  EXPECT_EQ(s.job_pass_angle, 0.0);
  EXPECT_EQ(s.job_allowance, 0.0);
  EXPECT_EQ(s.job_roughing_stepover, 0.0);

  // A null written for either block reads the same as leaving the key out: no value, rather than
  // an empty record.
  const Result<ReliefSpec> nulls = read_relief_spec_json(row_named("null heightmap and finishing").text);
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->heightmap.has_value());
  EXPECT_FALSE(nulls->finishing.has_value());

  // Repeats are treated differently by level. A second "depth" among the definition's own fields
  // is an error, as the "duplicate key" row shows, but inside parameters the later value replaces
  // the earlier one: 3, then 4, leaves 4.
  const Result<ReliefSpec> twice = read_relief_spec_json(row_named("drops twice").text);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->parameters.at("drops"), 4.0);
}

// What another program writes (keys shuffled, indented, \u escapes with a
// surrogate pair) reads as the same record as the compact text.
TEST(ReliefReader, PythonDumpsReadsLikeCompactText) {
  const Result<ReliefSpec> dumped = read_relief_spec_json(read_data("python_dumps.json"));
  const Result<ReliefSpec> compact = read_relief_spec_json(read_data("python_compact.json"));
  ASSERT_TRUE(dumped.ok()) << dumped.error();
  ASSERT_TRUE(compact.ok()) << compact.error();
  // Both names refer into the two results above, which therefore have to stay alive to the end of
  // the test.
  const ReliefSpec& a = *dumped;
  const ReliefSpec& b = *compact;
  // Checked against literals as well as against the compact text, because two equal records could
  // both be wrong in the same way.
  EXPECT_EQ(a.pattern, ReliefPattern::rope);
  EXPECT_EQ(a.height, 120.0);
  EXPECT_EQ(a.direction, -12.5);
  EXPECT_EQ(a.seed, 7u);
  EXPECT_TRUE(a.cross_finish);
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.parameters.size(), 2u);
  // Both sides are checked before either is dereferenced below; the same is done for finishing.
  ASSERT_TRUE(a.heightmap && b.heightmap);
  EXPECT_EQ(a.heightmap->name, "Pin\xC3\xA8 \xE2\x98\x83 \xF0\x9F\x8C\xB2");
  EXPECT_EQ(a.heightmap->name, b.heightmap->name);
  EXPECT_EQ(a.heightmap->rotation, 3);
  EXPECT_TRUE(a.heightmap->flip_y);
  // 0.125 is a power of two, so it is exact in binary and the equality does not rest on rounding.
  EXPECT_EQ(a.heightmap->background_threshold, 0.125);
  ASSERT_TRUE(a.finishing && b.finishing);
  EXPECT_EQ(a.finishing->angle, 45.0);
  EXPECT_EQ(a.finishing->shank_diameter, std::nullopt);
}

// The parameter checks fail at the first key, in key order, that no pattern
// knows, and read nothing after it: a definition of a hundred thousand
// unknown keys is held as the known ones and that first unknown key, and its
// checks end as they would with all of them.
TEST(ReliefReader, OfManyUnknownParametersOnlyTheFirstInKeyOrderIsKept) {
  // A copy, because the table's text is a constant and the parameters are spliced into it below.
  std::string text = row_named("valid").text;
  // Two known keys with an unknown one between them. zz comes first in the text but last in key
  // order, so a reader that kept the first unknown key it met would end up with the wrong one.
  std::string parameters = R"("drops":4,"zz":1,"decay":0.5)";
  // Counts down from 99999 to 0, so the smallest key, k0, arrives last and the kept key has to be
  // replaced along the way. Order is by text, not by number: k9 arrives after k10 but sorts behind
  // it and must not displace it, while k1 and then k0 must.
  for (int i = 100000; i-- > 0;) parameters += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  // Repeats one known key and the kept unknown key, to show that the later value still wins for
  // both: drops goes from 4 to 5 and k0 from 0 to 7.
  parameters += R"(,"drops":5,"k0":7)";
  // 15 is the length of the searched text: 12 for the quoted key, 1 for the colon, 2 for the
  // braces. If the "valid" row stopped writing empty parameters this way, find would return npos
  // and replace would throw.
  text.replace(text.find(R"("parameters":{})"), 15, "\"parameters\":{" + parameters + "}");
  const Result<ReliefSpec> read = read_relief_spec_json(text);
  ASSERT_TRUE(read.ok()) << read.error();
  // Of 100003 distinct keys in the text, three remain: the two known ones and k0. zz and k1 to
  // k99999 are dropped.
  const ReliefParameters expected = {{"decay", 0.5}, {"drops", 5.0}, {"k0", 7.0}};
  EXPECT_EQ(read->parameters, expected);
  // This refusal comes from the checks that follow reading, so it has neither the "Invalid relief:
  // " prefix nor a position. Naming k0 shows that dropping the later unknown keys does not change
  // the outcome.
  EXPECT_EQ(parse_relief_definition(text).error(), "Unknown relief parameter: k0");
}

// parse_relief_definition passes on the reader's message, position included, behind a fixed
// prefix. The first case is the "empty text" row's message with that prefix.
TEST(ReliefReader, ParsePrefixesTheReaderMessage) {
  EXPECT_EQ(parse_relief_definition("").error(), "Invalid relief: EOF while parsing a value at line 1 column 0");
  // rfind with start 0 can match only at the very beginning, so a result of 0 means "starts with"
  // and npos means it does not. The rest of this long message is already compared in full by the
  // "Scallop" row.
  EXPECT_EQ(
      parse_relief_definition(row_named("Scallop").text).error().rfind("Invalid relief: unknown variant `Scallop`", 0),
      0u);
}

}  // namespace
}  // namespace carvolane
