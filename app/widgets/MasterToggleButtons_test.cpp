/*
 * Drives the two master toggles as real widgets in a shown window, with fake gateways in place of
 * the mixer. Deliver pushes a value to the subscribers, SetRight changes what the gateway permits,
 * and Sends lists the writes in order. The guarded master gets its configuration and its own value
 * through the same gateway, while the master select reads the configuration from a second one.
 * Sends accumulates over a test, so later expectations count on top of earlier presses.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/widgets/GuardedMasterToggleButtonWidget.h"
#include "app/widgets/MasterSelectToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

const ControlPointAddress kSystemConfig(kz::System, kz::Config);
const ControlPointAddress kMasterInputMute(kz::Master, kz::Input, kz::Mute);
ControlPointAddress InputMute(int16 ch) { return ControlPointAddress(kz::Input, kz::Mute, ch); }
ControlPointAddress InputSelect(int16 ch) { return ControlPointAddress(kz::Input, kz::Select, ch); }

// A configuration value whose category (category) maps to the ranges given (none: no entry).
ControlPointValue ConfigWith(const ControlPointAddress& category,
                             std::vector<vexo::IndexRange> ranges, bool mapped = true) {
  // With mapped false the configuration has no entry for the category at all, which differs from
  // an entry whose range set is empty; the guarded master treats the two differently.
  ConfigRef config(new Config);
  if (mapped) {
    IndexRangeSet set;
    for (const vexo::IndexRange& r : ranges) { EXPECT_EQ(korvel::B_NO_ERROR, set.AddRange(r));
    }
    EXPECT_EQ(korvel::B_NO_ERROR, config->GetSingleMappings().Put(category, set));
  }
  ControlPointValue v;
  v.SetConfig(config);
  return v;
}

class MasterButtonTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so this creates the application before the QWidget
  // below, which Qt requires.
  const bool appReady = (TestApplication(), true);
  WidgetTestGateway gateway;
  WidgetTestGateway configGateway;
  // Declared last and so destroyed first: the buttons it owns as children go while the gateways
  // they were given still exist.
  QWidget window;
};

TEST_F(MasterButtonTest, GuardedMasterWaitsForTheConfigurationAndEveryChannelsRight) {
  // The window is the parent and deletes the button, so the test does not.
  auto* m = new GuardedMasterToggleButtonWidget(QStringLiteral("Mute"), &gateway, nullptr, &window);
  m->SetBaseAddress(kMasterInputMute);
  window.show();
  EXPECT_FALSE(m->isEnabled()) << "disabled until the configuration arrives";

  struct Case {
    const char* what;
    ControlPointValue config;
    std::vector<int16> denied;
    bool enabled;
    bool enabledOnceAllowed;
  };
  const ControlPointAddress input(kz::Input);
  // An empty mapping enables the button, since there is no channel that could refuse, but a
  // missing mapping or a value of another type keeps it disabled. In the third case channel 0
  // starts the first of two ranges, and in the fourth channel 2 is refused but lies outside 0-1.
  const Case cases[] = {
      {"configured, all allowed", ConfigWith(input, {{0, 3}}), {}, true, true},
      {"one channel refused", ConfigWith(input, {{0, 3}}), {2}, false, true},
      {"the first channel refused", ConfigWith(input, {{0, 1}, {5, 6}}), {0}, false, true},
      {"a refused channel outside the mapping", ConfigWith(input, {{0, 1}}), {2}, true, true},
      {"empty mapping", ConfigWith(input, {}), {2}, true, true},
      {"no mapping of the category", ConfigWith(input, {}, false), {}, false, false},
      {"not a configuration", Int32Value(4), {}, false, false},
  };
  for (const Case& c : cases) {
    // The rights are withdrawn before the configuration is delivered, so the check made on its
    // arrival already meets them.
    for (int16 ch : c.denied) gateway.SetRight(kAccessRightSetControlPoints, InputMute(ch), false);
    gateway.Deliver(kSystemConfig, c.config);
    EXPECT_EQ(c.enabled, m->isEnabled()) << c.what;
    EXPECT_EQ(c.enabled, m->IsMasterToggleAllowed()) << c.what;
    // Giving the rights back must enable the button without a new configuration, and it also
    // leaves the gateway fully permitted for the next case.
    for (int16 ch : c.denied) gateway.SetRight(kAccessRightSetControlPoints, InputMute(ch), true);
    EXPECT_EQ(c.enabledOnceAllowed, m->isEnabled()) << c.what << ": once the rights are back";
  }
  // Enabling and disabling is local and must not write to the mixer.
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST_F(MasterButtonTest, AToggleOutsideMasterIsNeverGuarded) {
  auto* plain = new GuardedMasterToggleButtonWidget(QStringLiteral("M"), &gateway, nullptr, &window);
  // The address starts with Input rather than Master, so neither the absent configuration nor the
  // later non-configuration value disables the button.
  plain->SetBaseAddress(InputMute(3));
  window.show();
  EXPECT_TRUE(plain->isEnabled());
  gateway.Deliver(kSystemConfig, Int32Value(4));
  EXPECT_TRUE(plain->isEnabled());
}

TEST_F(MasterButtonTest, ALockedMasterIgnoresPressesAndItsMenuOffersUnlock) {
  // The expected menu label contains the keywords Input and Mute, so the keyword translator is in
  // place for the whole test.
  ScopedDefaultTranslator keywords{&KeywordTranslator()};
  auto* m = new GuardedMasterToggleButtonWidget(QStringLiteral("Mute"), &gateway, nullptr, &window);
  // Gives the button a known size, so that the presses at (5, 5) land inside it.
  m->resize(60, 24);
  m->SetBaseAddress(kMasterInputMute);
  window.show();
  gateway.Deliver(kSystemConfig, ConfigWith(ControlPointAddress(kz::Input), {{0, 1}}));
  // A disabled button would ignore presses as well, and the check below that a locked master sends
  // nothing would then prove nothing.
  ASSERT_TRUE(m->isEnabled());
  QSignalSpy lockChanges(m, &GuardedMasterToggleButtonWidget::UserChangedMasterLockState);

  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  auto* menu = m->findChild<VexoPopupMenu*>();
  ASSERT_NE(nullptr, menu);
  ASSERT_NE(nullptr, menu->GetActionForID(1));
  EXPECT_EQ(QStringLiteral("Lock Input Mute Buttons"), menu->GetActionForID(1)->text());
  EXPECT_TRUE(menu->GetActionForID(1)->isEnabled());
  // Id 0 is the unlock item and id 1 the lock item; exactly one of them is enabled, depending on
  // the state.
  EXPECT_FALSE(menu->GetActionForID(0)->isEnabled());
  menu->GetActionForID(1)->trigger();
  menu->hide();
  QApplication::processEvents();
  EXPECT_TRUE(m->IsMasterLocked());
  ASSERT_EQ(1, lockChanges.count());
  EXPECT_TRUE(lockChanges[0][0].toBool());

  // Both buttons are tried because they are separate ways to operate the toggle; the middle button
  // toggles on the press alone, as the end of this test shows.
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton}) {
    SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), b);
    SendMouse(m, QEvent::MouseButtonRelease, QPoint(5, 5), b);
  }
  EXPECT_TRUE(gateway.Sends().empty()) << "a locked master sends nothing";
  EXPECT_FALSE(m->isChecked());

  // The frame shows while locked.
  const QImage locked = m->grab().toImage();
  // Two pixels on the diagonal, so the frame must be more than one pixel wide.
  EXPECT_EQ(QColor(Qt::yellow), locked.pixelColor(0, 0));
  EXPECT_EQ(QColor(Qt::yellow), locked.pixelColor(1, 1));

  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  const auto menus = m->findChildren<VexoPopupMenu*>();
  // The first menu may still be a child of the button, so the last in child order is taken as the
  // newly opened one.
  VexoPopupMenu* second = menus.isEmpty() ? nullptr : menus.back();
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(second->GetActionForID(1)->isEnabled()) << "the lock item is disabled while locked";
  EXPECT_TRUE(second->GetActionForID(0)->isEnabled());
  // The second argument marks the change as not made by the operator, so the signal count stays at
  // 1.
  m->SetMasterLocked(false, false);
  EXPECT_EQ(1, lockChanges.count()) << "only the operator's changes are reported";
  SendMouse(m, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  // Nothing was sent while locked, so this single write comes from the press after unlocking.
  EXPECT_EQ(1u, gateway.Sends().size());
  second->hide();
}

TEST_F(MasterButtonTest, MasterSelectOnDeselectsEveryChannelInOneCall) {
  auto* s = new MasterSelectToggleButtonWidget(&configGateway, QStringLiteral("Sel"), &gateway,
                                               nullptr, &window);
  s->SetBaseAddress(ControlPointAddress(kz::Master, kz::Input, kz::Select));
  window.show();
  // The configuration subscription becomes live through the window being shown.
  EXPECT_EQ(1u, configGateway.LiveCount(&s->GetConfigSubscriber()));
  // The gap matters: channels 3 and 4 lie between the ranges and must not appear among the
  // addresses.
  configGateway.Deliver(kSystemConfig, ConfigWith(ControlPointAddress(kz::Input), {{0, 2}, {5, 5}}));

  SendMouse(s, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  const auto sends = gateway.Sends();
  // The first send is the master's own change, the second the deselection of all four channels.
  ASSERT_EQ(2u, sends.size());
  EXPECT_EQ(ControlPointAddress(kz::Master, kz::Input, kz::Select), sends[0].addresses.at(0));
  EXPECT_EQ(Bool(true), sends[0].values.at(0));
  const std::vector<ControlPointAddress> expected = {InputSelect(0), InputSelect(1), InputSelect(2),
                                                     InputSelect(5)};
  EXPECT_EQ(expected, sends[1].addresses);
  ASSERT_EQ(4u, sends[1].values.size());
  for (const auto& v : sends[1].values) EXPECT_EQ(Bool(false), v);
  EXPECT_EQ(nullptr, sends[1].originator);

  // This press switches the master off again, which adds one send to the two before it.
  SendMouse(s, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  ASSERT_EQ(3u, gateway.Sends().size()) << "switching off sends only the master's own value";
  EXPECT_EQ(Bool(false), gateway.Sends()[2].values.at(0));

  // Without a mapping of the category nothing more is sent.
  configGateway.Deliver(kSystemConfig, ConfigWith(ControlPointAddress(kz::Input), {}, false));
  SendMouse(s, QEvent::MouseButtonPress, QPoint(5, 5), Qt::MiddleButton);
  // The third press switches the master on, yet only its own value follows: three sends before,
  // four now.
  EXPECT_EQ(4u, gateway.Sends().size());
}

}  // namespace
}  // namespace testing
}  // namespace vexo
