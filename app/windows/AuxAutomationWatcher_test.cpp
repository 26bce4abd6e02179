/*
 * Feeds a hand-built node-data reply into a network gateway and checks what a subscribed watcher
 * passes on to a recording window: paths, nodes and the tag. The same reply is delivered three
 * times: to the first watcher, after that watcher is destroyed, and to a second one that gets its
 * gateway late. The window's totals show who was listening, as they go from 2 to 2 to 4.
 */
#include "app/windows/AuxAutomationWatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/automation/NetworkAutomationUpdateGateway.h"
#include "app/gateways/LinkTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::HookRecordingWindow;
using testing::MakeApplication;
using testing::RecordingTransmitter;
using testing::RunInOwnProcess;

TEST(AuxAutomationWatcherTest, UpdatesReachTheWindowWithTheWatchersTagUntilItIsGone) {
  if (RunInOwnProcess()) return;
  std::unique_ptr<VexoApplication> app = MakeApplication();
  ASSERT_NE(app, nullptr);
  HookRecordingWindow w;
  RecordingTransmitter transmitter;
  NetworkAutomationUpdateGateway gateway(false, false, &transmitter, kProjectServerLinkTag);
  // The address is the tag: the window hands it back as a pointer, and the value 1 plays no part.
  int tagOne = 1;
  std::unique_ptr<VexoStandardWindow::AuxAutomationWatcher> watcher(
      new VexoStandardWindow::AuxAutomationWatcher(&gateway, &w, &tagOne));
  EXPECT_EQ(gateway.GetSubscriber(), watcher.get());
  EXPECT_EQ(watcher->GetWindow(), &w);
  EXPECT_EQ(watcher->GetTag(), &tagOne);

  MessageRef node = korvel::GetMessageFromPool(1234);
  MessageRef reply = korvel::GetMessageFromPool(korvel::PR_RESULT_NODEDATA);
  // The part up to vtproj/ is gone when the window gets the path: this one arrives as dirty/host.
  ASSERT_EQ(reply()->AddString(korvel::PR_NAME_REMOVED_DATAITEMS, "/host/7/vtproj/dirty/host"),
            korvel::B_NO_ERROR);
  ASSERT_EQ(reply()->AddMessage("/host/7/vtproj/default/ppath/host", node), korvel::B_NO_ERROR);
  EXPECT_EQ(gateway.MessageReceivedFromNetwork(reply, kProjectServerLinkTag), korvel::B_NO_ERROR);
  EXPECT_EQ(w.auxPaths, (std::vector<std::string>{"dirty/host", "default/ppath/host"}));
  ASSERT_EQ(w.auxNodes.size(), 2u);
  EXPECT_FALSE(w.auxNodes[0].IsValid());  // removed
  // Pointer comparison: the window must get the very message that was put in the reply.
  EXPECT_EQ(w.auxNodes[1](), node());
  EXPECT_EQ(w.auxTags, (std::vector<void*>{&tagOne, &tagOne}));

  // Destroyed, it leaves the gateway: nothing more reaches the window.
  watcher.reset();
  EXPECT_EQ(gateway.GetSubscriber(), nullptr);
  (void)gateway.MessageReceivedFromNetwork(reply, kProjectServerLinkTag);
  EXPECT_EQ(w.auxPaths.size(), 2u);

  // Without a gateway it waits for one.
  VexoStandardWindow::AuxAutomationWatcher unattached(nullptr, &w, nullptr);
  EXPECT_FALSE(unattached.IsAutomationGatewayValid());
  unattached.SetAutomationGateway(&gateway);
  EXPECT_EQ(gateway.GetSubscriber(), &unattached);
  EXPECT_EQ(gateway.MessageReceivedFromNetwork(reply, kProjectServerLinkTag), korvel::B_NO_ERROR);
  // Two from the first watcher and two from this one.
  EXPECT_EQ(w.auxTags.size(), 4u);
  EXPECT_EQ(w.auxTags.back(), nullptr);
}

}  // namespace
}  // namespace vexo
