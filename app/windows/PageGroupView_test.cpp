/*
 * Tests the page group row first against a recording gateway in one process, then between two
 * console windows connected to the simulator. The local tests feed group values in through
 * GroupRig, page the view as an operator would, and compare the positions the row wrote with the
 * expected list. The group size turns view indexes into positions, so the tests deliver a size
 * before they expect any paging or writing. The linked test lets one console's master row page
 * another console's slave row through the mixer.
 */
#include "app/windows/PageGroupView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>

#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The group g counts from 0 here, so Group(kind, 0, axis) belongs to the group shown as 1.
ControlPointAddress Group(int16 kind, int16 g, int16 axis) {
  return ControlPointAddress(kz::PageGroup, kind, g, axis);
}

// A strip of an input with nothing in it: rows page inputs down and auxes across, columns page
// inputs across.
template <bool kHorizontal>
class EmptyStrip : public VexoPageStrip {
 public:
  EmptyStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller, QWidget* parent)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, gateway, nullptr, controller,
                      parent) {
    // At 12 pixels each, 64 strips need 768 pixels, more than the 300 and 500 the views here are
    // given along that direction, so there is something to page.
    setMinimumSize(kHorizontal ? 40 : 12, kHorizontal ? 12 : 40);
  }
  bool IsHorizontal() const override { return kHorizontal; }
};
using EmptyRow = EmptyStrip<true>;
using EmptyColumn = EmptyStrip<false>;

// A view of 64 inputs by 64 auxes and its page group row on the mixer gateway.
struct GroupRig {
  // The row is wired to the view before the configuration arrives. Delivering 64 inputs and 64
  // auxes and then processing events gives the view its pagers before a test uses them.
  explicit GroupRig(bool swap = false)
      : view(&strips, &mixer, true, ControlPointAddress(kz::Aux)),
        row(&mixer, &view, swap, nullptr) {
    view.resize(400, 300);
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), ConfigBuilder()
                                                .Single(ControlPointAddress(kz::Input), "0-63")
                                                .Single(ControlPointAddress(kz::Aux), "0-63")
                                                .BuildValue());
    QApplication::processEvents();
    row.show();
  }
  // The group's values arrive in one batch.
  void GroupSends(std::initializer_list<std::pair<ControlPointAddress, int32>> values) {
    for (const auto& v : values) mixer.Deliver(v.first, Int32Value(v.second));
    // The batch end is called on the row directly. Deliver alone fills the row's cache without
    // paging the view.
    row.ControlPointValueUpdateBatchCompleted();
  }
  // The operator pages the view's pager of axis (0 primary) to first.
  void UserPages(int axis, int32 first) {
    VexoPagerWidget* pager = (axis == 0) ? view.GetPrimaryPager() : view.GetSecondaryPager();
    pager->SetFirstVisibleCellIndex(first, false, true);
  }
  // The group positions the row wrote, as (address, value).
  std::vector<std::pair<ControlPointAddress, int32>> Written() const {
    // Collects the sends of the test so far, so later expectations include earlier writes. Each
    // send must name the row as originator, which also shows that nothing else writes to this
    // gateway.
    std::vector<std::pair<ControlPointAddress, int32>> out;
    for (const auto& c : mixer.Sends()) {
      EXPECT_EQ(&row, c.originator);
      out.push_back({c.addresses.at(0), c.values.at(0).GetInt32()});
    }
    return out;
  }

  // The order matters: the application must exist before any widget, and the gateways must outlive
  // the view and the row that use them. The row comes last and so is destroyed first, while its
  // gateway is still there to unregister from.
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  OneKindPageView<EmptyRow> view;
  PageGroupView row;
};

using Writes = std::vector<std::pair<ControlPointAddress, int32>>;

TEST(PageGroupViewTest, MasterPublishesThePageAndNothingWhenItStays) {
  if (RunInOwnProcess()) return;
  GroupRig rig;
  ASSERT_NE(nullptr, rig.view.GetPrimaryPager());
  // Counts the row's own subscriptions. The position fields subscribe under their own names and
  // are not included.
  EXPECT_EQ(4u, rig.mixer.LiveCount(&rig.row)) << "position and size of both axes of group 1";
  rig.row.SetMode(PageGroupView::kMaster);
  rig.UserPages(0, 17);
  EXPECT_TRUE(rig.Written().empty()) << "no size known yet: nothing published";
  rig.GroupSends({{Group(kz::Size, 0, 0), 8}, {Group(kz::Position, 0, 0), 0}});
  // Following would have moved the view to 0 * 8 = 0.
  EXPECT_EQ(17, rig.view.GetPrimaryFirstVisibleIndex()) << "a master never follows";
  const int32 pages[] = {17, 23, 24, 3, 0};
  // With size 8 the pages give positions 2, 2, 3, 0 and 0. A repeated position is not sent again,
  // which leaves the three writes 2, 3 and 0.
  for (int32 first : pages) rig.UserPages(0, first);
  EXPECT_EQ(Writes({{Group(kz::Position, 0, 0), 2},
                    {Group(kz::Position, 0, 0), 3},
                    {Group(kz::Position, 0, 0), 0}}),
            rig.Written());
  rig.UserPages(1, 12);
  EXPECT_EQ(3u, rig.Written().size()) << "size 0 on axis 1: never published";
}

TEST(PageGroupViewTest, SlaveFollowsOnTheNextBatchAndMirrorDoesBoth) {
  if (RunInOwnProcess()) return;
  GroupRig rig;
  rig.row.SetMode(PageGroupView::kSlave);
  rig.mixer.Deliver(Group(kz::Size, 0, 0), Int32Value(8));
  rig.mixer.Deliver(Group(kz::Position, 0, 0), Int32Value(3));
  EXPECT_EQ(0, rig.view.GetPrimaryFirstVisibleIndex()) << "nothing before the batch ends";
  rig.row.ControlPointValueUpdateBatchCompleted();
  // Position 3 times size 8.
  EXPECT_EQ(24, rig.view.GetPrimaryFirstVisibleIndex());
  rig.UserPages(0, 40);
  EXPECT_TRUE(rig.Written().empty()) << "a slave writes nothing";

  // Values of other groups, other axes, other kinds or types are ignored.
  const std::pair<ControlPointAddress, ControlPointValue> ignored[] = {
      {Group(kz::Position, 1, 0), Int32Value(5)},
      {Group(kz::Position, 0, 2), Int32Value(5)},
      {Group(kz::Position, 0, -1), Int32Value(5)},
      {Group(kz::Label, 0, 0), Int32Value(5)},
      {ControlPointAddress(kz::Input, kz::Position, 0, 0), Int32Value(5)},
      {Group(kz::Position, 0, 0), FloatValue(5.0f)},
      {Group(kz::Size, 0, 0), ControlPointValue("16")}};
  // Handed straight to the row, so its own filter is tested and not the gateway's choice of
  // subscribers. Axes 2 and -1 must be refused because they would index outside the two-element
  // caches.
  for (const auto& v : ignored) rig.row.ControlPointValueUpdated(v.first, v.second);
  rig.row.ControlPointValueUpdateBatchCompleted();
  EXPECT_EQ(8, rig.row.GetCachedSize(0));
  EXPECT_EQ(3, rig.row.GetCachedPosition(0));
  // The operator had paged to 40. The batch end sends the untouched 3 * 8 again and brings the
  // slave back to 24.
  EXPECT_EQ(24, rig.view.GetPrimaryFirstVisibleIndex());

  rig.row.SetMode(PageGroupView::kMirror);
  rig.UserPages(0, 41);
  // 41 / 8 is 5, which differs from the cached 3 and is therefore written.
  EXPECT_EQ(Writes({{Group(kz::Position, 0, 0), 5}}), rig.Written());
  rig.GroupSends({{Group(kz::Position, 0, 0), 1}});
  EXPECT_EQ(8, rig.view.GetPrimaryFirstVisibleIndex());
}

TEST(PageGroupViewTest, DisabledActsNeitherWayAndGreysItsFields) {
  if (RunInOwnProcess()) return;
  GroupRig rig;
  EXPECT_EQ(PageGroupView::kDisabled, rig.row.GetMode());
  EXPECT_FALSE(rig.row.GetGroupBox()->isEnabled());
  rig.GroupSends({{Group(kz::Size, 0, 0), 8}, {Group(kz::Position, 0, 0), 2}});
  for (int axis = 0; axis < 2; axis++) {
    EXPECT_FALSE(rig.row.GetPositionField(axis)->isEnabled()) << axis;
  }
  // The field receives the position through its own subscription, as the row does not pass values
  // on to it.
  EXPECT_EQ(QStringLiteral("2"), rig.row.GetPositionField(0)->GetShownText())
      << "a greyed field still shows the group";
  // A following view would stand at 2 * 8 = 16.
  EXPECT_EQ(0, rig.view.GetPrimaryFirstVisibleIndex());
  rig.UserPages(0, 33);
  EXPECT_TRUE(rig.Written().empty());

  rig.row.SetMode(PageGroupView::kMaster);
  EXPECT_TRUE(rig.row.GetGroupBox()->isEnabled());
  EXPECT_TRUE(rig.row.GetPositionField(0)->isEnabled());
  rig.row.grab().save(ScreenshotPath("page-group-row.png"));
}

TEST(PageGroupViewTest, ArchiveClampsTheGroupAndResubscribes) {
  if (RunInOwnProcess()) return;
  GroupRig rig;
  struct Case {
    int32 group;  // -1: missing
    int32 mode;   // -1: missing
    int shownGroup;
    int shownMode;
  };
  // Group 0 is raised to 1 and 200 lowered to 128. The third case leaves both fields out and gets
  // group 1 and Disabled. The last case leaves group 5 in Mirror for the save check after the
  // loop.
  const Case cases[] = {{0, 2, 1, 2}, {200, 3, 128, 3}, {-1, -1, 1, 0}, {5, 1, 5, 1}};
  for (const auto& c : cases) {
    korvel::Message archive;
    if (c.group >= 0) (void)archive.AddInt32("pgv_pgi", c.group);
    if (c.mode >= 0) (void)archive.AddInt32("pgv_mod", c.mode);
    // Cleared so that only the subscriptions made by this restore are counted.
    rig.mixer.calls.clear();
    EXPECT_EQ(korvel::B_NO_ERROR, rig.row.SetFromArchive(archive));
    EXPECT_EQ(c.shownGroup, rig.row.GetGroup()) << c.group;
    EXPECT_EQ(c.shownMode, rig.row.GetMode()) << c.mode;
    size_t groupAdds = 0;
    // An add of four addresses is the row's own set, position and size for both axes, which tells
    // it apart from what the fields subscribe.
    for (const auto& add : rig.mixer.CallsNamed("add")) groupAdds += (add.addresses.size() == 4);
    EXPECT_EQ(1u, groupAdds) << "the group's four points are subscribed again, once";
    const int16 g = static_cast<int16>(c.shownGroup - 1);
    // Still four after each change of group: the previous group's points have been dropped.
    EXPECT_EQ(4u, rig.mixer.LiveCount(&rig.row));
    EXPECT_EQ(1u, rig.mixer.live.count({&rig.row, Group(kz::Size, g, 1).ToString().Cstr()}));
    EXPECT_EQ(Group(kz::Position, g, 1), rig.row.GetPositionField(1)->GetSubscribedAddress());
  }
  korvel::Message saved;
  ASSERT_EQ(korvel::B_NO_ERROR, rig.row.SaveToArchive(saved));
  int32 group = 0, mode = 0;
  EXPECT_EQ(korvel::B_NO_ERROR, saved.FindInt32("pgv_pgi", group));
  EXPECT_EQ(korvel::B_NO_ERROR, saved.FindInt32("pgv_mod", mode));
  EXPECT_EQ(5, group);
  EXPECT_EQ(1, mode);

  // The user's choice of group moves the subscriptions and tells the window.
  int changed = 0;
  QObject::connect(&rig.row, &PageGroupView::PageGroupSettingsChanged, [&] { changed++; });
  // Signals are not blocked here, so setValue takes the same path as the user's choice. Group 9 is
  // index 8 in the addresses.
  rig.row.GetGroupBox()->setValue(9);
  EXPECT_EQ(1, changed);
  EXPECT_EQ(1u, rig.mixer.live.count({&rig.row, Group(kz::Position, 8, 0).ToString().Cstr()}));
  EXPECT_EQ(4u, rig.mixer.LiveCount(&rig.row));
}

// The two axes get different sizes, so a mix-up shows in the numbers: 2 * 4 = 8 for the secondary
// pager and 1 * 10 = 10 for the primary.
TEST(PageGroupViewTest, SwappedAxesDriveTheSecondaryPager) {
  if (RunInOwnProcess()) return;
  GroupRig rig(true);
  rig.row.SetMode(PageGroupView::kMirror);
  rig.GroupSends({{Group(kz::Size, 0, 0), 4},
                  {Group(kz::Position, 0, 0), 2},
                  {Group(kz::Size, 0, 1), 10},
                  {Group(kz::Position, 0, 1), 1}});
  EXPECT_EQ(8, rig.view.GetSecondaryFirstVisibleIndex()) << "group axis 0: the view's secondary";
  EXPECT_EQ(10, rig.view.GetPrimaryFirstVisibleIndex()) << "group axis 1: the view's primary";
  rig.UserPages(1, 13);
  rig.UserPages(0, 35);
  // 13 / 4 and 35 / 10 both give 3, so the axis in the address is what tells the two writes apart.
  EXPECT_EQ(Writes({{Group(kz::Position, 0, 0), 3}, {Group(kz::Position, 0, 1), 3}}),
            rig.Written());
}

// Two consoles' views in one page group on the simulator's mixerd: the master's paging reaches
// the slave through the mixer.
class PageGroupLinkTest : public WindowLinksTest {
 protected:
  // A column view of 64 inputs (its configuration from a local gateway: the simulated frame
  // reports none) and its group row on window's mixer gateway.
  struct Console {
    // The view lives on the local gateway and only the row uses the window's, so the page group
    // values are what connects the two consoles.
    explicit Console(VexoStandardWindow& window)
        : gateway(window.GetMixerControlPointGateway()),
          view(&local, &local, false, ControlPointAddress(kz::Output)),
          row(gateway, &view, false, nullptr) {
      view.resize(500, 120);
      view.show();
      local.Deliver(ConfigBuilder::Address(),
                    ConfigBuilder().Single(ControlPointAddress(kz::Input), "0-63").BuildValue());
      row.show();
    }
    // The pager is null until the view has built it, so it is checked before its cell count is
    // read.
    bool HasPages() const {
      return (view.GetPrimaryPager() != nullptr) && (view.GetPrimaryPager()->GetNumCells() == 64);
    }
    IControlPointValueUpdateGateway* gateway;
    WidgetTestGateway local;
    OneKindPageView<EmptyColumn> view;
    PageGroupView row;
  };
};

TEST_F(PageGroupLinkTest, AMasterPagesASlaveOfAnotherConsoleThroughTheMixer) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  std::unique_ptr<VexoStandardWindow> other = MakeWindow(true);
  ASSERT_NE(other, nullptr);
  BatchCounter otherBatches(*other);
  other->ConnectTo(Text(_servers->Instance()).c_str());
  ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *other, otherBatches)) << _servers->Outputs();

  {
    // The inner scope ends both consoles before other is reset, because the rows unregister from
    // the windows' gateways in their destructors.
    Console master(*_w);
    Console slave(*other);
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return master.HasPages() && slave.HasPages(); }))
        << _servers->Outputs();
    master.row.SetMode(PageGroupView::kMaster);
    slave.row.SetMode(PageGroupView::kSlave);
    const auto groupSize = [&](PageGroupView& row) { return row.GetCachedSize(0); };
    // Waiting for a first size shows that the master's subscription is working before the test
    // changes the value.
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return groupSize(master.row) > 0; }))
        << "the mixer's group size arrives";

    // The group's size as the mixer keeps it: 8 channels per page step.
    ControlPointValue eight;
    eight.SetInt32(8);
    SingleAddressSet size(Group(kz::Size, 0, 0));
    SingleValueSet sizeValue(eight);
    // Sent with no originator and not in the master row's name. Both rows must then receive the 8
    // from the mixer.
    ASSERT_EQ(korvel::B_NO_ERROR,
              master.gateway->SetControlPointValues(size, sizeValue, nullptr, 0));
    ASSERT_TRUE(WaitUntil(
        *_servers, [&] { return (groupSize(master.row) == 8) && (groupSize(slave.row) == 8); }))
        << groupSize(master.row) << " " << groupSize(slave.row);

    master.view.GetPrimaryPager()->SetFirstVisibleCellIndex(17, false, true);
    // Needs no wait, since the row caches its position as it sends it.
    EXPECT_EQ(2, master.row.GetCachedPosition(0)) << "17 / 8";
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      // The slave lands on 2 * 8 = 16 and not on 17, as only whole page steps travel through the
      // group.
      return slave.view.GetPrimaryFirstVisibleIndex() == 16;
    })) << slave.view.GetPrimaryFirstVisibleIndex();
    EXPECT_EQ(17, master.view.GetPrimaryFirstVisibleIndex()) << "the master does not follow";

    // The slave's own paging is not written: the master stays where it is.
    slave.view.GetPrimaryPager()->SetFirstVisibleCellIndex(3, false, true);
    // 9 / 8 is 1, a change from the cached 2, so it is written and moves the slave from 3 to 1 * 8
    // = 8.
    master.view.GetPrimaryPager()->SetFirstVisibleCellIndex(9, false, true);
    ASSERT_TRUE(
        WaitUntil(*_servers, [&] { return slave.view.GetPrimaryFirstVisibleIndex() == 8; }));
    EXPECT_EQ(9, master.view.GetPrimaryFirstVisibleIndex());

    QWidget strip;
    auto* layout = new QVBoxLayout(&strip);
    master.row.setParent(&strip);
    slave.row.setParent(&strip);
    layout->addWidget(&master.row);
    layout->addWidget(&slave.row);
    strip.show();
    QApplication::processEvents();
    strip.grab().save(ScreenshotPath("page-group-rows-on-mixerd.png"));
    layout->removeWidget(&master.row);
    layout->removeWidget(&slave.row);
    // The rows are members of the consoles, not heap objects. They must leave strip before it is
    // destroyed, or it would delete them as its children.
    master.row.setParent(nullptr);
    slave.row.setParent(nullptr);
  }
  other.reset();
}

}  // namespace
}  // namespace testing
}  // namespace vexo
