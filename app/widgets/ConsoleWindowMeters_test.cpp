// Decibel meters in a console window connected to the simulator's mixerd, run as a process (with
// the hub, the simulated frame and cued) that sends artificial meter traffic: the meters draw the
// dynamics readings the server publishes, and the clip latch is set and reset through the server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QElapsedTimer>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "app/widgets/MeterTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using ConsoleWindowMetersTest = FakeMetersMixerdTest;

TEST_F(ConsoleWindowMetersTest, DynamicsReadingsAndTheClipLatchGoThroughTheServer) {
  if (RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartDaemons());

  ApplicationDeleter deleter;  // declared before the windows: it goes after them
  std::unique_ptr<VexoStandardWindow> windows[2];
  LabelledDecibelsMeterWidget* meters[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; i++) {
    windows[i] = MakeWindow(true);
    ASSERT_NE(nullptr, windows[i]);
    windows[i]->ConnectTo(Text(_servers->Instance()).c_str());
    ASSERT_TRUE(WaitUntil([&] { return windows[i]->IsMixerGatewayConnected(); })) << Outputs();
    VexoStandardWindow& w = *windows[i];
    QWidget* host = (w.centralWidget() != nullptr) ? w.centralWidget() : &w;
    auto* m = new LabelledDecibelsMeterWidget(true, w.GetMixerControlPointGateway(), nullptr, host);
    m->SetNormalizer(GetMeterDecibelsNormalizer());
    m->SetColorRangeInfo(GetDecibelColorRangeInfo());
    m->SetOverrideLabel(QStringLiteral("5  Kick"));
    m->SetShowLevel(false);
    m->setGeometry(10, 10, 20, 200);
    m->SetBaseAddress(ControlPointAddress(kz::Input, kz::Meter, 4));
    m->show();
    meters[i] = m;
  }

  // The server's artificial readings of -10 to 9 dB arrive every 50 ms and are drawn as bands.
  const ControlPointAddress dynamics(kz::Input, kz::Dynamics, kz::Meter, 4);
  EXPECT_EQ(dynamics, meters[0]->GetDynamicsAddress(0));
  ASSERT_TRUE(WaitUntil([&] {
    const float v = meters[0]->GetDynamicsPosition(0);
    return v >= 0.0f && v <= 1.0f;
  })) << meters[0]->GetDynamicsPosition(0) << "\n"
      << Outputs();
  EXPECT_EQ(meters[0]->IsReductionMode(), meters[0]->GetDynamicsPosition(0) < 0.5f)
      << "reductions fill from the bottom, gains down from the top, both short of half";

  // A latch set on the server blinks both meters' labels; a press in one window resets it on
  // the server, and the other window's meter stops blinking.
  const ControlPointAddress clip(kz::Input, kz::Clip, 4);
  // The latch is the frame's: mixerd passes sets on once the frame is online.
  ASSERT_TRUE(WaitUntil([&] { return Outputs().find("is now online") != std::string::npos; }))
      << Outputs();
  NullSingleAddressSubscriber setter(windows[1]->GetMixerControlPointGateway(), nullptr, 0, false);
  setter.SetBaseAddress(clip);
  // A set made just after the frame came online is now and then lost on the way (seen about once
  // in fifteen runs): it is made again every two seconds until both windows have the latch.
  QElapsedTimer sent;
  setter.SetValue(Bool(true), 0);
  sent.start();
  ASSERT_TRUE(WaitUntil([&] {
    if (meters[0]->IsBlinkingLabelActive() && meters[1]->IsBlinkingLabelActive()) return true;
    if (sent.elapsed() > 2000) {
      setter.SetValueRaw(Bool(false), kSetValueFlagLocalOnly);
      setter.SetValue(Bool(true), 0);
      sent.restart();
    }
    return false;
  })) << "latch value types " << meters[0]->GetClipSubscriber().GetRawValue().GetType() << ", "
      << meters[1]->GetClipSubscriber().GetRawValue().GetType() << "\n"
      << Outputs();
  SendMouse(meters[0], QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  EXPECT_FALSE(meters[0]->IsBlinkingLabelActive());
  ASSERT_TRUE(WaitUntil([&] { return !meters[1]->IsBlinkingLabelActive(); })) << Outputs();
  windows[0]->grab().save(ScreenshotPath(QStringLiteral("console-window-meter.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
