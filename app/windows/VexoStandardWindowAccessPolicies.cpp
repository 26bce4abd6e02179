// The console window's access policies: the mirror of the project server's policy nodes, which
// of them are active on this console (applied by default, or logged into through the registry
// key "access"), the decision IsAccessAllowed that the window's menus, widgets and gateways ask
// for, and the notices that go out when the answers may have changed.
#include <QAction>
#include <QTimer>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/AccessPolicyRecord.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

constexpr int32 kNumRights = static_cast<int32>(VEXO_NUM_ACCESS_RIGHTS);
constexpr int32 kRightMasterStop = 9;
const char* const kAccessRegistryKey = "access";
const char* const kPoliciesPrefix = "default/policies/";
const char* const kRightsNodeName = "apdata";

// ParsePolicyPath: the policy ID of "default/policies/<id>" or "default/policies/<id>/apdata"
// and whether the path names the rights; -1 for any other path.
status_t ParsePolicyPath(const String& path, int32& id, bool& isRights) {
  if (!path.StartsWith(kPoliciesPrefix)) return korvel::B_ERROR;
  const char* digits = path.Cstr() + strlen(kPoliciesPrefix);
  char* end = nullptr;
  const long long n = strtoll(digits, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*digits)) || n > INT32_MAX) return korvel::B_ERROR;
  if (*end == '\0') {
    isRights = false;
  } else if (*end == '/' && strcmp(end + 1, kRightsNodeName) == 0) {
    isRights = true;
  } else {
    return korvel::B_ERROR;
  }
  id = static_cast<int32>(n);
  return korvel::B_NO_ERROR;
}

// The menu entries each right enables; right 0 asks for (System, Mute).
struct RightEntries {
  int32 right;
  const char* entries[5];
};
const RightEntries kRightEntries[] = {
    {1,
     {"Clear Project", "Open Default Project", "&Open Project", "&Merge Project",
      "Open Project From Flash"}},
    {3, {"Save Project To Flash", "Set Project Title"}},
    {5, {"Finish Fades", "Cancel Fades"}},
    {6, {"Cancel Trajectories"}},
    {7, {"Stop All Cue List Players"}},
    {10, {"Track from Top"}},
    {0, {"Silence!"}},
    {kRightMasterStop, {"Master Stop"}},
};

}  // namespace

int VexoStandardWindow::CompareAccessPolicyRecords(const AccessPolicyRecordRef& a,
                                                   const AccessPolicyRecordRef& b, void*) {
  const float pa = a()->GetHeader().GetPriority();
  const float pb = b()->GetHeader().GetPriority();
  if (pa < pb) return -1;
  if (pa > pb) return 1;
  const uint64 ca = static_cast<uint64>(a()->GetHeader().GetCreationTime());
  const uint64 cb = static_cast<uint64>(b()->GetHeader().GetCreationTime());
  return (ca < cb) ? -1 : ((ca > cb) ? 1 : 0);
}

void VexoStandardWindow::HandleAccessPolicyNode(const String& path, const MessageRef& node) {
  int32 id = 0;
  bool isRights = false;
  if (ParsePolicyPath(path, id, isRights) != korvel::B_NO_ERROR) return;
  AccessPolicyRecordRef* found = _accessPolicies.GetValue(id);
  AccessPolicyRecordRef record;
  if (found != nullptr) {
    record = *found;
  } else {
    if (!node.IsValid()) return;
    record.SetRef(new (std::nothrow) AccessPolicyRecord(id));
    if (!record.IsValid() || _accessPolicies.Put(id, record) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  AccessPolicyRecord& r = *record();
  if (node.IsValid()) {
    if (isRights) {
      VexoAccessPolicyData rights;
      if (rights.SetFromArchive(*node()) == korvel::B_NO_ERROR &&
          (!r.HasRights() || rights != r.GetRights())) {
        r.SetRights(rights);
        _accessPoliciesChanged = true;
      }
    } else {
      VexoAccessPolicyHeader header;
      if (header.SetFromArchive(*node()) == korvel::B_NO_ERROR &&
          (!r.HasHeader() || !header.IsEqualTo(r.GetHeader()))) {
        r.SetHeader(header);
        _accessPoliciesChanged = true;
      }
    }
  } else if (isRights ? r.HasRights() : r.HasHeader()) {
    if (isRights) {
      r.ClearRights();
    } else {
      r.ClearHeader();
    }
    _accessPoliciesChanged = true;
  }
  if (!r.HasHeader() && !r.HasRights()) {
    (void)_accessPolicies.Remove(id);
    // The active list may still hold it until the next rescan; it must not decide meanwhile.
    r.SetActive(false);
  }
}

void VexoStandardWindow::EndAccessPolicyBatch() {
  if (!_accessPoliciesChanged) return;
  _accessPoliciesChanged = false;
  (void)_accessPolicies.SortByValue(CompareAccessPolicyRecords);
  RescanAccessPoliciesFile();
}

bool VexoStandardWindow::IsPolicyActive(long policyID) const {
  if (policyID < INT32_MIN || policyID > INT32_MAX) return false;
  const AccessPolicyRecordRef* r = _accessPolicies.GetValue(static_cast<int32>(policyID));
  return r != nullptr && (*r)()->IsActive();
}

void VexoStandardWindow::RescanAccessPoliciesFile() {
  Message access;
  if (LoadMessageFromRegistry(kAccessRegistryKey, access) != korvel::B_NO_ERROR) {
    access = Message();
  }
  // The key is needed only to check a saved password; it is made on first need.
  if (!_savedLoginKey.IsValid() && access.HasName("pwd")) {
    (void)_savedLoginKey.LoadOrCreate(GetSettingsFolder(nullptr, false));
  }
  _activeAccessPolicies.Clear();
  using Table = korvel::Hashtable<int32, AccessPolicyRecordRef>;
  for (Table::Iterator it(_accessPolicies, Table::Iterator::HTIT_FLAG_NOREGISTER); it.HasData();) {
    (void)it.GetNextKey();
    AccessPolicyRecord& r = *(*it.GetNextValue())();
    bool active = false;
    const VexoAccessPolicyHeader& header = r.GetHeader();
    if (r.HasHeader() && r.HasRights() && header.IsEnabled()) {
      active = header.IsAppliedByDefault();
      const String loginName =
          String("%1-%2-").Arg(r.GetPolicyID()).Arg(_currentServerText) + header.GetName();
      String pname, pwd;
      bool apply = false;
      for (uint32 i = 0; access.FindString("pname", i, pname) == korvel::B_NO_ERROR &&
                         access.FindString("pwd", i, pwd) == korvel::B_NO_ERROR &&
                         access.FindBool("apply", i, apply) == korvel::B_NO_ERROR;
           i++) {
        if (pname != loginName) continue;
        // A policy without password takes an empty saved password; one with a password takes
        // only the saved-login form of it made with this console's key.
        const bool passwordMatches =
            header.HasPassword() ? header.IsSavedLoginValid(pwd, _savedLoginKey) : pwd.IsEmpty();
        if (!passwordMatches) continue;
        korvel::int64 vtid = 0;
        if (access.FindInt64("vtid", i, vtid) != korvel::B_NO_ERROR) vtid = 0;
        if (vtid == 0 || vtid == _serverID) active = apply;
        break;
      }
    }
    r.SetActive(active);
  }
  // Highest priority first, and among equal priorities the newest first.
  for (Table::Iterator it(_accessPolicies, Table::Iterator::HTIT_FLAG_BACKWARDS |
                                               Table::Iterator::HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    (void)it.GetNextKey();
    const AccessPolicyRecordRef& r = *it.GetNextValue();
    if (r()->IsActive()) (void)_activeAccessPolicies.AddTail(r);
  }
  NotifyAllThatAccessPoliciesChanged();
}

bool VexoStandardWindow::IsAccessAllowed(int32 right, const ControlPointAddress* address) const {
  if (right < 0 || right >= kNumRights) return true;
  if (!_accessPingAnswered) return false;
  if (_accessPolicies.IsEmpty()) return true;
  const ControlPointAddress* a = nullptr;
  if (address != nullptr) {
    _accessScratchAddress = address->ToUserFriendly(GetAddressInfo(*address));
    a = &_accessScratchAddress;
  }
  const uint32 r = static_cast<uint32>(right);
  const uint32 n = _activeAccessPolicies.GetNumItems();
  for (uint32 i = 0; i < n; i++) {
    const AccessPolicyRecord& record = *_activeAccessPolicies[i]();
    if (!record.IsActive()) continue;
    const VexoAccessPolicyData& rights = record.GetRights();
    if (rights.IsRightGranted(r) && (a == nullptr || rights.MatchAddress(r, *a))) return true;
    if (!rights.IsRightDenied(r)) continue;
    if (a != nullptr) {
      if (rights.MatchAddress(r, *a)) return false;
      continue;
    }
    // Without an address a deny decides unless it is limited to some addresses of the right.
    if (!rights.GetPatterns().ContainsKey(r)) return false;
  }
  return true;
}

void VexoStandardWindow::NotifyAllThatAccessPoliciesChanged() {
  // Records changed earlier in this batch are sorted and rescanned first, so that no subscriber
  // is told while their active flags are out of date (the rescan notifies).
  if (_accessPoliciesChanged) {
    EndAccessPolicyBatch();
    return;
  }
  _projectGateway()->CallAccessPoliciesChangedOnAllSubscribers();
  _mixerGateway()->CallAccessPoliciesChangedOnAllSubscribers();
}

void VexoStandardWindow::AccessPoliciesChanged() {
  static const ControlPointAddress silence(kz::System, kz::Mute);
  for (const RightEntries& e : kRightEntries) {
    const bool allowed = IsAccessAllowed(e.right, (e.right == 0) ? &silence : nullptr);
    for (const char* text : e.entries) {
      if (text == nullptr) break;
      if (QAction* action = GetMenuAction(text)) action->setEnabled(allowed);
    }
  }
  ScheduleUpdateWindowStatus();
}

void VexoStandardWindow::ForgetAccessPolicies() {
  _accessPolicies.Clear();
  _activeAccessPolicies.Clear();
  _accessPoliciesChanged = false;
  _accessPingAnswered = false;
}

void VexoStandardWindow::ForceAllWindowsToRescanAccessPolicies() {
  MessageRef rescan = korvel::GetMessageFromPool(kWindowCommandRescanAccess);
  if (rescan.IsValid() && _hostConnected) (void)_hostLink.SendMessageToSession(rescan);
  QTimer::singleShot(0, this, [this] { RescanAccessPoliciesFile(); });
}

}  // namespace vexo
