// Text fields in console windows connected to the simulator's mixerd, run as a process with the
// hub, the simulated frame and cued on a free instance: what one window's field sends reaches the
// server, and the fields of a second window, connected on their own links, follow.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The fade time of an input's level: a float the server itself holds (the simulated frame does
// not keep the levels of its inputs).
ControlPointAddress LevelFade(int16 ch) {
  return ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, ch);
}

class ConsoleWindowWidgetsTest : public PrivateDaemonsTest {
 protected:
  // Waits in the event loop, keeping the daemons' pipes drained.
  bool WaitUntil(const std::function<bool()>& cond, int ms = 20000) {
    return WaitFor(
        [&] {
          _servers->Pump();
          return cond();
        },
        ms);
  }
  // A console window connected to the servers' mixerd; null (with a failure) when it does not
  // connect.
  std::unique_ptr<VexoStandardWindow> ConnectedWindow() {
    std::unique_ptr<VexoStandardWindow> w = MakeWindow(true);
    EXPECT_NE(nullptr, w);
    if (!w) return w;
    w->ConnectTo(Text(_servers->Instance()).c_str());
    if (!WaitUntil([&] { return w->IsMixerGatewayConnected(); })) {
      ADD_FAILURE() << "the window did not connect\n" << _servers->Outputs();
      w.reset();
    }
    return w;
  }
  // A shown float field on the window's mixer gateway over 0 to 60 seconds.
  static VexoTextWidget* LevelField(VexoStandardWindow& w, int16 ch) {
    QWidget* host = (w.centralWidget() != nullptr) ? w.centralWidget() : &w;
    auto* f = new VexoTextWidget(w.GetMixerControlPointGateway(), nullptr, host);
    f->setGeometry(10, 10 + 30 * ch, 90, 24);
    f->SetNormalizer(FloatRange(0.0f, 60.0f, 0.5f));
    f->SetBaseAddress(LevelFade(ch));
    f->show();
    return f;
  }

  std::unique_ptr<InstanceServers> _servers;
};

TEST_F(ConsoleWindowWidgetsTest, ATypedFadeTimeChangesTheServerAndASecondWindowFollows) {
  if (RunInOwnProcess(180)) return;
  _servers.reset(new InstanceServers(Words({})));
  ASSERT_TRUE(_servers->IsOk()) << "no simulator instance has free ports";
  ASSERT_TRUE(_servers->StartAll()) << _servers->Outputs();
  ApplicationDeleter deleter;  // declared before the windows: it goes after them
  std::unique_ptr<VexoStandardWindow> a = ConnectedWindow();
  std::unique_ptr<VexoStandardWindow> b = ConnectedWindow();
  ASSERT_TRUE(a && b);

  VexoTextWidget* typed = LevelField(*a, 1);
  VexoTextWidget* follower = LevelField(*b, 1);
  VexoTextWidget* other = LevelField(*b, 2);
  // The server answers each window's subscription with the value it holds.
  ASSERT_TRUE(WaitUntil([&] {
    return !typed->GetShownText().isEmpty() && !follower->GetShownText().isEmpty() &&
           !other->GetShownText().isEmpty();
  })) << _servers->Outputs();
  ASSERT_NE(QStringLiteral("12.50"), follower->GetShownText());
  ASSERT_TRUE(typed->isEnabled()) << "a connected window lets its fields take input";
  const QString otherBefore = other->GetShownText();

  // The server holds no level for the channels yet: the fields show none.
  const QString target = QStringLiteral("12.5");
  const QString shown = QStringLiteral("12.50");
  Type(typed, target);
  EXPECT_TRUE(typed->IsUserEnteringString());
  SendKey(typed, Qt::Key_Return);
  EXPECT_EQ(shown, typed->GetShownText());
  ASSERT_TRUE(WaitUntil([&] { return follower->GetShownText() == shown; }))
      << follower->GetShownText().toStdString() << "\n"
      << _servers->Outputs();
  EXPECT_EQ(otherBefore, other->GetShownText()) << "another channel keeps its fade time";

  // A field subscribing afresh gets the new value from the server.
  VexoTextWidget* late = LevelField(*b, 3);
  late->SetBaseAddress(LevelFade(1));
  ASSERT_TRUE(WaitUntil([&] { return late->GetShownText() == shown; }))
      << late->GetShownText().toStdString();

  // A value typed out of range goes limited to the range, and comes back so to the other window.
  Type(follower, QStringLiteral("75"));
  SendKey(follower, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return typed->GetShownText() == QStringLiteral("60.00"); }))
      << typed->GetShownText().toStdString();

  a->grab().save(ScreenshotPath(QStringLiteral("console-window-fade-fields.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
