/*
 * Runs a page view against recording fake gateways instead of a server: a test delivers a
 * configuration value to the view gateway, the view builds its strips from it, and the test reads
 * back which addresses the strips' widgets subscribe. Strip and view traffic go to two separate
 * gateways, so batches, subscriptions and sends can be counted for each. Paging usually only
 * schedules an update, which is why those checks poll with WaitFor, while a delivered
 * configuration is checked directly after the call. Each test starts with the RunInOwnProcess
 * check and makes its QApplication only past it. The later tests use strips of line edits to
 * follow keyboard focus and deletion.
 */
#include "app/windows/VexoPageView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/util/UtilityFunctions.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPagerWidget.h"

namespace vexo {
namespace {

using testing::ConfigBuilder;
using testing::WaitFor;
using testing::WidgetTestGateway;

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// members beside it. They stand before app because members are initialised in declaration order;
// app placed first would be handed values not yet set.
struct Application {
  int argc = 1;
  char name[10] = "pageview";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

// A column of a few labels on the level of its input.
class LevelStrip : public VexoPageStrip {
 public:
  // Label i is based on {Input, Level, 0, i}, and the delta adds the controller's page offset 0,
  // the channel, to the third slot. With the view paged so that this strip has channel 8, label 2
  // subscribes {Input, Level, 8, 2}.
  LevelStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
             QWidget* parent, int widgets)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, gateway, nullptr, controller,
                      parent) {
    QBoxLayout* box = new QVBoxLayout(this);
    for (int i = 0; i < widgets; i++) {
      auto* label = new VexoLabelWidget(gateway, controller, this);
      label->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 0, static_cast<int16>(i)));
      label->SetPageDelta(0, ControlPointAddress(0, 0, 1));
      box->addWidget(label);
      labels.push_back(label);
    }
  }
  bool IsHorizontal() const override { return false; }
  // Plain pointers for the tests to read; the labels belong to the strip through their Qt parent.
  std::vector<VexoLabelWidget*> labels;
};

// Strips over the inputs; the secondary list is the auxes.
class TestStripView : public VexoPageView {
 public:
  // Both pagers are on: 8 strips visible by default and at most 64, 4 secondary cells and at most
  // 16. stripGateway and widgets are set after the base constructor has run, so CreateStrip, which
  // reads them, can be used only once construction is over.
  TestStripView(WidgetTestGateway* strip, WidgetTestGateway* view, int widgetsPerStrip = 1)
      : VexoPageView(strip, view, true, true, 8, 64, true, 4, 16, nullptr),
        stripGateway(strip),
        widgets(widgetsPerStrip) {}

  // The category argument is left as it came, since neither list is from a double mapping.
  // primaryKey is read on each call, so a test can replace it before the view is shown.
  ControlPointAddress GetIndexKey(unsigned long which, long&) const override {
    if (which == 0) return primaryKey;
    return ControlPointAddress(kz::Aux);
  }
  // A null return stands for a view that cannot build strips, and such a call is not counted. The
  // tests compare created before and after a step rather than with the number of strips on screen.
  VexoPageStrip* CreateStrip(QWidget* parent) override {
    if (!canCreate) return nullptr;
    created++;
    return new LevelStrip(stripGateway, this, parent, widgets);
  }

  ControlPointAddress primaryKey = ControlPointAddress(kz::Input);
  WidgetTestGateway* stripGateway;
  int widgets;
  int created = 0;
  bool canCreate = true;
};

// The number of outermost batches among the calls.
int OutermostBatches(const WidgetTestGateway& g) {
  int depth = 0;
  int n = 0;
  for (const auto& c : g.calls) {
    if (c.what == "begin") {
      // The depth is tested before it is raised, so a nested begin adds nothing: begin, begin,
      // end, end counts 1, while begin, end, begin, end counts 2.
      if (depth++ == 0) n++;
    } else if (c.what == "end") {
      depth--;
    }
  }
  return n;
}

// The channel each strip's first label subscribes.
std::vector<int> ShownChannels(const TestStripView& v) {
  // The cast holds because TestStripView creates nothing but LevelStrips, and labels[0] needs a
  // view made with at least one widget per strip. Slot 2 of the subscribed address is the channel,
  // so the result shows what was really subscribed, in strip order.
  std::vector<int> out;
  for (VexoPageStrip* s : v.GetStrips()) {
    out.push_back(static_cast<LevelStrip*>(s)->labels[0]->GetSubscribedAddress().GetSlot(2));
  }
  return out;
}

// The second argument is a count, not an end: Range(9, 8) is 9 to 16.
std::vector<int> Range(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; i++) v.push_back(from + i);
  return v;
}

// Copied into a vector so that gtest can compare it with a literal list and print both when they
// differ.
std::vector<unsigned long> ListOf(const StripIndexList& list) {
  std::vector<unsigned long> v;
  for (uint32 i = 0; i < list.GetNumItems(); i++) v.push_back(list[i]);
  return v;
}

// Channels are given as text, either a span such as "0-63" or single numbers such as "3,5,9,12".
// The default auxes make eight cells for the secondary pager, two pages of the four visible ones.
ConfigBuilder Inputs(const char* inputs, const char* auxes = "0-7") {
  ConfigBuilder b;
  b.Single(ControlPointAddress(kz::Input), inputs).Single(ControlPointAddress(kz::Aux), auxes);
  return b;
}

void SendKeyTo(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  testing::SendKey(w, key, QString(), m);
}

TEST(VexoPageViewTest, PagingRepointsTheStripsItBuiltOnceInOneBatchPerGateway) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer, 3);
  // The keys below are sent to the view itself, so the view is also the target whose key presses
  // it filters.
  view.InstallKeyPressEventFilter(&view);
  view.resize(700, 300);
  view.show();
  ASSERT_EQ(view.GetPrimaryPager(), view.GetHorizontalPager());
  ASSERT_EQ(view.GetSecondaryPager(), view.GetVerticalPager());
  EXPECT_TRUE(view.GetNoConfigurationLabel()->isVisible());
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
  ASSERT_EQ(view.GetStrips().size(), 8);
  EXPECT_EQ(ShownChannels(view), Range(0, 8));
  EXPECT_TRUE(view.GetMainWidget()->isVisible());
  EXPECT_FALSE(view.GetNoConfigurationLabel()->isVisible());
  const int created = view.created;
  const QList<VexoPageStrip*> before = view.GetStrips();
  // The request for {System, Level} failed: nothing is pending, so the next update is not held.
  EXPECT_EQ(view.GetPendingRequest(), -1);

  // The updates the configuration's pager changes scheduled run first.
  QApplication::processEvents();
  // Recording restarts here, after the scheduled updates have run, so the counts below belong to
  // the single page turn.
  strips.calls.clear();
  mixer.calls.clear();
  SendKeyTo(&view, Qt::Key_F8);
  // The page turn schedules the update instead of running it in the key handler, so the new
  // channels appear only after the event loop has run.
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(8, 8); }));
  EXPECT_EQ(view.GetStrips(), before);
  EXPECT_EQ(view.created, created);
  EXPECT_EQ(OutermostBatches(strips), 1);
  EXPECT_EQ(OutermostBatches(mixer), 1);
  // Every label and select watcher of every strip moved: 8 x (3 + 1) removes and adds, all
  // inside the batch.
  EXPECT_EQ(strips.CallsNamed("add").size(), 32u);
  EXPECT_EQ(strips.CallsNamed("remove").size(), 32u);
  // One batch alone would not rule out a subscription change before or after it; begin as the
  // first call and end as the last do.
  EXPECT_EQ(strips.calls.front().what, "begin");
  EXPECT_EQ(strips.calls.back().what, "end");

  // Shift steps by one cell, F7 back by a page, Ctrl+F8 grows the window by one strip.
  SendKeyTo(&view, Qt::Key_F8, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(9, 8); }));
  SendKeyTo(&view, Qt::Key_F7);
  // From 9 a page of 8 back gives 1, not 0: paging keeps the odd offset that the single step left.
  // Growing the window then keeps 1 as the first channel and adds channel 9 at the end, for which
  // one more strip is built while the eight others are reused.
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(1, 8); }));
  SendKeyTo(&view, Qt::Key_F8, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(1, 9); }));
  EXPECT_EQ(view.created, created + 1);
  // F5/F6 page the secondary (aux) pager: 4 of 8 visible.
  ASSERT_EQ(view.GetSecondaryPager()->GetNumCells(), 8u);
  SendKeyTo(&view, Qt::Key_F6);
  EXPECT_EQ(view.GetSecondaryFirstVisibleIndex(), 4);
  SendKeyTo(&view, Qt::Key_F5);
  EXPECT_EQ(view.GetSecondaryFirstVisibleIndex(), 0);
  // Gives each label a text of its own for the screenshot, the channel counted from 1 and then the
  // label's number: the first label of channel 1 shows "2/0". Nothing is asserted on it.
  for (VexoPageStrip* s : view.GetStrips()) {
    for (VexoLabelWidget* label : static_cast<LevelStrip*>(s)->labels) {
      const ControlPointAddress a = label->GetSubscribedAddress();
      ControlPointValue text;
      (void)text.SetString(korvel::String(QString("%1/%2").arg(a.GetSlot(2) + 1).arg(a.GetSlot(3))
                                              .toUtf8().constData()));
      strips.Deliver(a, text);
    }
  }
  QApplication::processEvents();
  view.grab().save(testing::ScreenshotPath("page-view-both-pagers.png"));
}

TEST(VexoPageViewTest, AStripUpdateMarksItsPhasesWhileProfilingIsOn) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer);
  view.show();
  // Switched on after show, so the captured output starts with the update that the configuration
  // causes.
  SetProfilePrintingEnabled(true);
  ::testing::internal::CaptureStdout();
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-15").BuildValue());
  std::fflush(stdout);
  const std::string on = ::testing::internal::GetCapturedStdout();
  SetProfilePrintingEnabled(false);
  size_t at = 0;
  for (const char* line : {"ms: BeginUpdateStrips():  Timer starts now!!\n",
                           "ms: About to re-assign on-screen widgets\n",
                           "ms: Finished re-assigning on-screen widgets\n",
                           "ms: About to create and send add/remove subscription commands to "
                           "server\n",
                           "ms: Done creating and sending add/remove subscription commands to "
                           "server\n"}) {
    // Each search starts where the previous line was found, so the phases must appear in this
    // order and not merely somewhere in the output. The assertion stops the test before a failed
    // search could be used as the next start.
    at = on.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << on;
  }
  ::testing::internal::CaptureStdout();
  // The input list differs from the one before, so the view again has a new configuration to take
  // in, and the empty output is not due to an unchanged one.
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-31").BuildValue());
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(VexoPageViewTest, AnUpdateWithinTheRoundTripWaitsForItsReplyAndAFailedRequestHoldsNothing) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  // A mixer gateway that keeps the requests unanswered until the test replies.
  struct HoldingGateway : WidgetTestGateway {
    // The base class still records the call, but its result is dropped: success without a reply is
    // what leaves the view's round trip outstanding. The tag is kept because a reply is matched by
    // it.
    status_t RequestControlPointValues(const korvel::String& tag, const ControlPointAddressSetRef& a,
                                       uint32 f, IControlPointValueSubscriber* s) override {
      (void)WidgetTestGateway::RequestControlPointValues(tag, a, f, s);
      tags.push_back(tag.Cstr());
      return fail ? korvel::B_ERROR : korvel::B_NO_ERROR;
    }
    std::vector<std::string> tags;
    bool fail = false;
  };
  WidgetTestGateway strips;
  HoldingGateway mixer;
  TestStripView view(&strips, &mixer);
  uint64 now = 1000;
  // The view reads now through the reference at each call, so adding to the variable moves its
  // throttle clock, in microseconds, without any real waiting.
  view.SetClock([&] { return now; });
  view.show();
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
  ASSERT_EQ(mixer.tags.size(), 1u);
  const int32 first = view.GetPendingRequest();
  EXPECT_EQ(mixer.tags[0], "pg" + std::to_string(first));

  // One second after the first update, well inside the two seconds for which an unanswered request
  // holds the next update back.
  now += 1000000;
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return view.IsUpdateDeferred(); }));
  EXPECT_EQ(ShownChannels(view), Range(0, 8));
  // Still the first request alone: a held update neither re-points the strips nor asks the server
  // again.
  EXPECT_EQ(mixer.tags.size(), 1u);
  // A reply to another request changes nothing; the matching one runs the held update.
  view.ControlPointValuesRequestResultsReturned(korvel::String("pg999"), nullptr, nullptr);
  EXPECT_TRUE(view.IsUpdateDeferred());
  view.ControlPointValuesRequestResultsReturned(korvel::String(mixer.tags[0].c_str()), nullptr,
                                                nullptr);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(8, 8); }));
  // The update that was held starts a round trip of its own, which is left unanswered for the next
  // step.
  ASSERT_EQ(mixer.tags.size(), 2u);

  // Past two seconds a pending request no longer holds an update back.
  now += 2000001;
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(16, 8); }));
  // A failed request leaves nothing pending: the next update runs at once.
  mixer.fail = true;
  // The clock has to move again because the request of the update just before was accepted and
  // never answered; without this step the update would be held and the failing request never made.
  now += 2000001;
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(24, 8); }));
  EXPECT_EQ(view.GetPendingRequest(), -1);
  // The clock stands still here on purpose: the update runs because nothing is pending, not
  // because time has passed.
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return ShownChannels(view) == Range(32, 8); }));
  // A lost mixer link clears the round trip too.
  mixer.fail = false;
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return view.GetPendingRequest() >= 0; }));
  view.MixerGatewayConnectionStateChanged();
  EXPECT_EQ(view.GetPendingRequest(), -1);
}

TEST(VexoPageViewTest, UserMapsReorderTheAscendingListSkippingBadEntries) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  struct Case {
    // The map holds positions in the ascending channel list, not channel numbers; list holds the
    // channels expected in the resulting order.
    std::vector<int32> map;
    std::vector<unsigned long> list;
  };
  // Over the ascending list 3, 5, 9, 12 the map {2, 0} takes 9 and 3 first, and the channels it
  // does not name follow in ascending order, 5 and 12. In {7, 1, 1, 3} position 7 is out of range
  // and the second 1 a repeat, so 5 and 12 lead and 3 and 9 follow. The -1 in the last map is
  // skipped and the rest reverses the list.
  const Case cases[] = {
      {{}, {3, 5, 9, 12}},
      {{2, 0}, {9, 3, 5, 12}},
      {{7, 1, 1, 3}, {5, 12, 3, 9}},
      {{-1, 3, 2, 1, 0}, {12, 9, 5, 3}},
  };
  for (const Case& c : cases) {
    WidgetTestGateway strips, mixer;
    TestStripView view(&strips, &mixer);
    korvel::Message archive;
    // The archive holds one "usermap" message per list, told apart by order: the primary list's
    // first, then an empty one for the secondary list.
    korvel::MessageRef primary(new korvel::Message(0));
    for (int32 p : c.map) (void)primary()->AddInt32("map", p);
    (void)archive.AddMessage("usermap", primary);
    (void)archive.AddMessage("usermap", korvel::MessageRef(new korvel::Message(0)));
    // Restored before any configuration is there, so the order has to be kept until the list it
    // applies to is built.
    ASSERT_EQ(view.SetFromArchive(archive), korvel::B_NO_ERROR);
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), Inputs("3,5,9,12").BuildValue());
    EXPECT_EQ(ListOf(view.GetIndexList(0)), c.list);
    std::vector<int> shown;
    for (unsigned long v : c.list) shown.push_back(static_cast<int>(v));
    EXPECT_EQ(ShownChannels(view), shown);
  }
}

TEST(VexoPageViewTest, SwapsAndResetsChangeTheOrderOnlyWhenThereIsSomethingToChange) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer);
  view.show();
  mixer.Deliver(ConfigBuilder::Address(), Inputs("3,5,9,12").BuildValue());
  // The number of strip gateway calls so far; if it is unchanged after the choices below, none of
  // them touched a subscription.
  const size_t calls = strips.calls.size();
  // Reset with no ordering, and a swap with itself, do nothing.
  view.PopupMenuResultChosen(128 << 8, 5, 10000);
  view.PopupMenuResultChosen(128 << 8, 5, 5);
  view.PopupMenuResultChosen(128 << 8, 5, -1);
  // An index no longer in the list is ignored.
  view.PopupMenuResultChosen(128 << 8, 4, 9);
  EXPECT_EQ(strips.calls.size(), calls);
  EXPECT_TRUE(view.GetUserMap(0).IsEmpty());

  // Both numbers are channels, not positions: 3 and 9 trade places in 3, 5, 9, 12. The next swap
  // works on the order already changed, where 9 comes first and 12 last, and gives 12, 5, 3, 9.
  view.PopupMenuResultChosen(128 << 8, 3, 9);
  EXPECT_EQ(ListOf(view.GetIndexList(0)), (std::vector<unsigned long>{9, 5, 3, 12}));
  EXPECT_EQ(ShownChannels(view), (std::vector<int>{9, 5, 3, 12}));
  view.PopupMenuResultChosen(128 << 8, 12, 9);
  EXPECT_EQ(ListOf(view.GetIndexList(0)), (std::vector<unsigned long>{12, 5, 3, 9}));

  // The ordering survives the archive and the next configuration.
  korvel::Message archive;
  ASSERT_EQ(view.SaveToArchive(archive), korvel::B_NO_ERROR);
  WidgetTestGateway strips2, mixer2;
  TestStripView copy(&strips2, &mixer2);
  ASSERT_EQ(copy.SetFromArchive(archive), korvel::B_NO_ERROR);
  copy.show();
  mixer2.Deliver(ConfigBuilder::Address(), Inputs("3,5,9,12").BuildValue());
  EXPECT_EQ(ListOf(copy.GetIndexList(0)), (std::vector<unsigned long>{12, 5, 3, 9}));

  // The reset restores the whole list, whichever channel the menu was opened on, and empties the
  // map instead of storing the ascending order in it.
  view.PopupMenuResultChosen(128 << 8, 5, 10000);
  EXPECT_EQ(ListOf(view.GetIndexList(0)), (std::vector<unsigned long>{3, 5, 9, 12}));
  EXPECT_TRUE(view.GetUserMap(0).IsEmpty());
}

TEST(VexoPageViewTest, PatchesWriteTheChannelsPatchPointAndRemovingAllIsOneBatch) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer);
  view.show();
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-3").BuildValue());
  mixer.calls.clear();
  // Source 1 on channel 2 is written as it is; source 2 on channel 2 is the channel itself and is
  // written as -1.
  view.SetPatch(0, 2, 1);
  view.SetPatch(0, 2, 2);
  // Results from 10004 up are patch sources counted from there, so this one patches channel 1 to
  // source 3. The result 10001 removes the patch of that one channel, writing -1.
  view.PopupMenuResultChosen(128 << 8, 1, 10004 + 3);
  view.PopupMenuResultChosen(128 << 8, 1, 10001);
  const auto sends = mixer.Sends();
  ASSERT_EQ(sends.size(), 4u);
  const int32 expected[] = {1, -1, 3, -1};
  const int16 channel[] = {2, 2, 1, 1};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(sends[i].addresses.at(0), ControlPointAddress(kz::Input, kz::Patch, channel[i]));
    EXPECT_EQ(sends[i].values.at(0).GetInt32(), expected[i]);
  }
  mixer.calls.clear();
  // Opened on channel 0 but applied to all four inputs, one send each, from the last channel down
  // to the first: 3, 2, 1, 0. The shared batch keeps them together.
  view.PopupMenuResultChosen(128 << 8, 0, 10002);
  EXPECT_EQ(OutermostBatches(mixer), 1);
  const auto all = mixer.Sends();
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(all[i].addresses.at(0).GetSlot(2), static_cast<int16>(3 - i));
    EXPECT_EQ(all[i].values.at(0).GetInt32(), -1);
  }
  EXPECT_EQ(mixer.calls.front().what, "begin");
  EXPECT_EQ(mixer.calls.back().what, "end");
}

TEST(VexoPageViewTest, PagerOffsetsAndScrollOffsetsRoundTripThroughTheArchive) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  korvel::Message archive;
  {
    WidgetTestGateway strips, mixer;
    TestStripView view(&strips, &mixer);
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
    view.GetPrimaryPager()->SetFirstVisibleCellIndex(20, false, false);
    // Five differs from the default of eight, so a restored count cannot be mistaken for the
    // default.
    view.GetPrimaryPager()->SetNumVisibleCells(5);
    // The first view and its gateways end with this block; what the second view knows comes from
    // the archive alone.
    ASSERT_EQ(view.SaveToArchive(archive), korvel::B_NO_ERROR);
  }
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer);
  ASSERT_EQ(view.SetFromArchive(archive), korvel::B_NO_ERROR);
  // Saved again before any configuration, the waiting offsets are kept.
  korvel::Message again;
  ASSERT_EQ(view.SaveToArchive(again), korvel::B_NO_ERROR);
  korvel::Message hp;
  ASSERT_EQ(again.FindMessage("hpager", hp), korvel::B_NO_ERROR);
  int32 first = -1, visible = -1;
  ASSERT_EQ(hp.FindInt32("firstcell", first), korvel::B_NO_ERROR);
  ASSERT_EQ(hp.FindInt32("visiblecells", visible), korvel::B_NO_ERROR);
  EXPECT_EQ(first, 20);
  EXPECT_EQ(visible, 5);
  view.show();
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
  // Twenty is not a multiple of five, so the offset has come back as saved and was not rounded to
  // a page: channels 20 to 24.
  EXPECT_EQ(ShownChannels(view), Range(20, 5));
}

TEST(VexoPageViewTest, BadInputLeavesTheViewEmptyButWorking) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  {
    // An index key whose first slot is 0: no strips, the label.
    WidgetTestGateway strips, mixer;
    TestStripView view(&strips, &mixer);
    // Set before show, so that the view meets the bad key when it first asks for it.
    view.primaryKey = ControlPointAddress();
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
    EXPECT_TRUE(view.GetStrips().isEmpty());
    EXPECT_TRUE(view.GetNoConfigurationLabel()->isVisible());
  }
  {
    // A value of another type at {System, Config}: the blank (empty) configuration, the label.
    WidgetTestGateway strips, mixer;
    TestStripView view(&strips, &mixer);
    view.show();
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
    ASSERT_EQ(view.GetStrips().size(), 8);
    mixer.Deliver(ConfigBuilder::Address(), testing::Bool(true));
    // The first pair of parentheses gets the reference, the second the configuration it holds,
    // which is null after a value of the wrong type.
    EXPECT_EQ(view.GetConfig()(), nullptr);
    EXPECT_TRUE(view.GetNoConfigurationLabel()->isVisible());
    EXPECT_FALSE(view.GetMainWidget()->isVisible());
  }
  {
    // No example strip: no pager is bound, the view still follows the configuration.
    WidgetTestGateway strips, mixer;
    TestStripView view(&strips, &mixer);
    // The pagers are tied to the lists with the help of a strip, so a view that gets none at its
    // first show has no primary pager, yet it still builds its index lists.
    view.canCreate = false;
    view.show();
    EXPECT_EQ(view.GetPrimaryPager(), nullptr);
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-3").BuildValue());
    EXPECT_EQ(view.GetIndexList(0).GetNumItems(), 4u);
    EXPECT_TRUE(view.GetStrips().isEmpty());
    // The next configuration tries again to create strips, so the view recovers without being
    // shown anew. Six inputs give six strips, fewer than the default of eight.
    view.canCreate = true;
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-5").BuildValue());
    EXPECT_EQ(view.GetStrips().size(), 6);
  }
}

// A column of two line edits, the footer a column of one.
class EditStrip : public VexoPageStrip {
 public:
  // The edits have one fixed width and the same order in each strip, so rows and columns line up
  // for the arrow keys, which look for the nearest control in a direction.
  EditStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
            QWidget* parent, int edits)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, gateway, nullptr, controller,
                      parent) {
    auto* box = new QVBoxLayout(this);
    for (int i = 0; i < edits; i++) {
      auto* e = new QLineEdit(this);
      e->setFixedWidth(40);
      box->addWidget(e);
      // The parameter edits hides the member of the same name, so the member needs this->.
      this->edits.push_back(e);
    }
  }
  bool IsHorizontal() const override { return false; }
  std::vector<QLineEdit*> edits;
};

// A view with a single pager, along the strips, and no scroll area. The secondary list has an
// empty key because there are no cells to page, and the footer is kept in a member so that a test
// can focus its edit.
class EditView : public VexoPageView {
 public:
  EditView(WidgetTestGateway* strip, WidgetTestGateway* view, QWidget* parent)
      : VexoPageView(strip, view, false, true, 4, 16, false, 0, 0, parent), gateway(strip) {}
  ControlPointAddress GetIndexKey(unsigned long which, long&) const override {
    return (which == 0) ? ControlPointAddress(kz::Input) : ControlPointAddress();
  }
  VexoPageStrip* CreateStrip(QWidget* parent) override {
    return new EditStrip(gateway, this, parent, 2);
  }
  VexoPageStrip* CreateFooterStrip(QWidget* parent) override {
    footer = new EditStrip(gateway, this, parent, 1);
    return footer;
  }
  WidgetTestGateway* gateway;
  EditStrip* footer = nullptr;
};

// An edit view in a window of its own; Show makes it the active window and gives the mixer
// configuration twelve inputs, so four strips show the first page.
struct EditViewWindow {
  // The view is a child of window and is deleted with it. The gateways are declared before window
  // and so are destroyed after it, which keeps them alive while the view and its widgets are torn
  // down.
  EditViewWindow() {
    auto* box = new QVBoxLayout(&window);
    view = new EditView(&strips, &mixer, &window);
    box->addWidget(view);
  }
  void Show() {
    window.show();
    // Qt gives keyboard focus to a widget only in the active window, so without this the setFocus
    // calls in the tests would not take effect.
    QApplication::setActiveWindow(&window);
    mixer.Deliver(ConfigBuilder::Address(), Inputs("0-11").BuildValue());
  }
  WidgetTestGateway strips, mixer;
  QWidget window;
  EditView* view = nullptr;
};

TEST(VexoPageViewTest, ArrowKeysMoveTheFocusAndWrapOntoTheNextPageButNotFromTheFooter) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  EditViewWindow rig;
  EditView* view = rig.view;
  // Installed on the application, the filter sees key presses sent to the line edits, which would
  // otherwise use the left and right arrows for their cursor.
  view->InstallKeyPressEventFilter(qApp);
  rig.Show();
  ASSERT_EQ(view->GetStrips().size(), 4);
  ASSERT_NE(view->footer, nullptr);
  QApplication::processEvents();
  // Looks the strip up at each call, by its place on screen and not by channel, so after a page
  // turn edit(0, 1) is still the first strip's second row.
  auto edit = [&](int strip, int row) {
    return static_cast<EditStrip*>(view->GetStrips()[strip])->edits[row];
  };
  edit(0, 0)->setFocus();
  ASSERT_EQ(view->focusWidget(), edit(0, 0));
  SendKeyTo(edit(0, 0), Qt::Key_Right);
  EXPECT_EQ(view->focusWidget(), edit(1, 0));
  SendKeyTo(edit(1, 0), Qt::Key_Down);
  EXPECT_EQ(view->focusWidget(), edit(1, 1));
  // From the last strip the search wraps to the first strip and the pager turns a page.
  edit(3, 1)->setFocus();
  SendKeyTo(edit(3, 1), Qt::Key_Right);
  // A page is four strips, so the first visible cell goes from 0 to 4, and the focus lands in the
  // first strip on the row it left.
  EXPECT_EQ(view->GetPrimaryFirstVisibleIndex(), 4);
  EXPECT_EQ(view->focusWidget(), edit(0, 1));
  // The footer's control is never a target, nor does it page when the search wraps.
  view->footer->edits[0]->setFocus();
  SendKeyTo(view->footer->edits[0], Qt::Key_Right);
  EXPECT_EQ(view->GetPrimaryFirstVisibleIndex(), 4);
  EXPECT_EQ(view->focusWidget(), view->footer->edits[0]);
  // On the last page a wrap that cannot page leaves the focus.
  view->GetPrimaryPager()->SetFirstVisibleCellIndex(8, false, false);
  ASSERT_TRUE(WaitFor([&] { return view->GetPrimaryFirstVisibleIndex() == 8; }));
  edit(3, 0)->setFocus();
  SendKeyTo(edit(3, 0), Qt::Key_Right);
  EXPECT_EQ(view->focusWidget(), edit(3, 0));
}

// Walks the view's strips on every focus change, as a window's key filter looks for its focus
// strip.
class StripWalker : public QObject {
 public:
  explicit StripWalker(EditView* v) : view(v) {}
  // Returns false so that the focus events still reach their widgets; the filter only looks on.
  bool eventFilter(QObject*, QEvent* event) override {
    if ((event->type() == QEvent::FocusIn) || (event->type() == QEvent::FocusOut)) {
      walks++;
      // The virtual call goes through each pointer in the view's list, so a strip deleted but
      // still listed would be used here.
      for (VexoPageStrip* s : view->GetStrips()) vertical += s->IsHorizontal() ? 0 : 1;
    }
    return false;
  }
  EditView* view;
  int walks = 0;
  int vertical = 0;
};

TEST(VexoPageViewTest, AFocusMovedWhileTheViewGoesMeetsNoStripAlreadyDeleted) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  EditViewWindow rig;
  EditView* view = rig.view;
  rig.Show();
  ASSERT_EQ(view->GetStrips().size(), 4);
  QApplication::processEvents();
  // The focus sits in the last strip, so it moves only once the others are gone.
  QLineEdit* last = static_cast<EditStrip*>(view->GetStrips()[3])->edits[0];
  last->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), last);
  StripWalker walker(view);
  // Installed after the focus is set, so the walks counted come from the deletion.
  qApp->installEventFilter(&walker);
  // Deleting the view takes it out of its parent window, so the window does not delete it a second
  // time. Both rig.view and the walker's pointer dangle from here on, and so the filter is removed
  // at once.
  delete view;
  qApp->removeEventFilter(&walker);
  // Without at least one focus change during the deletion the test would have proved nothing.
  EXPECT_GT(walker.walks, 0);
}

TEST(VexoPageViewTest, TheMaximumSizeFollowsTheStrips) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  WidgetTestGateway strips, mixer;
  TestStripView view(&strips, &mixer, 3);
  view.show();
  // QWIDGETSIZE_MAX is Qt's value for no limit: with no strips there is nothing yet to bound the
  // view by.
  EXPECT_EQ(view.maximumWidth(), QWIDGETSIZE_MAX);
  mixer.Deliver(ConfigBuilder::Address(), Inputs("0-63").BuildValue());
  ASSERT_TRUE(WaitFor([&] { return view.maximumWidth() < QWIDGETSIZE_MAX; }));
  const int eight = view.maximumWidth();
  // Two strips instead of eight must bring the limit down again, so it is worked out anew and not
  // just set once. It follows after the event loop has run, hence the wait.
  view.GetPrimaryPager()->SetNumVisibleCells(2);
  ASSERT_TRUE(WaitFor([&] { return view.maximumWidth() < eight; }));
  EXPECT_GT(view.maximumHeight(), 0);
}

}  // namespace
}  // namespace vexo
