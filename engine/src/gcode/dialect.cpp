/*
 * Renders planned program items as text in two steps. append_gcode_item writes an item as a
 * command with an optional "; remark" and picks the words that differ between controllers;
 * emit_gcode_line then ends the line and, for Fanuc alone, adds a line number and puts the remark
 * in parentheses. render_gcode_program runs the items through both in list order with one shared
 * line counter. The semicolon links the two steps, so item text may use it only to start a remark.
 * Free text has to pass sanitize_comment_text before it goes into an item, since the other
 * dialects copy it as it is.
 */
#include "gcode/dialect.hpp"

#include <algorithm>

#include "common/number_text.hpp"
#include "common/result.hpp"

namespace carvolane {
namespace {

// These two get the P word of G4 in milliseconds, the others in seconds. The wrong unit would
// change the wait a thousandfold.
bool dwell_in_milliseconds(PostProcessorType dialect) {
  return dialect == PostProcessorType::marlin || dialect == PostProcessorType::fanuc;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

// Fanuc comments are parenthesised and may not nest.
std::string without_parentheses(std::string_view s) {
  std::string out(s);
  // Spaces rather than nothing, so that the words on both sides stay apart: "a(b" becomes "a b".
  std::replace(out.begin(), out.end(), '(', ' ');
  std::replace(out.begin(), out.end(), ')', ' ');
  return out;
}

// Length of the UTF-8 sequence that starts at `s[i]`, or 0 when it is not a
// well-formed sequence (each such byte then counts as one character).
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, which also keeps the loop below
  // inside `s`.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string_view dialect_display_name(PostProcessorType dialect) {
  switch (dialect) {
    case PostProcessorType::grbl: return "Grbl";
    case PostProcessorType::marlin: return "Marlin";
    case PostProcessorType::linuxCnc: return "LinuxCNC";
    case PostProcessorType::mach3: return "Mach3";
    case PostProcessorType::fanuc: return "Fanuc";
  }
  invariant_failed("known dialect and item kind", __FILE__, __LINE__);
}

// Adds to `line` without clearing it, so a caller that reuses the buffer must empty it first.
void append_gcode_item(std::string& line, const GcodeItem& item, PostProcessorType dialect) {
  const bool marlin = dialect == PostProcessorType::marlin;
  switch (item.kind) {
    case GcodeItemKind::comment:
      line += "; ";
      line += item.text;
      return;
    case GcodeItemKind::setupLine: line += item.text; return;
    case GcodeItemKind::retract:
      line += "G0 Z";
      text::append_motion_word(line, item.z, 4);
      line += " ; Retract to Safe Z";
      return;
    case GcodeItemKind::rapidXY:
      line += "G0 X";
      text::append_motion_word(line, item.x, 4);
      line += " Y";
      text::append_motion_word(line, item.y, 4);
      return;
    case GcodeItemKind::cut:
      line += "G1 X";
      text::append_motion_word(line, item.x, 4);
      line += " Y";
      text::append_motion_word(line, item.y, 4);
      line += " Z";
      text::append_motion_word(line, item.z, 4);
      // The feed is written on every cut, so no cut depends on the feed of an earlier one.
      line += " F";
      text::append_motion_word(line, item.feed, 1);
      if (item.mark == CutMark::tab) line += " ; Tab";
      if (item.mark == CutMark::lead) line += " ; Lead";
      return;
    case GcodeItemKind::spindleOn:
      line += item.counterClockwise ? "M4 S" : "M3 S";
      text::append_fixed(line, item.value, 0);
      line += item.counterClockwise ? " ; Spindle ON Counter-Clockwise" : " ; Spindle ON Clockwise";
      return;
    case GcodeItemKind::dwell:
      line += "G4 P";
      if (dwell_in_milliseconds(dialect)) {
        // A delay of 1.5 seconds is passed on as 1500 here and as 1.5 in the branch below.
        text::append_fixed(line, item.value * 1000.0, 0);
        line += " ; Wait for spindle to spin up (ms)";
      } else {
        text::append_fixed(line, item.value, 2);
        line += " ; Wait for spindle to spin up (seconds)";
      }
      return;
    case GcodeItemKind::coolantOn:
      // Marlin gets the fan command for both kinds, so flood and mist differ only in the remark.
      if (marlin) line += item.flood ? "M106 S255 ; Coolant ON (Flood/Fan)" : "M106 S255 ; Coolant ON (Mist/Fan)";
      else line += item.flood ? "M8 ; Coolant ON (Flood)" : "M7 ; Coolant ON (Mist)";
      return;
    case GcodeItemKind::coolantOff: line += marlin ? "M107 ; Coolant OFF" : "M9 ; Coolant OFF"; return;
    case GcodeItemKind::spindleOff: line += "M5 ; Spindle OFF"; return;
    case GcodeItemKind::programEnd: line += "M30 ; Program End"; return;
  }
  invariant_failed("known item kind", __FILE__, __LINE__);
}

std::string render_gcode_item(const GcodeItem& item, PostProcessorType dialect) {
  std::string line;
  append_gcode_item(line, item, dialect);
  return line;
}

void emit_gcode_line(std::string& program, std::string_view line, PostProcessorType dialect, std::uint32_t& counter) {
  if (dialect != PostProcessorType::fanuc) {
    program += line;
    program += '\n';
    return;
  }
  if (!line.empty() && line.front() == ';') {
    // For a line of nothing but semicolons the search gives npos; the min turns that into the
    // line's length, so substr returns empty text instead of throwing.
    const auto rest = line.substr(std::min(line.find_first_not_of(';'), line.size()));
    program += '(';
    program += trim(without_parentheses(rest));
    program += ")\n";
    return;
  }
  // With the counter at 10, "G90 ; Absolute" becomes "N10 G90 (Absolute)" and the counter moves to
  // 20. The pure comment lines handled above take no number and leave the counter alone.
  const auto semicolon = line.find(';');
  program += 'N';
  program += std::to_string(counter);
  program += ' ';
  program += trim(line.substr(0, semicolon));
  counter += 10;
  if (semicolon != std::string_view::npos) {
    program += " (";
    program += trim(without_parentheses(line.substr(semicolon + 1)));
    program += ')';
  }
  program += '\n';
}

std::string sanitize_comment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = utf8_length(text, i);
    // A multi-byte character gives one "?" and is skipped whole; a malformed byte gives one "?" by
    // itself. Either way `i` advances, so the loop ends.
    if (n != 1) {
      out += '?';
      i += n == 0 ? 1 : n;
      continue;
    }
    const char c = text[i++];
    // A line break would end the comment and leave the rest of the text standing as a program
    // line, and a parenthesis would upset Fanuc comments.
    if (c == '\n' || c == '\r' || c == '(' || c == ')' || c == ';') out += ' ';
    else if (c >= ' ' && c <= '~') out += c;
    else out += '?';
  }
  return out;
}

std::string render_gcode_program(const std::vector<GcodeItem>& items, PostProcessorType dialect) {
  std::string program;
  program.reserve(items.size() * 48 + 64);
  std::uint32_t counter = 10;
  const bool fanuc = dialect == PostProcessorType::fanuc;
  if (fanuc) {
    // Written directly, since emit_gcode_line would put a line number before the percent sign.
    program += "%\n";
    emit_gcode_line(program, "O0001 ; CNC Toolpath Program", dialect, counter);
  }
  std::string line;
  for (const GcodeItem& item : items) {
    // One buffer serves all items; without the clear, each line would repeat the earlier ones.
    line.clear();
    append_gcode_item(line, item, dialect);
    emit_gcode_line(program, line, dialect, counter);
  }
  if (fanuc) program += "%\n";
  return program;
}

}  // namespace carvolane
