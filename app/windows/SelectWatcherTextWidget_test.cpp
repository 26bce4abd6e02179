/*
 * Checks the select shading of the field through gateways that deliver values by hand. The rig
 * puts one field with two watchers in a window, and each test shows that window before it delivers
 * select flags. One test follows the combined state and the live subscriptions through a series of
 * flags, the other covers the dark colour set and the tint at the minimum. Both run in a process
 * of their own, because the rig makes its own application.
 */
#include "app/windows/SelectWatcherTextWidget.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/gateways/SimplePageController.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kInputMaster(kz::Master, kz::Input, kz::Select);
const ControlPointAddress kAuxMaster(kz::Master, kz::Aux, kz::Select);

// A field watching {Input, Select, 2} and {Aux, Select, 3}; made once the test runs in its own
// process.
struct Rig {
  Rig() {
    // The window is the parent and so owns the field; the rig never deletes it.
    field = new RecordingPaints<SelectWatcherTextWidget>(&values, &selects, &pages, &window);
    field->SetBackgroundColor(QColor(100, 150, 200));
    field->resize(50, 20);
    EXPECT_EQ(korvel::B_NO_ERROR, field->GetSelectWatcher(0).SetSelectBase(
                                      ControlPointAddress(kz::Input, kz::Select), 0));
    EXPECT_EQ(korvel::B_NO_ERROR, field->GetSelectWatcher(1).SetSelectBase(
                                      ControlPointAddress(kz::Aux, kz::Select), 1));
    // Page offsets 2 and 3 complete the two bases: the first watcher, using offset 0, follows
    // input 2, and the second, using offset 1, follows aux 3.
    pages.PagesChanged(PageIndexOffsets(2, 3, 0));
  }

  QColor Background() const {
    QColor fg, bg;
    field->GetPaintColors(fg, bg);
    return bg;
  }

  // The order matters: members are destroyed from last to first, so the window takes the field
  // down while the pages and gateways it uses still exist, and the application goes last.
  OwnApplication app;
  WidgetTestGateway values;
  WidgetTestGateway selects;
  SimplePageController pages;
  QWidget window;
  RecordingPaints<SelectWatcherTextWidget>* field = nullptr;
};

TEST(SelectWatcherTextTest, DarkensWhileSelectedAndLightensWhenEitherIsNot) {
  // Comes before the rig, so that the application is only made in the test's own process.
  if (RunInOwnProcess()) return;
  Rig rig;
  EXPECT_EQ(1u, rig.selects.LiveCount(&rig.field->GetSelectWatcher(0)))
      << "hidden: the master flag only, no channel";
  rig.window.show();
  // Once shown, each watcher holds two subscriptions: its master flag and its channel.
  EXPECT_EQ(2u, rig.selects.LiveCount(&rig.field->GetSelectWatcher(0)));
  EXPECT_EQ(2u, rig.selects.LiveCount(&rig.field->GetSelectWatcher(1)));
  EXPECT_EQ(0u, rig.values.LiveCount(&rig.field->GetSelectWatcher(0)))
      << "selects use their own gateway";

  const QColor plain(100, 150, 200);
  struct Step {
    ControlPointAddress address;
    bool on;
    int state;
    QColor background;
  };
  // The steps build on each other. Input 2 has no effect until its master is on, which gives 1.
  // Turning the aux master on while aux 3 is still unset gives 2, and selecting aux 3 brings back
  // 1. Input 4 is not watched, so it changes nothing. With the input master off again, only the
  // aux watcher counts, and it reports 1.
  const Step steps[] = {
      {kInputMaster, false, 0, plain},
      {ControlPointAddress(kz::Input, kz::Select, 2), true, 0, plain},
      {kInputMaster, true, 1, plain.darker(120)},
      {kAuxMaster, true, 2, plain.lighter(120)},
      {ControlPointAddress(kz::Aux, kz::Select, 3), true, 1, plain.darker(120)},
      {ControlPointAddress(kz::Input, kz::Select, 2), false, 2, plain.lighter(120)},
      {ControlPointAddress(kz::Input, kz::Select, 4), true, 2, plain.lighter(120)},
      {kInputMaster, false, 1, plain.darker(120)},
  };
  for (const auto& s : steps) {
    rig.field->regions.clear();
    rig.selects.Deliver(s.address, Bool(s.on));
    SCOPED_TRACE(s.address.ToString().Cstr());
    EXPECT_EQ(s.state, rig.field->GetSelectState());
    EXPECT_EQ(s.background, rig.Background());
  }
  rig.selects.Deliver(ControlPointAddress(kz::Aux, kz::Select, 3), Bool(false));
  // A repaint is only queued, so events must run before the recorded regions are looked at.
  QApplication::processEvents();
  EXPECT_FALSE(rig.field->regions.empty()) << "a change of select state repaints";

  rig.window.hide();
  EXPECT_EQ(1u, rig.selects.LiveCount(&rig.field->GetSelectWatcher(1)));
}

TEST(SelectWatcherTextTest, DarkColoursAndTheMinimumTint) {
  if (RunInOwnProcess()) return;
  Rig rig;
  rig.window.show();
  rig.selects.Deliver(kInputMaster, Bool(true));
  rig.selects.Deliver(ControlPointAddress(kz::Input, kz::Select, 2), Bool(true));
  {
    // Lasts to the end of this block; the checks after it see the light colours again, with input
    // 2 still not selected.
    ScopedColorSet dark(true);
    EXPECT_EQ(QColor(Qt::darkGreen), rig.Background());
    rig.selects.Deliver(ControlPointAddress(kz::Input, kz::Select, 2), Bool(false));
    EXPECT_EQ(QColor(Qt::black), rig.Background());
  }
  const QColor lighter = QColor(100, 150, 200).lighter(120);
  EXPECT_EQ(lighter, rig.Background());
  rig.field->SetBarStyle(kTextBarTintAtMinimum);
  QColor fg, bg;
  rig.field->GetPaintColors(fg, bg);
  EXPECT_EQ(MixColors(lighter, fg.lighter(110), 0.5f), bg) << "unset value: tinted";
  // With a range of 0 to 10, the level 5 delivered below lies above the minimum, so only the
  // select shading is left.
  rig.field->SetNormalizer(FloatRange(0.0f, 10.0f));
  rig.field->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 2));
  rig.values.Deliver(ControlPointAddress(kz::Input, kz::Level, 2), FloatValue(5.0f));
  EXPECT_EQ(lighter, rig.Background()) << "above the minimum: untinted";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
