#include "curves/path_data.hpp"

#include <cctype>

#include <2geom/path-sink.h>
#include <2geom/svg-path-parser.h>
#include <2geom/svg-path-writer.h>

namespace carvolane::curves {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view d, std::size_t& i) {
  while (i < d.size() && is_space(d[i])) ++i;
}

void skip_separator(std::string_view d, std::size_t& i) {
  skip_space(d, i);
  if (i < d.size() && d[i] == ',') {
    ++i;
    skip_space(d, i);
  }
}

bool take_number(std::string_view d, std::size_t& i) {
  std::size_t j = i;
  if (j < d.size() && (d[j] == '+' || d[j] == '-')) ++j;
  const std::size_t start = j;
  while (j < d.size() && is_digit(d[j])) ++j;
  bool digits = j > start;
  if (j < d.size() && d[j] == '.') {
    const std::size_t frac = ++j;
    while (j < d.size() && is_digit(d[j])) ++j;
    digits = digits || j > frac;
  }
  if (!digits) return false;
  if (j < d.size() && (d[j] == 'e' || d[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < d.size() && (d[k] == '+' || d[k] == '-')) ++k;
    if (k < d.size() && is_digit(d[k])) {
      while (k < d.size() && is_digit(d[k])) ++k;
      j = k;
    }
  }
  i = j;
  return true;
}

// Length of the longest prefix of `d` that is valid path data made of whole
// argument groups; equal to d.size() when all of it is valid.
std::size_t valid_prefix(std::string_view d) {
  std::size_t i = 0, good = 0;
  bool first = true;
  skip_space(d, i);
  if (i == d.size()) return d.size();
  while (i < d.size()) {
    const char command = d[i];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    std::size_t args = 0;
    switch (upper) {
      case 'Z': args = 0; break;
      case 'H': case 'V': args = 1; break;
      case 'M': case 'L': case 'T': args = 2; break;
      case 'S': case 'Q': args = 4; break;
      case 'C': args = 6; break;
      case 'A': args = 7; break;
      default: return good;
    }
    if (first && upper != 'M') return good;
    first = false;
    ++i;
    skip_space(d, i);
    if (args == 0) {
      good = i;
      continue;
    }
    std::size_t groups = 0;
    for (;;) {
      std::size_t j = i;
      bool whole = true;
      for (std::size_t a = 0; a < args && whole; ++a) {
        if (a > 0) skip_separator(d, j);
        if (upper == 'A' && (a == 3 || a == 4)) {
          whole = j < d.size() && (d[j] == '0' || d[j] == '1');
          if (whole) ++j;
        } else {
          whole = take_number(d, j);
        }
      }
      if (!whole) break;
      ++groups;
      i = j;
      good = i;
      std::size_t k = i;
      skip_separator(d, k);
      if (k >= d.size() || std::isalpha(static_cast<unsigned char>(d[k]))) {
        i = k;
        break;
      }
      i = k;
    }
    if (groups == 0) return good;
    skip_space(d, i);
    if (i < d.size() && !std::isalpha(static_cast<unsigned char>(d[i]))) return good;
    if (i == d.size()) return d.size();
  }
  return i >= d.size() ? d.size() : good;
}

}  // namespace

PathDataRead read_path_data(std::string_view data) {
  // Renderers draw path data up to its first error; the curve library's
  // reader drops everything on an error, so it only gets the valid prefix.
  const std::size_t valid = valid_prefix(data);
  PathDataRead read;
  read.complete = valid == data.size();
  Geom::PathBuilder builder;
  Geom::SVGPathParser parser(builder);
  try {
    parser.parse(std::string(data.substr(0, valid)));
  } catch (const Geom::SVGPathParseError&) {
    read.complete = false;
  }
  builder.flush();
  read.paths = builder.peek();
  return read;
}

std::string write_path_data(const Geom::PathVector& paths) {
  Geom::SVGPathWriter writer;
  writer.setUseShorthands(false);
  writer.feed(paths);
  return writer.str();
}

}  // namespace carvolane::curves
