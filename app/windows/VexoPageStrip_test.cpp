#include "app/windows/VexoPageStrip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QMenu>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/SignalTraceDialog.h"
#include "app/windows/VexoPageView.h"
#include "app/windows/VexoPagerWidget.h"

namespace vexo {
namespace {

using testing::Bool;
using testing::ConfigBuilder;
using testing::WaitFor;
using testing::WidgetTestGateway;

struct Application {
  int argc = 1;
  char name[10] = "pagestrip";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

const ControlPointAddress kSelectBase(kz::Input, kz::Select);
const ControlPointAddress kMasterSelect(kz::Master, kz::Input, kz::Select);

// A column holding its select button.
class SelectStrip : public VexoPageStrip {
 public:
  SelectStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
              QWidget* parent)
      : VexoPageStrip(kSelectBase, 0, gateway, nullptr, controller, parent) {
    auto* box = new QVBoxLayout(this);
    button = CreateStripSelectButton(this, false, kz::Input);
    button->setMinimumSize(40, 30);
    box->addWidget(button);
  }
  bool IsHorizontal() const override { return false; }
  VexoPageLabelToggleButtonWidget* button;
};

// Columns over the inputs; no secondary list.
struct SelectView : testing::OneKindPageView<SelectStrip> {
  SelectView(WidgetTestGateway* strip, WidgetTestGateway* view)
      : OneKindPageView(strip, view, false, ControlPointAddress()) {}
};

// A shown view of kind View that has the configuration of the inputs and auxes given.
template <typename View>
struct ShownView {
  ShownView(const char* inputs, const char* auxes) {
    view.show();
    ConfigBuilder b;
    b.Single(ControlPointAddress(kz::Input), inputs).Single(ControlPointAddress(kz::Aux), auxes);
    mixer.Deliver(ConfigBuilder::Address(), b.BuildValue());
  }
  WidgetTestGateway strips, mixer;
  View view{&strips, &mixer};
};

QColor Background(const QWidget* w) { return w->palette().color(QPalette::Window); }

TEST(VexoPageStripTest, StripsTakeTheirBackgroundFromTheSelectStateOfTheirChannel) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SelectView> shown("0-15", "");
  auto& [strips, mixer, view] = shown;
  ASSERT_EQ(view.GetStrips().size(), 4);
  const QColor own = Background(view.GetStrips()[1]);
  // The master flag is off: selected channels keep the strip's own palette.
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 1), Bool(true));
  EXPECT_EQ(Background(view.GetStrips()[1]), own);
  strips.Deliver(kMasterSelect, Bool(true));
  EXPECT_EQ(Background(view.GetStrips()[1]), QColor(Qt::darkGray));
  EXPECT_EQ(Background(view.GetStrips()[0]), QColor(Qt::lightGray).lighter(115));
  // A select value of another type counts as not selected; a master flag of another type as off.
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 1), testing::Int32Value(1));
  EXPECT_EQ(Background(view.GetStrips()[1]), QColor(Qt::lightGray).lighter(115));
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 2), Bool(true));
  view.grab().save(testing::ScreenshotPath("page-strips-selected.png"));
  strips.Deliver(kMasterSelect, testing::Int32Value(1));
  EXPECT_EQ(Background(view.GetStrips()[2]), own);
  // Paged on, the strip follows its new channel.
  strips.Deliver(kMasterSelect, Bool(true));
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] {
    return view.GetStrips()[0]->GetSelectWatcher().GetSubscribedAddress() ==
           ControlPointAddress(kz::Input, kz::Select, 4);
  }));
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 6), Bool(true));
  EXPECT_EQ(Background(view.GetStrips()[2]), QColor(Qt::darkGray));
}

TEST(VexoPageStripTest, TheSelectButtonOpensTheChannelMenuOfTheView) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SelectView> shown("0-15", "");
  auto& [strips, mixer, view] = shown;
  SelectStrip* strip = static_cast<SelectStrip*>(view.GetStrips()[2]);
  EXPECT_EQ(strip->button->objectName(), QStringLiteral("stripsel"));
  EXPECT_EQ(strip->button->GetSubscribedAddress(), ControlPointAddress(kz::Input, kz::Select, 2));
  EXPECT_EQ(strip->button->text(), QStringLiteral("3"));
  const QPoint centre(strip->button->width() / 2, strip->button->height() / 2);
  testing::SendMouse(strip->button, QEvent::MouseButtonPress, centre, Qt::RightButton);
  VexoPopupMenu* menu = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    menu = view.findChild<VexoPopupMenu*>();
    return menu != nullptr;
  }));
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_TRUE(items.contains(QStringLiteral("GUI Swap With")));
  EXPECT_TRUE(items.contains(QStringLiteral("Reset GUI Ordering")));
  EXPECT_TRUE(items.contains(QStringLiteral("Show Signal Path")));
  menu->close();
  // The signal path of a channel opens once, framed, for the channel's trace address.
  const int axis = (kz::Input + 128) << 8;
  view.PopupMenuResultChosen(axis, 2, 10003);
  view.PopupMenuResultChosen(axis, 2, 10003);
  EXPECT_EQ(view.GetNumOpenDialogs(), 1);
  auto* dialog = view.findChild<SignalTraceDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTraceAddress(),
            ControlPointAddress(kz::Input, kz::Active, kz::Channel, kz::Set, 2));
  EXPECT_TRUE(dialog->isVisible());
  view.DestroyAllDialogs();
  EXPECT_EQ(view.findChild<SignalTraceDialog*>(), nullptr);
}

TEST(VexoPageStripTest, ASelectBaseWithoutRoomForTheChannelIsRefused) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  UpdateWidgetSelectWatcher watcher(&gateway, nullptr, 0, nullptr);
  EXPECT_NE(watcher.SetSelectBase(ControlPointAddress(1, 2, 3, 4, 5, 6, 7, 8), 0),
            korvel::B_NO_ERROR);
  EXPECT_EQ(gateway.LiveCount(&watcher), 0u);
  EXPECT_EQ(watcher.SetSelectBase(kSelectBase, 0), korvel::B_NO_ERROR);
  // The master flag and the channel at page offset 0.
  EXPECT_EQ(gateway.LiveCount(&watcher), 2u);
}

TEST(VexoPageStripTest, TheSelectedIndicesWatcherKeepsTheSelectedChannelsSorted) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  VexoSelectedIndicesWatcher watcher;
  watcher.SetGateway(&gateway);
  IndexedBlockAddressSet set(kSelectBase);
  IndexRangeSet channels;
  (void)channels.FromString(korvel::String("0-7"), false);
  ASSERT_EQ(set.GetSlots().AddTail(channels), korvel::B_NO_ERROR);
  watcher.SetWatchSet(set);
  const size_t adds = gateway.CallsNamed("add").size();
  watcher.SetWatchSet(set);  // equal ranges: nothing
  EXPECT_EQ(gateway.CallsNamed("add").size(), adds);
  for (int16 i : {5, 2, 7}) {
    watcher.ControlPointValueUpdated(ControlPointAddress(kz::Input, kz::Select, i), Bool(true));
  }
  watcher.ControlPointValueUpdated(ControlPointAddress(kz::Input, kz::Select, 7), Bool(false));
  watcher.ControlPointValueUpdated(ControlPointAddress(kz::Input, kz::Select, 3),
                                   testing::Int32Value(1));
  const StripIndexList& selected = watcher.GetIndex();
  ASSERT_EQ(selected.GetNumItems(), 2u);
  EXPECT_EQ(selected[0], 2ul);
  EXPECT_EQ(selected[1], 5ul);
}

// A row of aux send labels: one cell per visible aux of the strip's input.
class SendsStrip : public VexoIndexedPageStrip {
 public:
  SendsStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
             QWidget* parent)
      : VexoIndexedPageStrip(kSelectBase, 0, gateway, nullptr, controller, parent),
        _gateway(gateway) {
    auto* box = new QHBoxLayout(this);
    auto* area = new QWidget(this);
    box->addWidget(area);
    SetCellArea(area, new QHBoxLayout(area));
  }
  bool IsHorizontal() const override { return true; }
  QWidget* CreateCell(QWidget* parent) override {
    auto* label = new VexoLabelWidget(_gateway, this, parent);
    label->SetBaseAddress(ControlPointAddress(kz::Input, kz::Aux, kz::Level));
    label->SetPageDelta(0, ControlPointAddress(0, 0, 0, 1));
    label->SetPageDelta(1, ControlPointAddress(0, 1));
    return label;
  }

 private:
  IControlPointValueUpdateGateway* _gateway;
};

// Rows over the inputs, cells over the auxes.
struct SendsView : testing::OneKindPageView<SendsStrip> {
  SendsView(WidgetTestGateway* strip, WidgetTestGateway* view)
      : OneKindPageView(strip, view, true, ControlPointAddress(kz::Aux)) {}
};

ConfigBuilder Sends(const char* auxes) {
  ConfigBuilder b;
  b.Single(ControlPointAddress(kz::Input), "0-7").Single(ControlPointAddress(kz::Aux), auxes);
  return b;
}

TEST(VexoPageStripTest, IndexedStripsFollowTheSecondaryCountAndPageTheirCells) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SendsView> shown("0-7", "0-5");
  auto& [strips, mixer, view] = shown;
  ASSERT_EQ(view.GetStrips().size(), 4);
  ASSERT_EQ(view.GetPrimaryPager(), view.GetVerticalPager());
  auto* strip = static_cast<SendsStrip*>(view.GetStrips()[1]);
  ASSERT_EQ(strip->GetCells().size(), 2);
  const auto address = [&](int cell) {
    return static_cast<VexoLabelWidget*>(strip->GetCells()[cell])->GetSubscribedAddress();
  };
  // Input 1 (offset 0 from the view), auxes 0 and 1 (offset 1 from the strip).
  EXPECT_EQ(address(0), ControlPointAddress(kz::Input, kz::Aux, kz::Level, 1));
  EXPECT_EQ(address(1), ControlPointAddress(kz::Input, kz::Aux + 1, kz::Level, 1));
  view.GetSecondaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return address(0).GetSlot(1) == kz::Aux + 2; }));
  QWidget* first = strip->GetCells()[0];
  // More auxes visible: cells are added, the old ones kept.
  view.GetSecondaryPager()->SetNumVisibleCells(4);
  ASSERT_TRUE(WaitFor([&] { return strip->GetCells().size() == 4; }));
  EXPECT_EQ(strip->GetCells()[0], first);
  EXPECT_TRUE(strip->GetCellArea()->isVisible());
  EXPECT_TRUE(strip->AllowStripFocusPage(first, true));
  EXPECT_FALSE(strip->AllowStripFocusPage(strip, true));
  // No auxes: no cells, the cell area hidden.
  mixer.Deliver(ConfigBuilder::Address(), Sends("").BuildValue());
  EXPECT_TRUE(strip->GetCells().isEmpty());
  EXPECT_FALSE(strip->GetCellArea()->isVisible());
  // Auxes again: the emptied pager starts over from one visible cell.
  mixer.Deliver(ConfigBuilder::Address(), Sends("0-1").BuildValue());
  EXPECT_EQ(strip->GetCells().size(), 1);
  EXPECT_TRUE(strip->GetCellArea()->isVisible());
  strip->SetCellRegionHidden(true);
  EXPECT_FALSE(strip->GetCellArea()->isVisible());
}

TEST(VexoPageStripTest, TheViewKnowsWhichChannelsOfItsListsAreSelected) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SendsView> shown("0-7", "0-5");
  auto& [strips, mixer, view] = shown;
  for (int16 i : {6, 1, 3}) strips.Deliver(ControlPointAddress(kz::Input, kz::Select, i), Bool(true));
  strips.Deliver(ControlPointAddress(kz::Aux, kz::Select, 4), Bool(true));
  const StripIndexList* selected = view.GetControllerIndex(true);
  ASSERT_NE(selected, nullptr);
  ASSERT_EQ(selected->GetNumItems(), 3u);
  EXPECT_EQ((*selected)[0], 1ul);
  EXPECT_EQ((*selected)[2], 6ul);
  auto* strip = static_cast<SendsStrip*>(view.GetStrips()[0]);
  const StripIndexList* auxes = strip->GetControllerIndex(true);
  ASSERT_EQ(auxes->GetNumItems(), 1u);
  EXPECT_EQ((*auxes)[0], 4ul);
  EXPECT_EQ(strip->GetControllerIndex(false), &view.GetIndexList(1));
}

}  // namespace
}  // namespace vexo
