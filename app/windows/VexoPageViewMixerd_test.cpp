// A page view on the simulator's mixerd and simulated frame, run as processes, through the mixer
// gateway of a window connected to them: the configuration, the strips' values and the round
// trip of each strip update all come from the server.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QImage>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

// A column of its input's select button (labelled with the channel number) and mute.
class MuteStrip : public VexoPageStrip {
 public:
  MuteStrip(IControlPointValueUpdateGateway* gateway, IPageController* controller,
            QWidget* parent)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, gateway, nullptr, controller,
                      parent) {
    auto* box = new QVBoxLayout(this);
    box->addWidget(CreateStripSelectButton(this, false, kz::Input));
    mute = new VexoLabelWidget(gateway, controller, this);
    mute->SetBaseAddress(ControlPointAddress(kz::Input, kz::Mute));
    mute->SetPageDelta(0, ControlPointAddress(0, 0, 1));
    mute->setMinimumSize(40, 20);
    box->addWidget(mute);
  }
  bool IsHorizontal() const override { return false; }
  VexoLabelWidget* mute;
};

struct MuteView : testing::OneKindPageView<MuteStrip> {
  explicit MuteView(IControlPointValueUpdateGateway* gateway)
      : OneKindPageView(gateway, gateway, false, ControlPointAddress()) {}
};

MuteStrip* StripAt(const MuteView& view, int k) {
  return static_cast<MuteStrip*>(view.GetStrips()[k]);
}

class VexoPageViewMixerdTest : public testing::WindowLinksTest {
 protected:
  // The daemons and a window connected to them.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  }
  IControlPointValueUpdateGateway* Gateway() const { return _w->GetMixerControlPointGateway(); }
  // Shows view, which has nothing to show until mixerd configures the simulated frame, and has
  // mixerd configure it.
  void ShowAndConfigure(VexoPageView& view) {
    view.show();
    EXPECT_TRUE(view.GetNoConfigurationLabel()->isVisible());
    korvel::MessageRef frame = testing::GoldenOneFrame();
    frame()->what = MIXER_COMMAND_CONFIGURE;
    ASSERT_EQ(_w->SendMessageToNetwork(frame, kMixerLinkTag), korvel::B_NO_ERROR);
  }
};

TEST_F(VexoPageViewMixerdTest, StripsPageOverTheFramesInputsAndShowWhatTheServerHolds) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(Start());
  IControlPointValueUpdateGateway* gateway = Gateway();
  MuteView view(gateway);
  view.resize(420, 200);
  ASSERT_NO_FATAL_FAILURE(ShowAndConfigure(view));

  // mixerd's configuration of the simulated frame gives the inputs; four of them get strips, and
  // the round trip that the strip update started is answered.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return view.GetStrips().size() == 4; }))
      << _servers->Outputs();
  const StripIndexList& inputs = view.GetIndexList(0);
  ASSERT_GT(inputs.GetNumItems(), 5u);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return view.GetPendingRequest() == -1; }));
  EXPECT_TRUE(view.GetMainWidget()->isVisible());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return StripAt(view, 0)->mute->GetRawValue().GetType() != CPV_TYPE_UNSET;
  })) << StripAt(view, 0)->mute->GetSubscribedAddress().ToString().Cstr();

  // Paged on, the same strips show the next inputs and get their values from the server.
  const std::vector<VexoPageStrip*> built(view.GetStrips().begin(), view.GetStrips().end());
  view.GetPrimaryPager()->DoPage(true, Qt::NoModifier);
  const ControlPointAddress fifth(kz::Input, kz::Mute, static_cast<int16>(inputs[5]));
  MuteStrip* second = StripAt(view, 1);
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return (second->mute->GetSubscribedAddress() == fifth) &&
           (second->mute->GetRawValue().GetType() == CPV_TYPE_BOOL);
  })) << second->mute->GetSubscribedAddress().ToString().Cstr();
  EXPECT_EQ(std::vector<VexoPageStrip*>(view.GetStrips().begin(), view.GetStrips().end()), built);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return view.GetPendingRequest() == -1; }));

  // A change made on the server reaches the strip now showing that input.
  const bool muted = second->mute->GetRawValue().GetBool();
  ControlPointValue flipped;
  flipped.SetBool(!muted);
  SingleValueSet values(flipped);
  ASSERT_EQ(gateway->SetControlPointValues(SingleAddressSet(fifth), values, nullptr, 0),
            korvel::B_NO_ERROR);
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    const ControlPointValue& v = second->mute->GetRawValue();
    return (v.GetType() == CPV_TYPE_BOOL) && (v.GetBool() != muted);
  }));
  view.grab().save(testing::ScreenshotPath("page-view-mixerd.png"));
}

}  // namespace
}  // namespace vexo
