/*
 * Decides which DSP serves each subscribed control point and moves subscriptions when DSPs come
 * and go. Adding, removing and rethinking only record target locations in _planned;
 * ExecutePlannedMoves then sends the unsubscribe and subscribe commands and brings _current and
 * the address sets in _dsps up to date. Inside an operation batch the plans pile up until the
 * outermost batch ends, so opposite changes cancel out. Locations below 128 are DSP numbers; the
 * others are markers for virtual, unplaced or to be removed.
 */
#include "app/kz700/KZ700SubscriptionScheduler.h"

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleValueSet.h"
#include "korvel/system/Log.h"

namespace vexo {

using namespace kz;

namespace {

// Only the low 8 bits survive, so an index of 258 gives 2.
uint8 LowByte(int16 v) { return static_cast<uint8>(v & 0xFF); }

}  // namespace

KZ700SubscriptionScheduler::KZ700SubscriptionScheduler()
    : _busOutputWaitFade(ControlPointAddress(WaitTime, Bus, Output, Level)),
      _inputAuxWaitFade(ControlPointAddress(WaitTime, Input, Aux, Level)) {}

KZ700SubscriptionScheduler::~KZ700SubscriptionScheduler() = default;

// Gives the wanted location by the first rule that matches. Branches that don't return fall
// through to the Channel test and then to _affinityMap, with the default DSP as the last resort.
// The result may be a DSP that isn't active; the callers check that against _dsps.
uint8 KZ700SubscriptionScheduler::GetControlPointAddressAffinity(
    const ControlPointAddress& a) const {
  const int16 s0 = a.GetSlot(0), s1 = a.GetSlot(1), s2 = a.GetSlot(2), s3 = a.GetSlot(3);
  if (s1 == Select || s2 == Select) return SCHEDULER_LOCATION_VIRTUAL;

  // The multitrack unit's frame, or 0 when the unit map does not know it.
  auto byUnit = [this, &a](uint8& out) {
    // Without an index in the address, unit 0 is assumed. On an unknown unit the output stays
    // untouched and the caller falls through to the map.
    const uint8* frame = _unitMap.GetValue(a.GetNthIndexValue(0, 0));
    if (frame == nullptr) return false;
    out = static_cast<uint8>(SCHEDULER_DRIVE_DSP_BASE + *frame);
    return true;
  };

  uint8 found = 0;
  if (s0 == Frame) {
    if (s1 == Drive) return static_cast<uint8>(SCHEDULER_DRIVE_DSP_BASE + LowByte(s3));
    if (s1 == LowLevel) return LowByte(s3);
    // Link is the one Frame keyword that goes on to the map; the rest not handled above are
    // virtual.
    if (s1 != Link) return SCHEDULER_LOCATION_VIRTUAL;
  } else if (s0 == WaitTime || s0 == FadeTime) {
    return SCHEDULER_LOCATION_VIRTUAL;
  } else if (s0 == Master && s1 == Tapeloom) {
    if (IsPureVirtualKZ()) return SCHEDULER_LOCATION_VIRTUAL;
    if (byUnit(found)) return found;
  } else if (s0 == System && (s1 == Label || s1 == Type || s1 == kz::Config)) {
    return SCHEDULER_LOCATION_VIRTUAL;
  } else if (s0 == Script || s0 == PageGroup || s0 == Server) {
    return SCHEDULER_LOCATION_VIRTUAL;
  } else if (s0 == Tapeloom) {
    // Tapeloom labels are virtual in every mode, the other Tapeloom points only in pure-virtual
    // mode.
    if (s1 == Label || IsPureVirtualKZ()) return SCHEDULER_LOCATION_VIRTUAL;
    if (byUnit(found)) return found;
  } else if (s0 == DSP) {
    // The DSP number sits in slot 2 here but in slot 3 in the next line, because those addresses
    // have one more keyword.
    if (s1 == Checksum) return LowByte(s2);
    if ((s1 == Track && s2 == Count) || (s1 == Status && s2 == Label)) return LowByte(s3);
  }

  if (s1 == Channel && (s2 == Position || s2 == Loopback)) return SCHEDULER_LOCATION_VIRTUAL;
  const uint8* mapped = _affinityMap.GetValue(a);
  return mapped ? *mapped : SCHEDULER_DEFAULT_DSP;
}

// While the default DSP is inactive this gives the NONE marker, so addresses that depend on it
// stay unplaced.
uint8 KZ700SubscriptionScheduler::GetDefaultDSP() const {
  return _dsps.ContainsKey(SCHEDULER_DEFAULT_DSP) ? SCHEDULER_DEFAULT_DSP
                                                   : SCHEDULER_LOCATION_NONE;
}

// NONE is returned both for an unknown address and for one that is subscribed but unplaced. Code
// that must tell them apart asks _current.ContainsKey too.
uint8 KZ700SubscriptionScheduler::GetCurrentLocationOf(const ControlPointAddress& a) const {
  const uint8* loc = _current.GetValue(a);
  return loc ? *loc : SCHEDULER_LOCATION_NONE;
}

// A pending plan takes precedence, so the result is where the address will be after the next
// ExecutePlannedMoves.
uint8 KZ700SubscriptionScheduler::GetPlannedLocationOf(const ControlPointAddress& a) const {
  const uint8* plan = _planned.GetValue(a);
  return plan ? *plan : GetCurrentLocationOf(a);
}

// Null means the DSP isn't active. The set belongs to the reference in _dsps, so don't keep the
// pointer beyond a deactivation of that DSP.
const KZ700SubscriptionScheduler::DSPSubscriptionSet*
KZ700SubscriptionScheduler::GetDSPSubscriptionSet(uint8 dsp) const {
  const DSPSubscriptionSetRef* ref = _dsps.GetValue(dsp);
  return ref ? (*ref)() : nullptr;
}

// Virtual addresses take effect at once and have their values reported; the others are planned. A
// failure on one address doesn't stop the loop: the rest are still handled, and B_ERROR is
// returned at the end.
status_t KZ700SubscriptionScheduler::AddDSPSubscription(const IControlPointAddressSet& set) {
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;

  // Room for every address at once, rather than growing the tables step by step.
  const uint32 incoming = set.GetSize();
  (void)_current.EnsureSize(_current.GetNumItems() + incoming);
  (void)_planned.EnsureSize(_planned.GetNumItems() + incoming);

  status_t ret = korvel::B_NO_ERROR;
  const uint8 defaultDSP = GetDefaultDSP();
  ControlPointValueTable initialValues;
  for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr;
       a = it.GetNextAddress()) {
    // Subscriptions aren't counted. Adding an address twice changes nothing, and a single removal
    // ends it. Only an address with a pending removal passes this test again.
    if (_current.ContainsKey(*a) && GetPlannedLocationOf(*a) != SCHEDULER_LOCATION_REMOVE) {
      continue;
    }
    uint8 affinity = GetControlPointAddressAffinity(*a);
    if (affinity == SCHEDULER_LOCATION_VIRTUAL) {
      // No DSP has to be told, so the location is stored directly. This must come before PlanMove,
      // which drops a pending plan only when the target equals the current location.
      if (_current.Put(*a, SCHEDULER_LOCATION_VIRTUAL) != korvel::B_NO_ERROR) continue;
      // A removal planned inside this batch is cancelled.
      (void)PlanMove(*a, SCHEDULER_LOCATION_VIRTUAL);
      const ControlPointValue* stored = GetVirtualControlPoint(*a, nullptr);
      (void)initialValues.Put(*a, stored ? *stored : GetInitialVirtualValue(*a));
      continue;
    }
    // The entry is made even if no DSP can take the address yet. With its DSP inactive, the plan
    // is NONE like the current location, so nothing is sent, and RethinkDSPMap finds the address
    // here once the DSP comes up.
    if (!_current.ContainsKey(*a) &&
        _current.Put(*a, SCHEDULER_LOCATION_NONE) != korvel::B_NO_ERROR) {
      ret = korvel::B_ERROR;
      continue;
    }
    if (affinity == SCHEDULER_LOCATION_NONE) affinity = defaultDSP;
    // An inactive DSP leaves the address unplaced (and cancels a planned removal).
    if (PlanMove(*a, _dsps.ContainsKey(affinity) ? affinity : SCHEDULER_LOCATION_NONE) !=
        korvel::B_NO_ERROR) {
      ret = korvel::B_ERROR;
    }
  }
  ReportChanged(initialValues);
  // In a batch the plans wait for EndSchedulerOperationBatch.
  if (_batchDepth == 0) ExecutePlannedMoves(true);
  return ret;
}

// Only plans the removal. The address stays in _current until the plans are executed, so adding it
// again in the same batch cancels the removal without any command.
status_t KZ700SubscriptionScheduler::RemoveDSPSubscription(const IControlPointAddressSet& set) {
  ControlPointAddressSetIterator it;
  if (set.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr;
       a = it.GetNextAddress()) {
    (void)PlanMove(*a, SCHEDULER_LOCATION_REMOVE);
  }
  if (_batchDepth == 0) ExecutePlannedMoves(true);
  return korvel::B_NO_ERROR;
}

// Keeps _planned free of moves that lead nowhere. For an address on DSP 2, planning 3 stores an
// entry, and planning 2 afterwards deletes it again.
status_t KZ700SubscriptionScheduler::PlanMove(const ControlPointAddress& a, uint8 location) {
  const uint8 current = GetCurrentLocationOf(a);
  if (_planned.ContainsKey(a)) {
    if (location == current) return _planned.Remove(a);
    return _planned.Put(a, location);
  }
  return (location != current) ? _planned.Put(a, location) : korvel::B_NO_ERROR;
}

// Files an address under its DSP and creates the set on first use. NONE is collected as well,
// because ExecutePlannedMoves needs the unplaced addresses; other markers are skipped and count as
// success.
status_t KZ700SubscriptionScheduler::PutAddress(uint8 dsp, MoveTable& moves,
                                                const ControlPointAddress& a) {
  if (dsp >= 128 && dsp != SCHEDULER_LOCATION_NONE) return korvel::B_NO_ERROR;
  DSPSubscriptionSetRef* set = moves.GetValue(dsp);
  if (set == nullptr) {
    DSPSubscriptionSet* fresh = korvel::TryNew<DSPSubscriptionSet>();
    if (fresh == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    set = moves.PutAndGet(dsp, DSPSubscriptionSetRef(fresh));
    if (set == nullptr) return korvel::B_ERROR;
  }
  return (*set)()->Put(a, true);
}

void KZ700SubscriptionScheduler::ExecuteMoves(MoveTable& moves, uint32 command) {
  for (auto it = moves.GetIterator(); it.HasData();) {
    const uint8 dsp = *it.GetNextKey();
    // Copying the reference keeps the set alive while the command is being sent.
    DSPSubscriptionSetRef set = *it.GetNextValue();
    // Skips the NONE set, which has no DSP to talk to.
    if (dsp >= 128) continue;
    TableAddressSet<bool> view(set());
    SendCommandToDSPs(dsp, command, view, 0);
  }
}

// Works in two passes: the first sorts the moves by DSP and sends them, the second updates
// _current and _dsps. With send false only the second runs, so the tables change without any
// command or notification.
void KZ700SubscriptionScheduler::ExecutePlannedMoves(bool send) {
  if (_planned.IsEmpty()) return;
  // The plans are taken out first, so that a pure operation that plans again starts afresh.
  LocationTable plans;
  plans.SwapContents(_planned);

  DSPSubscriptionSetRef unplaced;
  if (send) {
    MoveTable removals, additions;
    for (auto it = plans.GetIterator(korvel::HashtableIterator<ControlPointAddress, uint8>::
                                         HTIT_FLAG_NOREGISTER);
         it.HasData();) {
      const ControlPointAddress& a = *it.GetNextKey();
      const uint8 plan = *it.GetNextValue();
      const uint8 current = GetCurrentLocationOf(a);
      if (plan == current) continue;
      (void)PutAddress(current, removals, a);
      (void)PutAddress(plan, additions, a);
    }
    const DSPSubscriptionSetRef* none = additions.GetValue(SCHEDULER_LOCATION_NONE);
    // The reference has to be copied out, since additions ends with this block and the addresses
    // are needed at the very end.
    if (none && !(*none)()->IsEmpty()) unplaced = *none;
    if (!removals.IsEmpty() || !additions.IsEmpty()) {
      BatchSendBeginning();
      // An address that moves from DSP 2 to DSP 5 is given up by 2 before 5 is asked for it.
      ExecuteMoves(removals, SCHEDULER_COMMAND_UNSUBSCRIBE);
      for (auto it = additions.GetIterator(); it.HasData();) {
        (void)it.GetNextKey();
        DSPSubscriptionSetRef set = *it.GetNextValue();
        TableAddressSet<bool> view(set());
        // The cached values go before the subscribe commands, so that the clearing can't hit
        // values the new subscriptions bring. Addresses becoming unplaced are included.
        ClearCachedValues(view);
      }
      ExecuteMoves(additions, SCHEDULER_COMMAND_SUBSCRIBE);
      BatchSendEnded();
    }
  }

  for (auto it = plans.GetIterator(korvel::HashtableIterator<ControlPointAddress, uint8>::
                                       HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    const ControlPointAddress& a = *it.GetNextKey();
    const uint8 plan = *it.GetNextValue();
    const uint8 current = GetCurrentLocationOf(a);
    // An unknown address also reads as NONE, so equality alone doesn't show that an entry exists.
    if (_current.ContainsKey(a) && plan == current) continue;
    // Null for a marker and for a DSP already taken out of _dsps; then there is no set to clean
    // up.
    DSPSubscriptionSetRef* from = _dsps.GetValue(current);
    if (from) (void)(*from)()->Remove(a);
    // The removal marker is never stored in _current; the entry just disappears.
    if (plan == SCHEDULER_LOCATION_REMOVE) {
      (void)_current.Remove(a);
      continue;
    }
    (void)_current.Put(a, plan);
    // Keeps each active DSP's set in step with the entries of _current that name it.
    DSPSubscriptionSetRef* to = _dsps.GetValue(plan);
    if (to) (void)(*to)()->Put(a, true);
  }

  // Comes last, so that anyone reacting to the notification finds the tables already updated.
  if (unplaced()) {
    // Subscribers learn that these addresses have no value now.
    TableAddressSet<bool> view(unplaced());
    SingleValueSet unset;
    ControlPointsChangedLocally(view, unset);
  }
}

// Plans a fresh location for each subscribed address and sends nothing itself. When DSP 2 goes
// away, its addresses are planned for NONE; when it returns, the same pass plans them for 2 again.
void KZ700SubscriptionScheduler::RethinkDSPMap() {
  const uint8 defaultDSP = GetDefaultDSP();
  for (auto it = _current.GetIterator(); it.HasData();) {
    const ControlPointAddress a = *it.GetNextKey();
    (void)it.GetNextValue();
    // A planned removal has to stand. PlanMove would otherwise overwrite it and bring the
    // subscription back.
    if (GetPlannedLocationOf(a) == SCHEDULER_LOCATION_REMOVE) continue;
    uint8 affinity = GetControlPointAddressAffinity(a);
    if (affinity == SCHEDULER_LOCATION_NONE) affinity = defaultDSP;
    if (affinity != SCHEDULER_LOCATION_VIRTUAL && !_dsps.ContainsKey(affinity)) {
      affinity = SCHEDULER_LOCATION_NONE;
    }
    (void)PlanMove(a, affinity);
  }
}

// In a batch, any number of calls collapse into one flag and one pass at the end.
void KZ700SubscriptionScheduler::RethinkSubscriptions() {
  if (_batchDepth > 0) {
    _rethinkPending = true;
    return;
  }
  RethinkDSPMap();
  ExecutePlannedMoves(true);
}

// Only the outermost end does the work, and a surplus call is ignored. The rethink comes before
// the execution, so its plans and those gathered in the batch go out together.
void KZ700SubscriptionScheduler::EndSchedulerOperationBatch() {
  if (_batchDepth <= 0) return;
  if (--_batchDepth > 0) return;
  if (_rethinkPending) {
    _rethinkPending = false;
    RethinkDSPMap();
  }
  ExecutePlannedMoves(true);
}

// One command empties all DSPs instead of a message for each address. Pending plans are dropped
// too, but the DSPs stay active with empty sets.
status_t KZ700SubscriptionScheduler::RemoveAllDSPSubscriptions() {
  TableAddressSet<bool> none;
  SendCommandToDSPs(SCHEDULER_ALL_DSPS, SCHEDULER_COMMAND_REMOVE_ALL, none, 0);
  _current.Clear();
  _planned.Clear();
  for (auto it = _dsps.GetIterator(); it.HasData();) {
    (void)it.GetNextKey();
    (*it.GetNextValue())()->Clear();
  }
  return korvel::B_NO_ERROR;
}

status_t KZ700SubscriptionScheduler::ResubscribeAllSubscriptions() {
  // Settles pending plans in the tables without sending, so addresses planned for removal are gone
  // before the list is taken and aren't subscribed again.
  ExecutePlannedMoves(false);
  LocationTable previous;
  // Takes the addresses out first, as RemoveAllDSPSubscriptions clears _current.
  // AddDSPSubscription then treats each as new and works out its location afresh.
  previous.SwapContents(_current);
  (void)RemoveAllDSPSubscriptions();
  ByteTableAddressSet view(&previous);
  return AddDSPSubscription(view);
}

// A null status deactivates the DSP; any other activates it if needed and publishes the figures.
// Success means that the active state changed: plain status for an already active DSP is published
// but returns B_ERROR, as does deactivating an inactive one.
status_t KZ700SubscriptionScheduler::SetDSPActive(uint8 dsp, const korvel::Queue<uint16>* status,
                                                  bool rethink) {
  if (dsp >= 128) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "KZ700SubscriptionScheduler::SetDSPActive(): Invalid DSP ID %u!?\n",
                    static_cast<unsigned>(dsp));
    return korvel::B_ERROR;
  }
  const int16 d = dsp;
  if (status == nullptr) {
    if (_dsps.Remove(dsp) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    ControlPointValue off;
    // Every point of the DSP is set to false, including those that hold numbers while it is
    // active.
    off.SetBool(false);
    ControlPointValueTable values;
    (void)values.Put(ControlPointAddress(Frame, Enable, d), off);
    const int16 plain[] = {DSP, Memory, ControlLag, MixPoints};
    for (int16 kw : plain) (void)values.Put(ControlPointAddress(Frame, kw, d), off);
    for (int16 i = 0; i < 2; i++) (void)values.Put(ControlPointAddress(Frame, Temperature, d, i), off);
    for (int16 i = 0; i < 5; i++) (void)values.Put(ControlPointAddress(Frame, Voltage, d, i), off);
    for (int16 i = 0; i < 2; i++) (void)values.Put(ControlPointAddress(Frame, Checksum, d, i), off);
    SetVirtualTable(values, true);
    // With the DSP gone from _dsps, its addresses are now planned as unplaced.
    if (rethink) RethinkSubscriptions();
    return korvel::B_NO_ERROR;
  }

  bool activated = false;
  if (!_dsps.ContainsKey(dsp)) {
    DSPSubscriptionSet* set = korvel::TryNew<DSPSubscriptionSet>();
    if (set == nullptr || _dsps.Put(dsp, DSPSubscriptionSetRef(set)) != korvel::B_NO_ERROR) {
      if (set == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    activated = true;
    ControlPointValue on;
    on.SetBool(true);
    SetVirtualControlPoint(ControlPointAddress(Frame, Enable, d), on, true);
    if (rethink) RethinkSubscriptions();
  }
  // Looks the DSP up again after the notifications and the rethink; if it is no longer there, no
  // status is published.
  if (!_dsps.ContainsKey(dsp)) return activated ? korvel::B_NO_ERROR : korvel::B_ERROR;

  ControlPointValueTable values;
  // The test comes before the decrement, so the unsigned counter ends cleanly after index 0 and an
  // empty queue is skipped.
  for (uint32 n = status->GetNumItems(); n-- > 0;) {
    const uint16 v = (*status)[n];
    ControlPointValue value;
    ControlPointAddress address;
    switch (n) {
      // The first two entries arrive in hundredths: 4250 becomes 42.5.
      case 0: address = ControlPointAddress(Frame, DSP, d); value.SetFloat(v / 100.0f); break;
      case 1: address = ControlPointAddress(Frame, Memory, d); value.SetFloat(v / 100.0f); break;
      case 4: address = ControlPointAddress(Frame, ControlLag, d); value.SetFloat(v); break;
      case 5: address = ControlPointAddress(Frame, MixPoints, d); value.SetInt32(v); break;
      case 6: case 7:
        address = ControlPointAddress(Frame, Temperature, d, static_cast<int16>(n - 6));
        value.SetFloat(v);
        break;
      case 8: case 9: case 11: case 12:
        // Entries 8, 9, 11 and 12 fill voltage indexes 0, 1, 3 and 4. Entry 10 takes index 2 in
        // its own case because its sign is flipped: 12 becomes -12.
        address = ControlPointAddress(Frame, Voltage, d, static_cast<int16>(n - 8));
        value.SetFloat(v);
        break;
      case 10: address = ControlPointAddress(Frame, Voltage, d, 2); value.SetFloat(-float(v)); break;
      case 13: case 14:
        address = ControlPointAddress(Frame, Checksum, d, static_cast<int16>(n - 13));
        value.SetInt32(v);
        break;
      case 15: address = ControlPointAddress(Frame, ID, d); value.SetInt32(v); break;
      case 16: address = ControlPointAddress(Frame, Subscription, Count, d); value.SetInt32(v); break;
      // Entries 2 and 3 and those past 16 are passed over; this continues the for loop, so no
      // empty address gets into the table.
      default: continue;
    }
    (void)values.Put(address, value);
  }
  SetVirtualTable(values, true);
  return activated ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

}  // namespace vexo
