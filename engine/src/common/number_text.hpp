#pragma once

// Every rule by which the engine writes a number as text. Messages, G-code,
// SVG output and diagnostics all go through these functions, so a number is
// written the same way everywhere.

#include <cstdint>
#include <string>

namespace carvolane::text {

// "{}": the shortest decimal text that reads back as the same double, never in
// exponent form; whole numbers without a decimal point (6, not 6.0); negative
// zero as "-0". NaN is "NaN", infinities "inf" and "-inf".
std::string shortest(double value);

// "{:.N}": exactly `decimals` digits after the point, correctly rounded from
// the exact binary value (ties to even). Non-finite values as in shortest().
std::string fixed(double value, int decimals);

// Fixed with `decimals` digits, then trailing zeros and a bare point removed;
// "-0" is written "0". Used where a compact fixed form is wanted (G-code words).
std::string fixed_trimmed(double value, int decimals);

// A coordinate or feed word of a G-code motion line: fixed with `decimals`
// digits, after a magnitude below 0.00005 is replaced by zero, so that a value
// that would show as zero is written as a plain zero (0.0000, never -0.0000).
std::string motion_word(double value, int decimals);

// fixed() and motion_word() appended to `out`, for writers of long texts.
void append_fixed(std::string& out, double value, int decimals);
void append_motion_word(std::string& out, double value, int decimals);

// The shortest round-trip text that always shows it is a real: whole numbers
// keep ".0" (90.0, -0.0); exponent form from 1e21 up and below 1e-6 in
// magnitude (1e+21, 1e-7), as the application's JSON and labels write reals.
std::string shortest_real(double value);

// The shortest digits that read back to the same double, never in exponent
// form, padded with zeros (1e20 is 100000000000000000000) and always with a
// decimal point (2.0), as the strict JSON reader's messages quote reals.
std::string plain_real(double value);

// fixed(), except that a value lying exactly halfway between two results
// (judged on the exact binary value, so 0.125 is a tie and 2.675, stored as
// 2.67499..., is not) goes away from zero: 0.125 -> "0.13", -2.5 -> "-3",
// 0.0078125 -> "0.007813". Used where people read the digits as a decimal
// rounding (tool sizes, shape numbers), so a tie never drops to the even
// neighbour as printf and fixed() do. The sign is kept ("-0.00" for -0.001).
std::string fixed_ties_away(double value, int decimals);
void append_fixed_ties_away(std::string& out, double value, int decimals);

// fixed_ties_away, then trailing zeros and a bare point removed; the sign is
// kept, so a small negative value is "-0". The parametric shapes' numbers.
std::string fixed_ties_away_trimmed(double value, int decimals);

// The shortest text that reads back as the same double, in the form
// ECMAScript's number-to-text writes it: whole numbers without a point,
// exponent form from 1e21 up and below 1e-6 in magnitude ("1e-7", "1.5e+21").
std::string ecmascript_number(double value);

// A number of an SVG document the engine writes: within 1e-9 of a whole
// number it is written as that integer (halves away from zero, "-0" kept);
// otherwise with four decimals, exact halves rounded away from zero, and
// trailing zeros and a bare point removed (0.12346 -> 0.1235, -0.00001 -> -0).
std::string format_svg_number(double value);
void append_svg_number(std::string& out, double value);

// The number of the application's design generators (repeat patterns, stroke
// text, sketches): as format_svg_number, except that a value within 1e-9 of
// zero is "0" without a sign; -0.00001 is still "-0".
std::string generator_number(double value);

// "{:0Nx}": lower-case hexadecimal, zero-padded to at least `width` digits
// (cache keys show 64-bit patterns as 16 digits).
std::string hex_padded(std::uint64_t value, int width);

}  // namespace carvolane::text
