#include "curves/path_data.hpp"

#include <2geom/path-sink.h>
#include <2geom/svg-path-parser.h>
#include <2geom/svg-path-writer.h>

namespace carvolane::curves {

PathDataRead read_path_data(std::string_view data) {
  PathDataRead read;
  Geom::PathBuilder builder;
  Geom::SVGPathParser parser(builder);
  try {
    parser.parse(std::string(data));
  } catch (const Geom::SVGPathParseError&) {
    read.complete = false;
  }
  // The subpath in progress at an error has only whole commands in it.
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
