// The subcue library and subcue types tables against the simulator's cued run as a process,
// through the gateways of a window connected to it and to mixerd: new types arrive with their
// data child, new subcues with their payload, each creation one undo step of cued.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <map>
#include <memory>
#include <string>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/SelectFilterDialog.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/qtsupport/VexoLineEdit.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/SubcueLibraryTableWidget.h"
#include "app/widgets/SubcueTypeHeadersTableWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

// The nodes of the paths it subscribes, as cued last reported each.
class NodeWatcher : public IAutomationSubscriber {
 public:
  explicit NodeWatcher(IAutomationUpdateGateway* gw) : IAutomationSubscriber(gw) {}
  status_t Watch(const char* path) {
    return GetAutomationGateway()->AddAutomationSubscription(korvel::String(path),
                                                             korvel::QueryFilterRef(), this, false);
  }
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override {
    nodes[path.Cstr()] = msg;
  }
  bool Has(const std::string& path) const {
    auto it = nodes.find(path);
    return it != nodes.end() && it->second.IsValid();
  }
  // The newest undo step's title ("default/undo" watched).
  std::string UndoTitle() const {
    auto it = nodes.find("default/undo");
    const char* t = nullptr;
    if (it == nodes.end() || !it->second.IsValid()) return std::string();
    return (it->second->FindString("undotitle", t) == 0) ? t : "";
  }
  std::map<std::string, korvel::MessageRef> nodes;
};

class SubcueTablesCuedTest : public testing::WindowLinksTest {
 protected:
  void StartAll() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
  }
  bool Start(VexoTableWidget& t) {
    t.resize(760, 220);
    t.show();
    t.ReadyToRun();
    return WaitUntil(*_servers, [&] { return t.GetServerID() != 0; });
  }
  static std::string TypeText(const SubcueLibraryTableWidget& t, int id) {
    const auto* h = dynamic_cast<const VexoSubcueHeader*>(t.GetObject(id));
    return (h != nullptr) ? h->GetTypeString().Cstr() : "<none>";
  }
};

TEST_F(SubcueTablesCuedTest, TypesAndSubcuesAreCreatedWithTheirChildren) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  NodeWatcher nodes(gw);
  for (const char* path : {"default/undo", "default/stypes/*/stdata", "default/subcues/*/scd"}) {
    ASSERT_EQ(0, nodes.Watch(path));
  }

  // A new type: named by cued, empty category, order 0, its data child in the same step.
  SubcueTypeHeadersTableWidget types(gw, nullptr, false, nullptr);
  ASSERT_TRUE(Start(types));
  EXPECT_EQ(0, types.NewRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return testing::SelectedIDs(types).size() == 1; }))
      << _servers->Outputs();
  const int typeID = *testing::SelectedIDs(types).begin();
  const int typeRow = types.GetRowForID(typeID);
  EXPECT_EQ(QStringLiteral("Subcue Type %1").arg(typeID), types.GetTextForCell(typeRow, 1));
  EXPECT_EQ(QString(), types.GetTextForCell(typeRow, 2));
  EXPECT_EQ(QStringLiteral("0"), types.GetTextForCell(typeRow, 3));
  const std::string dataPath = "default/stypes/" + std::to_string(typeID) + "/stdata";
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return nodes.Has(dataPath); }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return nodes.UndoTitle() == "Create Subcue Type"; }));
  types.CellContentsChanged(static_cast<uint32>(typeRow), 2, QStringLiteral("Band"));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return types.GetTextForCell(types.GetRowForID(typeID), 2) == QStringLiteral("Band");
  }));
  (void)types.grab().toImage().save(QDir::current().filePath("SubcueTypesTable_cued.png"));

  // The library follows the user types itself.
  testing::WidgetTestGateway host;
  SubcueLibraryTableWidget library(gw, nullptr, _w->GetMixerControlPointGateway(), &host, false,
                                   nullptr);
  QMenu* control = library.CreateControlMenu();
  ASSERT_TRUE(Start(library));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    const auto* const* h = library.GetSubcueTypeHeaders().GetValue(typeID);
    return h != nullptr && (*h)->GetCategory() == "Band";
  }));

  // New in the empty library: a mixer-settings subcue named by cued, payload under "scd".
  EXPECT_EQ(0, library.NewRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return library.GetModelRowCount() == 1; }))
      << _servers->Outputs();
  const int first = library.GetRowID(0);
  EXPECT_EQ(QStringLiteral("Subcue %1").arg(first), library.GetTextForCell(0, 1));
  EXPECT_EQ("Mixer Settings", TypeText(library, first));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return nodes.Has("default/subcues/" + std::to_string(first) + "/scd");
  }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return nodes.UndoTitle() == "Create Subcue"; }));

  // A dropped value archive of one fader level: one subcue in its own step.
  std::unique_ptr<QMimeData> mime(testing::InputLevelDragData());
  ASSERT_NE(nullptr, mime);
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(library.viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(library.viewport(), &drop);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return library.GetModelRowCount() == 2; }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return nodes.UndoTitle() == "Create Mixer Settings Subcue"; }));
  const int dropped = (library.GetRowID(0) == first) ? library.GetRowID(1) : library.GetRowID(0);
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return nodes.Has("default/subcues/" + std::to_string(dropped) + "/scd");
  }));

  // cued names the subcues that hold the control point.
  ASSERT_EQ(0, library.SelectRequested());
  SelectFilterDialog* dlg = library.GetSelectFilterDialog();
  dlg->GetColumnBox()->setCurrentIndex(dlg->GetColumnBox()->count() - 1);
  dlg->GetFilterBox()->setCurrentIndex(kTableMatchEqual);
  dlg->GetValueField()->setText(QStringLiteral("Input 1 Level"));
  library.DoSelectOperation();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return testing::SelectedIDs(library) == std::set<int>{dropped}; }))
      << testing::SelectedIDs(library).size();
  dlg->hide();

  // The user type: with the mixer's configuration known it is offered, and its subcue is made by
  // cued from the addresses the host holds true.
  korvel::MessageRef frame = testing::GoldenOneFrame();
  frame()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_EQ(korvel::B_NO_ERROR, _w->SendMessageToNetwork(frame, kMixerLinkTag));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return library.GetConfig() != nullptr; }))
      << "mixerd sent no configuration";
  QMenu* sub = library.GetNewSubcueMenu();
  control->popup(QPoint(10, 10));
  sub->popup(QPoint(220, 10));  // rebuilt as it is shown
  (void)sub->grab().save(QDir::current().filePath("SubcueLibrary_new_submenu_cued.png"));
  QAction* userItem = nullptr;
  for (QAction* a : sub->actions()) {
    if (a->data().toInt() == typeID && !a->isSeparator()) userItem = a;
  }
  ASSERT_NE(nullptr, userItem);
  ListAddressSet addresses(ControlPointAddress(kz::Input, kz::Select, 1));
  ListValueSet noneTrue;
  host.replies.addresses = &addresses;
  host.replies.values = &noneTrue;
  host.replies.enabled = true;
  userItem->trigger();
  sub->hide();
  control->hide();
  ASSERT_EQ(1u, host.CallsNamed("request").size());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return library.GetModelRowCount() == 3; }))
      << _servers->Outputs();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return nodes.UndoTitle() == "Create Subcue"; }));
  library.EnsureRowVisible(0, QAbstractItemView::PositionAtTop);
  (void)library.grab().toImage().save(QDir::current().filePath("SubcueLibraryTable_cued.png"));
}

}  // namespace
}  // namespace vexo
