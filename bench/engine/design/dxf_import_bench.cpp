// Inspection and import of generated drawings: about 5 MB of lines, arcs,
// bulged polylines and nested inserts as ASCII and as binary, an ASCII
// drawing just under the 64 MiB limit, and 200,000 lines on one layer
// against the same lines on 50,000 layers. When ezdxf is installed, its
// readfile() on the same file is timed once and shown as a ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "design/dxf/dxf_import.hpp"
#include "dxf_writer.hpp"

namespace {

using namespace carvolane::dxf_testing;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

const char* kBlocks =
    "0 BLOCK\n100 AcDbEntity\n8 0\n100 AcDbBlockBegin\n2 Cell\n70 0\n10 0\n20 0\n"
    "0 LINE\n100 AcDbEntity\n8 0\n100 AcDbLine\n10 0\n20 0\n11 3\n21 0\n"
    "0 ARC\n100 AcDbEntity\n8 0\n100 AcDbCircle\n10 1.5\n20 1\n40 1.2\n100 AcDbArc\n50 200\n51 340\n"
    "0 LWPOLYLINE\n100 AcDbEntity\n8 0\n100 AcDbPolyline\n90 3\n70 1\n10 0\n20 2\n42 0.4\n10 3\n20 2\n"
    "10 1.5\n20 3.5\n0 ENDBLK\n100 AcDbEntity\n8 0\n100 AcDbBlockEnd\n"
    "0 BLOCK\n100 AcDbEntity\n8 0\n100 AcDbBlockBegin\n2 Pair\n70 0\n10 0\n20 0\n"
    "0 INSERT\n100 AcDbEntity\n8 0\n100 AcDbBlockReference\n2 Cell\n10 0\n20 0\n"
    "0 INSERT\n100 AcDbEntity\n8 0\n100 AcDbBlockReference\n2 Cell\n10 4\n20 0\n50 15\n"
    "0 ENDBLK\n100 AcDbEntity\n8 0\n100 AcDbBlockEnd";

// One group of entities at (x, y): about 600 bytes of ASCII.
Tags group(double x, double y, const char* layer) {
  const std::string l = std::string("100 AcDbEntity\n8 ") + layer + "\n";
  return tags("0 LINE\n" + l + "100 AcDbLine\n10 " + num(x) + "\n20 " + num(y) + "\n11 " + num(x + 4) + "\n21 " +
              num(y + 1) + "\n0 ARC\n" + l + "100 AcDbCircle\n10 " + num(x + 2) + "\n20 " + num(y + 2) +
              "\n40 1.5\n100 AcDbArc\n50 10\n51 170\n" + "0 LWPOLYLINE\n" + l + "100 AcDbPolyline\n90 4\n70 0\n10 " +
              num(x) + "\n20 " + num(y + 4) + "\n42 0.3\n10 " + num(x + 3) + "\n20 " + num(y + 4) + "\n42 -0.6\n10 " +
              num(x + 3) + "\n20 " + num(y + 6) + "\n10 " + num(x) + "\n20 " + num(y + 6) + "\n0 INSERT\n" + l +
              "100 AcDbBlockReference\n2 Pair\n10 " + num(x) + "\n20 " + num(y + 8) + "\n50 30\n");
}

// A polyline of many straight vertices, for the large file: few entity
// visits and points within the import's limits.
Tags long_polyline(double y, const char* layer, int vertices) {
  std::string t = std::string("0 LWPOLYLINE\n100 AcDbEntity\n8 ") + layer + "\n100 AcDbPolyline\n90 " +
                  std::to_string(vertices) + "\n70 0\n";
  for (int i = 0; i < vertices; ++i) {
    t += "10 " + num(i * 0.25) + "\n20 " + num(y + (i % 2) * 0.125) + "\n";
  }
  return tags(t);
}

enum class Form { ascii, binary };

void append(std::string& out, const Tags& t, Form form) {
  if (form == Form::ascii) {
    out += ascii(t, {"\r\n", true});
  } else {
    out += binary(t, BinaryCodes::wide).substr(22);
  }
}

// The binary form holds the same groups as the ASCII one of `bytes`.
std::string mixed_drawing(std::size_t bytes, Form form) {
  static int groups = 0;
  std::string out = form == Form::ascii ? "" : std::string("AutoCAD Binary DXF\r\n\x1a\0", 22);
  append(out,
         tags("0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1015\n9 $INSUNITS\n70 4\n0 ENDSEC\n0 SECTION\n2 BLOCKS") +
             tags(kBlocks) + tags("0 ENDSEC\n0 SECTION\n2 ENTITIES"),
         form);
  for (int i = 0; form == Form::ascii ? out.size() < bytes : i < groups; ++i) {
    append(out, group((i % 100) * 12.0, (i / 100) * 12.0, "Cut"), form);
    if (form == Form::ascii) groups = i + 1;
  }
  append(out, tags("0 ENDSEC\n0 EOF"), form);
  return out;
}

std::string large_drawing() {
  std::string out;
  append(out,
         tags("0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1015\n9 $INSUNITS\n70 4\n0 ENDSEC\n0 SECTION\n2 BLOCKS") +
             tags(kBlocks) + tags("0 ENDSEC\n0 SECTION\n2 ENTITIES"),
         Form::ascii);
  const std::size_t limit = carvolane::kDxfMaxBytes - std::size_t{64} * 1024;
  for (int i = 0; out.size() < limit - 40'000; ++i) {
    append(out, long_polyline(i * 2.0, i % 2 == 0 ? "Cut" : "Other", 1000), Form::ascii);
  }
  append(out, tags("0 ENDSEC\n0 EOF"), Form::ascii);
  return out;
}

// Seconds ezdxf.readfile takes on the bytes, or a negative value when the
// peer is not installed.
double ezdxf_seconds(const std::string& bytes) {
  static const bool present = std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") == 0;
  if (!present) return -1;
  const std::string path = "/tmp/carvolane_dxf_bench_peer.dxf";
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command =
      "/usr/bin/python3 -c 'import ezdxf,sys,time; t=time.perf_counter(); ezdxf.readfile(sys.argv[1]); "
      "print(time.perf_counter()-t)' " +
      path + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  pclose(pipe);
  std::remove(path.c_str());
  return seconds;
}

template <class Run>
void measure(benchmark::State& state, const std::string& bytes, Run run) {
  for (auto _ : state) {
    if (const std::string error = run(); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

const std::string& file_for(int which) {
  static const std::string ascii5 = mixed_drawing(5'000'000, Form::ascii);
  static const std::string binary5 = mixed_drawing(5'000'000, Form::binary);
  static const std::string large = large_drawing();
  return which == 0 ? ascii5 : which == 1 ? binary5 : large;
}

void BM_InspectDxf(benchmark::State& state) {
  const std::string& bytes = file_for(static_cast<int>(state.range(0)));
  measure(state, bytes, [&] {
    auto info = carvolane::inspect_dxf(bytes);
    benchmark::DoNotOptimize(info);
    return info.ok() ? std::string() : info.error();
  });
}

void BM_ParseDxf(benchmark::State& state) {
  const std::string& bytes = file_for(static_cast<int>(state.range(0)));
  std::size_t points = 0;
  measure(state, bytes, [&] {
    auto g = carvolane::parse_dxf(bytes, 1.0, {"Cut"});
    if (!g.ok()) return g.error();
    points = 0;
    for (const auto& p : g->paths) points += p.points.size();
    return std::string();
  });
  state.counters["points"] = static_cast<double>(points);
  const auto start = std::chrono::steady_clock::now();
  auto once = carvolane::parse_dxf(bytes, 1.0, {"Cut"});
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(once);
  const double peer = ezdxf_seconds(bytes);
  if (peer > 0) state.counters["ezdxf_readfile_over_parse"] = peer / ours;
}

// 200,000 short lines spread round-robin over `layers` layers, every layer
// selected: the import time must not grow with the number of layers.
struct LayeredDrawing {
  std::string bytes;
  std::vector<std::string> layers;
};

const LayeredDrawing& layered_drawing(int layers) {
  static std::map<int, LayeredDrawing> made;
  auto [it, added] = made.try_emplace(layers);
  if (!added) return it->second;
  LayeredDrawing& d = it->second;
  for (int i = 0; i < layers; ++i) d.layers.push_back("L" + std::to_string(i));
  d.bytes = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < 200'000; ++i) {
    const double x = (i % 400) * 2.0, y = (i / 400) * 2.0;
    d.bytes += "0\nLINE\n8\n" + d.layers[static_cast<std::size_t>(i % layers)] + "\n10\n" + num(x) + "\n20\n" + num(y) +
               "\n11\n" + num(x + 1) + "\n21\n" + num(y + 1) + "\n";
  }
  d.bytes += "0\nENDSEC\n0\nEOF\n";
  return d;
}

void BM_ParseDxfLayers(benchmark::State& state) {
  const LayeredDrawing& d = layered_drawing(static_cast<int>(state.range(0)));
  std::size_t paths = 0;
  measure(state, d.bytes, [&] {
    auto g = carvolane::parse_dxf(d.bytes, 1.0, d.layers);
    if (!g.ok()) return g.error();
    paths = g->paths.size();
    return std::string();
  });
  state.counters["paths"] = static_cast<double>(paths);
}

// 0: 5 MB ASCII, 1: the same drawing as binary, 2: just under 64 MiB ASCII.
BENCHMARK(BM_InspectDxf)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDxf)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// 200,000 lines on one layer and on 50,000 layers.
BENCHMARK(BM_ParseDxfLayers)->Arg(1)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
