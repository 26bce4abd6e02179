// Text fields and object choosers in console windows connected to the simulator's mixerd and
// cued, run as processes with the hub and the simulated frame on a free instance: what one
// window's field sends reaches the server, and the fields of a second window, connected on their
// own links, follow; cue lists stored through one window's project link are listed in both.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "app/db/VexoCueList.h"
#include "app/kz700/LegacySysex.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The fade time of an input's level: a float the server itself holds (the simulated frame does
// not keep the levels of its inputs).
ControlPointAddress LevelFade(int16 ch) {
  return ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, ch);
}

class ConsoleWindowWidgetsTest : public PrivateDaemonsTest {
 protected:
  // Waits in the event loop, keeping the daemons' pipes drained.
  bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
    return WaitFor(
        [&] {
          _servers->Pump();
          return cond();
        },
        ms);
  }
  // A console window connected to the servers' mixerd; null (with a failure) when it does not
  // connect.
  std::unique_ptr<VexoStandardWindow> ConnectedWindow() {
    std::unique_ptr<VexoStandardWindow> w = MakeWindow(true);
    EXPECT_NE(nullptr, w);
    if (!w) return w;
    w->ConnectTo(Text(_servers->Instance()).c_str());
    if (!WaitUntil([&] { return w->IsMixerGatewayConnected(); })) {
      ADD_FAILURE() << "the window did not connect\n" << _servers->Outputs();
      w.reset();
    }
    return w;
  }
  // A shown float field on the window's mixer gateway over 0 to 60 seconds.
  static VexoTextWidget* LevelField(VexoStandardWindow& w, int16 ch) {
    QWidget* host = (w.centralWidget() != nullptr) ? w.centralWidget() : &w;
    auto* f = new VexoTextWidget(w.GetMixerControlPointGateway(), nullptr, host);
    f->setGeometry(10, 10 + 30 * ch, 90, 24);
    f->SetNormalizer(FloatRange(0.0f, 60.0f, 0.5f));
    f->SetBaseAddress(LevelFade(ch));
    f->show();
    return f;
  }

  // StartTwoWindows: the daemons on a free instance and two console windows connected to them,
  // each on its own links (both project links up too when asked).
  void StartTwoWindows(bool withProject) {
    _servers = StartServersOnFreeInstance(Words({}));
    ASSERT_NE(nullptr, _servers);
    _deleter.reset(new ApplicationDeleter);
    _a = ConnectedWindow();
    _b = ConnectedWindow();
    ASSERT_TRUE(_a && _b);
    if (!withProject) return;
    ASSERT_TRUE(WaitUntil([&] {
      return _a->IsAutomationGatewayConnected() && _b->IsAutomationGatewayConnected();
    })) << _servers->Outputs();
  }

  // Declared in the order they are made; they go in the reverse order.
  std::unique_ptr<InstanceServers> _servers;
  std::unique_ptr<ApplicationDeleter> _deleter;
  std::unique_ptr<VexoStandardWindow> _a, _b;
};

TEST_F(ConsoleWindowWidgetsTest, ATypedFadeTimeChangesTheServerAndASecondWindowFollows) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartTwoWindows(false));
  VexoStandardWindow* a = _a.get();
  VexoStandardWindow* b = _b.get();

  VexoTextWidget* typed = LevelField(*a, 1);
  VexoTextWidget* follower = LevelField(*b, 1);
  VexoTextWidget* other = LevelField(*b, 2);
  // The server answers each window's subscription with the value it holds.
  ASSERT_TRUE(WaitUntil([&] {
    return !typed->GetShownText().isEmpty() && !follower->GetShownText().isEmpty() &&
           !other->GetShownText().isEmpty();
  })) << _servers->Outputs();
  ASSERT_NE(QStringLiteral("12.50"), follower->GetShownText());
  ASSERT_TRUE(typed->isEnabled()) << "a connected window lets its fields take input";
  const QString otherBefore = other->GetShownText();

  // The server holds no level for the channels yet: the fields show none.
  const QString target = QStringLiteral("12.5");
  const QString shown = QStringLiteral("12.50");
  Type(typed, target);
  EXPECT_TRUE(typed->IsUserEnteringString());
  SendKey(typed, Qt::Key_Return);
  EXPECT_EQ(shown, typed->GetShownText());
  ASSERT_TRUE(WaitUntil([&] { return follower->GetShownText() == shown; }))
      << follower->GetShownText().toStdString() << "\n"
      << _servers->Outputs();
  EXPECT_EQ(otherBefore, other->GetShownText()) << "another channel keeps its fade time";

  // A field subscribing afresh gets the new value from the server.
  VexoTextWidget* late = LevelField(*b, 3);
  late->SetBaseAddress(LevelFade(1));
  ASSERT_TRUE(WaitUntil([&] { return late->GetShownText() == shown; }))
      << late->GetShownText().toStdString();

  // A value typed out of range goes limited to the range, and comes back so to the other window.
  Type(follower, QStringLiteral("75"));
  SendKey(follower, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return typed->GetShownText() == QStringLiteral("60.00"); }))
      << typed->GetShownText().toStdString();

  a->grab().save(ScreenshotPath(QStringLiteral("console-window-fade-fields.png")));
}

// The control point the choosers keep the chosen cue list in.
const ControlPointAddress kChosenList(kz::Automation, kz::Active, kz::CueList, kz::ID, 0);

// A shown cue-list chooser with a none item on the window's gateways.
VexoChooserWidget* ListChooser(VexoStandardWindow& w) {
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
void StoreList(VexoStandardWindow& w, int id, const char* name) {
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
std::vector<std::string> Items(const VexoChooserWidget& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.count(); i++) out.push_back(c.itemText(i).toStdString());
  return out;
}
std::string Join(const std::vector<std::string>& items) {
  std::string all;
  for (const auto& i : items) all += "[" + i + "]";
  return all;
}

TEST_F(ConsoleWindowWidgetsTest, ChoosersInBothWindowsListTheCueListsAndShareTheChoice) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartTwoWindows(true));
  VexoStandardWindow* a = _a.get();
  VexoStandardWindow* b = _b.get();
  VexoChooserWidget* chooserA = ListChooser(*a);
  VexoChooserWidget* chooserB = ListChooser(*b);

  // The project's own cue list arrives in both.
  ASSERT_TRUE(WaitUntil([&] {
    return chooserA->GetNumObjects() > 0 && chooserB->GetNumObjects() > 0;
  })) << _servers->Outputs();
  const uint32 before = chooserA->GetNumObjects();

  // Stored out of order, listed in id order.
  for (int id : {907, 903, 912}) StoreList(*a, id, ("List " + std::to_string(id)).c_str());
  ASSERT_TRUE(WaitUntil([&] {
    return chooserA->GetNumObjects() == before + 3 && chooserB->GetNumObjects() == before + 3;
  })) << Join(Items(*chooserB))
      << "\n"
      << _servers->Outputs();
  const std::vector<std::string> items = Items(*chooserB);
  ASSERT_EQ(items, Items(*chooserA));
  const std::vector<std::string> tail(items.end() - 3, items.end());
  EXPECT_EQ((std::vector<std::string>{"#903. List 903", "#907. List 907", "#912. List 912"}), tail);
  EXPECT_EQ("<no cue list>", items.front());

  // The frame refuses to make a list it does not hold yet its player's list, and what the frame
  // holds is what both consoles are told: the frame first holds what cued holds (its checksum is
  // the one cued publishes).
  {
    const ProjectChecksumFields checksums(a->GetMixerControlPointGateway(), a);
    ASSERT_TRUE(WaitUntil([&] { return checksums.Same(); }, 30000)) << _servers->Outputs();
  }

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
  })) << chooserA->GetSelectedObject()
      << " " << chooserB->GetSelectedObject();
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
