#pragma once

// The `d` text of an SVG path, token by token: letters and numbers joined by
// single spaces. Each generator writes its numbers its own way, so the number
// writer is a parameter.

#include <string>

namespace carvolane::app {

template <std::string (*Number)(double)>
class SvgPathData {
 public:
  SvgPathData& op(const char* letters) { return add(letters); }
  SvgPathData& num(double v) { return add(Number(v)); }
  SvgPathData& pt(double x, double y) {
    add(Number(x));
    return add(Number(y));
  }
  // A point that another point of the same curve command follows.
  SvgPathData& cpt(double x, double y) {
    pt(x, y);
    d_ += ',';
    return *this;
  }
  const std::string& str() const { return d_; }

 private:
  SvgPathData& add(const std::string& token) {
    if (!d_.empty()) d_ += ' ';
    d_ += token;
    return *this;
  }
  std::string d_;
};

}  // namespace carvolane::app
