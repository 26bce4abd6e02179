// The console window's access policies against the simulator's cued run as a process: policies
// written by a project client of the test's own, logins written to the registry key "access" as
// the access policy window writes them, and the window's decisions, menus and widgets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoFaderWidget.h"
#include "app/windows/AccessPoliciesTestSupport.h"

namespace vexo {
namespace {

using testing::Bit;
using testing::CommandWindow;
using testing::PolicyHeaderArchive;
using testing::PolicyPath;
using testing::PolicyRightsArchive;
using testing::PolicySpec;
using testing::RecordOf;
using testing::RightsPath;
using testing::RightsSpec;
using testing::SavedLogin;
using testing::WriteAccessKey;

// A control point address whose first slot is an object ID, as object rights are asked.
ControlPointAddress IDAddress(int16 id) { return ControlPointAddress(id); }

class AccessPoliciesTest : public testing::ProjectClientTest {
 protected:
  // Policy: header and rights written; true once the window holds both.
  bool Policy(int id, const PolicySpec& header, const RightsSpec& rights) {
    if (!_client.Set(PolicyPath(id), PolicyHeaderArchive(header)) ||
        !_client.Set(RightsPath(id), PolicyRightsArchive(rights))) {
      return false;
    }
    return Wait([&] {
      const VexoStandardWindow::AccessPolicyRecord* r = RecordOf(*_w, id);
      return r != nullptr && r->HasHeader() && r->HasRights() &&
             r->GetHeader().GetName() == header.name.c_str() &&
             r->GetRights().GetDenyBits() == rights.deny &&
             r->GetRights().GetGrantBits() == rights.grant;
    });
  }
  std::string LoginName(int id, const std::string& policyName) const {
    return std::to_string(id) + "-" + testing::Text(_servers->Instance()) + "-" + policyName;
  }
};

TEST_F(AccessPoliciesTest, RightsWaitForTheAccessPingAndADisconnectForgetsThePolicies) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll(false));
  QAction* masterStop = _w->GetMenuAction("Master Stop");
  ASSERT_NE(masterStop, nullptr);
  EXPECT_FALSE(_w->IsAccessAllowed(9, nullptr));
  EXPECT_FALSE(masterStop->isEnabled());
  for (int32 outside : {-1, 37}) EXPECT_TRUE(_w->IsAccessAllowed(outside, nullptr)) << outside;

  // When the project link has just come up, the answer is not in yet.
  int connects = 0;
  bool deniedAtConnect = true;
  QObject::connect(&_w->GetProjectLink(), &VexoMessageTransceiverHandler::SessionConnected, [&] {
    connects++;
    deniedAtConnect =
        deniedAtConnect && !_w->IsAccessAllowed(9, nullptr) && !_w->IsAccessAllowed(0, nullptr);
  });
  ASSERT_NO_FATAL_FAILURE(ConnectAndAnswer());
  EXPECT_EQ(connects, 1);
  EXPECT_TRUE(deniedAtConnect);
  EXPECT_TRUE(_w->GetAccessPolicies().IsEmpty());
  for (int32 r = 0; r <= 36; r++) EXPECT_TRUE(_w->IsAccessAllowed(r, nullptr)) << r;
  EXPECT_TRUE(masterStop->isEnabled());

  ASSERT_TRUE(Policy(101, {"Stop Guard"}, {0, Bit(9)}));
  ASSERT_TRUE(Wait([&] { return !_w->IsAccessAllowed(9, nullptr); }));
  EXPECT_TRUE(_w->IsPolicyActive(101));
  EXPECT_FALSE(masterStop->isEnabled());
  EXPECT_TRUE(_w->IsAccessAllowed(8, nullptr));

  _w->DisconnectFromServers();
  EXPECT_TRUE(_w->GetAccessPolicies().IsEmpty());
  EXPECT_FALSE(_w->IsPolicyActive(101));
  for (int32 r = 0; r <= 36; r++) EXPECT_FALSE(_w->IsAccessAllowed(r, nullptr)) << r;
  for (int32 outside : {-1, 37}) EXPECT_TRUE(_w->IsAccessAllowed(outside, nullptr)) << outside;
  EXPECT_FALSE(masterStop->isEnabled());

  // Connected again: the policy is back by the time the answer arrives.
  _w->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(Wait([&] { return _w->IsAccessPingAnswered(); }));
  EXPECT_EQ(connects, 2);
  EXPECT_TRUE(deniedAtConnect);
  EXPECT_TRUE(_w->IsPolicyActive(101));
  EXPECT_FALSE(_w->IsAccessAllowed(9, nullptr));
  EXPECT_TRUE(_w->IsAccessAllowed(8, nullptr));
}

TEST_F(AccessPoliciesTest, PrioritiesAgeIDRangesAndAddressPatternsDecide) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll(true));
  const testing::PatternSlots ids1to10 = {{{1, 10}}};
  const testing::PatternSlots inputs0to7 = {{{kz::Input, kz::Input}}, {{0, 7}}, {}};
  ASSERT_TRUE(Policy(206, {"Base Deny", 0.0f, 1}, {0, Bit(22)}));
  ASSERT_TRUE(Policy(201, {"Grant Old", 1.0f, 1000}, {Bit(13) | Bit(15), 0}));
  ASSERT_TRUE(Policy(202, {"Deny New", 1.0f, 2000}, {0, Bit(13) | Bit(15)}));
  ASSERT_TRUE(Policy(203, {"Grant High", 2.0f, 500}, {Bit(15), 0}));
  ASSERT_TRUE(Policy(204, {"Disabled", 9.0f, 10, true, false}, {0, Bit(16)}));
  ASSERT_TRUE(
      Policy(205, {"Cue IDs", 3.0f, 20}, {Bit(22), Bit(23), {{22, ids1to10}, {23, ids1to10}}}));
  ASSERT_TRUE(Policy(207, {"Inputs", 3.0f, 30}, {0, Bit(0), {{0, inputs0to7}}}));
  ASSERT_TRUE(Wait([&] { return _w->IsPolicyActive(207) && _w->IsPolicyActive(206); }));

  std::vector<int32> order;
  for (auto it = _w->GetAccessPolicies().GetIterator(); it.HasData();)
    order.push_back(*it.GetNextKey());
  EXPECT_EQ(order, (std::vector<int32>{206, 201, 202, 203, 205, 207, 204}));
  EXPECT_FALSE(_w->IsPolicyActive(204));

  const ControlPointAddress input3(kz::Input, kz::Level, 3);
  const ControlPointAddress input9(kz::Input, kz::Level, 9);
  const ControlPointAddress id5 = IDAddress(5);
  const ControlPointAddress id11 = IDAddress(11);
  struct Case {
    int32 right;
    const ControlPointAddress* address;
    bool allowed;
  };
  const Case cases[] = {
      {13, nullptr, false},                      // equal priorities: the newer deny decides
      {15, nullptr, true},                       // the higher priority grant decides
      {16, nullptr, true},                       // a disabled policy never decides
      {22, nullptr, true},                       // the ID-limited grant decides without an address
      {22, &id5, true},     {22, &id11, false},  // outside its IDs the base deny decides
      {23, nullptr, true},  // an ID-limited deny does not decide without an address
      {23, &id5, false},    {23, &id11, true},  {0, &input3, false},
      {0, &input9, true},   {0, nullptr, true}, {1, nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_w->IsAccessAllowed(c.right, c.address), c.allowed)
        << c.right << " " << (c.address ? c.address->ToString().Cstr() : "-");
  }

  // A header that does not read leaves its record as it was: the change behind it shows when
  // it has been handled.
  korvel::MessageRef junk = korvel::GetMessageFromPool(korvel::FourCC("junk"));
  ASSERT_EQ(0, junk()->AddString("o_name", "Junk"));
  ASSERT_TRUE(_client.Set(PolicyPath(202), junk));
  ASSERT_TRUE(Policy(203, {"Grant Low", 0.5f, 500}, {Bit(15), 0}));
  EXPECT_STREQ(RecordOf(*_w, 202)->GetHeader().GetName().Cstr(), "Deny New");
  EXPECT_TRUE(_w->IsPolicyActive(202));
  EXPECT_FALSE(_w->IsAccessAllowed(15, nullptr));  // 202 now outranks 203

  // Rights removed: the record stays with its header, never active; the header gone too (as
  // the watcher hands a removal over), the record goes.
  ASSERT_TRUE(_client.Remove(RightsPath(202)));
  ASSERT_TRUE(Wait([&] { return !RecordOf(*_w, 202)->HasRights(); }));
  EXPECT_FALSE(_w->IsPolicyActive(202));
  EXPECT_TRUE(_w->IsAccessAllowed(13, nullptr));
  _w->HandleAccessPolicyNode(PolicyPath(202).c_str(), korvel::MessageRef());
  EXPECT_EQ(RecordOf(*_w, 202), nullptr);
  // And the other way round: header removed while the rights stay keeps the record inactive.
  _w->HandleAccessPolicyNode(PolicyPath(201).c_str(), korvel::MessageRef());
  _w->EndAccessPolicyBatch();
  ASSERT_NE(RecordOf(*_w, 201), nullptr);
  EXPECT_TRUE(RecordOf(*_w, 201)->HasRights());
  EXPECT_FALSE(_w->IsPolicyActive(201));
}

TEST_F(AccessPoliciesTest, SavedLoginsActivatePoliciesOnThisConsoleOnly) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll(true));
  ASSERT_TRUE(Policy(301, {"Login Policy", 4.0f, 1, false, true, "pw1"}, {0, Bit(17)}));
  ASSERT_TRUE(Policy(302, {"Default Policy", 4.0f, 2, true}, {0, Bit(18)}));
  ASSERT_TRUE(Policy(303, {"Open Policy", 4.0f, 3, false}, {0, Bit(19)}));
  const std::string login301 = LoginName(301, "Login Policy");
  const std::string login302 = LoginName(302, "Default Policy");
  const std::string login303 = LoginName(303, "Open Policy");
  const std::string saved301 = testing::SavedPasswordOf(*RecordOf(*_w, 301));
  ASSERT_FALSE(saved301.empty());
  SavedLoginKey key;
  ASSERT_EQ(0, key.LoadOrCreate(GetSettingsFolder(nullptr, false)));
  const std::string scrambledText = VexoAccessPolicyHeader::GetMungedPassword("pw1", key).Cstr();

  struct Case {
    const char* what;
    std::vector<SavedLogin> logins;
    std::vector<std::string> incomplete;
    bool active301, active302, active303;
  };
  const Case cases[] = {
      {"no logins", {}, {}, false, true, false},
      {"saved login", {{login301, saved301}}, {}, true, true, false},
      {"password itself", {{login301, "pw1"}}, {}, false, true, false},
      {"scrambled password text", {{login301, scrambledText}}, {}, false, true, false},
      {"another server", {{"301-10.0.0.1-Login Policy", saved301}}, {}, false, true, false},
      {"another console", {{login301, saved301, true, 987654}}, {}, false, true, false},
      {"any console", {{login301, saved301, true, 0}}, {}, true, true, false},
      {"apply false", {{login302, "", false}}, {}, false, false, false},
      {"no password", {{login303, ""}}, {}, false, true, true},
      {"password for none", {{login303, "ABCD"}}, {}, false, true, false},
      {"first match decides", {{login303, "", false}, {login303, ""}}, {}, false, true, false},
      {"incomplete login", {{login302, "", false}}, {login303}, false, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(WriteAccessKey(c.logins, c.incomplete));
    _w->RescanAccessPoliciesFile();
    EXPECT_EQ(_w->IsPolicyActive(301), c.active301) << c.what;
    EXPECT_EQ(_w->IsPolicyActive(302), c.active302) << c.what;
    EXPECT_EQ(_w->IsPolicyActive(303), c.active303) << c.what;
    EXPECT_EQ(_w->IsAccessAllowed(17, nullptr), !c.active301) << c.what;
  }

  // An unreadable key counts as no logins.
  ASSERT_NO_FATAL_FAILURE(WriteAccessKey({{login301, saved301}, {login302, "", false}}));
  _w->RescanAccessPoliciesFile();
  ASSERT_TRUE(_w->IsPolicyActive(301));
  const std::string keyFile =
      std::string(GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false).Cstr()) + "/key_access";
  const int fd = open(keyFile.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(7, write(fd, "garbage", 7));
  close(fd);
  _w->RescanAccessPoliciesFile();
  EXPECT_FALSE(_w->IsPolicyActive(301));
  EXPECT_TRUE(_w->IsPolicyActive(302));

  // A new password on the server ends the saved login at the rescan its change brings.
  ASSERT_NO_FATAL_FAILURE(WriteAccessKey({{login301, saved301}}));
  _w->RescanAccessPoliciesFile();
  ASSERT_TRUE(_w->IsPolicyActive(301));
  const int rescans = W().rescans;
  ASSERT_TRUE(_client.Set(PolicyPath(301),
                          PolicyHeaderArchive({"Login Policy", 4.0f, 1, false, true, "pw2"})));
  ASSERT_TRUE(Wait([&] { return W().rescans > rescans; }));
  EXPECT_FALSE(_w->IsPolicyActive(301));
  EXPECT_TRUE(_w->IsAccessAllowed(17, nullptr));

  // The console ID comes from the host daemon: a new one rescans once, the same one not again,
  // and a login bound to it counts.
  const std::string saved301b = testing::SavedPasswordOf(*RecordOf(*_w, 301));
  ASSERT_NO_FATAL_FAILURE(WriteAccessKey({{login301, saved301b, true, 4242}}));
  korvel::MessageRef parameters = korvel::GetMessageFromPool(korvel::PR_RESULT_PARAMETERS);
  ASSERT_EQ(0, parameters()->AddInt64("serverid", 4242));
  const int before = W().rescans;
  _w->MessageReceivedFromHost(parameters);
  EXPECT_EQ(W().rescans, before + 1);
  EXPECT_EQ(_w->GetConsoleID(), 4242);
  EXPECT_TRUE(_w->IsPolicyActive(301));
  _w->MessageReceivedFromHost(parameters);
  EXPECT_EQ(W().rescans, before + 1);
}

TEST_F(AccessPoliciesTest, ChangesReachTheMenusAndEveryRegisteredWidget) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll(true));
  VexoFaderWidget* fader =
      new VexoFaderWidget(false, _w->GetMixerControlPointGateway(), nullptr, _w->GetContentArea());
  fader->resize(30, 120);
  fader->show();
  fader->ChangeSubscribedAddressTo(ControlPointAddress(kz::Input, kz::Level, 3));
  ASSERT_TRUE(Wait([&] { return fader->isEnabled(); }));

  struct Entry {
    const char* text;
    int32 right;
  };
  const Entry entries[] = {
      {"Clear Project", 1},
      {"Open Default Project", 1},
      {"&Open Project", 1},
      {"&Merge Project", 1},
      {"Open Project From Flash", 1},
      {"Save Project To Flash", 3},
      {"Set Project Title", 3},
      {"Finish Fades", 5},
      {"Cancel Fades", 5},
      {"Cancel Trajectories", 6},
      {"Stop All Cue List Players", 7},
      {"Track from Top", 10},
      {"Silence!", 0},
      {"Master Stop", 9},
  };
  for (const Entry& e : entries) EXPECT_TRUE(_w->GetMenuAction(e.text)->isEnabled()) << e.text;

  // Each right in turn: only its entries go grey ("Set Project Title" follows right 3, not 4;
  // "Silence!" follows right 0 for (System, Mute) only).
  const testing::PatternSlots systemMute = {{{kz::System, kz::System}}, {{kz::Mute, kz::Mute}}};
  int id = 500;
  for (int32 right : {1, 3, 4, 5, 6, 7, 9, 10, 0}) {
    RightsSpec rights{0, Bit(right)};
    if (right == 0) rights.patterns = {{0, systemMute}};
    ASSERT_TRUE(Policy(id, {"Menu Guard", 5.0f, id}, rights)) << right;
    ASSERT_TRUE(Wait([&] { return _w->IsPolicyActive(id); }));
    for (const Entry& e : entries) {
      EXPECT_EQ(_w->GetMenuAction(e.text)->isEnabled(), e.right != right) << e.text << " " << right;
    }
    EXPECT_TRUE(fader->isEnabled()) << right;
    ASSERT_TRUE(_client.Remove(PolicyPath(id)));
    ASSERT_TRUE(Wait([&] { return RecordOf(*_w, id) == nullptr; }));
    id++;
  }

  // The fader's own right withdrawn: it greys out, and comes back when the policy goes.
  const testing::PatternSlots inputs0to7 = {{{kz::Input, kz::Input}}, {{0, 7}}, {}};
  ASSERT_TRUE(Policy(600, {"No Inputs", 5.0f, 600}, {0, Bit(0), {{0, inputs0to7}}}));
  ASSERT_TRUE(Wait([&] { return !fader->isEnabled(); }));
  EXPECT_TRUE(_w->GetMenuAction("Silence!")->isEnabled());
  (void)_w->grab().toImage().save(QDir::current().filePath("AccessPolicies_fader_denied.png"));
  ASSERT_TRUE(_client.Remove(PolicyPath(600)));
  ASSERT_TRUE(Wait([&] { return fader->isEnabled(); }));
}

// Node paths that name no policy or mapping are passed over; good ones are taken.
TEST(AccessPolicyNodesTest, PathsThatNameNoPolicyOrMappingArePassedOver) {
  if (testing::RunInOwnProcess()) return;
  testing::ApplicationDeleter deleter;
  std::unique_ptr<VexoStandardWindow> w = testing::MakeWindow(false);
  ASSERT_NE(w, nullptr);
  const korvel::MessageRef header = PolicyHeaderArchive({"Paths"});
  const korvel::MessageRef rights = PolicyRightsArchive({Bit(1), 0});
  const korvel::MessageRef mapping = testing::KeyMappingArchive(
      {VEXO_KEY_F1, 0, VEXO_KEY_MAPPING_ACTION_RECALL, VEXO_KEY_MAPPING_TARGET_CUE, 1});
  struct Case {
    const char* path;
    bool taken;
  };
  const Case policies[] = {
      {"default/policies/7", true},
      {"default/policies/8/apdata", true},
      {"default/policies/x", false},
      {"default/policies/-3", false},
      {"default/policies/ 4", false},
      {"default/policies/9/other", false},
      {"default/policies/", false},
      {"default/policies/99999999999", false},
      {"default/policies/10/apdata/x", false},
  };
  for (const Case& c : policies) {
    const uint32 before = w->GetAccessPolicies().GetNumItems();
    const bool isRights = korvel::String(c.path).EndsWith("apdata");
    w->HandleAccessPolicyNode(c.path, isRights ? rights : header);
    EXPECT_EQ(w->GetAccessPolicies().GetNumItems(), before + (c.taken ? 1 : 0)) << c.path;
  }
  const Case mappings[] = {
      {"default/kmaps/3", true}, {"default/kmaps/x", false},  {"default/kmaps/-1", false},
      {"default/kmaps/", false}, {"default/kmaps/4x", false}, {"default/kmaps/99999999999", false},
  };
  for (const Case& c : mappings) {
    const uint32 before = w->GetKeyMappings().GetNumItems();
    w->HandleKeyMappingNode(c.path, mapping);
    EXPECT_EQ(w->GetKeyMappings().GetNumItems(), before + (c.taken ? 1 : 0)) << c.path;
  }
}

// Every window of the console rescans when one asks, the asking one included.
TEST(AccessPoliciesHostTest, RescanRequestReachesEveryWindowOfTheConsole) {
  if (testing::RunInOwnProcess()) return;
  testing::HostSetup setup(false);
  testing::ApplicationDeleter deleter;
  testing::ScopedCommandWindows types;
  ASSERT_TRUE(setup.StartAndWait());
  std::unique_ptr<VexoStandardWindow> a = testing::MakeWindow(false);
  std::unique_ptr<VexoStandardWindow> b = testing::MakeWindow(false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CommandWindow& ra = static_cast<CommandWindow&>(*a);
  CommandWindow& rb = static_cast<CommandWindow&>(*b);
  a->ScheduleUpdateWindowStatus();
  b->ScheduleUpdateWindowStatus();
  ASSERT_TRUE(testing::WaitFor([&] {
    return a->IsLinkConnected(kHostDaemonLinkTag) && b->IsLinkConnected(kHostDaemonLinkTag) &&
           a->GetWindowID() >= 0 && b->GetWindowID() >= 0 && ra.rescans > 0 && rb.rescans > 0;
  }));
  const int beforeA = ra.rescans;
  const int beforeB = rb.rescans;
  a->ForceAllWindowsToRescanAccessPolicies();
  EXPECT_EQ(ra.rescans, beforeA);  // its own comes from the event loop
  ASSERT_TRUE(testing::WaitFor([&] { return ra.rescans > beforeA && rb.rescans > beforeB; }));
  EXPECT_EQ(ra.rescans, beforeA + 1);
}

}  // namespace
}  // namespace vexo
