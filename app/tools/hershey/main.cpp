// carvolane-hershey: writes the stroke text's compiled-in glyph table from the
// Hershey font files (the hershey-fonts-data package's *.jhf). It is run by
// hand when the table changes, never by the build:
//
//   carvolane-hershey /usr/share/hershey-fonts > app/src/design/hershey_glyph_data.cpp
//
// The faces: rowmans (classic), scripts (script), gothiceng (gothic), greeks
// (Greek capitals), cyrilc_1 (Cyrillic capitals А to Щ) and cyrillic (the same
// complex face in keyboard order, for Ъ Ы Ь Э Ю Я, which cyrilc_1 lacks). No
// file holds the compact face: its A is the one fixed glyph, and the other
// characters are the simplex glyphs redrawn on its smaller grid.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every ASCII glyph of a .jhf file, indexed by character code minus 32, each
// without its five-character glyph number. A glyph may run over several
// physical lines; its vertex count says where it ends.
std::optional<std::vector<std::string>> readJhf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> glyphs;
  std::string line;
  std::string pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending += line;
    if (pending.size() < 8) continue;
    const int vertices = std::stoi(pending.substr(5, 3));
    if (static_cast<int>(pending.size()) - 8 < 2 * vertices) continue;
    glyphs.push_back(pending.substr(5));
    pending.clear();
  }
  if (glyphs.size() < 96) return std::nullopt;
  return glyphs;
}

const std::string kKeys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.,:;/+&!?";

std::string vertexCount(std::size_t pairs) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%3zu", pairs);
  return buffer;
}

// The compact face's grid: capitals from row -5 to 4 where the simplex ones
// run from -12 to 9, and half the simplex width. Points round towards the
// glyph's centre and bounds away from it, so a glyph keeps its side bearings;
// points that fall together are merged, and a stroke that shrinks to one point
// (the dots) keeps a one-unit tick so it still cuts.
std::string toCompact(const std::string& simplex) {
  const auto column = [](int x) { return static_cast<int>(std::trunc(x * 0.5)); };
  const auto row = [](int y) { return static_cast<int>(std::lround(-5 + (y + 12) * 9.0 / 21.0)); };
  const int left = simplex[3] - 'R';
  const int right = simplex[4] - 'R';
  const auto outward = [](int x) { return static_cast<int>(x < 0 ? std::floor(x * 0.5) : std::ceil(x * 0.5)); };
  std::vector<std::vector<std::pair<int, int>>> strokes(1);
  for (std::size_t i = 5; i + 1 < simplex.size(); i += 2) {
    if (simplex[i] == ' ' && simplex[i + 1] == 'R') {
      strokes.emplace_back();
      continue;
    }
    const std::pair<int, int> p{column(simplex[i] - 'R'), row(simplex[i + 1] - 'R')};
    if (strokes.back().empty() || strokes.back().back() != p) strokes.back().push_back(p);
  }
  std::string body;
  std::size_t pairs = 1;
  for (auto& stroke : strokes) {
    if (stroke.empty()) continue;
    if (stroke.size() == 1) stroke.push_back({stroke[0].first, stroke[0].second + 1});
    if (!body.empty()) {
      body += " R";
      ++pairs;
    }
    for (const auto& [x, y] : stroke) {
      body += static_cast<char>('R' + x);
      body += static_cast<char>('R' + y);
      ++pairs;
    }
  }
  std::string text = vertexCount(pairs);
  text += static_cast<char>('R' + outward(left));
  text += static_cast<char>('R' + outward(right));
  return text + body;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

void writeSet(std::ostream& out, const char* name, const std::vector<std::pair<std::string, std::string>>& entries) {
  out << "const GlyphText " << name << "[" << entries.size() << "] = {\n";
  for (const auto& [key, text] : entries) out << "    {" << quoted(key) << ", " << quoted(text) << "},\n";
  out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: carvolane-hershey HERSHEY_FONT_DIR > hershey_glyph_data.cpp\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::map<std::string, std::vector<std::string>> files;
  for (const char* name : {"rowmans", "scripts", "gothiceng", "greeks", "cyrilc_1", "cyrillic"}) {
    auto glyphs = readJhf(dir + "/" + name + ".jhf");
    if (!glyphs) {
      std::cerr << "Cannot read " << dir << "/" << name << ".jhf\n";
      return 1;
    }
    files[name] = std::move(*glyphs);
  }
  const auto ascii = [&](const char* file, char c) { return files[file][static_cast<unsigned char>(c) - 32]; };

  std::vector<std::pair<std::string, std::string>> compact, classic, script, gothic, greek, cyrillic;
  for (char c : kKeys) {
    const std::string key(1, c);
    classic.push_back({key, ascii("rowmans", c)});
    script.push_back({key, ascii("scripts", c)});
    gothic.push_back({key, ascii("gothiceng", c)});
    compact.push_back({key, c == 'A' ? std::string("  9MWRMNV RRMVV RPSTS") : toCompact(ascii("rowmans", c))});
  }
  // Hershey order: the Greek capitals at A to X, the Cyrillic ones at A to Z.
  const char* greekKeys[] = {"Α", "Β", "Γ", "Δ", "Ε", "Ζ", "Η", "Θ", "Ι", "Κ", "Λ", "Μ",
                             "Ν", "Ξ", "Ο", "Π", "Ρ", "Σ", "Τ", "Υ", "Φ", "Χ", "Ψ", "Ω"};
  for (int i = 0; i < 24; ++i) greek.push_back({greekKeys[i], ascii("greeks", static_cast<char>('A' + i))});
  const char* cyrillicKeys[] = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "Й", "К", "Л", "М",
                                "Н", "О", "П", "Р", "С", "Т", "У", "Ф", "Х", "Ц", "Ч", "Ш", "Щ"};
  for (int i = 0; i < 26; ++i) cyrillic.push_back({cyrillicKeys[i], ascii("cyrilc_1", static_cast<char>('A' + i))});
  // The keyboard-order file's places of the six capitals after Щ.
  const std::pair<const char*, char> rest[] = {{"Ъ", ']'}, {"Ы", '$'}, {"Ь", '_'}, {"Э", 'C'}, {"Ю", 'U'}, {"Я", '^'}};
  for (const auto& [key, c] : rest) cyrillic.push_back({key, ascii("cyrillic", c)});

  std::ostream& out = std::cout;
  out << "// Generated by app/tools/hershey from the hershey-fonts-data package; do not edit.\n"
         "//\n"
         "// The Hershey Fonts were originally created by Dr. A. V. Hershey while working\n"
         "// at the U. S. National Bureau of Standards.\n"
         "// The format of the Font data in this distribution was originally created by\n"
         "//   James Hurt\n"
         "//   Cognition, Inc.\n"
         "//   900 Technology Park Drive\n"
         "//   Billerica, MA 01821\n"
         "//   (mit-eddie!ci-dandelion!hurt)\n"
         "// The full licence is in app/src/design/HERSHEY-LICENSE.txt.\n"
         "//\n"
         "// Each text is one glyph line of the Hershey format without its glyph\n"
         "// number. The compact set is the simplex one redrawn on a smaller grid.\n\n"
         "#include \"design/hershey_glyph_data.hpp\"\n\n"
         "namespace carvolane::app::hershey {\n\n";
  writeSet(out, "kCompact", compact);
  writeSet(out, "kClassic", classic);
  writeSet(out, "kScript", script);
  writeSet(out, "kGothic", gothic);
  writeSet(out, "kGreek", greek);
  writeSet(out, "kCyrillic", cyrillic);
  out << "}  // namespace carvolane::app::hershey\n";
  return 0;
}
