/*
 * Picks the router bit a new tool starts from and holds the one process-wide catalogue that choice
 * draws on. A load reads the asset's text on a worker thread, then decodes it into presets,
 * refuses repeated ids and stores the list in a static cache that lookups read without triggering
 * a load. Until the cache is filled, or when it has no suitable entry, two built-in JSON texts,
 * parsed on first use by the same preset reader, stand in. Presets are handed out as pointers or
 * references into these static lists, so none of the lists may change once filled.
 */
#include "domain/tools/tool_catalog.hpp"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <set>

#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

// The bits that serve before the catalogue is loaded, read by the same
// reader as the catalogue so they obey the same rules.
constexpr std::string_view kBuiltInPresets = R"json({
  "flat": {
    "id": "2f6e2569489a8057d5d2", "vendor": "SpeTool", "sku": "W02005",
    "name": "SpeTool W02005 SC Compression Spiral 1/8\" Dia x 1/8\" Shank x 3/4\" Cutting Length x 1-1/2\" Long 2 Flute Router Bits",
    "source": "vendor tool database", "type": "flat",
    "geometry": {"diameter_mm": 3.175, "shank_mm": 3.175, "flute_length_mm": 19.05, "flutes": 2, "taper_angle_deg": 0},
    "presets": {
      "MDF/Laminate": {"rpm": 18000, "feed_xy_mm_min": 3556, "plunge_z_mm_min": 1185.33164},
      "SOFTWOOD": {"rpm": 18000, "feed_xy_mm_min": 3175, "plunge_z_mm_min": 1066.8},
      "HARDWOOD": {"rpm": 18000, "feed_xy_mm_min": 2794, "plunge_z_mm_min": 931.33164}
    }
  },
  "flat_quarter": {
    "id": "031397c051ddbe915f56", "vendor": "SpeTool", "sku": "W02003",
    "name": "SpeTool W02003 SC Compression Spiral 1/4\" Dia x 1/4\" Shank x 1\" Cutting Length x 2-1/2\" Long 2 Flute Router Bit",
    "source": "vendor tool database", "type": "flat",
    "geometry": {"diameter_mm": 6.35, "shank_mm": 6.35, "flute_length_mm": 25.4, "flutes": 2, "taper_angle_deg": 0},
    "presets": {
      "MDF/Laminate": {"rpm": 18000, "feed_xy_mm_min": 6604, "plunge_z_mm_min": 2201.33164},
      "SOFTWOOD": {"rpm": 18000, "feed_xy_mm_min": 5588, "plunge_z_mm_min": 1862.66582},
      "HARDWOOD": {"rpm": 18000, "feed_xy_mm_min": 4572, "plunge_z_mm_min": 1524}
    }
  },
  "v_bit": {
    "id": "b8bab7d606d66c140313", "vendor": "SpeTool", "sku": "W06002",
    "name": "SpeTool W06002 Carbide Tipped V Groove 90 Deg 1/2\" Dia x1/4\" Shank x 2\" Long Router Bit",
    "source": "vendor tool database", "type": "v_bit",
    "geometry": {"diameter_mm": 12.7, "shank_mm": 6.35, "flute_length_mm": 6.35, "flutes": 2, "included_angle_deg": 90.0, "flat_diameter_mm": 0.0},
    "presets": {
      "MDF/LAMINATE": {"rpm": 18000, "feed_xy_mm_min": 4572, "plunge_z_mm_min": 1524},
      "SOFTWOOD": {"rpm": 18000, "feed_xy_mm_min": 1828.8, "plunge_z_mm_min": 609.6},
      "HARDWOOD": {"rpm": 18000, "feed_xy_mm_min": 1828.8, "plunge_z_mm_min": 609.6},
      "PLASTIC": {"rpm": 18000, "feed_xy_mm_min": 1828.8, "plunge_z_mm_min": 609.6}
    }
  },
  "chamfer": {
    "id": "f460dd5b4201f30fd081", "vendor": "SpeTool", "sku": "W06009",
    "name": "SpeTool W06009 SPE-X Extra Tool Life Coated Solid Carbide 30 Degree Engraving 0.005\" Tip Width x 1/4\" Shank x 2-1/4\" Long Signmaking Router Bit",
    "source": "vendor tool database", "type": "chamfer",
    "geometry": {"diameter_mm": 6.35, "shank_mm": 6.35, "flute_length_mm": 11.61, "flutes": 2, "included_angle_deg": 30.0, "flat_diameter_mm": 0.127},
    "presets": {
      "MDF/LAMINATE": {"rpm": 18000, "feed_xy_mm_min": 3200.4, "plunge_z_mm_min": 1066.8},
      "SOFTWOOD": {"rpm": 18000, "feed_xy_mm_min": 2286, "plunge_z_mm_min": 762},
      "HARDWOOD": {"rpm": 18000, "feed_xy_mm_min": 1371.6, "plunge_z_mm_min": 457.2},
      "PLASTIC": {"rpm": 18000, "feed_xy_mm_min": 2743.2, "plunge_z_mm_min": 914.4}
    }
  },
  "ball_nose": {
    "id": "78de4c3b25ac9581c7ea", "vendor": "SpeTool", "sku": "M02002",
    "name": "SpeTool M02002 5Pcs CNC SC Spiral for Steel, Stainless Steel Metal with TiAlN Coating 2-Flute 1/4\" Dia x 1/4\" Shank x 3/4\" Cutting Length x 2-1/2\" Long Ball Nose Up Cut End Mills",
    "source": "vendor tool database", "type": "ball_nose",
    "geometry": {"diameter_mm": 6.35, "shank_mm": 6.35, "flute_length_mm": 19.05, "flutes": 2, "taper_angle_deg": 0},
    "presets": {
      "IRON/STAINLESS": {"rpm": 12000, "feed_xy_mm_min": 889, "plunge_z_mm_min": 304.8},
      "STEEL": {"rpm": 12000, "feed_xy_mm_min": 762, "plunge_z_mm_min": 254}
    }
  },
  "tapered_ball_nose": {
    "id": "2c2e40f7a3dd31b8c541", "vendor": "SpeTool", "sku": "W01505",
    "name": "SpeTool W01505 0.25mm Radius x 6mm Shank x 30.5mm Cutting Length x 75mm Long 2 Flute Upcut Router Bit",
    "source": "vendor tool database", "type": "tapered_ball_nose",
    "geometry": {"diameter_mm": 0.5, "shank_mm": 6.0, "flute_length_mm": 30.5, "flutes": 2, "taper_angle_deg": 5.2},
    "presets": {
      "ALUMINUM/COPPER/BRASS": {"rpm": 18000, "feed_xy_mm_min": 274.32, "plunge_z_mm_min": 91.44},
      "WOOD/MDF/SIGN-FOAM": {"rpm": 18000, "feed_xy_mm_min": 640.08, "plunge_z_mm_min": 213.36}
    }
  }
})json";

// Kept apart from the keyed built-ins, so looking up "bull_nose" there finds nothing and the
// default choice falls back to this text. The radius of 0.5 passes the reader's limit of half the
// diameter, 3.175. With no materials listed, a tool made from it takes its speeds and feeds from
// the current tool or from fixed fallbacks.
constexpr std::string_view kGenericBullNose = R"json({
  "id": "generic-bull-nose-6.35", "vendor": "Generic", "sku": "",
  "name": "Custom bull nose template", "source": "Carvolane custom template; verify actual dimensions",
  "type": "bull_nose",
  "geometry": {"diameter_mm": 6.35, "shank_mm": 6.35, "flute_length_mm": 19.05, "flutes": 2, "corner_radius_mm": 0.5},
  "presets": {}
})json";

// Filled once by the first load that succeeds; never changed afterwards, so
// pointers into it stay valid for the life of the process.
std::optional<ToolPresetList>& cache() {
  static std::optional<ToolPresetList> list;
  return list;
}

// Built-in text that fails to read is a bug of this file, not bad input.
template <class T>
T builtIn(Result<T> result) {
  CARVOLANE_INVARIANT(result.ok());
  return std::move(result).value();
}

// Drops NaN and infinities before any comparison: a NaN target would make every distance test in
// the sort below false, and an infinite limit would restrict nothing.
std::optional<double> given(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Exact, case-sensitive match on the default name. The pointer leads into the static list of
// _defaults, so it outlives the caller; an unknown name gives null.
const ToolPreset* builtInPreset(std::string_view key) {
  for (const auto& [name, preset] : ToolCatalog::_defaults()) {
    if (name == key) return &preset;
  }
  return nullptr;
}

// Runs on a worker thread, so it touches only its argument and local objects, never the cache.
Result<std::string> readAsset(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()).toStdString());
  }
  // Asks for one byte more than the limit: receiving it proves the file is too large without
  // reading the rest.
  const QByteArray bytes = file.read(static_cast<qint64>(json::kMaxTextBytes) + 1);
  if (bytes.size() > static_cast<qsizetype>(json::kMaxTextBytes)) {
    return fail(QStringLiteral("\"%1\" is too large to be a tool catalogue").arg(path).toStdString());
  }
  // QFile::read returns a plain byte array even when it fails, so a broken read would look like a
  // short or empty file if the error state were not checked as well.
  if (file.error() != QFileDevice::NoError) {
    return fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()).toStdString());
  }
  return bytes.toStdString();
}

}  // namespace

// The worker only fetches bytes; decoding and every access to the cache happen outside it, which
// is why the cache has no lock. Two calls may both find the cache empty and read in parallel. The
// one that resumes last must not assign again, since that would destroy presets to which find and
// defaultPresetForType have already given out pointers. Callers receive a copy of the list, whose
// elements are not the cached ones.
QCoro::Task<Result<ToolPresetList>> ToolCatalog::load(QString assetPath) {
  // QCoro moves out of an lvalue of another type given to co_return, which
  // would empty the cache; hand it a copy of the result type instead.
  if (cache()) co_return Result<ToolPresetList>(*cache());
  // The future is a named local: GCC 12 destroys some temporaries of a
  // co_await expression twice, and this one's closure owns a QString.
  QFuture<Result<std::string>> reading = QtConcurrent::run([assetPath] { return readAsset(assetPath); });
  // Control goes back to the event loop here, so anything tested before this line, above all the
  // cache, may have changed when execution resumes.
  Result<std::string> text = co_await reading;
  if (!text) co_return text.failure();
  Result<ToolPresetList> list = decode(*text);
  if (!list) co_return list.failure();
  // A second load may have finished first; both read the same asset.
  if (!cache()) cache() = std::move(list).value();
  co_return Result<ToolPresetList>(*cache());
}

Result<ToolPresetList> ToolCatalog::decode(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return document.failure();
  auto top = document->view().asObject();
  if (!top) return top.failure();
  // A missing version, a non-numeric one and any number other than 1 all end in the same failure,
  // before a single tool is read.
  auto version = top->find("schema_version");
  if (!version || !version->isNumber() || *version->asReal() != 1) return fail("Unknown tool catalog version");
  auto tools = top->array("tools");
  if (!tools) return tools.failure();
  ToolPresetList list;
  list.reserve(tools->size());
  for (std::size_t i = 0; i < tools->size(); ++i) {
    auto preset = ToolPreset::fromJson(tools->at(i));
    if (!preset) return preset.failure();
    list.push_back(std::move(preset).value());
  }
  // A set keeps one entry per distinct id, so it is smaller than the list as soon as one repeats:
  // ids a, b, a give 2 < 3. Unique ids matter because find stops at the first match.
  std::set<std::string_view> ids;
  for (const auto& preset : list) ids.insert(preset.id());
  if (ids.size() < list.size()) return fail("Duplicate tool IDs");
  return list;
}

// True also after loading a catalogue whose tool list is empty, since that is an accepted result
// and differs from an unset cache.
bool ToolCatalog::isLoaded() { return cache().has_value(); }

// Searches only the loaded catalogue, so even the id of a built-in bit gives null until a load has
// succeeded. The pointer leads into the cache, not into a list returned by load.
const ToolPreset* ToolCatalog::find(const std::optional<std::string>& id) {
  if (!id || !cache()) return nullptr;
  for (const auto& preset : *cache()) {
    if (preset.id() == *id) return &preset;
  }
  return nullptr;
}

const std::vector<std::pair<std::string, ToolPreset>>& ToolCatalog::_defaults() {
  // The initialiser runs once, on the first call, and C++ guarantees this even when several
  // threads arrive together. Afterwards the vector is never modified, which keeps builtInPreset's
  // pointers valid.
  static const auto defaults = [] {
    std::vector<std::pair<std::string, ToolPreset>> out;
    auto document = builtIn(json::parse(kBuiltInPresets));
    for (auto& [key, value] : builtIn(document.view().asObject()).members()) {
      out.emplace_back(key, builtIn(ToolPreset::fromJson(value)));
    }
    return out;
  }();
  return defaults;
}

const ToolPreset& ToolCatalog::_genericBullNose() {
  static const ToolPreset preset = [] {
    auto document = builtIn(json::parse(kGenericBullNose));
    return builtIn(ToolPreset::fromJson(document.view()));
  }();
  return preset;
}

// Ball nose and tapered ball nose bits are matched by size when a diameter hint is given; every
// other request goes to one fixed default per type. The reference is to a static or cached preset,
// never to a temporary.
const ToolPreset& ToolCatalog::defaultPresetForType(ToolType type, const ToolSizeHint& hint) {
  const auto maxDiameter = given(hint.maxDiameter);
  const auto preferred = given(hint.preferredDiameter);
  const auto preferredShank = given(hint.preferredShank);

  const bool ball = type == ToolType::ballNose;
  const bool tapered = type == ToolType::taperedBallNose;
  // A shank hint alone does not start the size search; it only ranks bits once a diameter or a
  // limit is known.
  if ((ball || tapered) && (preferred || maxDiameter)) {
    const std::string_view typeText = tapered ? "tapered_ball_nose" : "ball_nose";
    std::vector<const ToolPreset*> ofType;
    // A loaded catalogue replaces the built-ins here rather than adding to them. If it has no bit
    // of this type, both lists stay empty and the fixed default below is used.
    if (cache()) {
      for (const auto& p : *cache()) {
        if (p.type() == typeText) ofType.push_back(&p);
      }
    } else {
      for (const auto& [key, p] : _defaults()) {
        if (p.type() == typeText) ofType.push_back(&p);
      }
    }
    std::vector<const ToolPreset*> candidates = ofType;
    if (maxDiameter) {
      // The limit is strict, so a tip equal to it is dropped. When nothing is below it, all bits
      // of the type come back, and the result can then be larger than the limit.
      std::erase_if(candidates, [&](const ToolPreset* p) { return !(p->tipDiameter() < *maxDiameter); });
      if (candidates.empty()) candidates = ofType;
    }
    if (!candidates.empty()) {
      // Without a preferred size the aim is half the limit, or a fixed size for larger limits.
      // Tapered: a limit of 0.6 gives 0.3, a limit of 3 gives 1. Ball nose: 6 gives 3, 8 gives
      // 6.35. Reading maxDiameter is valid here because the outer condition requires one of the
      // two hints.
      double target = 0;
      if (preferred) target = *preferred;
      else if (tapered) target = *maxDiameter > 1 ? 1 : *maxDiameter * 0.5;
      else target = *maxDiameter > 6.35 ? 6.35 : *maxDiameter * 0.5;
      auto shankFits = [&](const ToolPreset* p) {
        return preferredShank && std::fabs(p->shank() - *preferredShank) < 0.1;
      };
      // A fitting shank outranks any difference in diameter: with target 1 and shank 6, a 2 mm tip
      // on a 6 mm shank comes before a 1 mm tip on a 3.175 mm shank. Without a shank hint no bit
      // fits and distance alone decides. The stable sort leaves equal bits in catalogue order, so
      // the choice is repeatable.
      std::stable_sort(candidates.begin(), candidates.end(), [&](const ToolPreset* a, const ToolPreset* b) {
        const bool fitsA = shankFits(a);
        const bool fitsB = shankFits(b);
        if (fitsA != fitsB) return fitsA;
        return std::fabs(a->tipDiameter() - target) < std::fabs(b->tipDiameter() - target);
      });
      return *candidates.front();
    }
  }

  const char* key = "flat";
  switch (type) {
    // Only a preferred diameter close to 6.35 changes the flat bit: 6.32 selects the quarter-inch
    // one, while 6 or 12 still gives the 3.175 mm bit.
    case ToolType::flat: key = preferred && std::fabs(*preferred - 6.35) < 0.05 ? "flat_quarter" : "flat"; break;
    case ToolType::ballNose: key = "ball_nose"; break;
    case ToolType::vBit: key = "v_bit"; break;
    case ToolType::chamfer: key = "chamfer"; break;
    case ToolType::bullNose: key = "bull_nose"; break;
    case ToolType::taperedBallNose: key = "tapered_ball_nose"; break;
  }
  const ToolPreset* base = builtInPreset(key);
  if (!base) base = &_genericBullNose();
  // The built-in bit serves as an id to look up: if the loaded catalogue has the same id, its
  // entry wins, so its data replaces the built-in values.
  if (const ToolPreset* loaded = find(base->id())) return *loaded;
  return *base;
}

Tool ToolCatalog::defaultToolForType(ToolType type, const std::optional<Tool>& current, const ToolSizeHint& hint) {
  const ToolPreset& preset = defaultPresetForType(type, hint);
  // Naming the material makes the bit's own cutting data apply even when a current tool exists;
  // without a name, apply would keep the current tool's speeds and feeds.
  return preset.apply(current, preset.defaultMaterial());
}

}  // namespace carvolane::app
