// LegacySysex.cpp: the message builder and the target set.
#include "app/kz700/LegacySysex.h"

#include <cstdio>
#include <cstring>

#include "app/controlpoints/IndexRange.h"

namespace vexo {

// ---- TargetDSPSet ------------------------------------------------------------------------------

TargetDSPSet::TargetDSPSet() : _count(0), _first(0) { memset(_masks, 0, sizeof(_masks)); }

bool TargetDSPSet::IsDSPTargetted(uint8 id) const {
  // The limit keeps the index inside the array: 132 / 7 is 18, the last mask byte, while 133 would
  // already give 19.
  if (id > kMaxIdentifier) return false;
  return (_masks[id / 7] & (1u << (id % 7))) != 0;
}

void TargetDSPSet::SetDSPTargetted(uint8 id, bool targetted) {
  // Leaving early when the bit already has the asked state keeps _count equal to the number of set
  // bits; adding 4 twice would otherwise count it twice.
  if (id > kMaxIdentifier || IsDSPTargetted(id) == targetted) return;
  const uint8 bit = static_cast<uint8>(1u << (id % 7));
  if (targetted) {
    _masks[id / 7] |= bit;
    if (_count++ == 0) _first = id;
    return;
  }
  _masks[id / 7] &= static_cast<uint8>(~bit);
  // The remembered identifier may be one that was removed, so it is looked up again once a single
  // member is left. Taking 10 and then 20 out of {10, 20, 30} leaves _first at 30. With more
  // members, or none, _first may be out of date.
  if (--_count == 1) {
    for (uint32 i = 0; i <= kMaxIdentifier; i++) {
      if (IsDSPTargetted(static_cast<uint8>(i))) {
        _first = static_cast<uint8>(i);
        break;
      }
    }
  }
}

// _first is left out on purpose of the comparison, since it depends on the order of adding: {3, 9}
// and {9, 3} remember different identifiers but are equal sets.
bool TargetDSPSet::operator==(const TargetDSPSet& o) const {
  return _count == o._count && memcmp(_masks, o._masks, sizeof(_masks)) == 0;
}

korvel::String TargetDSPSet::GetDSPName(uint8 id) {
  // The two simulated units are tested first because 56 and 120 also lie in the numbered ranges
  // and would otherwise read "DSP #57" and "TPLM #57".
  if (id == SYSEX_TARGET_PRAXEMU) return korvel::String("kzpraxemu");
  if (id == SYSEX_TARGET_TPLMEMU) return korvel::String("tplmemu");
  char buf[32];
  if (id < SYSEX_FIRST_TPLM) {
    snprintf(buf, sizeof(buf), "%s #%u", "DSP", static_cast<unsigned>(id) + 1);
  } else {
    snprintf(buf, sizeof(buf), "%s #%u", "TPLM", static_cast<unsigned>(id) - 63);
  }
  return korvel::String(buf);
}

namespace {

// The 1-based compact range text of the identifiers first .. last of the set, each given as
// identifier - offset; empty when none is in the set.
korvel::String RangeText(const TargetDSPSet& set, uint32 first, uint32 last, uint32 offset) {
  IndexRangeSet ranges;
  uint32 i = first;
  while (i <= last) {
    if (!set.IsDSPTargetted(static_cast<uint8>(i))) {
      i++;
      continue;
    }
    // Extends the run to its last neighbour, so 0, 1, 2 becomes one range and the search goes on
    // at 3.
    uint32 j = i;
    while (j + 1 <= last && set.IsDSPTargetted(static_cast<uint8>(j + 1))) j++;
    // If a range cannot be added, the loop ends and the text holds the ranges gathered so far.
    if (ranges.AddRange(IndexRange(static_cast<int16>(i - offset), static_cast<int16>(j - offset))) !=
        korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
    i = j + 1;
  }
  return ranges.IsEmpty() ? korvel::String() : ranges.ToString(false, true);
}

// Appends prefix + text, or only alone when the text is exactly the simulated unit's number;
// every other occurrence of that number in the text is replaced by alone as well.
void AppendPart(korvel::String& out, korvel::String text, const char* prefix, const char* alone) {
  // One number serves both halves: 56 - 0 and 120 - 64 are both 56, which is 57 when counted from
  // 1.
  if (text == "57") {
    out += alone;
    return;
  }
  (void)text.Replace(korvel::String("57"), korvel::String(alone));
  out += prefix;
  out += text;
}

}  // namespace

korvel::String TargetDSPSet::ToString() const {
  if (_count == 0) return korvel::String("(No Targets)");
  // A single member goes through GetDSPName, so identifiers such as 60 or 130 are named here
  // although the range text below leaves them out.
  if (_count == 1) return GetDSPName(_first);
  korvel::String result;
  const korvel::String dsps = RangeText(*this, 0, SYSEX_TARGET_PRAXEMU, 0);
  if (dsps.HasChars()) AppendPart(result, dsps, "DSPs #", "kzpraxemu");
  const korvel::String tplms = RangeText(*this, SYSEX_FIRST_TPLM, SYSEX_TARGET_TPLMEMU, 64);
  if (tplms.HasChars()) {
    if (result.HasChars()) result += ", ";
    AppendPart(result, tplms, "TPLMs #", "tplmemu");
  }
  return result;
}

// ---- LegacySysex -------------------------------------------------------------------------------

LegacySysex::LegacySysex() : _valid(true), _readPos(0) {}

void LegacySysex::Restart() {
  _valid = true;
  _readPos = 0;
  // A buffer that a sender still holds must not change under it: let it go and start afresh.
  if (_buffer() != nullptr) {
    // A count of 1 means that only this builder holds the buffer, so it can be emptied and used
    // again.
    if (_buffer()->GetRefCount() == 1) {
      (void)_buffer()->SetNumBytes(0, false);
    } else {
      _buffer.Reset();
    }
  }
}

status_t LegacySysex::PutData(const uint8* bytes, uint32 count) {
  const uint32 old = GetNumBytes();
  // Written as a subtraction so that the sum cannot wrap around. The limit also keeps 2 *
  // newLength below within 32 bits.
  if (count > 0x7FFFFFFFu - old) return korvel::B_ERROR;
  const uint32 newLength = old + count;
  if (_buffer() == nullptr || _buffer()->GetRefCount() > 1) {
    // First bytes, or a buffer a sender holds: write into a fresh one (a copy of the old bytes).
    korvel::ByteBufferRef fresh = korvel::GetByteBufferFromPool((newLength > 20) ? newLength : 20);
    if (fresh() == nullptr) return korvel::B_ERROR;
    // The old bytes are copied before _buffer is replaced, because GetBytes still reads from the
    // old buffer. A failure up to this point leaves the builder as it was.
    if (old > 0) memcpy(fresh()->GetData(), GetBytes(), old);
    (void)fresh()->SetNumBytes(old, true);
    _buffer = fresh;
  }
  korvel::ByteBuffer* b = _buffer();
  if (newLength > b->GetCapacity()) {
    // Asks for twice the needed length first, and the size is set to the exact length afterwards.
    // This leaves room for further small appends.
    if (b->SetNumBytes(2 * newLength, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  if (b->SetNumBytes(newLength, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (count > 0) memcpy(b->GetData() + old, bytes, count);
  return korvel::B_NO_ERROR;
}

status_t LegacySysex::PutHeadAux(uint8 target, uint8 subsystem, uint8 command, bool withStart) {
  const uint8 head[6] = {SYSEX_START, SYSEX_MANUFACTURER, SYSEX_SECOND_HEADER, subsystem, target,
                         command};
  // Without the start byte the array is sent from its second element, for a header that stands
  // inside a wrapped message.
  return withStart ? PutData(head, 6) : PutData(head + 1, 5);
}

status_t LegacySysex::PutHead(uint8 target, uint8 subsystem, uint8 command) {
  Restart();
  if (PutHeadAux(target, subsystem, command, true) == korvel::B_NO_ERROR) return korvel::B_NO_ERROR;
  // Part of a header may already be in the buffer, so it is dropped.
  Restart();
  return korvel::B_ERROR;
}

status_t LegacySysex::PutHead(const TargetDSPSet& targets, uint8 subsystem, uint8 command) {
  Restart();
  if (targets.GetCount() == 0) {
    // Has to come after Restart, which sets _valid back to true.
    _valid = false;
    return korvel::B_NO_ERROR;
  }
  if (targets.GetCount() == 1 && targets.GetFirstIdentifier() < SYSEX_FIRST_TPLM) {
    return PutHead(targets.GetFirstIdentifier(), subsystem, command);
  }
  // One disk-track processor is addressed by its number less 64, so 70 gives target 6. That is
  // also the number of a DSP, and the masks sent in the wrapper tell the two apart.
  const uint8 t = (targets.GetCount() == 1)
                      ? static_cast<uint8>(targets.GetFirstIdentifier() - SYSEX_FIRST_TPLM)
                      : SYSEX_TARGET_ALL;
  // Only the mask bytes from the first to the last one in use are sent. For {3, 9} these are bytes
  // 0 and 1, holding 0x08 and 0x04, sent as start 0, count 2 and the two masks.
  uint32 lowest = 0;
  while (lowest < TargetDSPSet::kNumMaskBytes && targets.GetMaskByte(lowest) == 0) lowest++;
  if (lowest == TargetDSPSet::kNumMaskBytes) lowest = 0;
  uint32 highest = TargetDSPSet::kNumMaskBytes - 1;
  while (highest > lowest && targets.GetMaskByte(highest) == 0) highest--;
  uint8 wrap[8 + TargetDSPSet::kNumMaskBytes];
  uint32 n = 0;
  wrap[n++] = static_cast<uint8>(lowest & 0x7F);
  wrap[n++] = static_cast<uint8>((highest - lowest + 1) & 0x7F);
  for (uint32 i = lowest; i <= highest; i++) wrap[n++] = targets.GetMaskByte(i) & 0x7F;
  // The order is the message layout: wrapper header, mask data, then the inner header without F0.
  // The caller's data bytes and PutTail follow it.
  if (PutHeadAux(t, VT4SUB, VT4_WRAPPER_COMMAND, true) == korvel::B_NO_ERROR &&
      PutData(wrap, n) == korvel::B_NO_ERROR &&
      PutHeadAux(t, subsystem, command, false) == korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  Restart();
  return korvel::B_ERROR;
}

status_t LegacySysex::PutTail() {
  const uint32 n = GetNumBytes();
  if (n == 0) return korvel::B_ERROR;
  // The checksum is taken before the tail is appended and skips F0, so PutTail has to come after
  // the last data byte.
  const uint8 tail[2] = {CalculateSysexChecksum(GetBytes() + 1, n - 1), SYSEX_END};
  return PutData(tail, 2);
}

void LegacySysex::PrintToStream() const {
  printf("LegacySysex %p: readPos=%lu [", static_cast<const void*>(this),
         static_cast<unsigned long>(_readPos));
  const uint8* p = GetBytes();
  for (uint32 i = 0; i < GetNumBytes(); i++) printf("%02x ", p[i]);
  printf("]\n");
}

}  // namespace vexo
