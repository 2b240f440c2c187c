// The tag reader and the drawing model: one drawing written in every form a
// file can take reads alike, malformed files name what is wrong and where,
// and names come out as UTF-8 whatever the file's encoding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/dxf/dxf_drawing.hpp"
#include "design/dxf/dxf_import.hpp"
#include "design/dxf/dxf_text.hpp"
#include "dxf_writer.hpp"

namespace carvolane {
namespace {

using namespace dxf_testing;

// The entities mix text, integer and real groups, and the codes 1001 and 1070 do not fit in one
// byte, so the binary form with 1-byte codes has to use its longer escape for them.
const Tags kDrawing = drawing(
    "0 LINE\n8 Cut\n10 1.5\n20 -2\n11 4\n21 2\n"
    "0 LWPOLYLINE\n8 Cut\n90 3\n70 1\n10 0\n20 0\n42 0.5\n10 10\n20 0\n10 10\n20 10\n"
    "0 INSERT\n8 Engrave\n2 B\n10 20\n20 0\n50 30\n1001 APP\n1070 7\n"
    "0 CIRCLE\n8 Paper\n67 1\n10 0\n20 0\n40 3",
    "9 $ACADVER\n1 AC1009\n9 $INSUNITS\n70 1",
    "0 BLOCK\n2 B\n70 0\n10 1\n20 1\n0 ARC\n8 0\n10 1\n20 1\n40 2\n50 0\n51 270\n0 ENDBLK");

TEST(DxfReader, EveryFileFormReadsToTheSameDrawing) {
  struct Form {
    const char* name;
    std::string bytes;
  };
  const Form forms[] = {
      {"ASCII LF", ascii(kDrawing)},
      {"ASCII CR LF, padded codes", ascii(kDrawing, {"\r\n", true})},
      {"binary, 1-byte codes", binary(kDrawing, BinaryCodes::narrow)},
      {"binary, 2-byte codes", binary(kDrawing, BinaryCodes::wide)},
  };
  const auto reference = parse_dxf(forms[0].bytes, 25.4, {"Cut", "Engrave"});
  ASSERT_TRUE(reference.ok()) << reference.error();
  // The line, the polyline and the arc that the insert places. The circle is in paper space and
  // drops out, and the arc's layer 0 is taken as Engrave.
  EXPECT_EQ(reference->paths.size(), 3u);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const auto info = inspect_dxf(f.bytes);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->unitScale, 25.4);
    EXPECT_EQ(info->layers, (std::vector<std::string>{"0", "Cut", "Engrave"}));
    const auto g = parse_dxf(f.bytes, 25.4, {"Cut", "Engrave"});
    ASSERT_TRUE(g.ok()) << g.error();
    // Compared without a tolerance: a real read from decimal text must give the same double as its
    // eight binary bytes.
    EXPECT_EQ(g.value(), reference.value());
  }
}

TEST(DxfReader, WhatFollowsEofIsNeverRead) {
  std::string bytes = ascii(kDrawing) + "trash\n\x01\x02 not a tag";
  EXPECT_TRUE(inspect_dxf(bytes).ok());
  // One byte is not even a whole 2-byte code, so reading on past EOF would end in a cut-off error.
  bytes = binary(kDrawing, BinaryCodes::wide) + "\xFF";
  EXPECT_TRUE(inspect_dxf(bytes).ok());
}

TEST(DxfReader, MalformedFilesNameTheFaultAndItsPlace) {
  const std::string line = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n";
  // A 22-byte mark opens a binary file. With 2-byte codes and zero-terminated texts the first
  // three tags take 10, 11 and 7 bytes, so the tag 10 1.5 starts at offset 50. Cutting 3 bytes
  // leaves 5 of the 8 that its real needs.
  std::string wide = binary(tags("0 SECTION\n2 ENTITIES\n0 LINE\n10 1.5"), BinaryCodes::wide);
  // With 1-byte codes the first three tags take 9, 10 and 6 bytes, so 8 A starts at offset 47 and
  // is 3 bytes long. What a row appends therefore starts at offset 50, where 0xFA reads as code
  // 250.
  std::string narrow = binary(tags("0 SECTION\n2 ENTITIES\n0 LINE\n8 A"), BinaryCodes::narrow);
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Row rows[] = {
      {"odd number of lines", line, "Invalid DXF: group code 10 has no value line at line 9"},
      {"group code not a number", "0\nSECTION\n2\nENTITIES\nzz\nLINE\n",
       "Invalid DXF: group code 'zz' is not a whole number at line 5"},
      {"group code with trailing junk", "0\nSECTION\n 2x\nENTITIES\n",
       "Invalid DXF: group code ' 2x' is not a whole number at line 3"},
      {"bad real in a used group", line + "1.5.2\n0\nENDSEC\n0\nEOF\n",
       "Invalid DXF: the value '1.5.2' of group code 10 is not a number at line 9"},
      {"bad integer in a used group", "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n70\n1.5\n",
       "Invalid DXF: the value '1.5' of group code 70 is not a whole number at line 7"},
      {"ends inside a section", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n",
       "Invalid DXF: the file ends inside the ENTITIES section"},
      // Every text leaving the engine is UTF-8, messages included.
      {"ends inside a section named with stray bytes", "0\nSECTION\n2\nENT\xFE\xFF\n",
       "Invalid DXF: the file ends inside the ENT\xC3\xBE\xC3\xBF section"},
      {"section without a name", "0\nSECTION\n0\nEOF\n", "Invalid DXF: SECTION without a name at line 1"},
      {"binary real cut short", wide.substr(0, wide.size() - 3),
       "Invalid DXF: the tag is cut off by the end of the file at byte offset 50"},
      {"binary text without its end", narrow.substr(0, narrow.size() - 1),
       "Invalid DXF: the text of group code 8 has no end at byte offset 47"},
      {"binary code cut short", narrow + "\xFF\x01",
       "Invalid DXF: the tag is cut off by the end of the file at byte offset 50"},
      {"binary unknown group code", narrow + "\xFA", "Invalid DXF: unknown group code 250 at byte offset 50"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto info = inspect_dxf(r.bytes);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), r.error);
    // Scale and layers are valid here, so parse_dxf gets as far as reading and must give the same
    // sentence as inspection.
    EXPECT_EQ(parse_dxf(r.bytes, 1, {"A"}).error(), r.error);
  }
}

TEST(DxfReader, UnusedGroupsAreNotJudgedAndOddNumbersStillRead) {
  // A colour that is not a number does not matter; 1e999 is a number (an
  // infinite one), and the plane check refuses it with its own sentence.
  const auto g = parse_dxf(ascii(drawing("0 LINE\n8 A\n62 red\n10 +1\n20 0\n11 1e999\n21 0")), 1, {"A"});
  EXPECT_EQ(g.error(), "Only finite XY-plane DXF geometry at Z=0 is supported: LINE on layer 'A'");
}

TEST(DxfText, NamesAreDecodedByVersionWithEscapes) {
  using dxf::TextEncoding;
  struct Row {
    const char* name;
    std::string raw;
    TextEncoding encoding;
    std::string utf8;
  };
  // Windows-1252 maps 0x80 to the euro sign, and the unassigned 0x81 is kept as U+0081. In UTF-8 a
  // bad byte becomes one U+FFFD, so the two bytes of an overlong slash give two of them and not a
  // slash.
  const Row rows[] = {
      {"Windows-1252 umlaut", "Fr\xE4se", TextEncoding::windows1252, "Fr\xC3\xA4se"},
      {"Windows-1252 euro and an unassigned byte", "\x80\x81", TextEncoding::windows1252, "\xE2\x82\xAC\xC2\x81"},
      {"escapes in an old file", "\\U+5207\\U+524A", TextEncoding::windows1252, "\xE5\x88\x87\xE5\x89\x8A"},
      {"UTF-8 kept", "Fr\xC3\xA4se", TextEncoding::utf8, "Fr\xC3\xA4se"},
      {"invalid UTF-8 replaced", "a\xFF\xC3", TextEncoding::utf8, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong UTF-8 replaced", "\xC0\xAF", TextEncoding::utf8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate escape replaced", "\\U+D800", TextEncoding::utf8, "\xEF\xBF\xBD"},
      {"short escape kept", "\\U+12", TextEncoding::utf8, "\\U+12"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dxf::decode_text(r.raw, r.encoding), r.utf8);
  }
  // AC1021 is the first version here that is read as UTF-8; an empty version falls back to
  // Windows-1252.
  EXPECT_EQ(dxf::encoding_for_version("AC1018"), TextEncoding::windows1252);
  EXPECT_EQ(dxf::encoding_for_version("AC1021"), TextEncoding::utf8);
  EXPECT_EQ(dxf::encoding_for_version("AC1032"), TextEncoding::utf8);
  EXPECT_EQ(dxf::encoding_for_version(""), TextEncoding::windows1252);
}

TEST(DxfText, TheLayerNameInspectionGivesSelectsTheSameEntities) {
  for (const char* version : {"AC1009", "AC1015", "AC1021"}) {
    SCOPED_TRACE(version);
    const std::string header = std::string("9 $ACADVER\n1 ") + version;
    // In AC1021 the byte 0xE4 is not valid UTF-8 here, so the decoded name differs from the one in
    // the older versions. Selection still works as long as inspection and import decode names in
    // the same way; comparing raw bytes with the listed name would fail.
    const std::string bytes = ascii(drawing(
        "0 LINE\n8 Fr\xE4se\n10 0\n20 0\n11 1\n21 0\n0 LINE\n8 \\U+5207\\U+524A\n10 0\n20 1\n11 1\n21 1", header));
    const auto info = inspect_dxf(bytes);
    ASSERT_TRUE(info.ok()) << info.error();
    ASSERT_EQ(info->layers.size(), 2u);
    for (const std::string& layer : info->layers) {
      const auto g = parse_dxf(bytes, 1, {layer});
      ASSERT_TRUE(g.ok()) << layer << ": " << g.error();
      EXPECT_EQ(g->paths.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace carvolane
