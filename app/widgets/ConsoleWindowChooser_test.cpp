// Object choosers in console windows connected to the simulator's cued and mixerd, run as
// processes with the hub and the simulated frame on a free instance: the cue lists stored through
// one window's project link are listed in both windows, the list chosen in one window shows in the
// other, and a chooser whose project link is lost keeps only its fixed items.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoCueList.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kChosenList(kz::Automation, kz::Active, kz::CueList, kz::ID, 0);

class ConsoleWindowChooserTest : public PrivateDaemonsTest {
 protected:
  bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
    return WaitFor(
        [&] {
          _servers->Pump();
          return cond();
        },
        ms);
  }
  // A console window with both its mixer and its project link up; null (with a failure) when
  // they do not come up.
  std::unique_ptr<VexoStandardWindow> ConnectedWindow() {
    std::unique_ptr<VexoStandardWindow> w = MakeWindow(true);
    EXPECT_NE(nullptr, w);
    if (!w) return w;
    w->ConnectTo(Text(_servers->Instance()).c_str());
    if (!WaitUntil([&] { return w->IsMixerGatewayConnected() && w->IsAutomationGatewayConnected(); })) {
      ADD_FAILURE() << "the window did not connect\n" << _servers->Outputs();
      w.reset();
    }
    return w;
  }
  // A shown cue-list chooser with a none item on the window's gateways.
  static VexoChooserWidget* ListChooser(VexoStandardWindow& w) {
    QWidget* host = (w.centralWidget() != nullptr) ? w.centralWidget() : &w;
    auto* c = new VexoChooserWidget(korvel::String("default/cuelists/*"), w.GetProjectGateway(),
                                    w.GetMixerControlPointGateway(), nullptr,
                                    QStringLiteral("<no cue list>"), host);
    c->setGeometry(10, 10, 220, 26);
    c->SetBaseAddress(kChosenList);
    c->show();
    return c;
  }
  // Stores (or, with a null name, removes) one cue list through the window's project link.
  static void StoreList(VexoStandardWindow& w, int id, const char* name) {
    korvel::MessageRef archive;
    if (name != nullptr) {
      VexoCueList list;
      (void)list.SetName(korvel::String(name));
      archive = korvel::GetMessageFromPool();
      ASSERT_EQ(korvel::B_NO_ERROR, list.SaveToArchive(*archive));
    }
    IAutomationUpdateGateway* g = w.GetProjectGateway();
    g->BeginGatewayOperationBatch(korvel::String());
    EXPECT_EQ(korvel::B_NO_ERROR,
              g->UploadAutomationNodeValue(
                  korvel::String(("default/cuelists/" + std::to_string(id)).c_str()), archive, 0,
                  nullptr, nullptr));
    (void)g->EndGatewayOperationBatch();
  }
  static std::vector<std::string> Items(const VexoChooserWidget& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.count(); i++) out.push_back(c.itemText(i).toStdString());
    return out;
  }
  static std::string Join(const std::vector<std::string>& items) {
    std::string all;
    for (const auto& i : items) all += "[" + i + "]";
    return all;
  }

  std::unique_ptr<InstanceServers> _servers;
};

TEST_F(ConsoleWindowChooserTest, BothConsolesListTheCueListsAndShareTheChoice) {
  if (RunInOwnProcess(180)) return;
  _servers.reset(new InstanceServers(Words({})));
  ASSERT_TRUE(_servers->IsOk()) << "no simulator instance has free ports";
  ASSERT_TRUE(_servers->StartAll()) << _servers->Outputs();
  ApplicationDeleter deleter;  // declared before the windows: it goes after them
  std::unique_ptr<VexoStandardWindow> a = ConnectedWindow();
  std::unique_ptr<VexoStandardWindow> b = ConnectedWindow();
  ASSERT_TRUE(a && b);
  VexoChooserWidget* chooserA = ListChooser(*a);
  VexoChooserWidget* chooserB = ListChooser(*b);

  // The project's own cue list arrives in both.
  ASSERT_TRUE(WaitUntil([&] { return chooserA->GetNumObjects() > 0 && chooserB->GetNumObjects() > 0; }))
      << _servers->Outputs();
  const uint32 before = chooserA->GetNumObjects();

  // Stored out of order, listed in id order.
  for (int id : {907, 903, 912}) StoreList(*a, id, ("List " + std::to_string(id)).c_str());
  ASSERT_TRUE(WaitUntil([&] {
    return chooserA->GetNumObjects() == before + 3 && chooserB->GetNumObjects() == before + 3;
  })) << Join(Items(*chooserB)) << "\n"
      << _servers->Outputs();
  const std::vector<std::string> items = Items(*chooserB);
  ASSERT_EQ(items, Items(*chooserA));
  const std::vector<std::string> tail(items.end() - 3, items.end());
  EXPECT_EQ((std::vector<std::string>{"#903. List 903", "#907. List 907", "#912. List 912"}), tail);
  EXPECT_EQ("<no cue list>", items.front());

  // The choice made in one console shows in the other.
  emit chooserA->activated(chooserA->GetIndexOfItem(912));
  EXPECT_EQ(912, chooserA->GetSelectedObject());
  ASSERT_TRUE(WaitUntil([&] { return chooserB->GetSelectedObject() == 912; }))
      << chooserB->GetSelectedObject() << "\n"
      << _servers->Outputs();
  EXPECT_EQ(chooserB->GetIndexOfItem(912), chooserB->currentIndex());
  emit chooserB->activated(chooserB->GetIndexOfItem(903));
  ASSERT_TRUE(WaitUntil([&] { return chooserA->GetSelectedObject() == 903; }))
      << chooserA->GetSelectedObject();

  // The chosen list deleted: both move to its neighbour by themselves.
  StoreList(*b, 903, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    return chooserA->GetSelectedObject() == 907 && chooserB->GetSelectedObject() == 907;
  })) << chooserA->GetSelectedObject() << " " << chooserB->GetSelectedObject();
  EXPECT_EQ(-1, chooserA->GetIndexOfItem(903));

  a->resize(360, 160);
  QApplication::processEvents();
  a->grab().save(ScreenshotPath(QStringLiteral("console-window-chooser.png")));

  // The none item chosen in one console clears the choice in the other.
  emit chooserA->activated(0);
  ASSERT_TRUE(WaitUntil([&] { return chooserB->GetSelectedObject() == -1; }))
      << chooserB->GetSelectedObject();
  EXPECT_EQ(0, chooserB->currentIndex());

  // The project server gone: only the none item stays, nothing chosen.
  ASSERT_TRUE(_servers->StopCued());
  ASSERT_TRUE(WaitUntil([&] { return chooserA->count() == 1 && chooserB->count() == 1; }))
      << Join(Items(*chooserA));
  EXPECT_EQ(-1, chooserA->GetSelectedObject());
  EXPECT_EQ(0, chooserA->currentIndex());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
