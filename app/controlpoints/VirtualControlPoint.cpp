/*
 * Stores a value in a table and keeps the master entries in line with their members. A write to an
 * ordinary address compares the old and new on-state and moves the count kept in the master's time
 * stamp; a write of anything but true to a master works the other way and overwrites its members.
 * Only then is the value itself stored or removed.
 */
#include "app/controlpoints/VirtualControlPoint.h"

#include <cassert>

#include "app/controlpoints/KZTokens.h"

namespace vexo {

namespace {

bool IsBoolTrue(const ControlPointValue& v) { return v.GetType() == CPV_TYPE_BOOL && v.GetBool(); }

// A master or its members that cannot be kept in step for want of memory does not stop the write
// itself; the lost update is logged.
void PutOrWarn(ControlPointValueTable& table, const ControlPointAddress& a,
               const ControlPointValue& v) {
  if (table.Put(a, v) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

bool HoldsSelect(const ControlPointAddress& a) {
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    if (a[i] == kz::Select) return true;
  }
  return false;
}

// The master of a member: the member moved one slot right behind Master, without the run of index
// slots that ends its significant slots.
ControlPointAddress GetMasterAddress(const ControlPointAddress& member) {
  // For the member (Input, Mute, 3) the shift and the new first slot give (Master, Input, Mute,
  // 3), and the loop clears the 3. It stops at the first keyword from the end, as keywords are
  // negative.
  ControlPointAddress master = member;
  master.ShiftValuesRight(1);
  master[0] = kz::Master;
  for (int32 i = static_cast<int32>(master.GetSignificantLength()) - 1; i >= 0 && master[i] >= 0;
       i--) {
    master[i] = 0;
  }
  return master;
}

void SwitchMembersOff(ControlPointValueTable& table, const ControlPointAddress& master,
                      const ControlPointValue& value, ControlPointValueTable* optChanged) {
  // The iterator is not registered with the table, so the loop overwrites values in place and adds
  // or removes no entry of it.
  for (ControlPointValueTable::Iterator it(table,
                                           ControlPointValueTable::Iterator::HTIT_FLAG_NOREGISTER);
       it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    ControlPointValue* v = it.GetNextValue();
    if ((*key)[0] != master[1] || (*key)[1] != master[2] || *v == value) continue;
    *v = value;
    if (optChanged != nullptr) PutOrWarn(*optChanged, *key, value);
  }
  // The loop goes past CountMember, so the count of members that were on has to be zeroed here.
  ControlPointValue* own = table.GetValue(master);
  if (own != nullptr) own->SetTimeStamp(0);
}

void CountMember(ControlPointValueTable& table, const ControlPointAddress& member, bool on,
                 ControlPointValueTable* optChanged) {
  const ControlPointAddress master = GetMasterAddress(member);
  ControlPointValue* entry = table.GetValue(master);
  const uint32 count = (entry != nullptr) ? entry->GetTimeStamp() : 0;
  // The count is held at 0 because an unsigned number would wrap round below it.
  const uint32 newCount = on ? (count + 1) : ((count > 0) ? (count - 1) : 0);
  // Going from 1 to 2 changes only the stamp. Going from 0 to 1 or from 1 to 0 flips the master,
  // which is then stored and reported, and a missing entry is created in either case.
  if (entry != nullptr && (count > 0) == (newCount > 0)) {
    entry->SetTimeStamp(newCount);
    return;
  }
  ControlPointValue masterValue;
  masterValue.SetBool(newCount > 0);
  masterValue.SetTimeStamp(newCount);
  PutOrWarn(table, master, masterValue);
  if (optChanged != nullptr) PutOrWarn(*optChanged, master, masterValue);
}

}  // namespace

status_t PutVirtualControlPoint(ControlPointValueTable& table, const ControlPointAddress& address,
                                const ControlPointValue& value, ControlPointValueTable* optChanged,
                                bool report) {
  // SwitchMembersOff puts entries into optChanged while it walks through table, so one table
  // cannot serve as both.
  assert(optChanged != &table && "PutVirtualControlPoint: the changed table must be another table");
  // Read before the master's entry is added, which may move the entries.
  const ControlPointValue* stored = table.GetValue(address);
  const bool hadOld = (stored != nullptr);
  const bool wasOn = hadOld && IsBoolTrue(*stored);
  if (hadOld && *stored == value) return korvel::B_NO_ERROR;
  if (!hadOld && value.GetType() == CPV_TYPE_UNSET) return korvel::B_NO_ERROR;

  // Writing true to a master leaves its members alone. A Tapeloom master that holds Select takes
  // the other branch, like an ordinary entry.
  if (address[0] == kz::Master && !(address[1] == kz::Tapeloom && HoldsSelect(address))) {
    if (!IsBoolTrue(value)) SwitchMembersOff(table, address, value, optChanged);
  } else {
    const bool on = IsBoolTrue(value);
    // Anything but a true bool counts as off, so replacing one such value with another moves no
    // count.
    if (on != wasOn) CountMember(table, address, on, optChanged);
  }

  if (report && optChanged != nullptr) PutOrWarn(*optChanged, address, value);
  // An unset value for an absent entry has already returned above, so there is an entry to remove.
  if (value.GetType() == CPV_TYPE_UNSET) return table.Remove(address);
  if (table.Put(address, value) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
