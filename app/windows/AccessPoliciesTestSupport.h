// AccessPoliciesTestSupport.h: for the access policy and key mapping tests: a window that
// records what it sends to the project server and counts its rescans, made by the factory for
// the links fixture's window type; a project client of the test's own that writes and removes
// nodes on cued; archives of policies, rights and key mappings; and the registry key "access"
// written as the access policy window writes it.
#ifndef VEXO_WINDOWS_ACCESSPOLICIESTESTSUPPORT_H
#define VEXO_WINDOWS_ACCESSPOLICIESTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/automation/NetworkAutomationUpdateGateway.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/db/VexoKeyMapping.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/AccessPolicyRecord.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"

namespace vexo {
namespace testing {

// What a CommandWindow sent on its project link: command and "!SnKy" path, batches unpacked.
struct SentCommand {
  uint32 what;
  std::string path;
  bool operator==(const SentCommand& o) const { return what == o.what && path == o.path; }
};

class CommandWindow : public VexoStandardWindow {
 public:
  CommandWindow(const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(WindowTypeCode('9'), args, mask, nullptr, Qt::WindowFlags()) {}
  static VexoStandardWindow* Create(const korvel::Queue<korvel::String>& args, uint32 mask) {
    return new CommandWindow(args, mask);
  }
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    if (tag == kProjectServerLinkTag && msg.IsValid()) Note(*msg());
    return VexoStandardWindow::SendMessageToNetwork(msg, tag);
  }
  void RescanAccessPoliciesFile() override {
    rescans++;
    VexoStandardWindow::RescanAccessPoliciesFile();
  }
  // The recall and update commands sent so far.
  std::vector<SentCommand> CueCommands() const {
    std::vector<SentCommand> found;
    for (const SentCommand& c : sent) {
      if (c.what == korvel::FourCC("CueG") || c.what == korvel::FourCC("CueU")) found.push_back(c);
    }
    return found;
  }
  std::vector<SentCommand> sent;
  int rescans = 0;

 private:
  void Note(const korvel::Message& m) {
    if (m.what == korvel::PR_COMMAND_BATCH) {
      korvel::MessageRef sub;
      for (uint32 i = 0; m.FindMessage(korvel::PR_NAME_KEYS, i, sub) == 0; i++) Note(*sub());
      return;
    }
    korvel::String path;
    (void)m.FindString(korvel::PR_NAME_KEYS, path);
    sent.push_back({m.what, path.Cstr()});
  }
};

struct ScopedCommandWindows {
  ScopedCommandWindows() {
    (void)SetVexoWindowCreator(WindowTypeCode('9'), &CommandWindow::Create);
  }
  ~ScopedCommandWindows() { (void)SetVexoWindowCreator(WindowTypeCode('9'), nullptr); }
};

// A client of the project server that changes its tree, as another console would.
class ProjectClient {
 public:
  bool Connect(korvel::uint16 port) { return _client.Connect(port) == korvel::B_NO_ERROR; }
  // Set: writes node at path ("default/policies/7"); Remove: removes it.
  bool Set(const std::string& path, const korvel::MessageRef& node) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(CUE_COMMAND_SET_DATA);
    return msg()->AddMessage(path.c_str(), node) == 0 && _client.Send(msg) == 0;
  }
  bool Remove(const std::string& path) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(CUE_COMMAND_REMOVE_DATA);
    return msg()->AddString(korvel::PR_NAME_KEYS, path.c_str()) == 0 && _client.Send(msg) == 0;
  }

 private:
  korvel::testing::TestClient _client;
};

// A links fixture whose window type is CommandWindow and which has a project client of its own.
class ProjectClientTest : public WindowLinksTest {
 protected:
  // StartAll: the daemons, a shown window and the client; with connect, the window connected and
  // its access ping answered too.
  void StartAll(bool connect) {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_TRUE(_client.Connect(_servers->Ports().cued));
    if (connect) {
      ASSERT_NO_FATAL_FAILURE(ConnectAndAnswer());
    }
  }
  void ConnectAndAnswer() {
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_TRUE(Wait([&] { return _w->IsAccessPingAnswered(); }));
  }
  bool Wait(const std::function<bool()>& cond) { return WaitUntil(*_servers, cond); }
  CommandWindow& W() { return static_cast<CommandWindow&>(*_w); }

  ScopedCommandWindows _types;
  ProjectClient _client;
};

struct PolicySpec {
  PolicySpec(std::string n, float p = 0.0f, korvel::int64 c = 0, bool byDefault = true,
             bool e = true, std::string pw = std::string())
      : name(std::move(n)),
        priority(p),
        created(c),
        applyByDefault(byDefault),
        enabled(e),
        password(std::move(pw)) {}
  std::string name;
  float priority;
  korvel::int64 created;
  bool applyByDefault;
  bool enabled;
  std::string password;  // empty: none
};

inline korvel::MessageRef PolicyHeaderArchive(const PolicySpec& spec) {
  VexoAccessPolicyHeader h;
  EXPECT_EQ(0, h.SetName(spec.name.c_str()));
  h.SetPriority(spec.priority);
  h.SetCreationTime(spec.created);
  h.SetModificationTime(spec.created);
  h.SetAppliedByDefault(spec.applyByDefault);
  h.SetEnabled(spec.enabled);
  if (!spec.password.empty()) {
    EXPECT_EQ(0, h.SetPassword(spec.password.c_str()));
  }
  korvel::MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, h.SaveToArchive(*m()));
  return m;
}

// One slot per range: (first, last) for an index or ID range, a keyword as (k, k); an empty
// range list stands for any value of its slot.
using PatternSlots = std::vector<std::vector<std::pair<int16, int16>>>;

struct RightsSpec {
  RightsSpec(korvel::uint64 g, korvel::uint64 d,
             std::vector<std::pair<uint32, PatternSlots>> p = {})
      : grant(g), deny(d), patterns(std::move(p)) {}
  korvel::uint64 grant;
  korvel::uint64 deny;
  std::vector<std::pair<uint32, PatternSlots>> patterns;  // right, one pattern each
};

inline korvel::uint64 Bit(uint32 right) { return korvel::uint64(1) << right; }

inline korvel::MessageRef PolicyRightsArchive(const RightsSpec& spec) {
  VexoAccessPolicyData d;
  d.SetGrantBits(spec.grant);
  d.SetDenyBits(spec.deny);
  for (const auto& p : spec.patterns) {
    IndexedBlockAddressSet set;
    for (const auto& slot : p.second) {
      IndexRangeSet ranges;
      for (const auto& r : slot) ranges.AddRange(IndexRange(r.first, r.second));
      (void)set.GetSlots().AddTail(ranges);
    }
    AccessPatternList* list = d.GetPatterns().GetValue(p.first);
    if (list == nullptr) list = d.GetPatterns().PutAndGet(p.first);
    (void)list->AddTail(set);
  }
  korvel::MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, d.SaveToArchive(*m()));
  return m;
}

inline std::string PolicyPath(int id) { return "default/policies/" + std::to_string(id); }
inline std::string RightsPath(int id) { return PolicyPath(id) + "/apdata"; }

struct MappingSpec {
  MappingSpec(uint32 k, uint32 m, uint32 a, uint32 type, int32 t, bool e = true,
              std::vector<uint32> ips = {})
      : key(k),
        modifiers(m),
        action(a),
        targetType(type),
        target(t),
        enabled(e),
        addresses(std::move(ips)) {}
  uint32 key;
  uint32 modifiers;
  uint32 action;
  uint32 targetType;
  int32 target;
  bool enabled;
  std::vector<uint32> addresses;  // empty: every console
};

inline korvel::MessageRef KeyMappingArchive(const MappingSpec& spec) {
  VexoKeyMapping k;
  k.SetKey(spec.key);
  k.SetModifiers(spec.modifiers);
  k.SetAction(spec.action);
  k.SetTargetType(spec.targetType);
  k.SetTargetID(spec.target);
  k.SetEnabled(spec.enabled);
  for (uint32 a : spec.addresses) (void)k.GetClientAddresses().AddTail(a);
  korvel::MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, k.SaveToArchive(*m()));
  return m;
}

inline std::string MappingPath(int id) { return "default/kmaps/" + std::to_string(id); }

// One saved login of the registry key "access"; vtid < 0 writes none.
struct SavedLogin {
  SavedLogin(std::string n, std::string p, bool a = true, korvel::int64 v = -1)
      : pname(std::move(n)), pwd(std::move(p)), apply(a), vtid(v) {}
  std::string pname;
  std::string pwd;
  bool apply;
  korvel::int64 vtid;
};

// WriteAccessKey: "access" as the access policy window writes it ("vtid" for every login when
// one has it, 0 for the others); extraNames are further "pname" entries without the other
// fields (incomplete logins).
inline void WriteAccessKey(const std::vector<SavedLogin>& logins,
                           const std::vector<std::string>& extraNames = {}) {
  korvel::Message access;
  bool anyVtid = false;
  for (const SavedLogin& l : logins) {
    ASSERT_EQ(0, access.AddString("pname", l.pname.c_str()));
    ASSERT_EQ(0, access.AddString("pwd", l.pwd.c_str()));
    ASSERT_EQ(0, access.AddBool("apply", l.apply));
    anyVtid = anyVtid || l.vtid >= 0;
  }
  for (const SavedLogin& l : logins) {
    if (anyVtid) {
      ASSERT_EQ(0, access.AddInt64("vtid", (l.vtid >= 0) ? l.vtid : 0));
    }
  }
  for (const std::string& name : extraNames) ASSERT_EQ(0, access.AddString("pname", name.c_str()));
  ASSERT_EQ(0, SaveMessageToRegistry("access", access));
}

// The saved-login form of a policy's password, made with this console's key.
inline std::string SavedPasswordOf(const VexoStandardWindow::AccessPolicyRecord& record) {
  SavedLoginKey key;
  EXPECT_EQ(0, key.LoadOrCreate(GetSettingsFolder(nullptr, false)));
  return VexoAccessPolicyHeader::GetMungedPassword(record.GetHeader().GetProtectedPassword(), key)
      .Cstr();
}

// The record of a policy, or null.
inline const VexoStandardWindow::AccessPolicyRecord* RecordOf(const VexoStandardWindow& w, int id) {
  const AccessPolicyRecordRef* r = w.GetAccessPolicies().GetValue(id);
  return (r != nullptr) ? (*r)() : nullptr;
}

}  // namespace testing
}  // namespace vexo

#endif
