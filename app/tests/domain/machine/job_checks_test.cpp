// The checks a program passes before it is sent: the validator, the extents,
// the travel check and the restart planner.

#include "domain/machine/gcode_validator.hpp"
#include "domain/machine/job_restart_planner.hpp"
#include "domain/machine/machine_envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

namespace carvolane::machine {
namespace {

// Short names keep the table rows readable; W marks issues that leave a job valid, E those that
// make isValid() false.
constexpr auto E = ValidationSeverity::error;
constexpr auto W = ValidationSeverity::warning;

// These two texts serve as filter keys as well as expected values. The table tests drop an issue
// only when its message equals one of them exactly, so a reworded message in the validator would
// surface as an extra issue in each row that lacks the unit or positioning word.
const QString kUnits = QStringLiteral("No explicit millimetre/inch unit command was found.");
const QString kDistance = QStringLiteral("No explicit absolute/incremental positioning command was found.");

// Collects the normalised blocks in sending order, so that one list comparison checks their
// number, order and content together. Latin-1 maps each byte to one character, so no byte can be
// lost or merged on the way into the QString.
QStringList blockTexts(const CncJob& job) {
  QStringList out;
  for (qsizetype i = 0; i < job.blockCount(); ++i) out << QString::fromLatin1(job.blockText(i));
  return out;
}

// ---- validator ----------------------------------------------------------------

struct ValidatorCase {
  // Becomes the suffix of the generated test name, so it has to be unique within its table and
  // made of letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Decoded as UTF-8 before validating, so an escape pair such as \xc3\xa9 arrives as one
  // non-ASCII character. Line breaks in it set the source line numbers that the issues refer to.
  const char* text;
  // Blocks expected after normalisation, without their line feed. A source line that leaves
  // nothing to send has no entry: "%\nG0 X1\n%" gives the single block "G0 X1". A refused block
  // usually stays in the list, whereas a line with non-ASCII text outside a comment is left out.
  std::vector<const char*> blocks;
  // Issues other than the two whole-program unit warnings, which every case
  // without G21 and G90 carries and which are checked on their own.
  std::vector<ValidationIssue> issues;
};

ValidationIssue at(ValidationSeverity s, const char* message, int line) {
  return {s, QString::fromUtf8(message), line};
}

// Holds no state; it exists because TEST_P needs a fixture class that carries the row type.
class Validator : public ::testing::TestWithParam<ValidatorCase> {};

// Runs one row through the validator and compares three things: the normalised blocks, the issues
// left after filtering, and the line ending of each block. The block comparison comes before the
// issues, so a failure shows whether normalisation or judgement went astray.
TEST_P(Validator, BlocksAndIssues) {
  const ValidatorCase& c = GetParam();
  // The false flag marks the program as imported, so the order rules for generated programs stay
  // out of these rows; "M3 M8 S1000" without any retract would otherwise add issues.
  const CncJob job = GcodeValidator::validate(QString::fromUtf8(c.text), false, QStringLiteral("case.nc"));
  QStringList expected;
  for (const char* b : c.blocks) expected << QString::fromLatin1(b);
  EXPECT_EQ(blockTexts(job), expected);
  std::vector<ValidationIssue> issues;
  // Keeps the reported order while dropping the two unit warnings. The rows therefore also fix the
  // order of several issues on one line: for "M6 T1" the tool change message comes before the one
  // about M6 not being supported.
  for (const auto& issue : job.issues) {
    if (issue.message != kUnits && issue.message != kDistance) issues.push_back(issue);
  }
  // Whole lists are compared, so an additional issue fails as surely as a lacking one. This pins
  // how far a block is judged: "G0 X1 X2 S-1" yields just the repeated X, while "G0 S-1 X1 X2"
  // yields just the negative S, because the words are taken in order and the first breach ends the
  // reading.
  EXPECT_EQ(issues, c.issues);
  // The line feed is part of the bytes of a block, while blockText() comes without it; the length
  // limit tested further down relies on that extra byte being counted.
  for (qsizetype i = 0; i < job.blockCount(); ++i) EXPECT_TRUE(job.blockBytes(i).endsWith('\n'));
}

// Shared by the rows whose text does not parse as words: a system command, a macro character, a
// stray bracket, a lone sign and a stray "$".
const char* kMalformed = "The block is malformed or contains a non-GRBL command.";

INSTANTIATE_TEST_SUITE_P(
    Table, Validator,
    ::testing::Values(
        ValidatorCase{"leading_zeros_accepted",
                      "G00 X0 Y0\nG01 Z-1 F300\nM03 S1000",
                      {"G00 X0 Y0", "G01 Z-1 F300", "M03 S1000"},
                      {}},
        ValidatorCase{
            "unsupported_g_normalised", "G065", {"G065"}, {at(E, "G65 is not supported by the GRBL 1.1 sender.", 1)}},
        ValidatorCase{"sequence_number_first",
                      "N10 G1 X5 F1\nG1 X5 N10",
                      {"N10 G1 X5 F1", "G1 X5 N10"},
                      {at(E, "Fanuc-style wrappers and sequence programs are not supported.", 1)}},
        ValidatorCase{"percent_is_skipped_not_sent",
                      "%\nG0 X1\n%",
                      {"G0 X1"},
                      {at(W, "The program delimiter \"%\" is skipped and not sent.", 1),
                       at(W, "The program delimiter \"%\" is skipped and not sent.", 3)}},
        ValidatorCase{"tool_change",
                      "M6 T1",
                      {"M6 T1"},
                      {at(E, "Automatic tool changes are not supported in this release.", 1),
                       at(E, "M6 is not supported by the GRBL 1.1 sender.", 1)}},
        ValidatorCase{"canned_cycle",
                      "G81 X1 Y1 Z-1 R1",
                      {"G81 X1 Y1 Z-1 R1"},
                      {at(E, "Canned drilling cycles are not supported by GRBL.", 1),
                       at(E, "G81 is not supported by the GRBL 1.1 sender.", 1)}},
        ValidatorCase{"subprogram",
                      "O100",
                      {"O100"},
                      {at(E, "Subprograms are not supported by GRBL.", 1), at(E, "Unsupported G-code word(s): O.", 1)}},
        ValidatorCase{
            "letters_in_first_order", "G1 A1 B2 A3", {"G1 A1 B2 A3"}, {at(E, "Unsupported G-code word(s): A, B.", 1)}},
        ValidatorCase{"system_command", "$H", {"$H"}, {at(E, kMalformed, 1)}},
        ValidatorCase{"macro",
                      "G1 X#1",
                      {"G1 X#1"},
                      {at(E, "Macros and expressions are not supported by GRBL.", 1), at(E, kMalformed, 1)}},
        ValidatorCase{"comments",
                      "(a (nested) comment) G1 X1 F1\nG1 X1 )\nG1 X1 ; note\n(only)\nG1 (open X2",
                      {"G1 X1 F1", "G1 X1 )", "G1 X1", "G1"},
                      {at(E, kMalformed, 2)}},
        ValidatorCase{"case_and_tabs", "g1\tx10   y2 f1", {"G1 X10 Y2 F1"}, {}},
        ValidatorCase{"non_ascii_line_only",
                      "G0 X1 F1\nG1 X\xc3\xa9\nG1 X2",
                      {"G0 X1 F1", "G1 X2"},
                      {at(E, "Only ASCII G-code is supported.", 2)}},
        ValidatorCase{"m_number_integer",
                      "M008\nM1000",
                      {"M008", "M1000"},
                      {at(E, "M1000 is not supported by the GRBL 1.1 sender.", 2)}},
        ValidatorCase{"cr_lf_and_lone_cr", "G0 X1\r\nG0 X2\rG0 X3", {"G0 X1", "G0 X2", "G0 X3"}, {}},
        // GRBL drops every space before reading a line.
        ValidatorCase{"spaces_inside_words", "G1 X 0.027237 Y - 1 . 5 F 300", {"G1 X0.027237 Y-1.5 F300"}, {}},
        ValidatorCase{"digits_split_by_a_space", "G0 X1 2\nG0X1Y2", {"G0 X12", "G0X1Y2"}, {}},
        ValidatorCase{"a_lone_sign_stays_apart", "G1 X1 -2", {"G1 X1 -2"}, {at(E, kMalformed, 1)}},
        // Comments are never sent: any text may stand in them.
        ValidatorCase{"non_ascii_in_comments",
                      "G0 X1 F1 (caf\xc3\xa9 \xe2\x80\x94 \xc3\xbc)\nG1 X2 ; \xc3\x9c"
                      "berlauf",
                      {"G0 X1 F1", "G1 X2"},
                      {}},
        ValidatorCase{"byte_order_mark", "\xef\xbb\xbfG0 X1", {"G0 X1"}, {}},
        // GRBL 1.1 reads a block's words in order and refuses it at the first
        // one that breaks its rules; a word it does not know stops it before.
        // Past the first word a line number is read and ignored, up to GRBL's limit.
        ValidatorCase{
            "line_numbers",
            "G0 N5 X1\nG0 N10000000 X2\nG0 N10000001 X3\nG0 N7.5 X4\ng0 n1 x5",
            {"G0 N5 X1", "G0 N10000000 X2", "G0 N10000001 X3", "G0 N7.5 X4", "G0 N1 X5"},
            {at(E, "The line number N10000001 is over GRBL's limit of 10000000; GRBL refuses it (error:27).", 3)}},
        ValidatorCase{"negative_values",
                      "G4 P-1\nM3 S-100\nG1 X1 F-100\nN-5 G0 X1\nG1 X-1 Y-2 Z-3 F1\nS-0\nG4 P0",
                      {"G4 P-1", "M3 S-100", "G1 X1 F-100", "N-5 G0 X1", "G1 X-1 Y-2 Z-3 F1", "S-0", "G4 P0"},
                      {at(E, "P-1 is negative; GRBL refuses it (error:4).", 1),
                       at(E, "S-100 is negative; GRBL refuses it (error:4).", 2),
                       at(E, "F-100 is negative; GRBL refuses it (error:4).", 3),
                       at(E, "N-5 is negative; GRBL refuses it (error:4).", 4)}},
        ValidatorCase{
            "repeated_words",
            "G0 X1 X2\nG1 F100 F200 X1\nG0 X1 X2 S-1\nG0 S-1 X1 X2\nG1 A1 X1 X2\n"
            "G0 X0 Y0\nG2 X10 Y0 R4 R5 F100\nG0 X1 $ X2",
            {"G0 X1 X2", "G1 F100 F200 X1", "G0 X1 X2 S-1", "G0 S-1 X1 X2", "G1 A1 X1 X2", "G0 X0 Y0",
             "G2 X10 Y0 R4 R5 F100", "G0 X1 $ X2"},
            {at(E, "The X word is given twice in the block; GRBL refuses it (error:25).", 1),
             at(E, "The F word is given twice in the block; GRBL refuses it (error:25).", 2),
             at(E, "The X word is given twice in the block; GRBL refuses it (error:25).", 3),
             at(E, "S-1 is negative; GRBL refuses it (error:4).", 4), at(E, "Unsupported G-code word(s): A.", 5),
             at(E, "The R word is given twice in the block; GRBL refuses it (error:25).", 7), at(E, kMalformed, 8)}},
        ValidatorCase{"modal_groups",
                      "G0 G1 X1\nG17 G18\nM3 M5\nM8 M9\nG90 G91\nG54 G55\nG4 G53 P1\nG0 G80\nG80 G0\nG43.1 Z1 G0\n"
                      "G28 G10 L20 P1 X0\nM0 M30\nG21 G90 G17 G94 G54 G40 G49 G61\nM3 M8 S1000\nG53 G0 X1",
                      {"G0 G1 X1", "G17 G18", "M3 M5", "M8 M9", "G90 G91", "G54 G55", "G4 G53 P1", "G0 G80", "G80 G0",
                       "G43.1 Z1 G0", "G28 G10 L20 P1 X0", "M0 M30", "G21 G90 G17 G94 G54 G40 G49 G61", "M3 M8 S1000",
                       "G53 G0 X1"},
                      {at(E, "G0 and G1 both take the block's axis words; GRBL refuses it (error:24).", 1),
                       at(E, "G17 and G18 are in the same modal group; GRBL refuses it (error:21).", 2),
                       at(E, "M3 and M5 are in the same modal group; GRBL refuses it (error:21).", 3),
                       at(E, "M8 and M9 are in the same modal group; GRBL refuses it (error:21).", 4),
                       at(E, "G90 and G91 are in the same modal group; GRBL refuses it (error:21).", 5),
                       at(E, "G54 and G55 are in the same modal group; GRBL refuses it (error:21).", 6),
                       at(E, "G4 and G53 are in the same modal group; GRBL refuses it (error:21).", 7),
                       at(E, "G0 and G80 are in the same modal group; GRBL refuses it (error:21).", 8),
                       at(E, "G80 and G0 are in the same modal group; GRBL refuses it (error:21).", 9),
                       at(E, "G43.1 and G0 both take the block's axis words; GRBL refuses it (error:24).", 10),
                       at(E, "G28 and G10 both take the block's axis words; GRBL refuses it (error:24).", 11),
                       at(E, "M0 and M30 are in the same modal group; GRBL refuses it (error:21).", 12)}},
        // GRBL starts, and comes back from every reset, without a feed: a
        // program must set its own before its first feed move.
        ValidatorCase{"no_feed_before_the_first_feed_move",
                      "G1 X10\nG38.2 Z-5\nG0 X1\nG1 X2 F100\nG1 X3",
                      {"G1 X10", "G38.2 Z-5", "G0 X1", "G1 X2 F100", "G1 X3"},
                      {at(E, "The move has no feed rate: no F was given before it; GRBL refuses it (error:22).", 1),
                       at(E, "The move has no feed rate: no F was given before it; GRBL refuses it (error:22).", 2)}},
        // Under inverse time every feed move brings its own F; rapids do not.
        ValidatorCase{"inverse_time_move_without_f",
                      "G93 G1 X1 F10\nG1 X2\nG0 X3\nG1 X4 F20",
                      {"G93 G1 X1 F10", "G1 X2", "G0 X3", "G1 X4 F20"},
                      {at(E,
                          "The move has no F word; under inverse time (G93) every move needs its own, and GRBL "
                          "refuses it (error:22).",
                          2)}},
        // GRBL takes a T word and ignores it; only M6 asks for the change.
        ValidatorCase{"tool_select_alone", "T3\nG0 X1 T4", {"T3", "G0 X1 T4"}, {}},
        ValidatorCase{"feed_zero_for_every_feed_motion",
                      "G1 X0 F100\nF0\nG38.2 Z-5\nG1\nX1\nG0 X2\nG28 X0\nG53 G1 X1",
                      {"G1 X0 F100", "F0", "G38.2 Z-5", "G1", "X1", "G0 X2", "G28 X0", "G53 G1 X1"},
                      {at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 3),
                       at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 4),
                       at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 5),
                       at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 8)}},
        ValidatorCase{"program_end_keeps_the_feed",
                      "G0 X0 F0\nM30\nX1\nG1 X2 F100\nM2\nX3",
                      {"G0 X0 F0", "M30", "X1", "G1 X2 F100", "M2", "X3"},
                      {at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 3)}},
        ValidatorCase{"feed_after_inverse_time",
                      "G93 G1 X1 F10\nG94 G1 X2\nG94\nG1 X3\nF200\nG1 X4\nG20 G1 X5 F0",
                      {"G93 G1 X1 F10", "G94 G1 X2", "G94", "G1 X3", "F200", "G1 X4", "G20 G1 X5 F0"},
                      {at(E,
                          "The move has no feed rate: none was given after inverse time (G93) ended; GRBL refuses it "
                          "(error:22).",
                          2),
                       at(E,
                          "The move has no feed rate: none was given after inverse time (G93) ended; GRBL refuses it "
                          "(error:22).",
                          4),
                       at(E, "The move's feed rate is 0 (F0); GRBL refuses it (error:22).", 7)}}),
    [](const auto& row) { return std::string(row.param.name); });

// Checks two separate limits: the 127 bytes of a block with its line feed, which is an error, and
// the 79 characters without spaces, which is a warning. The first counts the spaces inside the
// block, the second does not.
TEST(ValidatorRules, LengthLimitsCountTheLineFeed) {
  // 126 characters and its LF fit GRBL's 127 bytes; 127 do not.
  const auto block = [](int length) { return QStringLiteral("G1 F1 X") + QString(length - 7, QLatin1Char('1')); };
  // The helper puts the seven characters "G1 F1 X" in front of length - 7 digits, so block(126)
  // has 119 digits and 126 characters in all.
  const CncJob ok = GcodeValidator::validate(block(126), false, {});
  const CncJob over = GcodeValidator::validate(block(127), false, {});
  ASSERT_EQ(ok.blockCount(), 1);
  // 126 characters and one line feed make exactly 127 bytes, the largest block that is still
  // accepted.
  EXPECT_EQ(ok.blockBytes(0).size(), 127);
  EXPECT_TRUE(ok.isValid());
  EXPECT_FALSE(over.isValid());
  // Reading front() also requires the length error to be listed ahead of the unit and positioning
  // warnings that this text raises too.
  EXPECT_EQ(over.issues.front().message, QStringLiteral("The normalized block exceeds GRBL's 127-byte receive limit."));
  // 79 characters without spaces are what GRBL 1.1 keeps: a warning past
  // them, and spaces do not count.
  const CncJob at79 = GcodeValidator::validate(QStringLiteral("G1 F1 X") + QString(74, QLatin1Char('1')), false, {});
  // Without its spaces the prefix is the five characters "G1F1X", so 74 digits reach 79 and 75
  // digits reach 80. With the spaces both are longer than 79, which shows that spaces are left out
  // of this count.
  const CncJob at80 = GcodeValidator::validate(QStringLiteral("G1 F1 X") + QString(75, QLatin1Char('1')), false, {});
  // The two warnings are the ones for the absent unit and positioning words; the third one below
  // is the length warning.
  EXPECT_EQ(at79.warningCount(), 2);
  EXPECT_EQ(at80.warningCount(), 3);
  // Past 79 characters the job can still be sent, since warnings do not affect isValid().
  EXPECT_TRUE(at80.isValid());
}

// Covers the issues that belong to no single line. They carry an empty line value, and for an
// empty program they come in a fixed order: the error first, then units, then positioning.
TEST(ValidatorRules, WholeProgramIssues) {
  const CncJob empty = GcodeValidator::validate(QString(), false, {});
  // An ASSERT, because the lines below index the vector and must not run on a shorter one.
  ASSERT_EQ(empty.issues.size(), 3u);
  EXPECT_EQ(empty.issues[0], (ValidationIssue{E, QStringLiteral("The program contains no executable blocks."), {}}));
  EXPECT_EQ(empty.issues[1], (ValidationIssue{W, kUnits, {}}));
  EXPECT_EQ(empty.issues[2], (ValidationIssue{W, kDistance, {}}));
  // The unit and distance words count in comments too, but only standing alone.
  const CncJob words = GcodeValidator::validate(QStringLiteral("G0 X1 ( G21 )\nG900 X1\ng90"), false, {});
  // G21 is found inside the comment because spaces set it apart, and the lower-case g90 counts as
  // well. Only warnings are counted here, so the error for the unsupported G900 does not disturb
  // the check.
  EXPECT_EQ(words.warningCount(), 0);
  const CncJob glued = GcodeValidator::validate(QStringLiteral("G21G90 X1"), false, {});
  // In "G21G90" neither word stands alone, so both warnings remain even though a controller would
  // read two words there.
  EXPECT_EQ(glued.warningCount(), 2);
}

// Runs each text twice, once as a generated program and once as an imported one. The same sequence
// must raise the listed errors in the first run and none in the second, so the flag alone decides
// whether the order rules apply.
TEST(ValidatorRules, GeneratedSafetyOrder) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<ValidationIssue> issues;
  };
  const std::vector<Case> cases{
      {"good", "G21 G90\nG0 Z5\nM3 S10000\nG0 X1 Y1\nG1 Z-1 F100\nG0 Z5\nM5\nM30", {}},
      {"spindle_before_safe_z",
       "G21 G90\nM3 S10000\nG0 Z5\nG0 X1\nG1 Z-1 F100\nM5\nM30",
       {at(E, "The spindle starts before a safe-Z retract is established.", 2)}},
      {"xy_rapid_low",
       "G21 G90\nG0 Z5\nM3\nG1 Z-1 F100\nG0 X10\nM5\nM30",
       {at(E, "An XY rapid is attempted before reaching safe Z.", 5)}},
      {"cut_spindle_off",
       "G21 G90\nG0 Z5\nG1 Z-1 F100\nM30",
       {at(E, "A cutting move is attempted while the spindle is stopped.", 3)}},
      {"end_with_coolant",
       "G21 G90\nG0 Z5\nM3\nM8\nG1 Z-1 F100\nG0 Z5\nM5\nM30",
       {at(E, "The program ends before spindle and coolant shutdown.", 8)}},
      {"no_cut_no_end",
       "G21 G90\nG0 Z5",
       {{E, QStringLiteral("The generated program contains no cutting motion."), {}},
        {E, QStringLiteral("The generated program has no explicit program end command."), {}}}},
  };
  for (const Case& c : cases) {
    // True marks the text as generated by the program itself, which switches the order rules on.
    const CncJob job = GcodeValidator::validate(QString::fromLatin1(c.text), true, QStringLiteral("gen"));
    EXPECT_EQ(job.issues, c.issues) << c.name;
    // An imported program is not held to the order.
    const CncJob imported = GcodeValidator::validate(QString::fromLatin1(c.text), false, QStringLiteral("imp"));
    // Checks validity, not an empty list: what matters is that the order rules raise no error for
    // an imported program.
    EXPECT_TRUE(imported.isValid()) << c.name;
  }
}

// The size check has to come first, since its purpose is to keep an oversized text away from the
// line-by-line work. Exactly one issue proves that nothing after it ran: the text lacks G21 and
// G90, so going on would have added at least their warnings.
TEST(ValidatorRules, SizeLimitStopsBeforeValidating) {
  // Over the limit: one error and nothing else, however broken the text is.
  QByteArray big(GcodeValidator::kMaxProgramBytes + 1, 'Q');
  const CncJob job = GcodeValidator::validate(QByteArrayView(big), false, QStringLiteral("big.nc"));
  ASSERT_EQ(job.issues.size(), 1u);
  EXPECT_EQ(job.issues[0].message, QStringLiteral("The program exceeds the 50 MB safety limit."));
  // A refused text is not split into blocks either, so nothing of it could be sent.
  EXPECT_EQ(job.blockCount(), 0);
  // CR LF counts as one byte: the same program with CR LF is judged on its LF form.
  QByteArray crlf;
  // Each round adds seven bytes, 21 in all, which shrink to 18 once the three carriage returns are
  // gone.
  for (int i = 0; i < 3; ++i) crlf += "G0 X1\r\n";
  // The stored text must be the LF form as well, so that what is judged and what is kept agree.
  EXPECT_EQ(GcodeValidator::validate(QByteArrayView(crlf), false, {}).text, QByteArray("G0 X1\nG0 X1\nG0 X1\n"));
}

// Ties the validator's line limit to the sentence and line number used by the engine's
// interpreter. Both sides of the limit are tried, because a final line break could easily be
// counted as one line too many.
TEST(ValidatorRules, MoreLinesThanTheEngineReadsAreRefusedWithItsSentence) {
  // A million lines, the last one ended by a line break, are within the limit.
  QByteArray text(GcodeValidator::kMaxProgramLines - 1, '\n');
  // kMaxProgramLines - 1 line breaks put M30 on line kMaxProgramLines exactly. The line feed after
  // M30 ends that line and must not count as the start of another.
  text += "M30\n";
  const CncJob within = GcodeValidator::validate(QByteArrayView(text), false, {});
  // The message after << is printed only on failure, and the empty() test keeps it from reading a
  // first issue that does not exist.
  EXPECT_TRUE(within.isValid()) << (within.issues.empty() ? QString() : within.issues[0].message).toStdString();
  // One line more, and the validator stops where the engine's interpreter does.
  for (const char* tail : {"G0 X1", "G0 X1\n", "\n\n"}) {
    const CncJob over = GcodeValidator::validate(QByteArrayView(text + tail), false, {});
    EXPECT_FALSE(over.isValid()) << tail;
    // The issue names the first line over the limit, kMaxProgramLines + 1, whichever tail follows
    // and however many lines it adds.
    const ValidationIssue stop{ValidationSeverity::error, QStringLiteral("Program exceeds one million source lines."),
                               GcodeValidator::kMaxProgramLines + 1};
    // Searches the whole list, since the place of this error among the other issues, such as the
    // unit warnings, is not part of the rule.
    EXPECT_NE(std::find(over.issues.begin(), over.issues.end(), stop), over.issues.end()) << tail;
  }
}

// A text with thousands of faults must not grow the issue list without bound, yet the cut must
// never make the job look valid.
TEST(ValidatorRules, IssuesAreBoundedAndStillInvalid) {
  QByteArray text;
  // Makes 10000 lines, each with an error of its own: "$H" is malformed and A is an unsupported
  // word.
  for (int i = 0; i < 5000; ++i) text += "$H\nA1\n";
  const CncJob job = GcodeValidator::validate(QByteArrayView(text), false, {});
  // The closing summary is counted in kMaxIssues: the list has exactly that size and its last
  // entry is the summary, so one place less is left for separate problems.
  EXPECT_EQ(static_cast<int>(job.issues.size()), GcodeValidator::kMaxIssues);
  EXPECT_FALSE(job.isValid());
  EXPECT_TRUE(job.issues.back().message.endsWith(QLatin1String("further problems were found and not listed.")));
}

// Bad encoding alone does not refuse a file, because comments are never sent. The same kind of
// byte outside a comment is still an error, so the warning must not take the place of the ASCII
// check.
TEST(ValidatorRules, NotUtf8IsOneWarningAndBytesOutsideCommentsStayRefused) {
  const CncJob latin1 = GcodeValidator::validate(QByteArrayView("G21 G90\n(Op\xe9ration)\nG0 X1 (\xe9)\n"), false, {});
  EXPECT_TRUE(latin1.isValid());
  ASSERT_EQ(latin1.issues.size(), 1u);
  EXPECT_EQ(latin1.issues[0],
            at(W, "The file is not valid UTF-8 text; comments are read as raw bytes and are not sent.", 2));
  // The comment-only line gives no block, and the comment behind X1 is cut together with the space
  // before it.
  EXPECT_EQ(blockTexts(latin1), (QStringList{"G21 G90", "G0 X1"}));
  const CncJob word = GcodeValidator::validate(QByteArrayView("G21 G90\nG0 X1 \xb5\nG0 X2\n"), false, {});
  EXPECT_FALSE(word.isValid());
  // Reading back() relies on the line errors being listed after the encoding warning; G21 and G90
  // are present, so no unit warning can follow.
  EXPECT_EQ(word.issues.back(), at(E, "Only ASCII G-code is supported.", 2));
  EXPECT_EQ(blockTexts(word), (QStringList{"G21 G90", "G0 X2"}));
}

// ---- arcs as GRBL 1.1 takes them ------------------------------------------------------

struct ArcCase {
  const char* name;
  const char* text;
  // Issues left after the two unit warnings are dropped, as in the validator table. The blocks
  // themselves are not compared for arcs.
  std::vector<ValidationIssue> issues;
};

// A fixture type of its own keeps the arc rows apart from the validator rows; it has no state.
class Arcs : public ::testing::TestWithParam<ArcCase> {};

// Checks the arc rules through the full validator, so each row also depends on the position,
// plane, units and distance mode that its earlier lines leave behind. Most rows give a start with
// G0 and a feed with F, so that the arc rule is the only thing left to report.
TEST_P(Arcs, RefusedWhereGrblRefusesThem) {
  const ArcCase& c = GetParam();
  const CncJob job = GcodeValidator::validate(QString::fromLatin1(c.text), false, {});
  std::vector<ValidationIssue> issues;
  for (const auto& issue : job.issues) {
    if (issue.message != kUnits && issue.message != kDistance) issues.push_back(issue);
  }
  EXPECT_EQ(issues, c.issues);
}

// Used by every row with a 10 mm chord and R4: a circle through both points needs a radius of at
// least half the chord, 5 mm, and 4 falls short. The spelling of the numbers, without trailing
// zeros, is part of the check.
const char* kShort4 =
    "The arc radius 4 mm is less than half the 10 mm distance to its end point; GRBL refuses it (error:34).";
// Also expected when only an offset outside the active plane is given: K5 does not count in the XY
// plane.
const char* kNoCentre =
    "The arc has neither a radius (R) nor a centre offset in its plane; GRBL refuses it (error:35).";

// With offsets, the distance from the centre to the start is compared with that to the end. For
// end_off_the_circle the centre is (5, 0), the start radius 5 and the end radius sqrt(25 + 1) =
// 5.099, so it is 0.099 mm off; with Y0.004 the difference is about 0.000002 mm and passes. Inches
// are converted first: 0.4 in is 10.16 mm against half of 25.4 mm. An arc whose start is unknown,
// at the beginning or after G28, is not judged, but under G91 the words already give the distance,
// so no start is needed.
INSTANTIATE_TEST_SUITE_P(
    Table, Arcs,
    ::testing::Values(
        ArcCase{"offsets", "G0 X0 Y0\nG2 X10 Y0 I5 J0 F100\nG3 X0 Y0 I-5", {}},
        ArcCase{"radius", "G0 X0 Y0\nG2 X10 Y0 R5 F100\nG2 X0 Y0 R-5", {}},
        ArcCase{"radius_too_small", "G0 X0 Y0\nG2 X10 Y0 R4 F100", {at(E, kShort4, 2)}},
        ArcCase{"radius_zero",
                "G0 X0 Y0\nG2 X10 Y0 R0 F100",
                {at(E,
                    "The arc radius 0 mm is less than half the 10 mm distance to its end point; GRBL refuses it "
                    "(error:34).",
                    2)}},
        ArcCase{"radius_arc_ends_where_it_starts",
                "G0 X5 Y5\nG2 X5 Y5 R3 F100",
                {at(E, "A radius-format arc cannot end where it starts; GRBL refuses it (error:33).", 2)}},
        ArcCase{"zero_radius_offsets",
                "G0 X0 Y0\nG2 X10 Y0 I0 J0 F100",
                {at(E,
                    "The arc's end point is 10 mm off its circle (radius 0 mm at the start, 10 mm at the end); GRBL "
                    "refuses it (error:33).",
                    2)}},
        ArcCase{"end_off_the_circle",
                "G0 X0 Y0\nG2 X10 Y1 I5 J0 F100",
                {at(E,
                    "The arc's end point is 0.099 mm off its circle (radius 5 mm at the start, 5.099 mm at the end); "
                    "GRBL refuses it (error:33).",
                    2)}},
        ArcCase{"end_within_grbls_tolerance", "G0 X0 Y0\nG2 X10 Y0.004 I5 J0 F100", {}},
        ArcCase{"no_radius_no_offsets", "G0 X0 Y0\nG2 X10 Y0 F100", {at(E, kNoCentre, 2)}},
        ArcCase{"offset_outside_the_plane_only", "G0 X0 Y0\nG2 X10 Y0 K5 F100", {at(E, kNoCentre, 2)}},
        ArcCase{"radius_and_offsets",
                "G0 X0 Y0\nG2 X10 Y0 R5 I5 F100",
                {at(E, "The arc has both a radius (R) and centre offsets (I, J, K); GRBL refuses it (error:36).", 2)}},
        ArcCase{"no_axis_words",
                "G0 X0 Y0\nG2 I5 F100",
                {at(E, "The arc has no end point (no axis words); GRBL refuses it (error:26).", 2)}},
        ArcCase{"no_axis_in_the_plane",
                "G0 X0 Y0\nG2 Z-1 I5 F100",
                {at(E, "The arc has no end point in its plane; GRBL refuses it (error:32).", 2)}},
        ArcCase{"modal_arc", "G0 X0 Y0\nG2 X10 Y0 R5 F100\nX0 Y0 R4", {at(E, kShort4, 3)}},
        ArcCase{"incremental_needs_no_position", "G91\nG2 X10 Y0 R4 F100", {at(E, kShort4, 2)}},
        ArcCase{"unknown_start_is_not_judged", "G2 X10 Y0 R4 F100", {}},
        ArcCase{"after_homing_unknown", "G0 X0 Y0\nG28\nG2 X10 Y0 R4 F100", {}},
        ArcCase{"g92_sets_the_position", "G92 X0 Y0\nG2 X10 Y0 R4 F100", {at(E, kShort4, 2)}},
        ArcCase{"inches",
                "G20\nG0 X0 Y0\nG2 X1 Y0 R0.4 F10",
                {at(E,
                    "The arc radius 10.16 mm is less than half the 25.4 mm distance to its end point; GRBL refuses it "
                    "(error:34).",
                    3)}},
        ArcCase{"plane_zx", "G18\nG0 X0 Z0\nG2 X10 Z0 R4 F100", {at(E, kShort4, 3)}},
        ArcCase{"spaces_inside_the_words", "G0 X0 Y0\nG2 X 10 Y0 R 4 F100", {at(E, kShort4, 2)}}),
    [](const auto& row) { return std::string(row.param.name); });

// utf8Error() returns an empty optional for well-formed text, so has_value() means the text was
// refused.
TEST(ValidatorRules, StrictUtf8) {
  EXPECT_FALSE(utf8Error("G0 X1 (caf\xc3\xa9)\n").has_value());
  // \xff cannot occur anywhere in UTF-8, so it must be refused even inside otherwise plain ASCII.
  EXPECT_TRUE(utf8Error("G0 X1 \xff\n").has_value());
  EXPECT_TRUE(utf8Error("G0 X1 \xc3").has_value());  // cut off at the end
  // A character across the 1 MiB slice boundary is still one character.
  QByteArray wide((1 << 20) - 1, 'x');
  // The filler is one byte short of 1 MiB, so \xc3 is the last byte of the first slice and \xa9
  // the first byte of the next. A decoder that forgot its state between slices would refuse both
  // halves.
  wide += "\xc3\xa9 end";
  EXPECT_FALSE(utf8Error(wide).has_value());
}

// ---- firmware build options ----------------------------------------------------

TEST(FirmwareOptions, WordsTheBuildLacksAreFlaggedOnTheirLines) {
  const CncJob job = GcodeValidator::validate(
      QStringLiteral("G21 G90\nG0 Z5\nM3 S10000\nM07\nG1 Z-1 F100\nM56\nM9\nM5\nM30"), false, QStringLiteral("j"));
  // The validator itself accepts M7 and M56, because whether they work depends on the connected
  // firmware. Only firmwareOptionIssues(), which is given the options, can refuse them.
  ASSERT_TRUE(job.isValid());
  struct Case {
    const char* name;
    ControllerKind kind;
    const char* options;
    std::vector<int> lines;  // lines of the error issues, in order
  };
  const std::vector<Case> cases{
      {"stock_grbl", ControllerKind::grbl, "V,15,128", {4, 6}},
      {"mist_built_in", ControllerKind::grbl, "VM,15,128", {6}},
      {"mist_and_parking", ControllerKind::grbl, "VMR,15,128", {}},
      {"letters_after_the_comma_do_not_count", ControllerKind::grbl, "V,15,MR", {4, 6}},
      {"not_reported_yet", ControllerKind::grbl, "", {}},
      {"fluidnc_reports_otherwise", ControllerKind::fluidNc, "PHSC", {}},
      {"unknown_controller", ControllerKind::unknown, "V,15,128", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> lines;
    for (const ValidationIssue& issue : firmwareOptionIssues(job, c.kind, QString::fromLatin1(c.options))) {
      EXPECT_EQ(issue.severity, E) << c.name;
      // An issue without a line would appear as -1 and fail the comparison, so each flagged word
      // has to point at its own line here.
      lines.push_back(issue.line.value_or(-1));
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  const auto stock = firmwareOptionIssues(job, ControllerKind::grbl, QStringLiteral("V,15,128"));
  // The text names the word as M7 although the program writes M07, and quotes the reported options
  // so that the user can see what the verdict rests on.
  EXPECT_EQ(stock[0].message,
            QStringLiteral("M7 (mist coolant) is not built into this controller's firmware (its options "
                           "\"V,15,128\" have no M); GRBL would stop the job here with error:20."));
  // The same rule without a job: it returns the reason when mist coolant is known to be absent,
  // and an empty optional when it is built in or when the options are not known yet.
  EXPECT_EQ(mistCoolantUnavailable(ControllerKind::grbl, QStringLiteral("V,15,128")),
            QStringLiteral("This controller's firmware was built without mist coolant (M7)."));
  EXPECT_FALSE(mistCoolantUnavailable(ControllerKind::grbl, QStringLiteral("VM,15,128")));
  EXPECT_FALSE(mistCoolantUnavailable(ControllerKind::grbl, QString()));

  // A program full of M7: a few lines named, the rest counted.
  QString many = QStringLiteral("G21 G90\n");
  for (int i = 0; i < 12; ++i) many += QStringLiteral("M7\nG0 X%1\nM9\n").arg(i);
  const auto listed =
      firmwareOptionIssues(GcodeValidator::validate(many, false, {}), ControllerKind::grbl, QStringLiteral("V,15,128"));
  // Five lines are named one by one and the sixth entry sums up the rest: 12 - 5 = 7.
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[0].line, 2);
  EXPECT_EQ(listed[4].line, 14);
  // The summary speaks for several lines, so it carries none, but it stays an error like the
  // others.
  EXPECT_EQ(listed[5], (ValidationIssue{E, QStringLiteral("M7 is used on 7 further line(s) as well."), {}}));
}

// ---- extents ------------------------------------------------------------------

JobExtents extentsOf(const char* text) {
  // Only the extents are looked at, not the issues. They are worked out for an invalid job too:
  // several rows use G1 or G2 without any F, which the validator refuses, and still expect ranges.
  return GcodeValidator::validate(QString::fromLatin1(text), false, {}).extents;
}

struct ExtentsCase {
  const char* name;
  const char* text;
  // Smallest and largest position for each axis in work coordinates, in millimetres whatever units
  // the program uses. An axis that is not in the map must have no range in the result either.
  std::map<MachineAxis, AxisRange> work;
  // Ranges of G53 moves, which name machine positions and so are kept apart from the work ranges;
  // a work offset does not apply to them.
  std::map<MachineAxis, AxisRange> machine;
  const char* system;  // nullptr: none
  // The first problem that stops the extents from being complete. Ranges gathered before it are
  // still expected, as in arc_no_centre, where the start point 0, 0 remains.
  const char* error;   // nullptr: none
};

class Extents : public ::testing::TestWithParam<ExtentsCase> {};

// Compares the error, the coordinate system and both range maps. The text members are optional, so
// nullptr in a row demands an empty value and not merely an empty string.
TEST_P(Extents, Ranges) {
  const ExtentsCase& c = GetParam();
  const JobExtents e = extentsOf(c.text);
  EXPECT_EQ(e.error, c.error ? std::optional<QString>(QString::fromLatin1(c.error)) : std::nullopt);
  EXPECT_EQ(e.workCoordinateSystem, c.system ? std::optional<QString>(QString::fromLatin1(c.system)) : std::nullopt);
  // Compares the two map types with a small tolerance, because the extremes of an arc come from
  // floating-point geometry and need not match the last digit.
  const auto same = [](const QMap<MachineAxis, AxisRange>& got, const std::map<MachineAxis, AxisRange>& want) {
    // The loop below walks only the expected axes, so without this size check an extra axis in the
    // result would go unnoticed.
    if (got.size() != static_cast<qsizetype>(want.size())) return false;
    for (const auto& [axis, range] : want) {
      if (!got.contains(axis)) return false;
      if (std::abs(got[axis].min - range.min) > 1e-9 || std::abs(got[axis].max - range.max) > 1e-9) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(e.work, c.work));
  EXPECT_TRUE(same(e.machine, c.machine));
}

using A = MachineAxis;
// Arc rows need the extremes along the path, not just the end points. A full circle from (0, 0)
// around (5, 0) gives X 0 to 10 and Y -5 to 5. R-10 takes the long way over a 10 mm chord: the
// centre lies sqrt(100 - 25) = 8.660 above it at X5, so Y reaches 18.660 and X runs from -5 to 15.
// In machine_move the G53 Z-1 fills the machine range and leaves the work position of Z unknown,
// so the incremental Z1 after it is an error. A G80 ends motion, so the X5 after it adds no range.
INSTANTIATE_TEST_SUITE_P(
    Table, Extents,
    ::testing::Values(
        ExtentsCase{
            "simple", "G21 G90 G54\nG0 X0 Y0\nG1 X100 Y50", {{A::x, {0, 100}}, {A::y, {0, 50}}}, {}, "G54", nullptr},
        ExtentsCase{"inches", "G20\nG0 X1", {{A::x, {25.4, 25.4}}}, {}, nullptr, nullptr},
        ExtentsCase{"incremental_unknown",
                    "G91 G0 X5",
                    {},
                    {},
                    nullptr,
                    "Line 1: an incremental move starts from an unknown position."},
        ExtentsCase{"incremental_known", "G0 X1\nG91 G0 X5", {{A::x, {1, 6}}}, {}, nullptr, nullptr},
        ExtentsCase{
            "full_circle", "G0 X0 Y0\nG2 X0 Y0 I5 J0", {{A::x, {0, 10}}, {A::y, {-5, 5}}}, {}, nullptr, nullptr},
        ExtentsCase{
            "radius_half_circle", "G0 X0 Y0\nG2 X10 Y0 R5", {{A::x, {0, 10}}, {A::y, {0, 5}}}, {}, nullptr, nullptr},
        ExtentsCase{"negative_radius_long_way",
                    "G0 X0 Y0\nG2 X10 Y0 R-10",
                    {{A::x, {-5, 15}}, {A::y, {0, 18.660254037844386}}},
                    {},
                    nullptr,
                    nullptr},
        ExtentsCase{"arc_no_centre",
                    "G0 X0 Y0\nG2 X10 Y0",
                    {{A::x, {0, 0}}, {A::y, {0, 0}}},
                    {},
                    nullptr,
                    "Line 2: the arc geometry is invalid."},
        ExtentsCase{"arc_unknown_start",
                    "G0 X0\nG3 X1 Y1 I1",
                    {{A::x, {0, 0}}},
                    {},
                    nullptr,
                    "Line 2: an arc starts from an unknown position."},
        ExtentsCase{"machine_move",
                    "G0 X1 Y1 Z1\nG53 G0 Z-1\nG91 G0 Z1",
                    {{A::x, {1, 1}}, {A::y, {1, 1}}, {A::z, {1, 1}}},
                    {{A::z, {-1, -1}}},
                    nullptr,
                    "Line 3: an incremental move starts from an unknown position."},
        ExtentsCase{"move_before_system",
                    "G0 X1\nG54",
                    {{A::x, {1, 1}}},
                    {},
                    nullptr,
                    "Line 2: the program moves before selecting its coordinate system."},
        ExtentsCase{"two_systems",
                    "G54\nG55",
                    {},
                    {},
                    nullptr,
                    "Line 2: the program switches between work coordinate systems."},
        ExtentsCase{"same_system_again", "G55\nG0 X1\nG55 X2", {{A::x, {1, 2}}}, {}, "G55", nullptr},
        ExtentsCase{"offsets_change",
                    "G0 X1\nG92 X0",
                    {{A::x, {1, 1}}},
                    {},
                    nullptr,
                    "Line 2: the program changes coordinate offsets (G92)."},
        ExtentsCase{"offsets_change_g10",
                    "G10 L20 P1 X0",
                    {},
                    {},
                    nullptr,
                    "Line 1: the program changes coordinate offsets (G10)."},
        ExtentsCase{"home_forgets_position",
                    "G28 X0 Y0\nG91 G0 X1",
                    {{A::x, {0, 0}}, {A::y, {0, 0}}},
                    {},
                    nullptr,
                    "Line 2: an incremental move starts from an unknown position."},
        ExtentsCase{"no_motion_words", "G80\nX5\nG28.1 X0\nG4 P1", {}, {}, nullptr, nullptr},
        ExtentsCase{
            "plane_zx_arc", "G18\nG0 X0 Z0\nG2 X0 Z0 I0 K5", {{A::x, {-5, 5}}, {A::z, {0, 10}}}, {}, nullptr, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- envelope and travel check ------------------------------------------------

struct EnvelopeCase {
  const char* name;
  // The firmware's options text; only letters before the first comma are read as options, just as
  // for the coolant check above.
  const char* options;
  // Selects where the firmware tells that the origin is set at the homing corner: plain GRBL by
  // the option letter Z, grblHAL by a bit of setting $22.
  bool grblHal;
  // Reported settings by their $ number. A number left out stands for a setting the controller did
  // not report, which is not the same as a reported zero, although homing and travel treat both as
  // unusable.
  std::map<int, double> settings;
  std::map<MachineAxis, AxisRange> travel;  // empty: expect `reason`
  // Why no envelope can be given; nullptr when one is expected. A row sets either this or a
  // travel, never both.
  const char* reason;
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase> {};

// Checks that a reading gives either an envelope or a reason: rows with a reason stop after it,
// and the others must have no reason at all.
TEST_P(Envelope, FromSettings) {
  const EnvelopeCase& c = GetParam();
  QMap<int, double> settings;
  // The function takes a QMap, while the rows use std::map, so the settings are copied over one by
  // one.
  for (const auto& [k, v] : c.settings) settings.insert(k, v);
  const EnvelopeReading r = envelopeFromGrblSettings(QString::fromLatin1(c.options), c.grblHal, settings);
  if (c.reason) {
    EXPECT_FALSE(r.envelope);
    EXPECT_EQ(r.reason, QString::fromUtf8(c.reason));
    return;
  }
  ASSERT_TRUE(r.envelope);
  EXPECT_FALSE(r.reason);
  // Each axis is compared exactly, without a tolerance, because the limits are the reported travel
  // or zero and involve no rounding.
  for (const auto& [axis, range] : c.travel)
    EXPECT_EQ(r.envelope->travel.value(axis), range) << valueName(axis).toStdString();
}

// Normally the homed machine works in negative space, so $130=400 gives X -400 to 0. With the
// origin forced to the homing corner, $23 decides each axis by its bit: 3 sets X and Y, giving 0
// to 400 and 0 to 300, while Z stays at -80 to 0. In grblhal_bit3 the origin flag is the 8 within
// $22=9, and $23=4 sets Z alone, giving 0 to 80. Without the flag $23 has no effect on the range,
// even when it is 7.
INSTANTIATE_TEST_SUITE_P(Table, Envelope,
                         ::testing::Values(EnvelopeCase{"grbl_negative",
                                                        "V,15,128",
                                                        false,
                                                        {{22, 1}, {23, 0}, {130, 400}, {131, 300}, {132, 80}},
                                                        {{A::x, {-400, 0}}, {A::y, {-300, 0}}, {A::z, {-80, 0}}},
                                                        nullptr},
                                           EnvelopeCase{"grbl_force_origin",
                                                        "VZL,15,128",
                                                        false,
                                                        {{22, 1}, {23, 3}, {130, 400}, {131, 300}, {132, 80}},
                                                        {{A::x, {0, 400}}, {A::y, {0, 300}}, {A::z, {-80, 0}}},
                                                        nullptr},
                                           EnvelopeCase{"grbl_z_only_after_comma_ignored",
                                                        "V,15,Z",
                                                        false,
                                                        {{22, 1}, {23, 7}, {130, 400}, {131, 300}, {132, 80}},
                                                        {{A::x, {-400, 0}}, {A::y, {-300, 0}}, {A::z, {-80, 0}}},
                                                        nullptr},
                                           EnvelopeCase{"grblhal_bit3",
                                                        "VNMSL,35,1024",
                                                        true,
                                                        {{22, 9}, {23, 4}, {130, 400}, {131, 300}, {132, 80}},
                                                        {{A::x, {-400, 0}}, {A::y, {-300, 0}}, {A::z, {0, 80}}},
                                                        nullptr},
                                           EnvelopeCase{"inches",
                                                        "",
                                                        false,
                                                        {{13, 1}, {22, 1}, {130, 1}, {131, 1}, {132, 1}},
                                                        {},
                                                        "the controller reports in inches."},
                                           EnvelopeCase{"homing_off",
                                                        "",
                                                        false,
                                                        {{22, 0}, {130, 1}, {131, 1}, {132, 1}},
                                                        {},
                                                        "homing is disabled, so machine positions are not referenced."},
                                           EnvelopeCase{"homing_absent",
                                                        "",
                                                        false,
                                                        {{130, 1}, {131, 1}, {132, 1}},
                                                        {},
                                                        "homing is disabled, so machine positions are not referenced."},
                                           EnvelopeCase{"travel_missing",
                                                        "",
                                                        false,
                                                        {{22, 1}, {130, 1}, {131, 1}},
                                                        {},
                                                        "the controller did not report max travel ($130\u2013$132)."},
                                           EnvelopeCase{"travel_zero",
                                                        "",
                                                        false,
                                                        {{22, 1}, {130, 1}, {131, 0}, {132, 1}},
                                                        {},
                                                        "the controller did not report max travel ($130\u2013$132)."}),
                         [](const auto& row) { return std::string(row.param.name); });

// Work ranges are moved into machine coordinates by the offsets before they are compared with the
// travel; the violations found are then checked for order, value and wording.
TEST(TravelCheck, OffsetsToleranceAndDescriptions) {
  MachineEnvelope envelope;
  envelope.travel = {{A::x, {-400, 0}}, {A::y, {-300, 0}}, {A::z, {-80, 0}}};
  JobExtents extents;
  extents.work.insert(A::x, {0, 100});
  // The offset moves X 0..100 to -350..-250, well inside -400..0.
  EXPECT_EQ(evaluateBounds(envelope, extents, {-350, 0, 0}).status, BoundsCheckStatus::within);
  // Now X runs from -50 to 50 in machine coordinates, so only the upper end passes the limit 0, by
  // 50 mm, and one violation results.
  const BoundsCheckResult over = evaluateBounds(envelope, extents, {-50, 0, 0});
  ASSERT_EQ(over.status, BoundsCheckStatus::exceeds);
  ASSERT_EQ(over.violations.size(), 1u);
  // Positions and overshoot are shown with two decimals, the travel with one.
  EXPECT_EQ(over.violations[0].description(),
            QStringLiteral("X reaches 50.00 mm (machine), 50.00 mm beyond the -400.0 to 0.0 mm travel."));
  // 0.01 over is still inside; both ends of one axis, the upper first.
  JobExtents edge;
  edge.work.insert(A::y, {-300.01, 0.01});
  EXPECT_EQ(evaluateBounds(envelope, edge, {}).status, BoundsCheckStatus::within);
  JobExtents both;
  // Z from -100 to 5 leaves the travel of -80 to 0 at both ends, which must give two violations
  // and not one for the axis.
  both.work.insert(A::z, {-100, 5});
  both.machine.insert(A::x, {-401, -1});
  const BoundsCheckResult two = evaluateBounds(envelope, both, {});
  // X comes before Z although it was inserted last and stems from the machine ranges: the
  // violations follow the axes, not the source of the range.
  ASSERT_EQ(two.violations.size(), 3u);
  EXPECT_EQ(two.violations[0].axis, A::x);
  EXPECT_EQ(two.violations[0].value, -401);
  EXPECT_EQ(two.violations[1].value, 5);
  EXPECT_EQ(two.violations[2].value, -100);
  // -100 lies 20 mm below the lower limit of -80; the overshoot is shown as a positive distance
  // for either end.
  EXPECT_EQ(two.violations[2].description(),
            QStringLiteral("Z reaches -100.00 mm (machine), 20.00 mm beyond the -80.0 to 0.0 mm travel."));
}

// Without homing the machine position means nothing, so only the width of the job can be held
// against the travel. Too wide is certain to fail; narrow enough proves nothing about where the
// job will lie.
TEST(TravelCheck, WithoutHomingTheJobsSizeAgainstTheTravel) {
  // $22 is 0, so there is no envelope, but all three travels are reported and a travel size is
  // still offered.
  const EnvelopeReading off = envelopeFromGrblSettings(QString(), false, {{22, 0}, {130, 300}, {131, 200}, {132, 80}});
  EXPECT_FALSE(off.envelope);
  ASSERT_TRUE(off.travelSize);
  EXPECT_EQ(off.travelSize->value(A::y), 200);
  // $132 is absent here, and a size for only some of the axes is not given out.
  EXPECT_FALSE(envelopeFromGrblSettings(QString(), false, {{22, 0}, {130, 300}, {131, 200}}).travelSize);
  // With homing on the full envelope is available, so the weaker size check is not offered next to
  // it.
  EXPECT_FALSE(envelopeFromGrblSettings(QString(), false, {{22, 1}, {130, 300}, {131, 200}, {132, 80}}).travelSize);

  JobExtents fits;
  fits.work.insert(A::x, {-50, 250});  // 300 wide: exactly the travel
  // 200.005 mm wide against 200 mm of travel: the small excess falls within the tolerance.
  fits.work.insert(A::y, {100, 300.005});
  fits.machine.insert(A::z, {-80, 0});
  const BoundsCheckResult ok = evaluateSize(*off.travelSize, fits);
  // The result is "unchecked" and not "within", because a job that fits by size may still start
  // too close to an end of the travel.
  EXPECT_EQ(ok.status, BoundsCheckStatus::unchecked);
  EXPECT_TRUE(ok.violations.empty());

  JobExtents tooLong;
  tooLong.work.insert(A::y, {0, 300});
  // 15 mm of Z in work coordinates, which fits on its own.
  tooLong.work.insert(A::z, {-10, 5});
  tooLong.machine.insert(A::z, {-90, -1});  // G53 moves: 89 mm of Z on their own
  const BoundsCheckResult over = evaluateSize(*off.travelSize, tooLong);
  ASSERT_EQ(over.status, BoundsCheckStatus::exceeds);
  // One violation for Y and one for Z. The work and machine ranges of Z are measured separately,
  // since the offset between them is unknown: 15 and 89 mm, of which only the second exceeds 80.
  // Joined into one range they would give -90 to 5, a meaningless 95 mm.
  ASSERT_EQ(over.violations.size(), 2u);
  EXPECT_EQ(over.violations[0].description(),
            QStringLiteral("Y spans 300.00 mm, 100.00 mm more than its 200.0 mm travel."));
  EXPECT_EQ(over.violations[1].description(),
            QStringLiteral("Z spans 89.00 mm, 9.00 mm more than its 80.0 mm travel."));
  // Even a certain failure has to say that the position is unknown, so that the result is not
  // taken for a full travel check.
  EXPECT_TRUE(over.reason && over.reason->contains(QStringLiteral("position is unknown")));
}

// ---- restart planner ------------------------------------------------------------

CncJob jobOf(const QStringList& lines) { return GcodeValidator::validate(lines.join(QLatin1Char('\n')), false, {}); }

// Two cuts, each reached by an XY rapid at Z5: blocks 4 and 8, counted from 0. These rapids are
// the places where a restart can begin, with the tool up and every axis known.
const QStringList kTwelve{"G21 G90 G17 G54", "M3 S18000", "G4 P1.5",    "G0 Z5",  "G0 X10 Y20", "G1 Z-1 F300",
                          "G1 X30",          "G0 Z5",     "G0 X40 Y20", "G1 Z-1", "M5",         "M30"};

// Follows one checkpoint from its place in the job to the bytes to be sent: index, source line,
// progress, position, preamble and recovery blocks.
TEST(RestartPlanner, TwelveBlockExample) {
  const auto cps = JobRestartPlanner::checkpoints(jobOf(kTwelve));
  ASSERT_EQ(cps.size(), 2u);
  EXPECT_EQ(cps[0].blockIndex, 4);
  EXPECT_EQ(cps[1].blockIndex, 8);
  EXPECT_EQ(cps[1].sourceLine, 9);
  // The share of blocks that lie before the checkpoint: 8 of 12.
  EXPECT_DOUBLE_EQ(cps[1].fraction, 8.0 / 12.0);
  // The position is the one reached by the checkpoint's own rapid, X40 Y20, with the Z5 that was
  // already in force.
  EXPECT_EQ(cps[1].position, (AxisPosition{40, 20, 5}));
  // The modes come first, then the retract, the spindle with its dwell, the coolant, and only then
  // the XY move and the feed. The dwell P1.5 is taken from the program itself; where a program has
  // none, the later tests expect P2.
  EXPECT_EQ(cps[1].preamble, (QStringList{"G21", "G90", "G17", "G54", "G40 G49", "G0", "G94", "G0 Z5", "M3 S18000",
                                          "G4 P1.5", "M9", "G0 X40 Y20", "F300"}));
  // Turns the preamble into blocks ready to send, one for each of its 13 lines.
  const auto blocks = JobRestartPlanner::recoveryBlocks(cps[1]);
  ASSERT_EQ(blocks.size(), 13u);
  // Recovery blocks end in a line feed like those of the job, and they all point back to the line
  // of the checkpoint.
  EXPECT_EQ(blocks[8].bytes, QByteArray("M3 S18000\n"));
  EXPECT_EQ(blocks[8].sourceLine, 9);
}

TEST(RestartPlanner, WhereNoCheckpointIsMade) {
  struct Case {
    const char* name;
    QStringList lines;
    // Zero-based block indexes of all expected checkpoints, in order; empty when the job offers no
    // place to restart.
    std::vector<int> indexes;
  };
  // In below_highest_safe the rapid at block 2 runs at Z5 while the program also retracts to Z10,
  // so only block 4 qualifies. In incremental_until_known the G91 move costs the known position: X
  // returns at block 5, Z at 6 and Y only at 8, so block 7 is passed over. The first and last
  // blocks never qualify, an invalid job gives none, and after G92 or G10 none follow, even when
  // every axis is given again.
  const std::vector<Case> cases{
      {"two_blocks", {"G0 Z5", "G0 X1 Y1"}, {}},
      {"invalid_job", {"G0 Z5", "G0 X1 Y1", "$H", "G0 X2 Y2", "M30"}, {}},
      {"below_highest_safe", {"G0 Z10", "G0 Z5", "G0 X1 Y1", "G0 Z10", "G0 X2 Y2", "M30"}, {4}},
      {"first_and_last", {"G0 X1 Y1", "G0 Z5", "G0 X1 Y2"}, {}},
      {"incremental_until_known",
       {"G0 Z5", "G0 X0 Y0", "G91", "G0 X1", "G90", "G0 X5", "G0 Z5", "G0 X6", "G0 Y7", "M30"},
       {1, 8}},
      {"none_after_g92", {"G0 Z5", "G0 X1 Y1", "G92 X0 Y0", "G0 X2 Y2", "G0 Z5", "G0 X3 Y3", "M30"}, {1}},
      {"none_after_g10", {"G0 Z5", "G0 X1 Y1", "G10 L20 P1 X0", "G0 X2 Y2", "M30"}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (const auto& cp : JobRestartPlanner::checkpoints(jobOf(c.lines))) got.push_back(cp.blockIndex);
    EXPECT_EQ(got, c.indexes) << c.name;
  }
}

// The three checkpoints lie before, during and after the inverse time mode, and the last one also
// lies after G49, so each preamble must show the state at its own block and not the one at the end
// of the program.
TEST(RestartPlanner, ToolOffsetAndInverseTimeSurviveTheReset) {
  // The preamble's G49 and the soft reset before a restart both drop a G43.1
  // and G93 the job set; the preamble puts them back before any move.
  const QStringList lines{"G21 G90",        "G43.1 Z-2.5", "G0 Z5",    "M4 S9000", "G0 X1 Y1",
                          "G93 G1 Z-1 F10", "G0 Z5",       "G0 X2 Y2", "G49",      "G94",
                          "G0 X3 Y3",       "M5",          "M30"};
  const auto cps = JobRestartPlanner::checkpoints(jobOf(lines));
  ASSERT_EQ(cps.size(), 3u);
  // No F line closes this preamble, because the program has not given a feed by then. The retract
  // comes after G43.1, so that Z5 is reached with the tool offset applied.
  EXPECT_EQ(cps[0].preamble, (QStringList{"G21", "G90", "G17", "G54", "G40 G49", "G0", "G43.1 Z-2.5", "G94", "G0 Z5",
                                          "M4 S9000", "G4 P2", "M9", "G0 X1 Y1"}));
  // G93 and F10 were set by the cut before this rapid. The feed stays at the end, after the
  // rapids, which do not need it.
  EXPECT_EQ(cps[1].preamble, (QStringList{"G21", "G90", "G17", "G54", "G40 G49", "G0", "G43.1 Z-2.5", "G93", "G0 Z5",
                                          "M4 S9000", "G4 P2", "M9", "G0 X2 Y2", "F10"}));
  // Takes the four lines from index 4 on: after the program's G49 and G94, no G43.1 may stand
  // between G0 and the units-per-minute mode.
  EXPECT_EQ(cps[2].preamble.mid(4, 4), (QStringList{"G40 G49", "G0", "G94", "G0 Z5"}));
}

// Every state the planner restores, in the order GRBL 1.1 takes it: the
// motion mode is G0 before a G43.1 (after a G80 GRBL refuses its Z with
// error:31), G43.1 and G49 never share a block with a motion code (error:24),
// and the spindle and the first XY move come after every mode line.
TEST(RestartPlanner, PreambleOrderForEachRestorableState) {
  struct Case {
    const char* name;
    QStringList lines;
    QStringList preamble;  // of the last checkpoint
  };
  // Each row changes the state before its last XY rapid. In inch_plane_system the retract stays
  // Z0.5, in inches, because G20 is restored first. In inverse_time_spindle_coolant the program
  // has no dwell, so G4 P2 follows the spindle start. In spindle_off_again the M4 no longer counts
  // after M5, so the preamble says M5 and has no dwell. In g80_in_the_program the G80 is replaced
  // by the plain G0 that has to come before G43.1.
  const std::vector<Case> cases{
      {"plain",
       {"G0 Z5", "G0 X1 Y1", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G94", "G0 Z5", "M5", "M9", "G0 X2 Y2"}},
      {"inch_plane_system",
       {"G20 G18 G55", "G0 Z0.5", "G0 X1 Y1", "G0 X2 Y2", "M30"},
       {"G20", "G90", "G18", "G55", "G40 G49", "G0", "G94", "G0 Z0.5", "M5", "M9", "G0 X2 Y2"}},
      {"tool_offset",
       {"G43.1 Z-1.25", "G0 Z5", "G0 X1 Y1", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G43.1 Z-1.25", "G94", "G0 Z5", "M5", "M9", "G0 X2 Y2"}},
      {"offset_cancelled",
       {"G43.1 Z-1", "G0 Z5", "G49", "G0 X1 Y1", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G94", "G0 Z5", "M5", "M9", "G0 X2 Y2"}},
      {"g80_in_the_program",
       {"G80", "G0 Z5", "G0 X1 Y1", "G43.1 Z-2", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G43.1 Z-2", "G94", "G0 Z5", "M5", "M9", "G0 X2 Y2"}},
      {"inverse_time_spindle_coolant",
       {"G0 Z5", "M3 S12000", "M8", "G93 G1 X1 F20", "G0 X1 Y1", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G93", "G0 Z5", "M3 S12000", "G4 P2", "M8", "G0 X2 Y2", "F20"}},
      {"spindle_off_again",
       {"G0 Z5", "M4 S8000", "G0 X1 Y1", "M5", "M9", "G0 X2 Y2", "M30"},
       {"G21", "G90", "G17", "G54", "G40 G49", "G0", "G94", "G0 Z5", "M5", "M9", "G0 X2 Y2"}},
  };
  for (const Case& c : cases) {
    const auto cps = JobRestartPlanner::checkpoints(jobOf(c.lines));
    // back() on an empty list is undefined, so the test ends here if a case yields no checkpoint.
    ASSERT_FALSE(cps.empty()) << c.name;
    const QStringList& p = cps.back().preamble;
    EXPECT_EQ(p, c.preamble) << c.name;
    for (const QString& line : p) {
      EXPECT_FALSE(line.contains(QLatin1String("G80"))) << c.name;
      const bool offset = line.contains(QLatin1String("G43.1")) || line.contains(QLatin1String("G49"));
      if (offset) {
        // Counts the G words on the line: "G40 G49" may have its two, a G43.1 line just one. Any
        // further G word, such as a motion code put on the same line, would raise the count and
        // fail.
        EXPECT_EQ(line.count(QLatin1Char('G')), line.startsWith(QLatin1String("G40")) ? 2 : 1) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace carvolane::machine
