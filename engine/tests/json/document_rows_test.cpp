// The sketch design document read row by row. The expected texts are those
// of the serde_json reader with derived records (scripts/json_oracle prints
// them); three rows write a real found value with its decimal point, as
// current releases of that reader do (marked "point").

#include "design/sketch_design/document.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace carvolane::sketch {
namespace {

// Sixty bytes long. With the 52 bytes that doc puts in front, it fills columns 53 to 112, which is
// what the expected columns are counted from.
const std::string kComponent = R"({"id":"a","label":"Rosette","kind":"radial","parameters":{}})";

// The argument is pasted between the brackets unchecked, so a row can pass a broken component,
// several of them or a stray comma. Everything stays on one line unless the argument holds a line
// feed.
std::string doc(const std::string& components) {
  return R"({"version":2,"width":120,"height":120,"components":[)" + components + "]}";
}

// Fills up with spaces after the closing brace, which the reader has to skip as white space. The
// size must be at least the document's own 114 bytes, since resize would otherwise cut the text.
// The table expects both 98304 and 98305 bytes to read.
std::string padded(std::size_t size) {
  std::string s = doc(kComponent);
  s.resize(size, ' ');
  return s;
}

// The innermost list is empty: nested(2) is [[]], so n is the number of containers open at the
// deepest point.
std::string nested(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// Reads any depth of nested lists, as a generic value reader would.
std::string read_nested(const std::string& text) {
  json::Reader r(text);
  // A lambda cannot name itself, so the recursion goes through a std::function captured by
  // reference. It ends at the empty innermost list, which has no element to read.
  std::function<bool()> element = [&] { return r.read_list(element); };
  // finish is asked only after a successful read, so the text returned belongs to the first
  // failure.
  if (!r.read_list(element) || !r.finish()) return r.error().text();
  return "ok";
}

struct Row {
  // Also picks the reader in the test body and becomes the test's name, so renaming a row can
  // change what it runs.
  const char* name;
  std::string text;
  std::string expected;  // the reader's text, or "ok"
};

// Folds the outcome into one string, so that success and failure are compared with the same
// expectation. The values read are dropped here and checked in the last test.
std::string read(const std::string& text) {
  const Result<Design> d = parse_design_document(text);
  return d ? "ok" : d.error();
}

class DocumentRows : public ::testing::TestWithParam<Row> {};

TEST_P(DocumentRows, MatchTheReferenceReader) {
  const Row& row = GetParam();
  // Rows whose name ends in "nested values" go to the generic list reader, because the document
  // reader would stop at a type error long before the depth limit. "200 nested arrays" does not
  // end that way and goes to the document reader on purpose: its second bracket stands where the
  // version is expected, so the error comes at column 1.
  const std::string got = std::string(row.name).ends_with("nested values") ? read_nested(row.text) : read(row.text);
  EXPECT_EQ(got, row.expected) << row.name;
}

// Eleven bytes, so a value put between this and kRest starts at column 12: 256 ends at column 14,
// the position its row expects.
const std::string kV = R"({"version":)";
const std::string kRest = R"(,"width":120,"height":120,"components":[]})";
// The value starts at column 22, after 21 bytes of prefix. In "01" the second digit is the
// offending byte, at column 23; for "1." it is the comma after the value, at column 24.
std::string width(const std::string& w) { return R"({"version":2,"width":)" + w + R"(,"height":120,"components":[]})"; }

// Columns count bytes on the current line and restart at 0 after a line feed. A wrong scalar is
// placed at its last byte, but a wrong list just before its bracket: "parameters list" has the
// bracket at column 104 and reports 103. A missing field is placed at the closing brace. In the
// array form `paths` may be left out, so four elements read and three do not. Underflow is
// accepted where overflow fails. The raw control character's literal is split after \x01, because
// the following b would otherwise be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Oracle, DocumentRows,
    ::testing::Values(
        Row{"valid", doc(kComponent), "ok"},
        Row{"bom", "\xEF\xBB\xBF" + doc(kComponent), "expected value at line 1 column 1"},
        Row{"empty text", "", "EOF while parsing a value at line 1 column 0"},
        Row{"white space only", " \n ", "EOF while parsing a value at line 2 column 1"},
        Row{"newline after", doc(kComponent) + "\n", "ok"},
        Row{"trailing characters", doc(kComponent) + " x", "trailing characters at line 1 column 116"},
        Row{"second document", doc(kComponent) + "\n" + doc(kComponent), "trailing characters at line 2 column 1"},
        Row{"trailing comma in object", R"({"version":2,"width":120,"height":120,"components":[],})",
            "trailing comma at line 1 column 55"},
        Row{"trailing comma in list", doc(kComponent + ","), "trailing comma at line 1 column 114"},
        Row{"duplicate key", R"({"version":2,"version":2,"width":120,"height":120,"components":[]})",
            "duplicate field `version` at line 1 column 22"},
        Row{"unknown key", doc(R"({"id":"a","label":"R","kind":"radial","name":"x","parameters":{}})"),
            "unknown field `name`, expected one of `id`, `label`, `kind`, `parameters`, `paths` at "
            "line 1 column 96"},
        Row{"unknown document key", R"({"version":2,"size":1})",
            "unknown field `size`, expected one of `version`, `width`, `height`, `components` at "
            "line 1 column 19"},
        Row{"missing key", doc(R"({"id":"a","label":"R","kind":"radial"})"),
            "missing field `parameters` at line 1 column 90"},
        Row{"missing document key", R"({"version":2,"width":1})", "missing field `height` at line 1 column 23"},
        Row{"missing key multi-line", "{\n  \"version\": 2,\n  \"width\": 1\n}",
            "missing field `height` at line 4 column 1"},
        Row{"version 2.0 (point)", kV + "2.0" + kRest,
            "invalid type: floating point `2.0`, expected u8 at line 1 column 14"},
        Row{"version 256", kV + "256" + kRest, "invalid value: integer `256`, expected u8 at line 1 column 14"},
        Row{"version -1", kV + "-1" + kRest, "invalid value: integer `-1`, expected u8 at line 1 column 13"},
        Row{"version 1e20 (point)", kV + "1e20" + kRest,
            "invalid type: floating point `100000000000000000000.0`, expected u8 at line 1 column 15"},
        Row{"version -0 (point)", kV + "-0" + kRest,
            "invalid type: floating point `-0.0`, expected u8 at line 1 column 13"},
        Row{"version string", kV + R"("2")" + kRest, "invalid type: string \"2\", expected u8 at line 1 column 14"},
        Row{"width true", width("true"), "invalid type: boolean `true`, expected f64 at line 1 column 25"},
        Row{"width null", width("null"), "invalid type: null, expected f64 at line 1 column 25"},
        Row{"width 1e400", width("1e400"), "number out of range at line 1 column 26"},
        Row{"width 1e-400", width("1e-400"), "ok"}, Row{"width 01", width("01"), "invalid number at line 1 column 23"},
        Row{"width 1.", width("1."), "invalid number at line 1 column 24"},
        Row{"width -", width("-"), "invalid number at line 1 column 23"},
        Row{"width 1e", width("1e"), "invalid number at line 1 column 24"},
        Row{"paths null", doc(R"({"id":"a","label":"R","kind":"accent","parameters":{},"paths":null})"),
            "invalid type: null, expected a sequence at line 1 column 118"},
        Row{"paths given", doc(R"({"id":"a","label":"R","kind":"accent","parameters":{},"paths":["M0 0 L1 1"]})"),
            "ok"},
        Row{"parameter string", doc(R"({"id":"a","label":"R","kind":"radial","parameters":{"count":"8"}})"),
            "invalid type: string \"8\", expected f64 at line 1 column 115"},
        Row{"parameters list", doc(R"({"id":"a","label":"R","kind":"radial","parameters":[]})"),
            "invalid type: sequence, expected a map at line 1 column 103"},
        Row{"component null", doc("null"), "invalid type: null, expected struct Component at line 1 column 56"},
        Row{"component number", doc("5"), "invalid type: integer `5`, expected struct Component at line 1 column 53"},
        Row{"document array form", "[2,200,150,[]]", "ok"},
        Row{"document array of 3", "[2,200,150]",
            "invalid length 3, expected struct Design with 4 elements at line 1 column 11"},
        Row{"document array of 5", "[2,200,150,[],1]", "trailing characters at line 1 column 15"},
        Row{"document array trailing comma", "[2,200,150,[],]", "trailing comma at line 1 column 15"},
        Row{"component array of 3", doc(R"(["a","R","radial"])"),
            "invalid length 3, expected struct Component with 5 elements at line 1 column 70"},
        Row{"component array of 4", doc(R"(["a","R","radial",{}])"), "ok"},
        Row{"component array of 5", doc(R"(["a","R","accent",{},["M0 0 L1 1"]])"), "ok"},
        Row{"component array of 6", doc(R"(["a","R","accent",{},[],1])"), "trailing characters at line 1 column 77"},
        Row{"lone leading surrogate", doc(R"({"id":"a","label":"\uD800","kind":"radial","parameters":{}})"),
            "unexpected end of hex escape at line 1 column 78"},
        Row{"lone trailing surrogate", doc(R"({"id":"a","label":"\uDC00","kind":"radial","parameters":{}})"),
            "lone leading surrogate in hex escape at line 1 column 77"},
        Row{"surrogate pair",
            doc(R"({"id":"a","label":"\uD83D\uDE00","kind":"radial","parameters":{"x":"\uD83D\uDE00\n"}})"),
            "invalid type: string \"\xF0\x9F\x98\x80\\n\", expected f64 at line 1 column 135"},
        Row{"short hex escape", doc(R"({"id":"a","label":"\u12","kind":"radial","parameters":{}})"),
            "invalid escape at line 1 column 76"},
        Row{"invalid escape", doc(R"({"id":"a","label":"\x","kind":"radial","parameters":{}})"),
            "invalid escape at line 1 column 73"},
        Row{"raw control character",
            doc("{\"id\":\"a\",\"label\":\"a\x01"
                "b\",\"kind\":\"radial\",\"parameters\":{}}"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 73"},
        Row{"raw line feed in string", doc("{\"id\":\"a\",\"label\":\"a\nb\",\"kind\":\"radial\",\"parameters\":{}}"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Row{"empty text value", doc(R"({"id":"","label":"","kind":"","parameters":{}})"), "ok"},
        Row{"unclosed string", R"({"version)", "EOF while parsing a string at line 1 column 9"},
        Row{"unclosed object", R"({"version":2)", "EOF while parsing an object at line 1 column 12"},
        Row{"unclosed list", R"({"version":2,"width":1,"height":1,"components":[)",
            "EOF while parsing a list at line 1 column 48"},
        Row{"missing colon", R"({"version" 2})", "expected `:` at line 1 column 12"},
        Row{"missing comma", R"({"version":2 "width":1})", "expected `,` or `}` at line 1 column 14"},
        Row{"missing list comma", doc(kComponent + " " + kComponent), "expected `,` or `]` at line 1 column 114"},
        Row{"key not a string", "{version:2}", "key must be a string at line 1 column 2"},
        Row{"bad literal", R"({"version":2,"width":nul,"height":1,"components":[]})",
            "expected ident at line 1 column 25"},
        Row{"200 nested arrays", nested(200), "invalid type: sequence, expected u8 at line 1 column 1"},
        Row{"127 nested values", nested(127), "ok"},
        Row{"128 nested values", nested(128), "recursion limit exceeded at line 1 column 128"},
        Row{"98304 bytes", padded(98304), "ok"}, Row{"98305 bytes", padded(98305), "ok"}),
    [](const auto& row) {
      // GoogleTest takes letters, digits and underscores in a parameter name, so each other
      // character becomes an underscore: "version 2.0 (point)" turns into version_2_0__point_.
      // Names must stay distinct after this, so two rows may not differ in punctuation alone.
      std::string name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (const char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(DesignDocument, ValuesAsRead) {
  // Mixes both forms in one list: the first component is an object, the second an array read by
  // position. The parameter `count` appears twice, which a map accepts although a record rejects a
  // repeated field.
  const Result<Design> d =
      parse_design_document(doc(R"({"id":"a","label":"R","kind":"accent","parameters":{"count":8,"x":0.25,"count":10},)"
                                R"("paths":["M0 0 L1 1","m1 2"]},["b","S","star",{}])"));
  // Fatal, because the lines below dereference the result.
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->version, 2);
  EXPECT_EQ(d->width, 120.0);
  ASSERT_EQ(d->components.size(), 2u);
  const Component& a = d->components[0];
  // The later `count` replaces the earlier one, so 10 is kept and 8 is gone.
  EXPECT_EQ(a.parameters, (std::map<std::string, double>{{"count", 10.0}, {"x", 0.25}}));
  // Path texts come through unchanged and in order, including the lower-case relative command.
  EXPECT_EQ(a.paths, (std::vector<std::string>{"M0 0 L1 1", "m1 2"}));
  // Third position of the array form, after id and label.
  EXPECT_EQ(d->components[1].kind, "star");
  // Four elements were given, so the omitted fifth leaves an empty list and is not an error.
  EXPECT_TRUE(d->components[1].paths.empty());
}

}  // namespace
}  // namespace carvolane::sketch
