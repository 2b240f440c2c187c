/*
 * Checks the tool library picker, from the texts of a single row up to a pick that changes the
 * document. A small catalogue is written as JSON, decoded by ToolCatalog and given to
 * ToolPickerModel, which filters and sorts it; ToolPickerSheet shows the results, and
 * ToolActivePresetButton opens the sheet and passes the picked tool and setup to a callback. The
 * expected orders and counts rest on the eight fixture presets, so a change to one of them touches
 * many tests. The last two tests use the loaded catalogue with a real document and card instead,
 * and must wait for the load first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "common/number_text.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "sidebar_fixture.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/sidebar/tool_picker.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"

namespace carvolane::app::sidebar {
namespace {

// Geometry and presets are JSON members without their braces, which are added here. Nothing is
// escaped, so the other arguments must not contain quotes or backslashes. The name joins maker and
// article number, as in "Acme Tools V60-10A router bit".
std::string preset(const std::string& id, const std::string& vendor, const std::string& sku, const std::string& type,
                   const std::string& geometry, const std::string& presets) {
  return R"({"id":")" + id + R"(","vendor":")" + vendor + R"(","sku":")" + sku + R"(","name":")" + vendor + " " + sku +
         R"( router bit","source":"test","type":")" + type + R"(","geometry":{)" + geometry + R"(},"presets":{)" +
         presets + "}}";
}

// The order of the keys matters to the material test: SOFTWOOD comes first and is the default, and
// HARDWOOD/OAK stands before HARDWOOD so that the first match can be told apart by its feed, 2100
// against 2000.
const std::string kWood = R"("SOFTWOOD":{"rpm":18000,"feed_xy_mm_min":3000,"plunge_z_mm_min":900},)"
                          R"("HARDWOOD/OAK":{"rpm":17000,"feed_xy_mm_min":2100,"plunge_z_mm_min":700},)"
                          R"("HARDWOOD":{"rpm":16000,"feed_xy_mm_min":2000,"plunge_z_mm_min":600})";
// Names no wood at all, so the one preset that uses it drops out under a wood filter.
const std::string kAlu = R"("ALUMINUM/COPPER/BRASS":{"rpm":20000,"feed_xy_mm_min":800,"plunge_z_mm_min":200})";

// The V-bits are deliberately out of order, and v-b precedes v-a although both are 60° and 10 mm:
// catalogue order, sorting by size and the tie-break by id each give a different list. The tapered
// bit has no feed presets, and the chamfer alone has a flat diameter.
std::vector<ToolPreset> fixtureCatalogue() {
  auto v = [](double angle, double d) {
    return R"("diameter_mm":)" + text::shortest(d) +
           R"(,"shank_mm":6.35,"flute_length_mm":8,"flutes":2,"included_angle_deg":)" + text::shortest(angle);
  };
  const std::string flat6 = R"("diameter_mm":6,"shank_mm":6,"flute_length_mm":22,"flutes":2,"taper_angle_deg":0)";
  const std::string text =
      R"({"schema_version":1,"tools":[)" + preset("f-6", "Bitworks", "F600", "flat", flat6, kWood) + "," +
      preset("v-b", "Acme Tools", "V60-10B", "v_bit", v(60, 10), kWood) + "," +
      preset("v-z", "Acme Tools", "V30-6", "v_bit", v(30, 6.35), kWood) + "," +
      preset("v-a", "Acme Tools", "V60-10A", "v_bit", v(60, 10), kWood) + "," +
      preset("v-c", "Acme Tools", "V90-12", "v_bit", v(90, 12.7), kAlu) + "," +
      preset("v-d", "Acme Tools", "V60-6", "v_bit", v(60, 6), kWood) + "," +
      preset("t-1", "Taper Co", "TB025", "tapered_ball_nose",
             R"("diameter_mm":0.5,"shank_mm":3.175,"flute_length_mm":20,"flutes":2,"taper_angle_deg":3.6)", "") +
      "," +
      preset(
          "c-1", "Bitworks", "CH90", "chamfer",
          R"("diameter_mm":12,"shank_mm":8,"flute_length_mm":22,"flutes":2,"included_angle_deg":90,"flat_diameter_mm":2)",
          kWood) +
      "]}";
  auto decoded = ToolCatalog::decode(text);
  // EXPECT is used because gtest's ASSERT macros need a function returning void. If decoding
  // fails, the tests get an empty list along with the message.
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? std::string() : decoded.failure().message);
  return decoded.ok() ? decoded.value() : std::vector<ToolPreset>{};
}

// Returns a reference into the caller's list, which must outlive it. An unknown id throws, which
// gtest reports as a failure of the test.
const ToolPreset& byId(const std::vector<ToolPreset>& list, const std::string& id) {
  for (const ToolPreset& p : list) {
    if (p.id() == id) return p;
  }
  throw std::runtime_error("no preset " + id);
}

std::vector<std::string> ids(const std::vector<const ToolPreset*>& results) {
  std::vector<std::string> out;
  out.reserve(results.size());
  for (const ToolPreset* p : results) out.push_back(p->id());
  return out;
}

TEST(ToolPicker, RowAndButtonTexts) {
  const auto catalogue = fixtureCatalogue();
  struct Case {
    const char* id;
    const char* title;
    const char* subtitle;
    const char* button;
  };
  // Sizes show one decimal or, if that is not exact, two, and inch sizes add their fraction: 3.175
  // becomes 3.18 mm (1/8"). A tapered bit is named by its tip radius, half the diameter, so 0.5 mm
  // gives R0.25. The flat and the note on missing feeds appear just where they apply.
  const Case cases[] = {
      {"f-6", "Ø6.0 mm Flat Endmill", "Shank: 6.0 mm  •  2 Flutes  •  Cut Length: 22.0 mm", "Ø6.0 mm"},
      {"v-a", "60° · Ø10.0 mm V-Bit", "Shank: 6.35 mm (1/4\")  •  2 Flutes  •  Cut Length: 8.0 mm", "Ø10.0 mm (60°)"},
      {"t-1", "R0.25 mm (3.6°) Tapered Ball",
       "Shank: 3.18 mm (1/8\")  •  2 Flutes  •  Cut Length: 20.0 mm  •  No feed presets · keeps current feeds",
       "R0.25 mm (3.6°)"},
      {"c-1", "90° · Ø12.0 mm Chamfer", "Shank: 8.0 mm  •  2 Flutes  •  Cut Length: 22.0 mm  •  Flat: 2.0 mm",
       "Ø12.0 mm (90°)"},
  };
  for (const Case& c : cases) {
    const ToolPreset& p = byId(catalogue, c.id);
    EXPECT_EQ(toolPickerTitle(p).toStdString(), c.title) << c.id;
    EXPECT_EQ(toolPickerSubtitle(p).toStdString(), c.subtitle) << c.id;
    EXPECT_EQ(toolButtonSubtitle(p).toStdString(), c.button) << c.id;
  }
  // A type without a label of its own falls back to its key.
  EXPECT_EQ(toolTypeLabel("spiral_upcut"), QStringLiteral("spiral_upcut"));
}

TEST(ToolPicker, DimensionSortBreaksTiesByIdAndOptionsFollowTheType) {
  ToolPickerModel model(fixtureCatalogue(), std::nullopt, std::nullopt);
  EXPECT_EQ(ids(model.results()), (std::vector<std::string>{"f-6", "v-b", "v-z", "v-a", "v-c", "v-d", "t-1", "c-1"}))
      << "catalogue order without a type";
  model.setTypeFilter(std::string("v_bit"));
  // Sorted by angle, then diameter, then id: 30° first, then 60° with 6 mm, then the two 60° bits
  // of 10 mm with v-a before v-b, and 90° last.
  EXPECT_EQ(ids(model.results()), (std::vector<std::string>{"v-z", "v-d", "v-a", "v-b", "v-c"}));
  const ToolPickerOptions options = model.options();
  ASSERT_EQ(options.dimension, DimensionFilter::angleAndDiameter);
  EXPECT_EQ(dimensionFilterLabel(*options.dimension), QStringLiteral("Angle / diameter"));
  // Five V-bits give four entries, as v-a and v-b share one. The sizes are ordered as numbers; as
  // text, 10.0 would come before 6.0.
  EXPECT_EQ(options.dimensions,
            (QStringList{QStringLiteral("30° · Ø6.35 mm (1/4\")"), QStringLiteral("60° · Ø6.0 mm"),
                         QStringLiteral("60° · Ø10.0 mm"), QStringLiteral("90° · Ø12.7 mm (1/2\")")}));
  model.setDimensionFilter(QStringLiteral("60° · Ø10.0 mm"));
  EXPECT_EQ(ids(model.results()), (std::vector<std::string>{"v-a", "v-b"}));
  model.setTypeFilter(std::string("chamfer"));
  EXPECT_FALSE(model.dimensionFilter()) << "a new type clears the dimension";

  // Type, shank, maker and material options depend on the working list only.
  EXPECT_EQ(options.shanks, (QStringList{QStringLiteral("3.18 mm (1/8\")"), QStringLiteral("6.0 mm"),
                                         QStringLiteral("6.35 mm (1/4\")"), QStringLiteral("8.0 mm")}));
  // These options were taken while the V-bit filter was set. The V-bits all come from one maker,
  // yet three makers are listed, so the type filter does not narrow this list.
  EXPECT_EQ(options.vendors,
            (QStringList{QStringLiteral("Acme Tools"), QStringLiteral("Bitworks"), QStringLiteral("Taper Co")}));
  // Labels are not the raw keys: HARDWOOD/OAK and HARDWOOD fold into one Hardwood entry, and the
  // combined aluminium key appears as Aluminum.
  EXPECT_EQ(options.materials, (QStringList{QStringLiteral("Aluminum"), QStringLiteral("Hardwood"),
                                            QStringLiteral("Softwood"), QStringLiteral("Wood (All)")}));
  std::vector<QString> typeLabels;
  for (const auto& [key, label] : options.types) typeLabels.push_back(label);
  EXPECT_EQ(typeLabels, (std::vector<QString>{QStringLiteral("Chamfer"), QStringLiteral("Flat Endmill"),
                                              QStringLiteral("Tapered Ball"), QStringLiteral("V-Bit")}));
  // The type is now chamfer, whose preset has no aluminium feeds, and the material list is still
  // the same.
  EXPECT_EQ(model.options().materials, options.materials);
}

TEST(ToolPicker, SearchWordsMatchInAnyOrderAndAFirstCharacterSpansEveryType) {
  ToolPickerModel model(fixtureCatalogue(), std::nullopt, std::nullopt);
  model.setTypeFilter(std::string("v_bit"));
  model.setDimensionFilter(QStringLiteral("60° · Ø10.0 mm"));
  model.setVendorFilter(QStringLiteral("Bitworks"));
  // The search goes from empty to its first character, which drops the type and the dimension so
  // that the search covers the whole list.
  model.setSearchText(QStringLiteral("c"));
  EXPECT_FALSE(model.typeFilter());
  EXPECT_FALSE(model.dimensionFilter());
  EXPECT_EQ(model.vendorFilter(), QStringLiteral("Bitworks")) << "other filters stay";
  model.setTypeFilter(std::string("chamfer"));
  // The text was already "c", so this extends a search and must leave the type chosen in between
  // alone.
  model.setSearchText(QStringLiteral("ch"));
  EXPECT_EQ(model.typeFilter(), std::optional<std::string>("chamfer")) << "further characters keep the type";
  // Clears the chamfer and maker filters, which would otherwise narrow the cases below.
  model.reset();

  // Each word has to be found somewhere in the preset's texts, whatever its case or place. "flutes
  // ø12.0" joins a subtitle word to a title size and leaves out the 12.7 mm bit; "feeds" finds the
  // tapered bit through its note on missing presets. Blank text counts as no search, and without a
  // type the results keep catalogue order.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"  ", {"f-6", "v-b", "v-z", "v-a", "v-c", "v-d", "t-1", "c-1"}},
      {"acme 60°", {"v-b", "v-a", "v-d"}},
      {"60°   ACME", {"v-b", "v-a", "v-d"}},
      {"v60-10a acme", {"v-a"}},
      {"flutes ø12.0", {"c-1"}},
      {"feeds", {"t-1"}},
      {"acme chamfer", {}},
  };
  for (const auto& [search, expected] : cases) {
    model.setSearchText(QString::fromUtf8(search));
    EXPECT_EQ(ids(model.results()), expected) << search;
  }
  // The search text of the last case is still set, and that alone is enough to offer the reset.
  EXPECT_TRUE(model.resetOffered());
  EXPECT_EQ(model.countText(0), QStringLiteral("0 tools"));
  EXPECT_EQ(model.countText(1), QStringLiteral("1 tools"));
}

TEST(ToolPicker, MaterialFilterPicksTheFirstMatchingKeyAndNoFilterTheDefault) {
  const auto catalogue = fixtureCatalogue();
  ToolPickerModel model(catalogue, std::nullopt, std::nullopt);
  const ToolPreset& flat = byId(catalogue, "f-6");
  EXPECT_FALSE(model.resultFor(flat).material);
  model.setMaterialFilter(QStringLiteral("Hardwood"));
  // v-c has aluminium feeds only and t-1 has none, so these two drop out.
  EXPECT_EQ(ids(model.results()), (std::vector<std::string>{"f-6", "v-b", "v-z", "v-a", "v-d", "c-1"}));
  const ToolPickerResult picked = model.resultFor(flat);
  // The filter label Hardwood fits two keys of this preset, and the first in catalogue order is
  // taken.
  EXPECT_EQ(picked.material, std::optional<std::string>("HARDWOOD/OAK"));

  const Tool current = DocumentController::initialSettings().tool;
  // Turns a picked preset and material into the tool and its setup. Feed 2100 and speed 17000 are
  // those of HARDWOOD/OAK; 2000 and 16000 would mean that the later key had been used.
  const auto [tool, setup] = applyPickerResult(picked, current);
  EXPECT_EQ(setup.presetId, std::optional<std::string>("f-6"));
  EXPECT_EQ(setup.material, std::optional<std::string>("HARDWOOD/OAK"));
  EXPECT_FALSE(setup.unlocked);
  EXPECT_EQ(tool.feedRate, 2100);
  EXPECT_EQ(tool.spindleSpeed, 17000);
  const auto [plainTool, plainSetup] = applyPickerResult(ToolPickerResult{flat, std::nullopt}, current);
  EXPECT_EQ(plainSetup.material, std::optional<std::string>("SOFTWOOD")) << "the first key naming wood";
  EXPECT_EQ(plainTool.feedRate, 3000);

  // A filter that no preset of the working list accepts does not apply.
  model.setMaterialFilter(QStringLiteral("Steel"));
  // The chosen filter is kept apart from the one in effect: Steel fits nothing here, so no filter
  // is in effect and the whole catalogue is listed.
  EXPECT_FALSE(model.effectiveMaterialFilter());
  EXPECT_EQ(model.results().size(), catalogue.size());
}

TEST(ToolPicker, AllowedKindsAndTheHighlightedPresetSetTheStart) {
  const auto catalogue = fixtureCatalogue();
  // The second argument limits the kinds that may be picked, and the third names the preset to
  // highlight. With one allowed kind there is no type to choose.
  ToolPickerModel relief(catalogue, std::set<std::string>{"tapered_ball_nose"}, std::nullopt);
  EXPECT_FALSE(relief.options().typeOffered) << "one kind only";
  EXPECT_EQ(ids(relief.results()), (std::vector<std::string>{"t-1"}));

  // v-b is the fourth V-bit by angle, diameter and id.
  ToolPickerModel vbits(catalogue, std::nullopt, std::string("v-b"));
  EXPECT_EQ(vbits.typeFilter(), std::optional<std::string>("v_bit"));
  // v-b has index 3 and rows are 64 high, so the list starts at 128, which leaves one row visible
  // above the highlighted one. For v-d at index 1 the same sum gives 0, hence no offset below.
  EXPECT_EQ(vbits.initialScrollOffset(), std::optional<double>(3 * 64 - 64));
  ToolPickerModel near(catalogue, std::nullopt, std::string("v-d"));
  EXPECT_FALSE(near.initialScrollOffset()) << "the second row needs no scroll";
  // The highlighted preset is of a kind that is not allowed, so it must not set the type filter.
  ToolPickerModel outside(catalogue, std::set<std::string>{"flat"}, std::string("v-b"));
  EXPECT_FALSE(outside.typeFilter());
}

TEST(ToolPicker, SheetShowsCountResetAndNoMatchingTools) {
  ToolPickerSheet sheet(fixtureCatalogue(), std::nullopt, std::nullopt);
  sheet.resize(600, 700);
  sheet.show();
  EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("8 tools"));
  EXPECT_FALSE(sheet.resetButton()->isVisibleTo(&sheet));
  ASSERT_TRUE(sheet.filter(QStringLiteral("Type")));
  // Without a type there is no dimension to filter by, so the control does not exist yet.
  EXPECT_FALSE(sheet.filter(QStringLiteral("Dimension")));
  QTest::keyClicks(sheet.searchField(), QStringLiteral("zzz"));
  EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("0 tools"));
  EXPECT_TRUE(sheet.emptyLabel()->isVisibleTo(&sheet));
  EXPECT_EQ(sheet.emptyLabel()->text(), QStringLiteral("No matching tools"));
  EXPECT_FALSE(sheet.list()->isVisibleTo(&sheet));
  ASSERT_TRUE(sheet.resetButton()->isVisibleTo(&sheet));
  sheet.resetButton()->click();
  EXPECT_TRUE(sheet.searchField()->text().isEmpty());
  EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("8 tools"));

  // Choosing a type through its control offers the dimension filter.
  inputs::AdaptiveDropdown* type = sheet.filter(QStringLiteral("Type"));
  // Found by its label, since its place depends on the sorted entries. The check below rejects
  // both -1, for not found, and the first entry.
  int vbit = -1;
  for (std::size_t i = 0; i < type->entries().size(); ++i) {
    if (type->entries()[i].label == QStringLiteral("V-Bit")) vbit = static_cast<int>(i);
  }
  ASSERT_GT(vbit, 0);
  // QComboBox emits activated on a user's choice but not when the index is set by code, so the
  // signal is sent by hand to act as the user.
  Q_EMIT type->box()->activated(vbit);
  test::settle();
  EXPECT_EQ(sheet.countLabel()->text(), QStringLiteral("5 tools"));
  ASSERT_TRUE(sheet.filter(QStringLiteral("Dimension")));
  EXPECT_EQ(sheet.filter(QStringLiteral("Dimension"))->objectName(), QStringLiteral("tool-filter-Dimension-v_bit-"));
  // Row 0 of the sorted V-bits is the 30° one.
  sheet.pickRow(0);
  ASSERT_TRUE(sheet.pickedResult());
  EXPECT_EQ(sheet.pickedResult()->preset.id(), "v-z");
}

TEST(ToolPicker, ButtonTextsAndAPickReachTheOwnerOnce) {
  const auto catalogue = fixtureCatalogue();
  QWidget window;
  window.resize(800, 800);
  // The window owns the button and deletes it, so there is no delete here.
  auto* button = new ToolActivePresetButton(&window);
  // The library goes through its three states in this test: an empty value is not loaded yet,
  // {false, true, {}} has failed, and {true, false, catalogue} is ready. The button can be pressed
  // only in the last.
  button->setLibrary({});
  int calls = 0;
  std::optional<std::pair<Tool, ToolSetup>> got;
  const Tool current = DocumentController::initialSettings().tool;
  button->setSlot(current, ToolSetup{}, std::nullopt, [&](const Tool& t, const ToolSetup& s) {
    ++calls;
    got = std::pair{t, s};
  });
  window.show();
  EXPECT_EQ(button->selectButton()->text(), QStringLiteral("🔍  Select Preset Tool…"));
  EXPECT_FALSE(button->selectButton()->isEnabled()) << "not loaded yet";
  button->setLibrary({false, true, {}});
  EXPECT_EQ(button->selectButton()->text(), QStringLiteral("Tool library unavailable"));
  EXPECT_FALSE(button->selectButton()->isEnabled());
  button->setLibrary({true, false, catalogue});
  ASSERT_TRUE(button->selectButton()->isEnabled());

  // Closing without a row changes nothing.
  button->selectButton()->click();
  ASSERT_TRUE(button->openSheet());
  button->openSheet()->reject();
  test::settle();
  EXPECT_EQ(calls, 0);

  button->selectButton()->click();
  ASSERT_TRUE(button->openSheet());
  // The filter is set on the model, past the sheet's controls, so the sheet has to be refreshed
  // before a row is picked. Row 0 is then f-6 with its first hardwood key.
  button->openSheet()->model().setMaterialFilter(QStringLiteral("Hardwood"));
  button->openSheet()->refresh();
  button->openSheet()->pickRow(0);
  test::settle();
  // The rejected sheet added no call, and the pick adds exactly one.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second.presetId, std::optional<std::string>("f-6"));
  EXPECT_EQ(got->second.material, std::optional<std::string>("HARDWOOD/OAK"));
  EXPECT_EQ(got->first.diameter, 6);

  // With that setup the button is the card of the preset.
  button->setSlot(got->first, got->second, std::nullopt, {});
  EXPECT_TRUE(button->card()->isVisibleTo(&window));
  EXPECT_EQ(button->cardTitle()->text(), QStringLiteral("Flat Endmill"));
  EXPECT_EQ(button->cardSubtitle()->text(), QStringLiteral("Ø6.0 mm"));
}

TEST(ToolPicker, OpeningOnAPresetLowInTheListScrollsItNearTheTop) {
  const auto catalogue = fixtureCatalogue();
  QWidget window;
  window.resize(420, 480);  // a small window: the sheet takes its whole height
  auto* button = new ToolActivePresetButton(&window);
  button->setLibrary({true, false, catalogue});
  ToolSetup setup;
  // Naming the preset in the setup makes the button show its card, so the click below goes to the
  // card and not to the select button.
  setup.presetId = "v-b";
  button->setSlot(DocumentController::initialSettings().tool, setup, std::nullopt, {});
  window.show();
  ASSERT_EQ(button->cardTitle()->text(), QStringLiteral("V-Bit"));
  button->card()->click();
  ASSERT_TRUE(button->openSheet());
  test::settle();
  ToolPickerSheet* sheet = button->openSheet();
  EXPECT_EQ(sheet->height(), 480);
  EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("5 tools")) << "opened on the V-bits";
  QScrollBar* bar = sheet->list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list is taller than its area";
  // Row 3 gives 3 * 64 - 64 = 128. The scroll bar cannot pass its maximum, so a taller list area
  // lowers the expected value.
  EXPECT_EQ(bar->value(), std::min(128, bar->maximum()));
  // Among the sorted V-bits, index 3 is v-b, the preset the sheet was opened on; its highlight
  // flag is read from this role.
  const QModelIndex highlighted = sheet->list()->model()->index(3, 0);
  EXPECT_TRUE(highlighted.data(Qt::UserRole + 4).toBool());
}

TEST(ToolPicker, ThePickedPresetBecomesTheDocumentsRoughingTool) {
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  DocumentController doc;
  ToolSettingsCard card(doc);
  card.resize(350, 900);
  card.show();
  test::settle();
  ToolActivePresetButton* button = card.presetButton();
  ASSERT_TRUE(button);
  // The button shows either its select button or the card of a preset, depending on the document's
  // current tool. Both open the same sheet.
  if (button->selectButton()->isVisible()) {
    button->selectButton()->click();
  } else {
    button->card()->click();
  }
  ASSERT_TRUE(button->openSheet());
  ToolPickerSheet* sheet = button->openSheet();
  sheet->model().setTypeFilter(std::string("v_bit"));
  sheet->refresh();
  ASSERT_GE(sheet->list()->model()->rowCount(), 1);
  // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
  // list itself. It goes through the row as a user's click would, where other tests call pickRow.
  const QRect row = sheet->list()->visualRect(sheet->list()->model()->index(0, 0));
  QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, row.center());
  test::settle();
  EXPECT_EQ(doc.settings().tool.toolType, ToolType::vBit);
  const ToolSetup setup = doc.toolSetup("primary");
  ASSERT_TRUE(setup.presetId);
  // A fresh pick matches its preset and is locked, so the geometry fields stay hidden until the
  // user customises the tool.
  EXPECT_TRUE(card.model().lockedMatch());
  EXPECT_FALSE(card.geometryBlock()->isVisibleTo(&card));
  EXPECT_EQ(card.presetButton()->cardTitle()->text(), QStringLiteral("V-Bit"));
}

// The card over the library button named the catalogue bit even after the
// user had customised it into another one: a V-bit widened to 299 mm still
// read "Ø12.7 mm (1/2\") (90°)".
TEST(ToolPicker, TheButtonCardDescribesACustomisedToolByItsOwnSize) {
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  using F = ToolOperationField;
  struct Case {
    const char* name;
    ToolType kind;
    bool customize;
    std::optional<std::pair<F, double>> edit;
    const char* title;
    const char* subtitle;
  };
  // The title turns to Custom once the geometry differs from the preset; unlocking alone or a new
  // feed does not count. Values left alone carry over: 299 mm keeps the 90°, and 60° keeps the
  // 12.7 mm.
  const Case cases[] = {
      {"catalogue V-bit", ToolType::vBit, false, std::nullopt, "V-Bit", "Ø12.7 mm (1/2\") (90°)"},
      {"customised, not yet edited", ToolType::vBit, true, std::nullopt, "V-Bit", "Ø12.7 mm (1/2\") (90°)"},
      {"new feed, same bit", ToolType::vBit, true, std::pair{F::feedRate, 1000.0}, "V-Bit", "Ø12.7 mm (1/2\") (90°)"},
      {"wider V-bit", ToolType::vBit, true, std::pair{F::diameter, 299.0}, "Custom V-Bit", "Ø299.0 mm (90°)"},
      {"sharper V-bit", ToolType::vBit, true, std::pair{F::angle, 60.0}, "Custom V-Bit", "Ø12.7 mm (1/2\") (60°)"},
      {"wider chamfer", ToolType::chamfer, true, std::pair{F::diameter, 10.0}, "Custom Chamfer", "Ø10.0 mm (30°)"},
      {"blunter tapered tip", ToolType::taperedBallNose, true, std::pair{F::cornerRadius, 0.5}, "Custom Tapered Ball",
       "R0.5 mm (5.2°)"},
      {"quarter-inch flat", ToolType::flat, true, std::pair{F::diameter, 6.35}, "Custom Flat Endmill",
       "Ø6.35 mm (1/4\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case, so no edit carries over into the next.
    DocumentController doc;
    // The V-bit comes with the V-carve profile, which is set before the card is built; the other
    // kinds are chosen through the card's model.
    if (c.kind == ToolType::vBit) {
      GeneratorSettings s = doc.settings();
      s.profileType = ProfileType::vCarve;
      doc.updateSettings(s);
    }
    ToolSettingsCard card(doc);
    ToolSettingsModel& model = card.model();
    if (c.kind != ToolType::vBit) model.changeKind(c.kind);
    // The tool is unlocked before its field is edited, in the order a user would follow.
    if (c.customize) model.customize();
    if (c.edit) model.updateField(c.edit->first, c.edit->second);
    test::settle();
    // A customised tool keeps the preset it came from, which the card text needs for its
    // comparison.
    ASSERT_TRUE(model.preset());
    const ToolCardText text = toolCardText(*model.preset(), model.tool(), model.setup());
    EXPECT_EQ(text.title.toStdString(), c.title);
    EXPECT_EQ(text.subtitle.toStdString(), c.subtitle);
    // The table checks the text function, and these two checks tie the button on the card to the
    // same text.
    EXPECT_EQ(card.presetButton()->cardTitle()->text(), text.title);
    EXPECT_EQ(card.presetButton()->cardSubtitle()->text(), text.subtitle);
  }
}

}  // namespace
}  // namespace carvolane::app::sidebar
