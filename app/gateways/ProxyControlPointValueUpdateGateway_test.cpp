/*
 * Tests the forwarding gateway, the shared dummy mixer gateway, value holders and the automation
 * subscriber's fallback gateway. The proxy tests tell their cases apart by status: 7 comes from
 * the counting target, while 0 or -1 is the proxy's own default. Holders write their begin and end
 * calls to a shared log, so that the order of calls can be compared.
 */
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/gateways/GatewaysTestSupport.h"

namespace vexo {
namespace {

using testing::Fader;
using testing::Faders;
using testing::RecordingSubscriber;

// Counts what reaches it and answers every status with 7.
class CountingGateway : public ProxyControlPointValueUpdateGateway {
 public:
  CountingGateway() : ProxyControlPointValueUpdateGateway(7) {}
  status_t AddMixerSubscription(const IControlPointAddressSet&,
                                IControlPointValueSubscriber*) override {
    adds++;
    return 7;
  }
  bool IsConnected() const override { return true; }
  // The proxy's own answer is true, so returning false here exposes a forwarded access check.
  bool IsAccessAllowed(int32, const ControlPointAddress*) const override { return false; }
  void GatewayConnected() override { connects++; }
  int adds = 0;
  int connects = 0;
};

TEST(DummyMixerGateway, IsNeverConnectedAndRefusesEverything) {
  IControlPointValueUpdateGateway* dummy = GetDummyMixerGateway();
  EXPECT_FALSE(dummy->IsConnected());
  EXPECT_EQ(-1, dummy->AddMixerSubscription(Faders(0, 2), nullptr));
  EXPECT_EQ(nullptr, dummy->GetSubscribedLocalValue(Fader(0)));
  {
    // Registering does nothing, and a counted reference never deletes the process-wide object.
    RecordingSubscriber subscriber(dummy);
    ControlPointValueUpdateGatewayRef ref(dummy);
  }
  // Asked again after the subscriber and the counted reference are gone, to show that the object
  // still answers.
  EXPECT_EQ(-1, dummy->RemoveAllMixerSubscriptions(nullptr));
}

TEST(ProxyControlPointValueUpdateGateway, WithoutTargetAnswersTheDefaultResult) {
  // A default of 0 makes the status calls succeed, yet the two boolean queries still answer false.
  ProxyControlPointValueUpdateGateway proxy(0);
  EXPECT_EQ(0, proxy.AddMixerSubscription(Faders(0, 1), nullptr));
  EXPECT_EQ(0,
            proxy.CopyControlPointValues(ControlPointAddressSetRef(), ControlPointAddressSetRef()));
  EXPECT_FALSE(proxy.IsConnected());
  EXPECT_FALSE(proxy.IsUpdateFromLocal());
}

TEST(ProxyControlPointValueUpdateGateway, ForwardsToItsTargetButNotTheAccessCheck) {
  CountingGateway target;
  // false makes the reference uncounted, which a target on the stack needs: a counted one could
  // delete it at zero. target is declared first and so outlives the proxy.
  ProxyControlPointValueUpdateGateway proxy(ControlPointValueUpdateGatewayRef(&target, false), -1);
  EXPECT_EQ(7, proxy.AddMixerSubscription(Faders(0, 1), nullptr));
  proxy.GatewayConnected();
  EXPECT_EQ(1, target.adds);
  EXPECT_EQ(1, target.connects);
  EXPECT_TRUE(proxy.IsConnected());
  EXPECT_TRUE(proxy.IsAccessAllowed(0, nullptr));

  // Clearing the target brings back the default -1, and the count staying at 1 shows that the
  // second add did not reach the old target.
  proxy.SetProxy(ControlPointValueUpdateGatewayRef());
  EXPECT_EQ(-1, proxy.AddMixerSubscription(Faders(0, 1), nullptr));
  EXPECT_EQ(1, target.adds);
}

class Holder : public IArchivableControlPointValueHolder {
 public:
  // log may be left null only for a holder that never serves as another's proxy, because both
  // proxy callbacks dereference it. name is kept as a pointer, so the text must outlive the
  // holder.
  explicit Holder(const char* key, std::vector<std::string>* log = nullptr, const char* name = "")
      : _key(key), _log(log), _name(name) {}
  status_t SaveValueToArchive(korvel::Message&, uint32) const override { return 0; }
  status_t SetValueFromArchive(const korvel::Message&, uint32) override { return 0; }
  korvel::String GetDataTypeKeyString() const override { return _key; }
  korvel::String GetTextDescription() const override { return _key; }
  void BeginBeingHolderProxy() override { _log->push_back(std::string("begin ") + _name); }
  void EndBeingHolderProxy() override { _log->push_back(std::string("end ") + _name); }

 private:
  korvel::String _key;
  std::vector<std::string>* _log;
  const char* _name;
};

TEST(ArchivableControlPointValueHolder, HolderProxyChangesEndTheOldAndBeginTheNew) {
  std::vector<std::string> log;
  Holder a("k", &log, "A");
  Holder b("k", &log, "B");
  Holder owner("k");
  owner.SetHolderProxy(&a);
  // Setting the same proxy again logs nothing; otherwise the log would hold extra entries for A.
  owner.SetHolderProxy(&a);
  owner.SetHolderProxy(&b);
  owner.SetHolderProxy(nullptr);
  EXPECT_EQ((std::vector<std::string>{"begin A", "end A", "begin B", "end B"}), log);
}

TEST(ArchivableControlPointValueHolder, DropAcceptsOnlyTheExactKey) {
  Holder holder("fader");
  EXPECT_TRUE(holder.CanAcceptValueDrop("fader"));
  EXPECT_FALSE(holder.CanAcceptValueDrop("Fader"));
  // A shorter and a longer key are both tried, so a prefix comparison in either direction would
  // fail.
  EXPECT_FALSE(holder.CanAcceptValueDrop("fade"));
  EXPECT_FALSE(holder.CanAcceptValueDrop("faders"));
}

TEST(AutomationSubscriber, WithoutGatewayUsesTheDummyThatRefusesEverything) {
  IAutomationSubscriber subscriber(nullptr);
  EXPECT_FALSE(subscriber.IsAutomationGatewayValid());
  EXPECT_FALSE(subscriber.GetAutomationGateway()->IsConnected());
  EXPECT_EQ(-1, subscriber.GetAutomationGateway()->AddAutomationSubscription(
                    "default/cues/*", korvel::QueryFilterRef(), &subscriber, false));
  EXPECT_EQ(-1, subscriber.GetAutomationGateway()->PingServer("p", &subscriber));
}

TEST(AutomationSubscriber, ShuttingDownForgetsTheGateway) {
  IAutomationSubscriber subscriber(GetDummyAutomationGateway());
  // The dummy passed explicitly counts as no gateway, just like null in the test above.
  EXPECT_FALSE(subscriber.IsAutomationGatewayValid());
  subscriber.SetAutomationGateway(GetDummyAutomationGateway());
  subscriber.AutomationGatewayShuttingDown();
  EXPECT_EQ(GetDummyAutomationGateway(), subscriber.GetAutomationGateway());
  EXPECT_FALSE(subscriber.IsAutomationGatewayValid());
}

}  // namespace
}  // namespace vexo
