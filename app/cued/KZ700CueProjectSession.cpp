// The project session as the frames see it: online frames, target sets, accessors and the
// wildcard lookup's answers.
#include "app/cued/KZ700CueProjectSession.h"

#include <cstdio>
#include <new>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/cued/KZ700CueProjectIsolatesWatcher.h"
#include "app/cued/MixerMonitorSession.h"
#include "korvel/system/Time.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Slot 2, the frame number, is not looked at here; the caller reads it from the address itself.
bool IsFrameOnlineAddress(const ControlPointAddress& address) {
  return address.GetSlot(0) == kz::Frame && address.GetSlot(1) == kz::ID;
}

KZ700CueProjectSession::KZ700CueProjectSession(const String& name,
                                               IControlPointValueUpdateGateway* mixerGateway,
                                               uint64 serverID, Message& defaultProjectState,
                                               Message& second, const char* projectName,
                                               uint32 optionBits)
    : CueProjectSession(name, mixerGateway, serverID, defaultProjectState, second, projectName,
                        optionBits),
      _clock(&korvel::GetRunTime64) {
  // GetBaseTargetSet and GetCurrentTargetSet read the head and tail of this queue without checking
  // for emptiness, so it needs one entry from the start. A constructor can't return a status, so a
  // failure is only logged here and AttachedToServer tries again.
  if (_targetStack.AddTail(TargetDSPSet()) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

// The cache holds plain pointers, which the table does not delete by itself.
KZ700CueProjectSession::~KZ700CueProjectSession() { ForgetLookupChannelSets(); }

status_t KZ700CueProjectSession::AttachedToServer() {
  if (CueProjectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  if (_targetStack.IsEmpty() && _targetStack.AddTail(TargetDSPSet()) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // A missing watcher is logged but does not stop the attach, unlike a missing base target set.
  // One that already exists is kept.
  if (!_isolatesWatcher.IsValid()) {
    _isolatesWatcher.SetRef(new (std::nothrow) IsolatesWatcher(GetAttachedMixerGateway()));
    if (!_isolatesWatcher.IsValid()) KORVEL_WARN_OUT_OF_MEMORY;
  }
  // One set per address slot: Frame, ID, then the frame numbers. The numbers are two separate
  // ranges, 0 to 56 and 64 to 120, so 57 to 63 are not subscribed.
  IndexedBlockAddressSet frames;
  IndexRangeSet frame, id, numbers;
  if (frame.AddRange(IndexRange(kz::Frame, kz::Frame)) != B_NO_ERROR ||
      id.AddRange(IndexRange(kz::ID, kz::ID)) != B_NO_ERROR ||
      numbers.AddRange(IndexRange(0, KZ700_LAST_FRAME_ID)) != B_NO_ERROR ||
      numbers.AddRange(IndexRange(KZ700_FIRST_UNIT_ID, KZ700_LAST_UNIT_ID)) != B_NO_ERROR ||
      frames.GetSlots().AddTail(frame) != B_NO_ERROR ||
      frames.GetSlots().AddTail(id) != B_NO_ERROR ||
      frames.GetSlots().AddTail(numbers) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return GetMixerGateway()->AddMixerSubscription(frames, this);
}

void KZ700CueProjectSession::AboutToDetachFromServer() {
  // Set before the base class detaches, so that whatever its detach sets off already finds
  // IsDetaching() true.
  _detaching = true;
  CueProjectSession::AboutToDetachFromServer();
}

void KZ700CueProjectSession::ControlPointValueUpdated(const ControlPointAddress& address,
                                                      const ControlPointValue& value) {
  if (!IsFrameOnlineAddress(address)) return;
  // The frame tables are keyed by uint8; the subscribed IDs end at 120, so the mask loses nothing
  // for them.
  const uint8 frame = static_cast<uint8>(address.GetSlot(2) & 0xFF);
  // Any non-zero int32 counts as online, a negative one too: -1 becomes 4294967295. A value of
  // another type becomes 0 and takes the offline path.
  const uint32 online =
      (value.GetType() == CPV_TYPE_INT32) ? static_cast<uint32>(value.GetInt32()) : 0;
  if (online == 0) {
    FrameWentOffline(frame);
    return;
  }
  // FrameWentOffline leaves this table alone, which is why a returning frame is not asked again.
  // If the insertion fails the request still goes out, and the next online report repeats it.
  if (!_firmwareVersionRequested.ContainsKey(frame)) {
    if (_firmwareVersionRequested.Put(frame, true) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    RequestLogFirmwareVersion(frame);
  }
  // Not forced: the online value lets the resend logic recognise a frame that already holds the
  // project under that same value.
  ScheduleProjectResend(frame, true, false, online);
}

void KZ700CueProjectSession::FrameWentOffline(uint8 frame) {
  (void)_framesWithProject.Remove(frame);
  // Changes the base set at the bottom of the stack, even while a pushed set is the current one.
  GetBaseTargetSet().SetDSPTargetted(frame, false);
  (void)_pendingResends.Remove(frame);
  (void)_pendingPongs.Remove(frame);
  (void)_suppressionLogged.Remove(frame);
}


void KZ700CueProjectSession::MixerGatewayConnectionStateChanged() {
  CueProjectSession::MixerGatewayConnectionStateChanged();
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // This is called for a lost link as well as for a new one; only a link that is up can take the
  // configuration.
  if (!gateway->IsConnected()) return;
  const korvel::DataNode* node = GetDataNode(CUE_PATH_CONFIG);
  if (node == nullptr || !node->GetData().IsValid()) return;
  MessageRef inflated = korvel::InflateMessage(node->GetData());
  // A copy: the inflated message may be the node's own one.
  MessageRef config = inflated.IsValid() ? korvel::GetMessageFromPool(*inflated) : MessageRef();
  // The flag goes into the copy only, so the stored configuration never carries it. A failed
  // inflate, a failed copy and a failed insertion all end in the same log line.
  if (!config.IsValid() || config->AddBool(CUE_NAME_IS_AUTO_SENT, true) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Couldn't send the project's mixer configuration to mixerd!\n");
    return;
  }
  (void)gateway->SendMessageToGateway(config, nullptr);
}

status_t KZ700CueProjectSession::ReadObject(const String& path, VexoDBObject& out) const {
  const korvel::DataNode* node = GetDataNode(path);
  // Both cases return before out is touched, so the caller's object keeps its contents.
  if (node == nullptr || !node->GetData().IsValid()) return B_ERROR;
  return out.SetFromArchive(*node->GetData());
}

namespace {

// Formats with a single %li simply ignore b. The parameters are long to match %li, so int32 IDs
// are widened on the way in. List 3 with entry 12 gives "vtproj/default/cuelists/3/I12", and even
// two full-length numbers fit the 96 bytes.
String NumberedPath(const char* format, long a, long b = 0) {
  char path[96];
  snprintf(path, sizeof(path), format, a, b);
  return String(path);
}

}  // namespace

status_t KZ700CueProjectSession::GetCue(int32 id, VexoCue& out) const {
  return ReadObject(NumberedPath("vtproj/default/cues/%li", id), out);
}

status_t KZ700CueProjectSession::GetCueList(int32 id, VexoCueList& out) const {
  return ReadObject(NumberedPath("vtproj/default/cuelists/%li", id), out);
}

status_t KZ700CueProjectSession::GetCueEntry(int32 list, int32 entry, VexoCueEntry& out) const {
  return ReadObject(NumberedPath("vtproj/default/cuelists/%li/I%li", list, entry), out);
}

status_t KZ700CueProjectSession::GetSubcueHeader(int32 id, VexoSubcueHeader& out) const {
  return ReadObject(NumberedPath("vtproj/default/subcues/%li", id), out);
}

status_t KZ700CueProjectSession::GetSubcueEntry(int32 cue, int32 entry,
                                                VexoSubcueEntry& out) const {
  // Unlike cue-list entries, subcue entries have no "I" before their number.
  return ReadObject(NumberedPath("vtproj/default/cues/%li/%li", cue, entry), out);
}

ConfigRef KZ700CueProjectSession::GetSystemConfig() const {
  korvel::AbstractReflectSessionRef found =
      FindMatchingSession(MIXER_MONITOR_NODE, korvel::QueryFilterRef(), true);
  // The cast gives null both when no session was found and when the one found is of another class.
  const MixerMonitorSession* monitor = dynamic_cast<const MixerMonitorSession*>(found());
  return (monitor != nullptr) ? monitor->GetCurrentConfig() : ConfigRef();
}

IndexRangeSetRef KZ700CueProjectSession::GetStandardLookupAutoSelectRange(
    const ControlPointAddress& address) const {
  const uint32 n = address.GetNumLeadingTokens();
  // The loop below reads slots n and n + 1, so n may be at most 6, which reaches slot 7.
  if (n >= 7 || !_autoSelectAddresses.IsValid()) return IndexRangeSetRef();
  ControlPointAddressSetIterator it;
  if (_autoSelectAddresses->GetIterator(it) != B_NO_ERROR) return IndexRangeSetRef();
  korvel::Queue<int16> indices;
  for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
    // A match has the same first n slots, then Select, then the index. For an address with leading
    // tokens (A, B), n is 2, and the entries (A, B, Select, 5) and (A, B, Select, 6) yield the
    // indices 5 and 6.
    bool same = (a->GetSlot(n) == kz::Select);
    for (uint32 i = 0; same && i < n; i++) same = (a->GetSlot(i) == address.GetSlot(i));
    if (same && indices.AddTail(a->GetSlot(n + 1)) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return IndexRangeSetRef();
    }
  }
  if (indices.IsEmpty()) return IndexRangeSetRef();
  IndexRangeSetRef ranges(new (std::nothrow) IndexRangeSet);
  if (!ranges.IsValid() ||
      ranges->SetFromUnpacked(indices, 0, indices.GetNumItems()) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexRangeSetRef();
  }
  // The record is a side product: if it can't be written, the caller still gets the ranges.
  if (_autoSelectRangesRecord != nullptr &&
      _autoSelectRangesRecord->Put(address, ranges) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  return ranges;
}

const VexoChannelSet* KZ700CueProjectSession::GetStandardLookupChannelSet(int32 id) const {
  VexoChannelSet* const* cached = _channelSetCache.GetValue(id);
  // The cache keeps ownership, so the returned pointer is valid only until ForgetLookupChannelSets
  // runs; callers must not delete it.
  if (cached != nullptr) return *cached;
  VexoChannelSet* set = new (std::nothrow) VexoChannelSet;
  if (set == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  // A failed read leaves no cache entry, so the next request for this ID reads the node again.
  if (ReadObject(NumberedPath("vtproj/default/csets/%li", id), *set) != B_NO_ERROR) {
    delete set;
    return nullptr;
  }
  // Without a cache entry nothing would ever free the set, so it is deleted instead of being
  // returned.
  if (_channelSetCache.Put(id, set) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    delete set;
    return nullptr;
  }
  return set;
}

void KZ700CueProjectSession::ForgetLookupChannelSets() {
  auto it = _channelSetCache.GetIterator();
  VexoChannelSet* set;
  while (it.GetNextValue(set) == B_NO_ERROR) delete set;
  // Until this clear the table still holds the freed pointers. Emptying it also makes a second
  // call, such as the destructor's, harmless.
  _channelSetCache.Clear();
}

status_t KZ700CueProjectSession::PushTargetSet(const TargetDSPSet& set) {
  // Only a successful push may be matched by a PopTargetSet; popping after a failed one would
  // remove an outer caller's set.
  return _targetStack.AddTail(set);
}

void KZ700CueProjectSession::PopTargetSet() {
  if (_targetStack.GetNumItems() > 1) (void)_targetStack.RemoveTail();
}

}  // namespace vexo
