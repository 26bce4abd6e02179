// A picture of the console's buttons in their states, in both colour sets.
#include <gtest/gtest.h>

#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/EQButtonWidget.h"
#include "app/widgets/GuardedMasterToggleButtonWidget.h"
#include "app/widgets/PFLToggleButtonWidget.h"
#include "app/widgets/VexoAssignableButtonWidget.h"
#include "app/widgets/VexoPatchablePageLabelToggleButtonWidget.h"
#include "app/widgets/VexoSetMultiValuesButtonWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// An input's control point: the parameter first, then the channel counted from 0.
ControlPointAddress In(int16 what, int16 ch) { return ControlPointAddress(kz::Input, what, ch); }
const ControlPointAddress kMasterInputMute(kz::Master, kz::Input, kz::Mute);
const ControlPointAddress kVGroupListenEnable(kz::Master, kz::VGroup, kz::Listen, kz::Enable);

// Eight inputs, each with EQ bands, one PFL listen output.
ControlPointValue Mixer() {
  // The EQ mapping stops at channel 6 while the inputs go up to 7, which leaves channel 7 as an
  // input without EQ for the last button of the EQ row.
  return ConfigBuilder()
      .Single(ControlPointAddress(kz::Input), "0-7")
      .Double(ControlPointAddress(kz::Input, kz::EQ), {{"0-6", "0-4"}})
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "0", 4)
      .BuildValue();
}

// One grid of buttons bound to a recording gateway; every button is checked for the state it
// is meant to show.
class ButtonGrid {
 public:
  // Reads the colours of the set that is active now, so the set has to be chosen before a grid is
  // constructed. The panel is a member declared before the layout and already exists when the
  // layout is attached to it.
  ButtonGrid() : _layout(new QGridLayout(&panel)) {
    const bool dark = (GetVTColorSet() == 1);
    _on = dark ? QColor(Qt::green).darker(140) : QColor(Qt::green);
    _off = dark ? GetSelectButtonBackgroundColor() : QColor(Qt::lightGray);
    panel.setWindowTitle(QStringLiteral("Buttons"));
  }

  // Creates the buttons row by row and binds each to its address. It has to run before Feed, which
  // asks some of the buttons for their addresses and relies on their subscriptions to receive the
  // values.
  void Build() {
    Row(QStringLiteral("Toggle"));
    // One button each for off, on and refused.
    for (int i = 0; i < 3; i++) {
      auto* t = Add(new VexoToggleButtonWidget(QStringLiteral("Off"), QStringLiteral("On"),
                                               &gateway, nullptr, &panel));
      t->SetColors(_on, _off);
      t->SetBaseAddress(In(kz::Isolate, static_cast<int16>(i)));
      toggles.push_back(t);
    }
    // Channel 2 is later fed true like channel 1, so the missing right is what makes the two
    // differ.
    gateway.SetRight(kAccessRightSetControlPoints, In(kz::Isolate, 2), false);

    Row(QStringLiteral("Master"));
    for (int i = 0; i < 3; i++) {
      auto* m = Add(
          new GuardedMasterToggleButtonWidget(QStringLiteral("Mute"), &gateway, nullptr, &panel));
      m->SetColors(_on, _off);
      // Adding i to the Mute token gives three different master parameters, so each button has an
      // address of its own.
      m->SetBaseAddress(
          ControlPointAddress(kz::Master, kz::Input, static_cast<int16>(kz::Mute + i)));
      masters.push_back(m);
    }

    Row(QStringLiteral("Label"));
    for (int i = 0; i < 2; i++) {
      auto* p = Add(
          new VexoPatchablePageLabelToggleButtonWidget(3, 2, &gateway, &gateway, nullptr, &panel));
      p->SetColors(_on, _off);
      // These follow the select points of channels 0 and 1, while Feed delivers patch values for
      // the same channels.
      p->SetBaseAddress(In(kz::Select, static_cast<int16>(i)));
      labels.push_back(p);
    }

    Row(QStringLiteral("Listen"));
    for (int i = 0; i < 2; i++) {
      // The two differ in the flag i == 1. The second one has to show "*" in place of its title
      // once Feed has delivered the listen values.
      auto* l = Add(new PFLToggleButtonWidget(QStringLiteral("PFL"), i == 1, false, 0, &gateway,
                                              nullptr, &panel));
      l->SetBaseAddress(In(kz::Listen, static_cast<int16>(i)));
      listens.push_back(l);
    }

    Row(QStringLiteral("Values"));
    for (int i = 0; i < 2; i++) {
      // A button that writes true has nothing to do where true is already held. Feed gives channel
      // 0 false and channel 1 true, so the first stays enabled and the second doesn't.
      auto* s = Add(new VexoSetValueButtonWidget(true, QStringLiteral("Go"), Bool(true), &gateway,
                                                 nullptr, &panel));
      s->SetBaseAddress(In(kz::Solo, static_cast<int16>(i)));
      values.push_back(s);
    }
    // Writes false to two points, the base address and the additional one. Feed sets the first to
    // true and the second to false; as one of them still differs from the value to write, the
    // button has to stay enabled.
    multi = Add(new VexoSetMultiValuesButtonWidget(1, true, QStringLiteral("Solo off"), Bool(false),
                                                   &gateway, nullptr, &panel));
    (void)multi->PutAdditionalAddress(ControlPointAddress(kz::Master, kz::Bus, kz::Solo));
    multi->SetBaseAddress(ControlPointAddress(kz::Master, kz::Aux, kz::Solo));
    assignable =
        Add(new VexoAssignableButtonWidget(QStringLiteral("A"), &gateway, nullptr, &panel));
    assignable->SetBaseAddress(In(kz::Assign, 0));
    // The button has a second subscription of its own for the patch. The assign point of channel 0
    // gives the checked state, and the patch value of channel 7 gives the text: 4 is shown as "5",
    // counted from 1.
    assignable->GetAssignmentSubscriber().SetBaseAddress(In(kz::Patch, 7));

    Row(QStringLiteral("EQ"));
    // Six buttons for channels 2 to 7. Channels 2 to 6 are in the EQ mapping and 7 isn't.
    for (int16 ch = 0; ch < 6; ch++) {
      auto* e = Add(new EQButtonWidget(&gateway, nullptr, &panel));
      e->SetBaseAddress(
          ControlPointAddress(kz::Input, kz::EQ, kz::Status, static_cast<int16>(ch + 2)));
      eqs.push_back(e);
    }
  }

  // The values each button is shown with.
  void Feed() {
    gateway.Deliver(ConfigBuilder::Address(), Mixer());
    gateway.Deliver(In(kz::Isolate, 0), Bool(false));
    gateway.Deliver(In(kz::Isolate, 1), Bool(true));
    gateway.Deliver(In(kz::Isolate, 2), Bool(true));
    for (int i = 0; i < 3; i++) {
      // True for the middle button alone, which leaves the first one off and the third one free
      // for the lock.
      gateway.Deliver(masters[i]->GetSubscribedAddress(), Bool(i == 1));
    }
    // The lock is set on the button directly and doesn't come through the gateway like the other
    // states here.
    masters[2]->SetMasterLocked(true, false);
    gateway.Deliver(In(kz::Patch, 0), Int32Value(-1));
    gateway.Deliver(In(kz::Patch, 1), Int32Value(4));
    gateway.Deliver(kVGroupListenEnable, Bool(true));
    gateway.Deliver(In(kz::Listen, 1), Bool(true));
    gateway.Deliver(In(kz::Solo, 0), Bool(false));
    gateway.Deliver(In(kz::Solo, 1), Bool(true));
    gateway.Deliver(ControlPointAddress(kz::Master, kz::Aux, kz::Solo), Bool(true));
    gateway.Deliver(ControlPointAddress(kz::Master, kz::Bus, kz::Solo), Bool(false));
    gateway.Deliver(In(kz::Assign, 0), Bool(true));
    gateway.Deliver(In(kz::Patch, 7), Int32Value(4));
    // One different bit for each of the first four buttons, then 0 for the last two. Since the
    // fifth and sixth get the same value, the sixth can be disabled only because of its channel.
    const int32 status[] = {1, 2, 4, 8, 0, 0};
    for (size_t i = 0; i < eqs.size(); i++) {
      gateway.Deliver(eqs[i]->GetSubscribedAddress(), Int32Value(status[i]));
    }
  }

  // What each button must show in the picture.
  void Check() const {
    EXPECT_FALSE(toggles[0]->isChecked());
    EXPECT_TRUE(toggles[1]->isChecked());
    EXPECT_EQ(QStringLiteral("On"), toggles[1]->text());
    EXPECT_FALSE(toggles[2]->isEnabled()) << "refused";
    EXPECT_TRUE(masters[1]->isChecked());
    EXPECT_TRUE(masters[2]->IsMasterLocked());
    EXPECT_TRUE(masters[0]->isEnabled());
    // The label is the channel counted from 1, and it stays the same whether the patch value is -1
    // or 4.
    EXPECT_EQ(QStringLiteral("1"), labels[0]->text());
    EXPECT_EQ(QStringLiteral("2"), labels[1]->text());
    EXPECT_TRUE(masters[2]->isEnabled()) << "locked, it still takes input for its menu";
    EXPECT_TRUE(listens[0]->isEnabled());
    EXPECT_EQ(QStringLiteral("*"), listens[1]->text());
    EXPECT_TRUE(listens[1]->isChecked());
    EXPECT_TRUE(values[0]->isEnabled());
    EXPECT_FALSE(values[1]->isEnabled()) << "holds its value";
    EXPECT_TRUE(multi->isEnabled());
    EXPECT_EQ(QStringLiteral("5"), assignable->text());
    EXPECT_TRUE(assignable->isChecked());
    // Covers the five channels that have EQ; the sixth button is checked on its own below, as it
    // has to be disabled and without text.
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(QStringLiteral("EQ"), eqs[i]->text()) << i;
    EXPECT_FALSE(eqs[5]->isEnabled()) << "a channel without processing";
    EXPECT_TRUE(eqs[5]->text().isEmpty());
  }

  // The gateway outlives the buttons on the panel.
  WidgetTestGateway gateway;
  QWidget panel;
  // These lists point at buttons that the panel owns and deletes, so the pointers are good for as
  // long as the panel lives.
  std::vector<VexoToggleButtonWidget*> toggles;
  std::vector<GuardedMasterToggleButtonWidget*> masters;
  std::vector<VexoPatchablePageLabelToggleButtonWidget*> labels;
  std::vector<PFLToggleButtonWidget*> listens;
  std::vector<VexoSetValueButtonWidget*> values;
  VexoSetMultiValuesButtonWidget* multi = nullptr;
  VexoAssignableButtonWidget* assignable = nullptr;
  std::vector<EQButtonWidget*> eqs;

 private:
  // Starts a new grid row with its title in column 0, so the buttons added next begin at column 1.
  // Call it before the first Add, because _row starts at -1.
  void Row(const QString& title) {
    _row++;
    _column = 0;
    _layout->addWidget(new QLabel(title, &panel), _row, _column++);
  }
  // Returns the button with its own type, so that Build can create it, place it and go on
  // configuring it in one step. The minimum width keeps a button with a short text such as "*"
  // from shrinking to a sliver.
  template <typename B>
  B* Add(B* b) {
    b->setMinimumWidth(56);
    _layout->addWidget(b, _row, _column++);
    return b;
  }
  QGridLayout* _layout;
  QColor _on;
  QColor _off;
  // One before the first row; the first call of Row makes it 0.
  int _row = -1;
  int _column = 0;
};

// Takes one picture per colour set. The set is chosen before the grid is built and, as locals are
// destroyed in reverse order, stays active until the grid is gone.
TEST(ButtonStates, AGridOfButtonStatesInBothColourSets) {
  TestApplication();
  QImage shots[2];
  for (int dark = 0; dark < 2; dark++) {
    ScopedColorSet set(dark != 0);
    ButtonGrid grid;
    grid.Build();
    grid.panel.show();
    // Fed after the panel is shown, so the buttons have to update while visible; the checks then
    // run before the picture is taken.
    grid.Feed();
    grid.Check();
    shots[dark] = grid.panel.grab().toImage();
    const QString name = QStringLiteral("button-states-%1.png")
                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("normal"));
    EXPECT_TRUE(shots[dark].save(ScreenshotPath(name)));
    EXPECT_TRUE(QFile::exists(ScreenshotPath(name)));
  }
  // Images of different sizes are unequal anyway, so the sizes are compared first to make the
  // inequality below say something about the drawing.
  ASSERT_EQ(shots[0].size(), shots[1].size());
  EXPECT_NE(shots[0], shots[1]) << "the dark set draws the buttons differently";
}

}  // namespace
}  // namespace testing
}  // namespace vexo
