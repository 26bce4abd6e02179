/*
 * Maps between the names, slot numbers, ports and shared memory keys of the daemons that belong to
 * one simulator instance. The instance number comes from the arguments or from the area key, and
 * it shifts a fixed set of base ports. The execution area is an array of equal slots, one per
 * daemon, in the order of the name table.
 */
#include "kzgrxd/DaemonSlots.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "korvel/message/Message.h"
#include "kzgrxd/LocalDaemons.h"

namespace kzgrxd {

namespace {
// The position in this table is the slot number in the shared area, so reordering it would change
// which slot a daemon uses.
const char* const kDaemonNames[EXECUTION_AREA_SLOTS] = {"kztcpcomd", "mixerd",    "cued",
                                                        "tqd",       "kzpraxemu", "tplmd"};
}  // namespace

int32 ParseDaemonName(const char* word) {
  if (word == nullptr) return -1;
  for (uint32 i = 0; i < EXECUTION_AREA_SLOTS; i++) {
    // The name may stand anywhere in the word, so a path such as ./mixerd gives 1. If several
    // names occur, the lowest slot wins.
    if (strstr(word, kDaemonNames[i]) != nullptr) return static_cast<int32>(i);
  }
  return -1;
}

const char* GetDaemonName(uint32 slot) {
  return (slot < EXECUTION_AREA_SLOTS) ? kDaemonNames[slot] : nullptr;
}

InstancePorts GetInstancePorts(uint32 instance) {
  uint32 m = instance & 0xFFFF;
  // The cap keeps every port within 16 bits: the largest is 14005 + 10000 = 24005. Instance 2
  // shifts by 200, so 2980 becomes 3180.
  if (m > 100) m = 100;
  const uint16 off = static_cast<uint16>(100 * m);
  return InstancePorts{static_cast<uint16>(2980 + off),  static_cast<uint16>(14001 + off),
                       static_cast<uint16>(14002 + off), static_cast<uint16>(12304 + off),
                       static_cast<uint16>(8000 + off),  static_cast<uint16>(8080 + off),
                       static_cast<uint16>(14005 + off)};
}

korvel::String GetInstanceAreaKey(uint32 instance) {
  char key[32];
  snprintf(key, sizeof(key), "VirtualKZ-%lu", static_cast<unsigned long>(instance));
  return korvel::String(key);
}

uint32 LeadingNumber(const char* text) {
  uint64_t n = 0;
  for (const char* p = text; p != nullptr && *p >= '0' && *p <= '9'; p++) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so the 64-bit total cannot overflow however long the text is. Null
    // or text without a leading digit gives 0, and 12ab gives 12.
    if (n > 0xFFFFFFFFull) return 0xFFFFFFFF;
  }
  return static_cast<uint32>(n);
}

uint32 InstanceOf(const korvel::Message& args, const korvel::String& areaKey) {
  const char* word = nullptr;
  // An explicit argument wins over the key, even when it has no digits and so means instance 0.
  if (args.FindString("instance", word) == korvel::B_NO_ERROR) return LeadingNumber(word);
  const char* prefix = "VirtualKZ-";
  if (areaKey.StartsWith(prefix)) {
    const char* digits = areaKey.Cstr() + strlen(prefix);
    if (*digits >= '0' && *digits <= '9') return LeadingNumber(digits);
  }
  return 0;
}

status_t SetupExecutionArea(const char* name, korvel::SharedMemory& area, bool keepLocked) {
  if (area.SetArea(name, EXECUTION_AREA_BYTES, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Only the creator clears the area; a process that joins later must not wipe the slots already
  // in use.
  if (area.IsCreatedLocally()) memset(area.GetAreaPointer(), 0, area.GetAreaSize());
  // With keepLocked the caller receives the area locked and has to unlock it.
  if (!keepLocked) area.UnlockArea();
  return korvel::B_NO_ERROR;
}

uint32* ExecutionSlotWords(const korvel::SharedMemory& area, uint32 slot) {
  if (area.GetAreaPointer() == nullptr) return nullptr;
  const uint32 end = (slot + 1) * EXECUTION_AREA_SLOT_WORDS * sizeof(uint32);
  // Both tests are needed: a huge slot can wrap end to a small number, and an existing area may be
  // shorter than the full table.
  if (slot >= EXECUTION_AREA_SLOTS || end > area.GetAreaSize()) return nullptr;
  return reinterpret_cast<uint32*>(area.GetAreaPointer()) + slot * EXECUTION_AREA_SLOT_WORDS;
}

}  // namespace kzgrxd
