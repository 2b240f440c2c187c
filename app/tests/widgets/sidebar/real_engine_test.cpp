// The sidebar over the real engine: edits made in its cards reach the G-code
// that its generate button produces.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPushButton>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/pipeline_backend.hpp"
#include "ground/bindings/engine_api.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "support/engine_ready.hpp"
#include "support/spin_until.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "widgets/sidebar/dxf_import_dialog.hpp"
#include "widgets/sidebar/machining_cards.hpp"
#include "widgets/sidebar/program_cards.hpp"

namespace carvolane::app::sidebar {
namespace {

using testing::spinUntil;

const std::string kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='40mm' viewBox='0 0 40 40'>"
    "<rect x='5' y='5' width='30' height='30'/></svg>";

template <class T>
T* cardOf(Sidebar& panel) {
  for (QWidget* card : panel.cards()) {
    if (auto* c = dynamic_cast<T*>(card)) return c;
  }
  return nullptr;
}

TEST(SidebarOnTheEngine, TabsAndDialectChosenInTheCardsReachTheGeneratedProgram) {
  ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
  auto coordinator = DashboardCoordinator::create(enginePipelineBackend());
  std::optional<DesignImportResult> imported;
  coordinator->importSvg("square.svg", kSquare).then([&](const DesignImportResult& r) { imported = r; });
  ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }));
  ASSERT_EQ(imported->status, DesignImportStatus::success) << imported->message.value_or("");

  Sidebar panel(*coordinator, SidebarServices{});
  panel.resize(350, 900);
  panel.show();
  CutSettingsCard* cut = cardOf<CutSettingsCard>(panel);
  ASSERT_NE(cut, nullptr);
  cut->placementControl()->button(static_cast<int>(ProfileType::outside))->click();
  cut->cutDepthField()->typeText(QStringLiteral("3"));
  TabsLeadInsCard* tabs = cardOf<TabsLeadInsCard>(panel);
  ASSERT_NE(tabs, nullptr);
  tabs->tabsRow()->box()->click();
  PostProcessorCard* dialect = cardOf<PostProcessorCard>(panel);
  ASSERT_NE(dialect, nullptr);
  dialect->dialectDropdown()->choose(static_cast<int>(PostProcessorType::fanuc));
  const GeneratorSettings& s = coordinator->document().settings();
  ASSERT_EQ(s.profileType, ProfileType::outside);
  ASSERT_TRUE(s.useTabs);
  ASSERT_EQ(s.engraveDepth, 3.0);

  panel.generateButton()->click();
  ASSERT_TRUE(spinUntil([&] {
    return !coordinator->generation().isGenerating() &&
           (coordinator->generation().result().has_value() || coordinator->activity().errorMessage().has_value());
  }));
  ASSERT_FALSE(coordinator->activity().errorMessage()) << *coordinator->activity().errorMessage();
  const std::optional<std::string> gcode = coordinator->generation().gcode();
  ASSERT_TRUE(gcode);
  // The dialect writes its comments in parentheses, so the tab mark reads "(Tab)".
  EXPECT_NE(gcode->find("(Tab)"), std::string::npos) << "tabs on an outside profile";
  EXPECT_NE(gcode->find("\nN10 "), std::string::npos) << "the chosen dialect numbers its lines";
  EXPECT_FALSE(panel.pendingNotice()->isVisibleTo(&panel));
  EXPECT_TRUE(panel.clearButton()->isVisibleTo(&panel));
  coordinator->dispose();
}

// The drawing ezdxf wrote for the DXF reader's tests
// (engine/tests/design_dxf/make_fixtures.py): a SPLINE on "Spline" and a TEXT
// on "Text" beside geometry on other layers. The dialog marks both layers
// before Import, says why while they are ticked, and the import still
// refuses them.
TEST(SidebarOnTheEngine, TheLayersDialogNamesWhatTheImportRefuses) {
  ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
  QFile file(QString::fromUtf8(CARVOLANE_DXF_DATA) + QStringLiteral("/drawing_r2000.dxf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const Bytes dxf(bytes.begin(), bytes.end());
  const EngineResult<DxfInfo> info = inspectDxf(dxf);
  ASSERT_TRUE(info) << info.text();

  DxfImportDialog dialog(*info);
  dialog.show();
  QCoreApplication::processEvents();
  const auto* rows = dialog.layerList()->model();
  QStringList marked;
  for (int i = 0; i < rows->rowCount(); ++i) {
    const QString text = rows->index(i, 0).data(Qt::DisplayRole).toString();
    if (text.contains(QStringLiteral("refused"))) marked << text;
  }
  EXPECT_EQ(marked, (QStringList{QStringLiteral("Spline  \u26a0 refused: SPLINE"),
                                 QStringLiteral("Text  \u26a0 refused: TEXT")}));
  ASSERT_TRUE(dialog.refusedLabel()->isVisible());
  EXPECT_TRUE(dialog.refusedLabel()->text().startsWith(
      QStringLiteral("The import refuses the entities marked on Spline, Text (")))
      << dialog.refusedLabel()->text().toStdString();

  // The refusal stands: ticked, the import fails on the first of them.
  const std::optional<DxfImportOptions> all = dialog.model().result();
  ASSERT_TRUE(all);
  const EngineResult<SvgGeometry> refused = parseDxf(dxf, all->unitScale, all->layers);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.text().starts_with("Unsupported DXF entity ")) << refused.text();

  // Left out, the rest imports and the warning goes.
  for (int i = 0; i < rows->rowCount(); ++i) {
    if (rows->index(i, 0).data(Qt::DisplayRole).toString().contains(QStringLiteral("refused"))) {
      dialog.model().toggleLayer(static_cast<std::size_t>(i));
    }
  }
  dialog.refresh();
  EXPECT_FALSE(dialog.refusedLabel()->isVisible());
  const std::optional<DxfImportOptions> rest = dialog.model().result();
  ASSERT_TRUE(rest);
  const EngineResult<SvgGeometry> imported = parseDxf(dxf, rest->unitScale, rest->layers);
  ASSERT_TRUE(imported) << imported.text();
  EXPECT_FALSE(imported->paths.empty());
}

// A drawing under the size cap whose one layer has a 16 MB name: the engine
// reads it whole, the dialog lays out a short excerpt of it (handing the whole
// name to the list froze the window for many seconds), and the import still
// names the layer in full.
TEST(SidebarOnTheEngine, ALayerNameOfSixteenMegabytesIsShownCut) {
  ASSERT_NO_FATAL_FAILURE(testing::ensureEngine());
  const std::string layer(16u << 20, 'L');
  const std::string dxf =
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n" + layer + "\n10\n0\n20\n0\n11\n10\n21\n10\n0\nENDSEC\n0\nEOF\n";
  const EngineResult<DxfInfo> info = inspectDxf(Bytes(dxf.begin(), dxf.end()));
  ASSERT_TRUE(info) << info.text().substr(0, 300);
  ASSERT_EQ(info->layers.size(), 1u);
  ASSERT_EQ(info->layers[0].size(), layer.size());

  DxfImportDialog dialog(*info);
  dialog.show();
  QCoreApplication::processEvents();
  const QModelIndex row = dialog.layerList()->model()->index(0, 0);
  for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
    const QString shown = row.data(role).toString();
    EXPECT_EQ(shown.size(), 121) << "role " << role;
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "role " << role;
  }
  dialog.model().chooseUnit(0);
  const std::optional<DxfImportOptions> chosen = dialog.model().result();
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->layers.size(), 1u);
  EXPECT_EQ(chosen->layers[0].size(), layer.size());
}

}  // namespace
}  // namespace carvolane::app::sidebar
