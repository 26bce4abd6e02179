/*
 * Drives the button through a fake gateway that records subscriptions and sends and delivers
 * values on demand. The cases follow the count of differing points from binding to click, then the
 * paging of the further addresses with access refused to some of them, the values carried by a
 * drag, and the tooltip. Values count as the mixer's only once Deliver is called, so a click alone
 * leaves the further points as they were.
 */
#include "app/widgets/VexoSetMultiValuesButtonWidget.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/gateways/TableAddressSet.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

ControlPointAddress MasterSolo(int16 category) {
  return ControlPointAddress(kz::Master, category, kz::Solo);
}
ControlPointAddress Input(int16 what, int16 ch) { return ControlPointAddress(kz::Input, what, ch); }

// The button is a child of window, which owns it. Members are destroyed in reverse order, so
// window and its buttons go while gateway still exists.
class MultiValueButtonTest : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in order of declaration, and Qt needs
  // the application object before window, a QWidget, is built.
  const bool appReady = (TestApplication(), true);
  VexoSetMultiValuesButtonWidget* Make(unsigned long minimum, bool disableWhenSatisfied,
                                       const ControlPointValue& value) {
    auto* b = new VexoSetMultiValuesButtonWidget(
        minimum, disableWhenSatisfied, QStringLiteral("Off"), value, &gateway, nullptr, &window);
    b->resize(40, 20);
    return b;
  }
  // The five master solos: Aux is the button's own, the other four are further addresses.
  VexoSetMultiValuesButtonWidget* MakeSoloClear() {
    auto* b = Make(1, true, Bool(false));
    for (int16 c : kOthers) EXPECT_EQ(korvel::B_NO_ERROR, b->PutAdditionalAddress(MasterSolo(c)));
    // Binding comes after the further addresses are in, so that this one call subscribes all five
    // points.
    b->SetBaseAddress(MasterSolo(kz::Aux));
    window.show();
    return b;
  }
  // The point (5, 5) lies inside the 40 by 20 button for both events, which makes the pair a
  // click.
  void Click(QWidget* w) {
    SendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  }
  // The order matters: the further addresses are added in it, and the solo test expects them to be
  // sent in it.
  const int16 kOthers[4] = {kz::Bus, kz::VGroup, kz::Input, kz::Output};
  WidgetTestGateway gateway;
  QWidget window;
};

TEST_F(MultiValueButtonTest, SoloClearIsEnabledWhileAnySoloIsOnAndSwitchesAllOffInTwoCalls) {
  auto* b = MakeSoloClear();
  EXPECT_EQ(5u, gateway.LiveCount(b)) << "its own address and the four others";
  // Four and not five, as the button's own point is never part of this count.
  EXPECT_EQ(4, b->GetDifferingCount()) << "every further address differs until it reports";

  gateway.Deliver(MasterSolo(kz::Aux), Bool(false));
  for (int16 c : {kz::Bus, kz::VGroup, kz::Input}) gateway.Deliver(MasterSolo(c), Bool(false));
  // Three of the four further points have reported false, so the count is 1 and would meet the
  // minimum of 1. Only the missing Output value keeps the button disabled here.
  EXPECT_FALSE(b->isEnabled()) << "one solo has not reported yet";
  gateway.Deliver(MasterSolo(kz::Output), Bool(false));
  EXPECT_EQ(0, b->GetDifferingCount());
  EXPECT_FALSE(b->isEnabled()) << "every solo off";

  // Any one solo on enables it, whichever it is.
  for (int16 c : {kz::Aux, kz::Bus, kz::Output}) {
    gateway.Deliver(MasterSolo(c), Bool(true));
    EXPECT_TRUE(b->isEnabled()) << c;
    // If the repeat were counted, the count would reach 2 and the single false that follows would
    // leave it at 1, with the button still enabled.
    gateway.Deliver(MasterSolo(c), Bool(true));
    gateway.Deliver(MasterSolo(c), Bool(false));
    EXPECT_FALSE(b->isEnabled()) << c << ": a repeated value counts once";
  }
  EXPECT_EQ(0, b->GetDifferingCount());
  // A value of another type counts as on.
  gateway.Deliver(MasterSolo(kz::VGroup), Int32Value(1));
  EXPECT_TRUE(b->isEnabled());
  gateway.Deliver(MasterSolo(kz::VGroup), Bool(false));

  // One own and one further point are on, so the click has something to switch off on both paths.
  gateway.Deliver(MasterSolo(kz::Aux), Bool(true));
  gateway.Deliver(MasterSolo(kz::Input), Bool(true));
  ASSERT_TRUE(b->isEnabled());
  gateway.calls.clear();
  Click(b);
  const std::vector<GatewayCall> sends = gateway.Sends();
  // The own point goes out through SetValue with the button as originator, the others through one
  // direct gateway call with a null originator.
  ASSERT_EQ(2u, sends.size());
  EXPECT_EQ(std::vector<ControlPointAddress>{MasterSolo(kz::Aux)}, sends[0].addresses);
  EXPECT_EQ(b, sends[0].originator);
  std::vector<ControlPointAddress> others;
  for (int16 c : kOthers) others.push_back(MasterSolo(c));
  EXPECT_EQ(others, sends[1].addresses) << "the four others in one call, in their order";
  EXPECT_EQ(nullptr, sends[1].originator);
  for (const auto& s : sends) {
    for (const auto& v : s.values) EXPECT_EQ(Bool(false), v);
  }
  // The own point is already false locally, while Input still holds its kept true: 1 + 0 meets the
  // minimum of 1.
  EXPECT_TRUE(b->isEnabled()) << "the input solo is on until the mixer reports it off";
  for (int16 c : kOthers) gateway.Deliver(MasterSolo(c), Bool(false));
  EXPECT_FALSE(b->isEnabled());
}

TEST_F(MultiValueButtonTest, WithoutFurtherAddressesItNeverTakesInput) {
  for (bool disableWhenSatisfied : {true, false}) {
    // A minimum of 0 can never refuse input, since no count lies below it. What disables the
    // button in both rounds is the empty table of further addresses.
    auto* b = Make(0, disableWhenSatisfied, Bool(false));
    b->SetBaseAddress(MasterSolo(kz::Aux));
    b->show();
    window.show();
    gateway.Deliver(MasterSolo(kz::Aux), Bool(true));
    EXPECT_TRUE(b->HasAllNecessaryValueData());
    EXPECT_FALSE(b->isEnabled()) << disableWhenSatisfied;
    // The click lands on a disabled button, so the check after the loop expects no send from
    // either round.
    Click(b);
    delete b;
  }
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(MultiValueButtonTest, FurtherAddressesFollowThePagingAndRefusedOnesAreLeftOut) {
  auto* b = Make(1, false, Bool(true));
  ASSERT_EQ(korvel::B_NO_ERROR, b->PutAdditionalAddress(Input(kz::Mute, 0)));
  ASSERT_EQ(korvel::B_NO_ERROR, b->PutAdditionalAddress(Input(kz::Select, 0)));
  b->SetBaseAddress(Input(kz::Solo, 0));
  // Page index 0 counts in steps of one channel, so page 2 moves Solo 0 to Solo 2. The delta of
  // (0, 0, 2) then moves Mute 0 and Select 0 to channel 2 as well.
  b->SetPageDelta(0, ControlPointAddress(0, 0, 1));
  b->SetPages(PageIndexOffsets(2, 0, 0));
  window.show();
  ASSERT_EQ(Input(kz::Solo, 2), b->GetSubscribedAddress());
  for (int16 what : {kz::Solo, kz::Mute, kz::Select}) {
    EXPECT_EQ(1u, gateway.live.count({b, Input(what, 2).ToString().Cstr()})) << what;
  }
  for (int16 what : {kz::Solo, kz::Mute, kz::Select}) gateway.Deliver(Input(what, 2), Bool(true));
  EXPECT_TRUE(b->isEnabled()) << "without disable-when-satisfied the values do not matter";

  // Paging moves all three subscriptions and forgets nothing on the way.
  b->SetPages(PageIndexOffsets(5, 0, 0));
  // Three and not six: the subscriptions for channel 2 have to be gone, not just joined by those
  // for channel 5.
  EXPECT_EQ(3u, gateway.LiveCount(b));
  for (int16 what : {kz::Solo, kz::Mute, kz::Select}) {
    EXPECT_EQ(1u, gateway.live.count({b, Input(what, 5).ToString().Cstr()})) << what;
  }
  for (int16 what : {kz::Solo, kz::Mute, kz::Select}) gateway.Deliver(Input(what, 5), Bool(true));
  ASSERT_TRUE(b->isEnabled());

  struct Case {
    const char* what;
    std::vector<int16> refused;
    // The expected sends in order, each as its list of addresses; a point that is refused must not
    // appear in any of them.
    std::vector<std::vector<ControlPointAddress>> sent;
    // The button needs its own point and at least one further point to be settable. Refusing Mute
    // alone keeps it enabled; refusing Solo, or Mute and Select together, disables it.
    bool enabled;
  };
  const Case cases[] = {
      {"all allowed: the own value again, then both others",
       {},
       {{Input(kz::Solo, 5)}, {Input(kz::Mute, 5), Input(kz::Select, 5)}},
       true},
      {"one further address refused",
       {kz::Mute},
       {{Input(kz::Solo, 5)}, {Input(kz::Select, 5)}},
       true},
      {"the own address refused", {kz::Solo}, {{Input(kz::Mute, 5), Input(kz::Select, 5)}}, false},
      {"every further address refused", {kz::Mute, kz::Select}, {{Input(kz::Solo, 5)}}, false},
  };
  for (const Case& c : cases) {
    for (int16 what : c.refused)
      gateway.SetRight(kAccessRightSetControlPoints, Input(what, 5), false);
    // No value is delivered after the change of rights, so the change alone has to bring the
    // enabled state up to date.
    EXPECT_EQ(c.enabled, b->isEnabled()) << c.what;
    gateway.calls.clear();
    // A refused button takes no click; the slot itself must still leave refused points alone.
    QMetaObject::invokeMethod(b, "Clicked");
    std::vector<std::vector<ControlPointAddress>> sent;
    // Each point already holds true, so the own send depends on the local unset in Clicked. That
    // unset must not show up here as a send of its own.
    for (const auto& s : gateway.Sends()) {
      sent.push_back(s.addresses);
      for (const auto& v : s.values) EXPECT_EQ(Bool(true), v) << c.what;
    }
    EXPECT_EQ(c.sent, sent) << c.what;
    // Gives the rights back, so that each case starts with every point allowed.
    for (int16 what : c.refused)
      gateway.SetRight(kAccessRightSetControlPoints, Input(what, 5), true);
  }

  b->SetBaseAddress(Input(kz::Solo, 1));
  // The removal has to use the addresses noted when subscribing. Calculated from the new base they
  // would miss, and old subscriptions would push the number above three.
  EXPECT_EQ(3u, gateway.LiveCount(b)) << "a new base keeps one subscription per point";
  b->SetBaseAddress(ControlPointAddress());
  EXPECT_EQ(0u, gateway.LiveCount(b)) << "unbinding drops the further addresses too";
}

TEST_F(MultiValueButtonTest, ItsDragCarriesEveryPointWithTheStoredValue) {
  DragRecorder drags;
  auto* b = MakeSoloClear();
  gateway.Deliver(MasterSolo(kz::Aux), Bool(true));
  // Each point is set to true while the button stores false, so current and stored values cannot
  // be confused in the checks below.
  for (int16 c : kOthers) gateway.Deliver(MasterSolo(c), Bool(true));
  ASSERT_TRUE(b->isEnabled());

  // No release follows: the drag has to start, and its archive be filled, within the press
  // handler.
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_EQ(1u, drags.drags.size());
  // A right press is no click and writes nothing to the points.
  EXPECT_TRUE(gateway.Sends().empty());
  const DragOpData op(kDragOpEnter, *drags.drags[0]);
  EXPECT_STREQ("s3", op.typeKey.Cstr());
  korvel::MessageRef archive;
  int32 modifiers = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, GetDroppedDataMessage(op, archive, modifiers));
  ASSERT_EQ(korvel::B_NO_ERROR, InstallTableAddressSetPool()) << "to read the carried addresses";
  korvel::MessageRef subval;
  ASSERT_EQ(korvel::B_NO_ERROR,
            archive()->FindMessage(SINGLE_ADDRESS_ARCHIVE_FIELD_SUBVAL, subval));
  AddressValueTable carried;
  GetAddressesFromSubcueValuesMessage(*subval(), carried);
  // One own and four further points, read back from the archive nested in the drag's message.
  ASSERT_EQ(5u, carried.GetNumItems());
  for (int16 c : {kz::Aux, kz::Bus, kz::VGroup, kz::Input, kz::Output}) {
    ASSERT_NE(nullptr, carried.GetValue(MasterSolo(c))) << c;
    EXPECT_EQ(Bool(false), *carried.GetValue(MasterSolo(c))) << "the stored value, not the current";
  }

  // Outside a press it archives nothing.
  korvel::Message none(0);
  // The press handler has returned and the flag is down again. Both calls still report success, so
  // empty output is a normal result and not an error.
  EXPECT_EQ(korvel::B_NO_ERROR, b->SaveValueToArchive(none, 0));
  EXPECT_FALSE(none.HasNames());
  AddressValueTable table;
  EXPECT_EQ(korvel::B_NO_ERROR, b->AddValuesForSubcue(table, 0));
  EXPECT_FALSE(table.HasItems());
}

TEST_F(MultiValueButtonTest, TooltipNamesEveryPointItWrites) {
  auto* b = MakeSoloClear();
  // No value has been delivered, so the text cannot depend on one. Splitting at line breaks works
  // as a count because each point contributes a single line.
  const QStringList lines = b->GetToolTipText(QPoint()).split(QLatin1Char('\n'));
  ASSERT_EQ(5, lines.size());
  EXPECT_EQ(b->GetToolTipTextForAddress(MasterSolo(kz::Aux)), lines[0]);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(b->GetToolTipTextForAddress(MasterSolo(kOthers[i])), lines[i + 1]);
    EXPECT_FALSE(lines[i + 1].isEmpty());
  }
  b->SetBaseAddress(ControlPointAddress());
  // Unbound, the further addresses are still in the table, yet none may be named.
  EXPECT_TRUE(b->GetToolTipText(QPoint()).isEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
