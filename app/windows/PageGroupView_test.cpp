#include "app/windows/PageGroupView.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPagerWidget.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress Group(int16 kind, int16 g, int16 axis) {
  return ControlPointAddress(kz::PageGroup, kind, g, axis);
}

// A row strip with nothing in it: the view pages inputs down and auxes across.
class EmptyRow : public VexoPageStrip {
 public:
  EmptyRow(IControlPointValueUpdateGateway* gateway, IPageController* controller, QWidget* parent)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, gateway, nullptr, controller,
                      parent) {
    setMinimumSize(40, 12);
  }
  bool IsHorizontal() const override { return true; }
};

// A view of 64 inputs by 64 auxes and its page group row on the mixer gateway.
struct GroupRig {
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
    row.ControlPointValueUpdateBatchCompleted();
  }
  // The operator pages the view's pager of axis (0 primary) to first.
  void UserPages(int axis, int32 first) {
    VexoPagerWidget* pager = (axis == 0) ? view.GetPrimaryPager() : view.GetSecondaryPager();
    pager->SetFirstVisibleCellIndex(first, false, true);
  }
  // The group positions the row wrote, as (address, value).
  std::vector<std::pair<ControlPointAddress, int32>> Written() const {
    std::vector<std::pair<ControlPointAddress, int32>> out;
    for (const auto& c : mixer.Sends()) {
      EXPECT_EQ(&row, c.originator);
      out.push_back({c.addresses.at(0), c.values.at(0).GetInt32()});
    }
    return out;
  }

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
  EXPECT_EQ(4u, rig.mixer.LiveCount(&rig.row)) << "position and size of both axes of group 1";
  rig.row.SetMode(PageGroupView::kMaster);
  rig.UserPages(0, 17);
  EXPECT_TRUE(rig.Written().empty()) << "no size known yet: nothing published";
  rig.GroupSends({{Group(kz::Size, 0, 0), 8}, {Group(kz::Position, 0, 0), 0}});
  EXPECT_EQ(17, rig.view.GetPrimaryFirstVisibleIndex()) << "a master never follows";
  const int32 pages[] = {17, 23, 24, 3, 0};
  for (int32 first : pages) rig.UserPages(0, first);
  EXPECT_EQ(Writes({{Group(kz::Position, 0, 0), 2}, {Group(kz::Position, 0, 0), 3},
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
  for (const auto& v : ignored) rig.row.ControlPointValueUpdated(v.first, v.second);
  rig.row.ControlPointValueUpdateBatchCompleted();
  EXPECT_EQ(8, rig.row.GetCachedSize(0));
  EXPECT_EQ(3, rig.row.GetCachedPosition(0));
  EXPECT_EQ(24, rig.view.GetPrimaryFirstVisibleIndex());

  rig.row.SetMode(PageGroupView::kMirror);
  rig.UserPages(0, 41);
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
  EXPECT_EQ(QStringLiteral("2"), rig.row.GetPositionField(0)->GetShownText())
      << "a greyed field still shows the group";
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
  const Case cases[] = {{0, 2, 1, 2}, {200, 3, 128, 3}, {-1, -1, 1, 0}, {5, 1, 5, 1}};
  for (const auto& c : cases) {
    korvel::Message archive;
    if (c.group >= 0) (void)archive.AddInt32("pgv_pgi", c.group);
    if (c.mode >= 0) (void)archive.AddInt32("pgv_mod", c.mode);
    rig.mixer.calls.clear();
    EXPECT_EQ(korvel::B_NO_ERROR, rig.row.SetFromArchive(archive));
    EXPECT_EQ(c.shownGroup, rig.row.GetGroup()) << c.group;
    EXPECT_EQ(c.shownMode, rig.row.GetMode()) << c.mode;
    size_t groupAdds = 0;
    for (const auto& add : rig.mixer.CallsNamed("add")) groupAdds += (add.addresses.size() == 4);
    EXPECT_EQ(1u, groupAdds) << "the group's four points are subscribed again, once";
    const int16 g = static_cast<int16>(c.shownGroup - 1);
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
  rig.row.GetGroupBox()->setValue(9);
  EXPECT_EQ(1, changed);
  EXPECT_EQ(1u, rig.mixer.live.count({&rig.row, Group(kz::Position, 8, 0).ToString().Cstr()}));
  EXPECT_EQ(4u, rig.mixer.LiveCount(&rig.row));
}

TEST(PageGroupViewTest, SwappedAxesDriveTheSecondaryPager) {
  if (RunInOwnProcess()) return;
  GroupRig rig(true);
  rig.row.SetMode(PageGroupView::kMirror);
  rig.GroupSends({{Group(kz::Size, 0, 0), 4}, {Group(kz::Position, 0, 0), 2},
                  {Group(kz::Size, 0, 1), 10}, {Group(kz::Position, 0, 1), 1}});
  EXPECT_EQ(8, rig.view.GetSecondaryFirstVisibleIndex()) << "group axis 0: the view's secondary";
  EXPECT_EQ(10, rig.view.GetPrimaryFirstVisibleIndex()) << "group axis 1: the view's primary";
  rig.UserPages(1, 13);
  rig.UserPages(0, 35);
  EXPECT_EQ(Writes({{Group(kz::Position, 0, 0), 3}, {Group(kz::Position, 0, 1), 3}}),
            rig.Written());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
