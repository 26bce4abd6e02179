/*
 * Drives page views and their strips through test gateways and checks what reaches the widgets:
 * backgrounds, subscribed addresses, menus, archives and label widths. Each test first calls
 * RunInOwnProcess and returns if that yields true; otherwise it builds an Application before it
 * touches a widget. ShownView then shows a view and delivers a configuration through the mixer
 * gateway, from which the view makes its strips. Channel values arrive through the strips gateway,
 * whose recorded calls show which copies and batches were asked for. Small strip classes supply
 * the cells whose addresses the tests compare.
 */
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

// QApplication keeps using argc and argv after construction, so they live beside it as members.
// They are declared before app, so they are built first and destroyed last. The ten bytes hold
// nine letters and the closing null.
struct Application {
  int argc = 1;
  char name[10] = "pagestrip";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

// The channel number goes into the slot after these two, so channel 5 has its select state at
// (Input, Select, 5).
const ControlPointAddress kSelectBase(kz::Input, kz::Select);
// While this flag is off, a selected channel does not change the background of its strip.
const ControlPointAddress kMasterSelect(kz::Master, kz::Input, kz::Select);

// A column holding its select button.
class SelectStrip : public VexoPageStrip {
 public:
  // The view calls this through CreateStrip, first for the example strip that tells it the
  // orientation and then for the strips it keeps.
  SelectStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
              QWidget* parent)
      : VexoPageStrip(kSelectBase, 0, gateway, nullptr, controller, parent) {
    auto* box = new QVBoxLayout(this);
    button = CreateStripSelectButton(this, false, kz::Input);
    // Gives the button a real area, so that the mouse press sent to its centre lands inside it.
    button->setMinimumSize(40, 30);
    box->addWidget(button);
  }
  // Columns stand side by side, so the view takes its horizontal pager as the primary one.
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
  // The order matters: the first show picks the pagers and subscribes to the configuration, and
  // the delivery then fills the lists and creates the strips. Both happen before the constructor
  // returns, so tests can use the strips at once.
  ShownView(const char* inputs, const char* auxes) {
    view.show();
    ConfigBuilder b;
    b.Single(ControlPointAddress(kz::Input), inputs).Single(ControlPointAddress(kz::Aux), auxes);
    mixer.Deliver(ConfigBuilder::Address(), b.BuildValue());
  }
  // The gateways are declared before the view and so outlive it; the view still unregisters its
  // watchers from the strip gateway in its destructor. The tests' structured bindings follow this
  // order too: strips, mixer, view.
  WidgetTestGateway strips, mixer;
  View view{&strips, &mixer};
};

QColor Background(const QWidget* w) { return w->palette().color(QPalette::Window); }

// Walks one strip through the combinations of master flag and select state, then pages to show
// that the colour belongs to the channel and not to the strip.
TEST(VexoPageStripTest, StripsTakeTheirBackgroundFromTheSelectStateOfTheirChannel) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SelectView> shown("0-15", "");
  auto& [strips, mixer, view] = shown;
  // Sixteen channels are listed, but UpdateStrips makes no more strips than the primary pager has
  // visible cells, here four.
  ASSERT_EQ(view.GetStrips().size(), 4);
  // Read before a select value arrives, so it is the palette to which a strip must return when the
  // master flag is off.
  const QColor own = Background(view.GetStrips()[1]);
  // The master flag is off: selected channels keep the strip's own palette.
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 1), Bool(true));
  EXPECT_EQ(Background(view.GetStrips()[1]), own);
  strips.Deliver(kMasterSelect, Bool(true));
  EXPECT_EQ(Background(view.GetStrips()[1]), QColor(Qt::darkGray));
  // With the master flag on, an unselected strip is tinted as well; it does not keep its own
  // palette.
  EXPECT_EQ(Background(view.GetStrips()[0]), QColor(Qt::lightGray).lighter(115));
  // A select value of another type counts as not selected; a master flag of another type as off.
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 1), testing::Int32Value(1));
  EXPECT_EQ(Background(view.GetStrips()[1]), QColor(Qt::lightGray).lighter(115));
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 2), Bool(true));
  view.grab().save(testing::ScreenshotPath("page-strips-selected.png"));
  strips.Deliver(kMasterSelect, testing::Int32Value(1));
  // Channel 2 is still selected here. Its strip goes back to its own palette because the Int32
  // master value counts as off.
  EXPECT_EQ(Background(view.GetStrips()[2]), own);
  // Paged on, the strip follows its new channel.
  strips.Deliver(kMasterSelect, Bool(true));
  // The pager moves on by its four visible cells, so strip 0 goes from channel 0 to channel 4. The
  // strips follow from a zero timer, which is why the test has to wait for the new address.
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] {
    return view.GetStrips()[0]->GetSelectWatcher().GetSubscribedAddress() ==
           ControlPointAddress(kz::Input, kz::Select, 4);
  }));
  strips.Deliver(ControlPointAddress(kz::Input, kz::Select, 6), Bool(true));
  // Channel 6 now sits on strip 2, since the first visible channel is 4 and 6 - 4 = 2.
  EXPECT_EQ(Background(view.GetStrips()[2]), QColor(Qt::darkGray));
}

// Follows a right click from the button to the view's menu, then feeds menu results to the view
// directly to check the signal path dialog.
TEST(VexoPageStripTest, TheSelectButtonOpensTheChannelMenuOfTheView) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SelectView> shown("0-15", "");
  auto& [strips, mixer, view] = shown;
  SelectStrip* strip = static_cast<SelectStrip*>(view.GetStrips()[2]);
  EXPECT_EQ(strip->button->objectName(), QStringLiteral("stripsel"));
  EXPECT_EQ(strip->button->GetSubscribedAddress(), ControlPointAddress(kz::Input, kz::Select, 2));
  // The label shows the channel index plus one, so index 2 reads "3".
  EXPECT_EQ(strip->button->text(), QStringLiteral("3"));
  const QPoint centre(strip->button->width() / 2, strip->button->height() / 2);
  testing::SendMouse(strip->button, QEvent::MouseButtonPress, centre, Qt::RightButton);
  VexoPopupMenu* menu = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    // The view passes itself as the menu's parent, so the menu can be found among its children.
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
  // 10003 is the id of Show Signal Path. The second call finds the live dialog stored under index
  // 2 and shows it again, so the count stays at one.
  view.PopupMenuResultChosen(axis, 2, 10003);
  view.PopupMenuResultChosen(axis, 2, 10003);
  EXPECT_EQ(view.GetNumOpenDialogs(), 1);
  auto* dialog = view.findChild<SignalTraceDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTraceAddress(),
            ControlPointAddress(kz::Input, kz::Active, kz::Channel, kz::Set, 2));
  EXPECT_TRUE(dialog->isVisible());
  // The dialogs are deleted on the spot, not by deleteLater, so the search below needs no event
  // loop turn.
  view.DestroyAllDialogs();
  EXPECT_EQ(view.findChild<SignalTraceDialog*>(), nullptr);
}

// A select base needs a free slot for the channel number; one with all eight slots in use has
// none.
TEST(VexoPageStripTest, ASelectBaseWithoutRoomForTheChannelIsRefused) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  UpdateWidgetSelectWatcher watcher(&gateway, nullptr, 0, nullptr);
  EXPECT_NE(watcher.SetSelectBase(ControlPointAddress(1, 2, 3, 4, 5, 6, 7, 8), 0),
            korvel::B_NO_ERROR);
  // A refused base must leave no subscription behind.
  EXPECT_EQ(gateway.LiveCount(&watcher), 0u);
  EXPECT_EQ(watcher.SetSelectBase(kSelectBase, 0), korvel::B_NO_ERROR);
  // The master flag and the channel at page offset 0.
  EXPECT_EQ(gateway.LiveCount(&watcher), 2u);
}

// Calls the watcher's update method directly, so that the order of arrival is fixed by the test.
TEST(VexoPageStripTest, TheSelectedIndicesWatcherKeepsTheSelectedChannelsSorted) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  VexoSelectedIndicesWatcher watcher;
  watcher.SetGateway(&gateway);
  // The set is the select base plus one slot of channel ranges, the same shape that SelectWatchSet
  // builds in the view.
  IndexedBlockAddressSet set(kSelectBase);
  IndexRangeSet channels;
  (void)channels.FromString(korvel::String("0-7"), false);
  ASSERT_EQ(set.GetSlots().AddTail(channels), korvel::B_NO_ERROR);
  watcher.SetWatchSet(set);
  // The count is taken after the first SetWatchSet, so that just the calls of the second one would
  // show as a difference.
  const size_t adds = gateway.CallsNamed("add").size();
  watcher.SetWatchSet(set);  // equal ranges: nothing
  EXPECT_EQ(gateway.CallsNamed("add").size(), adds);
  // The values arrive as 5, 2, 7. Then 7 is switched off and 3 gets an Int32, which does not count
  // as selected, so 2 and 5 are left in ascending order.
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
  // The channel moves the fourth slot and the cell index moves the second. Channel 1, cell 1
  // therefore lands on (Input, Aux + 1, Level, 1).
  SendsStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
             QWidget* parent)
      : SendsStrip(gateway, controller, parent, ControlPointAddress(kz::Input, kz::Aux, kz::Level),
                   ControlPointAddress(0, 0, 0, 1), ControlPointAddress(0, 1)) {}
  bool IsHorizontal() const override { return true; }
  // The label gets the strip as its page controller. Delta 0 is multiplied by the channel offset
  // that comes from the view, delta 1 by the cell offset that comes from the strip.
  QWidget* CreateCell(QWidget* parent) override {
    auto* label = new VexoLabelWidget(_gateway, this, parent);
    label->SetBaseAddress(_cellBase);
    label->SetPageDelta(0, _channelDelta);
    label->SetPageDelta(1, _cellDelta);
    return label;
  }

 protected:
  // Cells on cellBase, moved by channelDelta per channel and cellDelta per cell index.
  SendsStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
             QWidget* parent, const ControlPointAddress& cellBase,
             const ControlPointAddress& channelDelta, const ControlPointAddress& cellDelta)
      : VexoIndexedPageStrip(kSelectBase, 0, gateway, nullptr, controller, parent),
        _gateway(gateway),
        _cellBase(cellBase),
        _channelDelta(channelDelta),
        _cellDelta(cellDelta) {
    auto* box = new QHBoxLayout(this);
    auto* area = new QWidget(this);
    box->addWidget(area);
    // Names the widget and layout that hold the cells. It is this area, not the strip, that is
    // hidden when there are no cells.
    SetCellArea(area, new QHBoxLayout(area));
  }

 private:
  // These are kept because cells are created after construction, whenever the number of visible
  // auxes grows.
  IControlPointValueUpdateGateway* _gateway;
  ControlPointAddress _cellBase, _channelDelta, _cellDelta;
};

// Rows of Strip over the inputs, cells over the auxes.
template <typename Strip>
struct RowsView : testing::OneKindPageView<Strip> {
  // Strips here are rows and the secondary list comes from the aux mapping, which gives
  // UpdateCells a list to work on.
  RowsView(WidgetTestGateway* strip, WidgetTestGateway* view)
      : testing::OneKindPageView<Strip>(strip, view, true, ControlPointAddress(kz::Aux)) {}
};
using SendsView = RowsView<SendsStrip>;

// Lets a test deliver another configuration later, with the same eight inputs and other auxes.
ConfigBuilder Sends(const char* auxes) {
  ConfigBuilder b;
  b.Single(ControlPointAddress(kz::Input), "0-7").Single(ControlPointAddress(kz::Aux), auxes);
  return b;
}

// Takes one strip through paging, growth, an empty aux list and refilling, and checks which cells
// and addresses are left at each stage.
TEST(VexoPageStripTest, IndexedStripsFollowTheSecondaryCountAndPageTheirCells) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<SendsView> shown("0-7", "0-5");
  auto& [strips, mixer, view] = shown;
  ASSERT_EQ(view.GetStrips().size(), 4);
  // Rows are stacked from top to bottom, so the vertical pager turns the strips and the horizontal
  // one their cells.
  ASSERT_EQ(view.GetPrimaryPager(), view.GetVerticalPager());
  auto* strip = static_cast<SendsStrip*>(view.GetStrips()[1]);
  ASSERT_EQ(strip->GetCells().size(), 2);
  // Looks the cell up again on each call, so it reads the present cells even after some were
  // added.
  const auto address = [&](int cell) {
    return static_cast<VexoLabelWidget*>(strip->GetCells()[cell])->GetSubscribedAddress();
  };
  // Input 1 (offset 0 from the view), auxes 0 and 1 (offset 1 from the strip).
  EXPECT_EQ(address(0), ControlPointAddress(kz::Input, kz::Aux, kz::Level, 1));
  EXPECT_EQ(address(1), ControlPointAddress(kz::Input, kz::Aux + 1, kz::Level, 1));
  view.GetSecondaryPager()->DoPage(true, Qt::NoModifier);
  // Two auxes are visible, so one page forward moves cell 0 from aux 0 to aux 2.
  ASSERT_TRUE(WaitFor([&] { return address(0).GetSlot(1) == kz::Aux + 2; }));
  QWidget* first = strip->GetCells()[0];
  // More auxes visible: cells are added, the old ones kept.
  view.GetSecondaryPager()->SetNumVisibleCells(4);
  ASSERT_TRUE(WaitFor([&] { return strip->GetCells().size() == 4; }));
  EXPECT_EQ(strip->GetCells()[0], first);
  EXPECT_TRUE(strip->GetCellArea()->isVisible());
  // DoArrowKey asks this before it turns the secondary pager: focus on a cell permits it, focus on
  // the strip itself does not.
  EXPECT_TRUE(strip->AllowStripFocusPage(first, true));
  EXPECT_FALSE(strip->AllowStripFocusPage(strip, true));
  // No auxes: no cells, the cell area hidden.
  mixer.Deliver(ConfigBuilder::Address(), Sends("").BuildValue());
  EXPECT_TRUE(strip->GetCells().isEmpty());
  EXPECT_FALSE(strip->GetCellArea()->isVisible());
  // Auxes again: the emptied pager starts over from one visible cell.
  mixer.Deliver(ConfigBuilder::Address(), Sends("0-1").BuildValue());
  // Two auxes are listed, yet one cell appears, because the strip shows no more cells than the
  // pager has visible.
  EXPECT_EQ(strip->GetCells().size(), 1);
  EXPECT_TRUE(strip->GetCellArea()->isVisible());
  // Hiding the region wins over having cells: the area goes although one cell is left.
  strip->SetCellRegionHidden(true);
  EXPECT_FALSE(strip->GetCellArea()->isVisible());
}

// The selected lists cover the whole configuration, not the visible page: input 6 counts although
// the four strips show inputs 0 to 3.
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
  // The values came as 6, 1, 3 and are held as 1, 3, 6.
  EXPECT_EQ((*selected)[2], 6ul);
  auto* strip = static_cast<SendsStrip*>(view.GetStrips()[0]);
  // Asked of a strip, the index runs over its cells, so this is the list of selected auxes and not
  // of inputs.
  const StripIndexList* auxes = strip->GetControllerIndex(true);
  ASSERT_EQ(auxes->GetNumItems(), 1u);
  EXPECT_EQ((*auxes)[0], 4ul);
  // Compares pointers: the strip uses the view's own secondary list, not a copy of it.
  EXPECT_EQ(strip->GetControllerIndex(false), &view.GetIndexList(1));
}

// The subscribed addresses of a strip's live cells.
std::vector<ControlPointAddress> LiveCells(const VexoIndexedPageStrip* strip) {
  std::vector<ControlPointAddress> out;
  for (QWidget* c : strip->GetCells()) {
    // The cast relies on CreateCell making VexoLabelWidget cells, so this helper suits SendsStrip
    // and the classes derived from it.
    out.push_back(static_cast<VexoLabelWidget*>(c)->GetSubscribedAddress());
  }
  return out;
}

// The addresses that the value groups of an archive name, in order.
std::vector<ControlPointAddress> ArchivedAddresses(const korvel::Message& archive) {
  std::vector<ControlPointAddress> out;
  korvel::MessageRef entry;
  for (uint32 i = 0; archive.FindMessage("values", i, entry) == korvel::B_NO_ERROR; i++) {
    ControlPointValue v;
    if ((entry() == nullptr) || (entry()->FindFlat("values", v) != korvel::B_NO_ERROR) ||
        (v.GetType() != CPV_TYPE_ADDRESS)) {
      // An entry without a readable address still takes its place as a blank one, so a bad group
      // shows up as a mismatch at its own position.
      out.push_back(ControlPointAddress());
    } else {
      out.push_back(v.GetAddress());
    }
  }
  return out;
}

// The EQ band level of an input: one cell per band (the auxes' list stands in for the bands).
ControlPointAddress Band(int16 band, int16 input) {
  // Input in the fourth slot and band in the fifth match the deltas of BandStrip.
  return ControlPointAddress(kz::Input, kz::EQ, kz::Level, input, band);
}

// Here both deltas move slots behind the parameter: cell 2 of input 1 is (Input, EQ, Level, 1, 2).
class BandStrip : public SendsStrip {
 public:
  BandStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
            QWidget* parent)
      : SendsStrip(gateway, controller, parent, ControlPointAddress(kz::Input, kz::EQ, kz::Level),
                   ControlPointAddress(0, 0, 0, 1), ControlPointAddress(0, 0, 0, 0, 1)) {}
};
using BandsView = RowsView<BandStrip>;

// The copies the gateway was asked for, as (source, destination).
std::vector<std::pair<ControlPointAddress, ControlPointAddress>> Copies(
    const WidgetTestGateway& g) {
  std::vector<std::pair<ControlPointAddress, ControlPointAddress>> out;
  for (const auto& c : g.CallsNamed("copy")) {
    // Copies of several addresses in one call are left out, so a test that compares the result
    // also checks that values are copied one by one.
    if ((c.addresses.size() == 1) && (c.destinations.size() == 1)) {
      out.emplace_back(c.addresses[0], c.destinations[0]);
    }
  }
  return out;
}

// Saves the row of input 1 and restores it on input 2, with the cells paged in between to show
// that the archive does not depend on the visible page.
TEST(VexoPageStripTest, TheRowArchiveHoldsEveryIndexOfTheListAndLeavesTheLiveCellsAlone) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<BandsView> shown("0-7", "0-5");
  auto& [strips, mixer, view] = shown;
  auto* from = static_cast<BandStrip*>(view.GetStrips()[1]);
  auto* to = static_cast<BandStrip*>(view.GetStrips()[2]);
  const std::vector<ControlPointAddress> live = LiveCells(from);
  ASSERT_EQ(live.size(), 2u);
  const size_t callsBefore = strips.calls.size();
  korvel::Message row;
  // With a null controller the strip walks its own list of auxes, in contrast to the column calls,
  // where the view passes itself.
  ASSERT_EQ(from->SaveAddressesToArchiveAux(row, nullptr, 0), korvel::B_NO_ERROR);
  // One value group per aux of the list, each naming where the value of input 1 lives.
  std::vector<ControlPointAddress> expected;
  // Six groups are expected although two cells are visible.
  for (int16 aux = 0; aux < 6; aux++) expected.push_back(Band(aux, 1));
  EXPECT_EQ(ArchivedAddresses(row), expected);
  // The stand-in cell subscribed nothing and is gone; the live cells kept their channels.
  EXPECT_EQ(strips.calls.size(), callsBefore);
  EXPECT_EQ(LiveCells(from), live);
  EXPECT_EQ(from->GetCells().size(), 2);
  EXPECT_EQ(from->GetPosition(), 0u);
  view.GetSecondaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return LiveCells(from)[0] == Band(2, 1); }));

  // Restored on input 2: the server copies every aux of input 1 over, in one batch.
  strips.calls.clear();
  ASSERT_EQ(to->SetAddressesFromArchive(row, nullptr, 0), korvel::B_NO_ERROR);
  std::vector<std::pair<ControlPointAddress, ControlPointAddress>> copies;
  for (int16 aux = 0; aux < 6; aux++) copies.emplace_back(Band(aux, 1), Band(aux, 2));
  EXPECT_EQ(Copies(strips), copies);
  // Guards front and back below against an empty list.
  ASSERT_GE(strips.calls.size(), 2u);
  EXPECT_EQ(strips.calls.front().what, "begin");
  EXPECT_EQ(strips.calls.back().what, "end");
  EXPECT_EQ(strips.CallsNamed("begin").size(), 1u);
  // The restore went through auxes 0 to 5, but the target strip still shows the page that starts
  // at aux 2.
  EXPECT_EQ(LiveCells(to)[0], Band(2, 2));
}

// Both pagers are moved first, so a walk over the inputs that did not put the position back would
// show in the cells and in GetPosition.
TEST(VexoPageStripTest, AColumnAcrossTheStripsGoesThroughTheFirstStripAndThePagesComeBack) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<BandsView> shown("0-7", "0-5");
  auto& [strips, mixer, view] = shown;
  view.GetSecondaryPager()->DoPage(true, Qt::NoModifier);
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  auto* first = static_cast<BandStrip*>(view.GetStrips()[0]);
  ASSERT_TRUE(WaitFor([&] { return LiveCells(first)[0] == Band(2, 4); }));
  korvel::Message column;
  // Cell 1 from the first visible aux (2) is aux 3, of every input of the list.
  ASSERT_EQ(view.SaveCrossStripAddressesToArchiveAux(column, 1), korvel::B_NO_ERROR);
  std::vector<ControlPointAddress> expected;
  for (int16 input = 0; input < 8; input++) expected.push_back(Band(3, input));
  EXPECT_EQ(ArchivedAddresses(column), expected);
  // The first strip served as the cursor for eight inputs and has to return to input 4 with auxes
  // 2 and 3.
  EXPECT_EQ(LiveCells(first), (std::vector<ControlPointAddress>{Band(2, 4), Band(3, 4)}));
  EXPECT_EQ(view.GetPosition(), 4u);
  strips.calls.clear();
  // Position 0 plus the first visible aux 2 gives column 2, so each value is copied from aux 3 to
  // aux 2 of the same input.
  ASSERT_EQ(view.SetCrossStripAddressesFromArchive(column, 0), korvel::B_NO_ERROR);
  std::vector<std::pair<ControlPointAddress, ControlPointAddress>> copies;
  for (int16 input = 0; input < 8; input++) copies.emplace_back(Band(3, input), Band(2, input));
  EXPECT_EQ(Copies(strips), copies);
  EXPECT_EQ(LiveCells(first)[0], Band(2, 4));

  // Without strips, or with strips that have no cells, there is no column.
  ShownView<SelectView> plain("0-15", "");
  korvel::Message m;
  // SelectStrip is not a VexoIndexedPageStrip, so the cast in CrossStripArchive fails and the call
  // returns an error.
  EXPECT_EQ(plain.view.SaveCrossStripAddressesToArchiveAux(m, 0), korvel::B_ERROR);
  EXPECT_EQ(plain.view.SetCrossStripAddressesFromArchive(column, 0), korvel::B_ERROR);
  WidgetTestGateway g1, g2;
  // Not shown and given no configuration, this view has no strips at all.
  BandsView empty(&g1, &g2);
  EXPECT_EQ(empty.SaveCrossStripAddressesToArchiveAux(m, 0), korvel::B_ERROR);
}

// An indexed strip whose cells cannot be made.
class NoCellStrip : public BandStrip {
 public:
  using BandStrip::BandStrip;
  // Stands for a strip whose list is set but which cannot build the cell it needs to work out
  // addresses.
  QWidget* CreateCell(QWidget*) override { return nullptr; }
};

// Saving reports an error and leaves the archive empty, while restoring into such a strip reports
// success and copies nothing.
TEST(VexoPageStripTest, ARowWithoutListOrCellSavesNothing) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway gateway;
  IndexedPageController controller(PageIndexOffsets(1, 0, 0));
  BandStrip unlisted(&gateway, &controller, nullptr);
  NoCellStrip cellless(&gateway, &controller, nullptr);
  const StripIndexList auxes = testing::IndexRange(0, 4);
  // The call below hands the list to the strip with a count of 0, so the list is set without a
  // visible cell being asked for.
  bool changed = false;
  (void)cellless.UpdateCells(&auxes, 0, 0, changed);
  const struct {
    const char* name;
    VexoIndexedPageStrip* strip;
  } kCases[] = {{"no list", &unlisted}, {"no cell", &cellless}};
  for (const auto& c : kCases) {
    korvel::Message row;
    EXPECT_EQ(c.strip->SaveAddressesToArchiveAux(row, nullptr, 0), korvel::B_ERROR) << c.name;
    EXPECT_FALSE(row.HasNames()) << c.name;
    korvel::Message some;
    // Puts an entry under the name the rows use, so the restore is tried on an archive that is not
    // empty.
    ASSERT_EQ(some.AddInt32("values", 1), korvel::B_NO_ERROR);
    EXPECT_EQ(c.strip->SetAddressesFromArchive(some, nullptr, 0), korvel::B_NO_ERROR) << c.name;
    // The failed attempts must leave the strip on the list it was given.
    EXPECT_EQ(cellless.GetIndexList(), &auxes) << c.name;
  }
  EXPECT_TRUE(gateway.CallsNamed("copy").empty());
}

// A row that is its own widget group: its cells' values for every aux travel with the group's.
class GroupSendsStrip : public BandStrip, public IWidgetGroup {
 public:
  GroupSendsStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
                  QWidget* parent)
      : BandStrip(gateway, controller, parent), IWidgetGroup(this) {
    // Ties the row to the group, so that the group's archive also carries the values of auxes that
    // have no cell on the page.
    SetIndexedStrip(this);
  }
};

using GroupSendsView = RowsView<GroupSendsStrip>;

TEST(VexoPageStripTest, AGroupHoldingTheStripCarriesItsRowUnlessFlagBitZeroIsSet) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownView<GroupSendsView> shown("0-7", "0-2");
  auto& [strips, mixer, view] = shown;
  auto* from = static_cast<GroupSendsStrip*>(view.GetStrips()[0]);
  auto* to = static_cast<GroupSendsStrip*>(view.GetStrips()[3]);
  // Bit 0 of the flags leaves the row out; the same flags are used for saving and for restoring.
  for (uint32 flags : {0u, 1u}) {
    korvel::Message archive;
    ASSERT_EQ(from->SaveValueToArchive(archive, flags), korvel::B_NO_ERROR) << flags;
    korvel::MessageRef row;
    const bool hasRow = archive.FindMessage("__stripcps", row) == korvel::B_NO_ERROR;
    EXPECT_EQ(hasRow, flags == 0);
    if (hasRow) {
      EXPECT_EQ(ArchivedAddresses(*row()),
                (std::vector<ControlPointAddress>{Band(0, 0), Band(1, 0), Band(2, 0)}));
    }
    // The two live cells' own values follow either way.
    korvel::MessageRef entry;
    // Finding index 1 shows that at least two value entries exist, one for each of the two visible
    // cells.
    EXPECT_EQ(archive.FindMessage("values", 1, entry), korvel::B_NO_ERROR) << flags;
    strips.calls.clear();
    (void)to->SetValueFromArchive(archive, flags);
    // With the row there are three copies, one per listed aux, though two cells are visible.
    const size_t expectedCopies = (flags == 0) ? 3 : 0;
    EXPECT_EQ(Copies(strips).size(), expectedCopies) << flags;
    if (flags == 0) {
      // Aux 2 has no cell on the page, and still its value goes from input 0 to input 3.
      EXPECT_EQ(Copies(strips)[2], std::make_pair(Band(2, 0), Band(2, 3)));
    }
  }
}

// Columns over the inputs whose cells' list is the auxes.
struct SelectAuxView : testing::OneKindPageView<SelectStrip> {
  SelectAuxView(WidgetTestGateway* strip, WidgetTestGateway* view)
      : OneKindPageView(strip, view, false, ControlPointAddress(kz::Aux)) {}
};

// The expected width is that of as many figures 8 as the number has digits, measured in the
// strip's own font.
template <typename View>
void ExpectChannelNumberWidth(const char* inputs, const char* auxes, int digits) {
  ShownView<View> shown(inputs, auxes);
  // The assertion leaves this helper before index 0 is read from an empty list.
  ASSERT_FALSE(shown.view.GetStrips().isEmpty()) << inputs;
  const VexoPageStrip* strip = shown.view.GetStrips()[0];
  EXPECT_EQ(strip->GetMaxChannelNumberWidth(shown.view),
            strip->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('8'))))
      << inputs << " " << auxes;
}

// Covers the edges where a digit is added: index 8 shows as 9 and needs one digit, 9 shows as 10
// and needs two, 99 shows as 100 and needs three. The last column case has an empty aux list and
// still expects one digit.
TEST(VexoPageStripTest, TheChannelNumberWidthHasTheDigitsOfTheLargestNumberShown) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  // Rows count the digits of the inputs, columns those of the auxes; numbers are index + 1.
  const struct {
    const char* inputs;
    const char* auxes;
    // Picks the view: rows are measured with SendsView, columns with SelectAuxView.
    bool rows;
    int digits;
  } kCases[] = {
      {"0-7", "0-200", true, 1},  {"0-8", "", true, 1},     {"0-9", "", true, 2},
      {"3,98", "", true, 2},      {"99", "", true, 3},      {"1000", "", true, 4},
      {"0-200", "0-7", false, 1}, {"0-3", "0-9", false, 2}, {"0-3", "", false, 1},
  };
  for (const auto& c : kCases) {
    if (c.rows) {
      ExpectChannelNumberWidth<SendsView>(c.inputs, c.auxes, c.digits);
    } else {
      ExpectChannelNumberWidth<SelectAuxView>(c.inputs, c.auxes, c.digits);
    }
  }
}


}  // namespace
}  // namespace vexo
