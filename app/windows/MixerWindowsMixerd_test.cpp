// The meters and console windows on the simulator's mixerd, the hub, the simulated frame and cued,
// all run as processes: a 64-column Input Meters window built from the server's configuration,
// and a fader moved in the console window reaching the server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/ConsoleWindow.h"
#include "app/windows/MetersWindow.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// One frame: 64 inputs on two input cards, four outputs, and four auxes (mono, a stereo pair,
// mono).
korvel::MessageRef SixtyFourInputs() {
  M state;
  for (int32 card = 0; card < 2; card++) {
    M in;
    in.I("cardType", 12).Add("row", ChannelRow(32 * card, 32));
    state.Add("slot", SlotWith(in));
  }
  M out;
  out.I("cardType", 13).Add("row", ChannelRow(0, 4, 0));
  M auxes;
  const int32 subtypes[4] = {1, 2, 3, 1};
  for (int32 i = 0; i < 4; i++) auxes.Add("channel", M().I("cdx", i).I("stp", subtypes[i]));
  out.Add("row", auxes);
  state.Add("slot", SlotWith(out));
  M config = Counts(M(), 4, 2, 2, 3);
  config.B("samplesync", true).Add("frame", EnabledFrame(state));
  return config.Ref();
}

class MixerWindowsMixerdTest : public FakeMetersMixerdTest {
 protected:
  std::unique_ptr<VexoStandardWindow> Open(uint32 type) {
    korvel::Queue<korvel::String> args;
    (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
    std::unique_ptr<VexoStandardWindow> w(CreateVexoWindow(args, type, kAllWindowTypesMask));
    if (!w) return w;
    w->show();
    w->ConnectTo(Text(_servers->Instance()).c_str());
    return w;
  }
};

TEST_F(MixerWindowsMixerdTest, MetersFollowTheServersInputsAndConsoleFadersReachIt) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartDaemons());
  InstallMetersWindowCreators();
  InstallConsoleWindowCreator();
  ApplicationDeleter deleter;  // declared before the windows: it goes after them
  std::unique_ptr<VexoStandardWindow> meters = Open(kInputMetersWindowType);
  ASSERT_NE(nullptr, meters);
  ASSERT_TRUE(WaitUntil([&] { return meters->IsMixerGatewayConnected(); })) << Outputs();
  meters->resize(1400, 600);
  korvel::MessageRef frame = SixtyFourInputs();
  frame()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_EQ(meters->SendMessageToNetwork(frame, kMixerLinkTag), korvel::B_NO_ERROR);
  MetersView* view = static_cast<MetersWindow*>(meters.get())->GetView();
  ASSERT_TRUE(WaitUntil([&] { return view->GetIndexList(0).GetNumItems() >= 64; }))
      << view->GetIndexList(0).GetNumItems() << "\n"
      << Outputs();
  view->GetPrimaryPager()->SetNumVisibleCells(64);
  ASSERT_TRUE(WaitUntil([&] { return view->GetColumns().size() == 64; }));

  // Every column meters its own input on the server's gateway, and takes the channel's name.
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(
        ControlPointAddress(kz::Input, kz::Meter, static_cast<int16>(view->GetIndexList(0)[i])),
        view->GetColumns().at(i)->GetMeter()->GetSubscribedAddress());
  }
  ASSERT_TRUE(WaitUntil([&] {
    return view->GetColumns().last()->GetMeter()->GetLabelSubscriber().GetRawValue().GetType() ==
           CPV_TYPE_STRING;
  })) << Outputs();
  meters->grab().save(ScreenshotPath(QStringLiteral("input-meters-mixerd.png")));

  // A fader moved in the console window reaches the server: the meters window's own gateway
  // sees the new level.
  std::unique_ptr<VexoStandardWindow> console = Open(kConsoleWindowType);
  ASSERT_NE(nullptr, console);
  ConsoleMastersView* cview = static_cast<ConsoleWindow*>(console.get())->GetConsoleView();
  ASSERT_TRUE(WaitUntil([&] {
    return console->IsMixerGatewayConnected() && !cview->GetConsoleColumns().isEmpty() &&
           (cview->GetConsoleColumns().first()->GetFader()->GetRawValue().GetType() ==
            CPV_TYPE_FLOAT);
  })) << Outputs();
  SingleAddressSubscriber* fader = cview->GetConsoleColumns().first()->GetFader();
  const ControlPointAddress level = fader->GetSubscribedAddress();
  NullSingleAddressSubscriber watcher(meters->GetMixerControlPointGateway(), nullptr, 0, false);
  watcher.SetBaseAddress(level);
  const float before = fader->GetRawValue().GetFloat();
  const float wanted = (before > -20.0f) ? -30.0f : -6.0f;
  fader->SetValueRaw(MakeFloatValue(wanted), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const ControlPointValue& v = watcher.GetRawValue();
    return (v.GetType() == CPV_TYPE_FLOAT) && (std::fabs(v.GetFloat() - wanted) < 0.01f);
  })) << level.ToString().Cstr()
      << "\n"
      << Outputs();
  console->grab().save(ScreenshotPath(QStringLiteral("console-window-mixerd.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
