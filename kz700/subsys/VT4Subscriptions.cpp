// The host's subscriptions: the table of subscribed points, their reports (answer 0x30) and the
// poll's turn, and the bit packing of subscribed-value tables.
#include <string.h>

#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"

// Subscribe and poll share one path: PollSubscription reads a point, compares it with its record
// and passes a changed or first value to AddSubscriptionResult, which gathers entries in the
// caller's answer message. That answer goes out when the next entry would not fit, or when a call
// with a null record flushes it, so a run of additions has to end with such a call. The poll keeps
// its place in the subsystem between calls and resumes there. The packing half stands apart: it
// turns 16-bit values into a stream of 7-bit bytes and back.
int _isInVT4SubscriptionPollCount = 0;

namespace {

// A point not reported within this many timer counts (20 ms) of its last report.
constexpr uint32_t kReportInterval = 760000;

// Undoes VT4SubscriptionKey except for the space, which callers take from key >> 29.
PV44ControlPointSpec SpecOfKey(uint32_t key) {
  return PV44ControlPointSpec{(int32_t)((key >> 22) & 0x7F), (int32_t)((key >> 11) & 0x7FF), (int32_t)(key & 0x7FF),
                              0};
}

}  // namespace

// Three bits of space, 7 of category and 11 for each index fill the 32 bits. Space 0, category 14,
// index0 1 gives 0x03800800. Higher bits are masked off, so index0 2049 shares the key of index0
// 1.
uint32_t VT4SubscriptionKey(int32_t space, const PV44ControlPointSpec& spec) {
  return ((uint32_t)(space & 7) << 29) | ((uint32_t)(spec.category & 0x7F) << 22) |
         ((uint32_t)(spec.index0 & 0x7FF) << 11) | (uint32_t)(spec.index1 & 0x7FF);
}

void AddSubscriptionResult(MIDISysEx* answer, uint32_t key, prax::VT4SubscriptionRecord* record, const char* text) {
  if (record == nullptr) {
    if (answer->length > 0) {
      VT4FinishAndSend(answer, 57, true);
      vt4_last_flush_was_get = false;
    }
    return;
  }
  const uint32_t value = (uint32_t)record->lastValue;
  const int size = GetEncodedValueSize(value, text) + 7;
  // Sends what has gathered before this entry starts a new answer; the 9 bytes leave room for
  // header, checksum and F7.
  if (answer->length + size + 9 > VT4_ANSWER_LIMIT) AddSubscriptionResult(answer, key, nullptr, nullptr);
  if (size + 9 > VT4_ANSWER_LIMIT) {  // header, entry, checksum and F7
    SYSSUB_MsgAlertPrint("&eAddSubscriptionResult:  Couldn't add result, value %d,%d was too large for sysex (%d)!\n",
                         answer->length, size, VT4_ANSWER_LIMIT);
    return;
  }
  if (answer->length == 0) VT4BeginHostReply(answer, 0x30);
  // Bit 0x40 tells the host this is a first report, so the caller must clear initial only after
  // this call.
  const int32_t space = (int32_t)(key >> 29) | (record->initial ? 0x40 : 0);
  AddAddressToReply(answer, space, SpecOfKey(key));
  AddValueToReply(answer, value, text);
}

void PollSubscription(uint32_t key, prax::VT4SubscriptionRecord* record, MIDISysEx* answer, uint32_t now) {
  // The unsigned difference stays right when the counter wraps. A difference of 760000 still waits
  // and 760001 goes on; a first report skips the wait.
  if (!record->initial && now - record->lastReportTime <= kReportInterval) return;
  char text[1025];
  text[0] = VT4_NO_TEXT;
  uint32_t value = 0;
  if (!VT4GetValue((int32_t)(key >> 29), SpecOfKey(key), &value, text)) {
    // A point that can't be read is reported as 0xFFFFFFFF without text, and stays subscribed.
    value = 0xFFFFFFFF;
    text[0] = VT4_NO_TEXT;
  }
  text[sizeof text - 1] = '\0';
  // The report time is left alone here, so a point long unchanged can report its next change at
  // the first poll that sees it.
  if (!record->initial && (int32_t)value == record->lastValue) return;
  record->lastValue = (int32_t)value;
  record->lastReportTime = now;
  AddSubscriptionResult(answer, key, record, text[0] != VT4_NO_TEXT ? text : nullptr);
  record->initial = 0;
}

void SubscribePointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t,
                            const char*, MIDISysEx* answer, int) {
  // A null spec marks the end of the host's list: send what is still gathered.
  if (spec == nullptr) {
    AddSubscriptionResult(answer, 0, nullptr, nullptr);
    return;
  }
  if (space == 5) return;
  const uint32_t key = VT4SubscriptionKey(space, *spec);
  if (key == 0) return;
  prax::VT4SubscriptionRecord fresh;
  fresh.initial = 1;
  // Subscribing again replaces the record, so the point gets a new initial report and the count
  // stays the same.
  if (sub->subscriptions.Put(key, fresh) != 0) {
    SYSSUB_MsgAlertPrint("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return;
  }
  // Polls the stored record, not the local one, because PollSubscription writes the value, time
  // and cleared initial flag back into it.
  PollSubscription(key, sub->subscriptions.GetValue(key), answer, TIMER_GET_COUNT(0));
}

void UnsubscribePointCallback(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec* spec, uint32_t,
                              const char*, MIDISysEx*, int) {
  if (spec == nullptr) return;
  const uint32_t key = VT4SubscriptionKey(space, *spec);
  if (key != 0) sub->subscriptions.Remove(key);
}

// Recording the host's own value as already reported makes the next poll find no change, so the
// write is not echoed.
void VT4NoteHostWrite(VT4SubSystem* sub, int32_t space, const PV44ControlPointSpec& spec, uint32_t value) {
  const uint32_t key = VT4SubscriptionKey(space, spec);
  if (key == 0) return;
  prax::VT4SubscriptionRecord* r = sub->subscriptions.GetValue(key);
  if (r != nullptr) r->lastValue = (int32_t)value;
}

void PollSubscriptions(VT4SubSystem* sub) {
  prax::VT4Hashtable& table = sub->subscriptions;
  const uint32_t n = table.GetNumItems();
  if (n == 0) return;
  const uint32_t now = TIMER_GET_COUNT(0);
  MIDISysEx answer;
  answer.Empty();
  _isInVT4SubscriptionPollCount++;
  // The count taken at the start limits a pass to one round of the table, and room on the link is
  // checked again before each entry.
  for (uint32_t visited = 0; visited < n && MDSERIAL_ThrottleSpaceAvailable(1); visited++) {
    // A reference, so that a replaced or cleared iterator is stored in the subsystem for the next
    // poll.
    prax::VT4HashtableIterator*& at = sub->pollPosition;
    if (at != nullptr && (at->GetTable() == nullptr || !at->HasMoreKeys())) {
      prax::PraxDelete(at);  // ended by a Clear, or past the last entry: round to the first
      at = nullptr;
    }
    if (at == nullptr && (at = prax::PraxNew<prax::VT4HashtableIterator>(table)) == nullptr) break;
    uint32_t key = 0;
    at->GetNextKey(key);
    prax::VT4SubscriptionRecord* r = at->GetNextValue();
    if (r != nullptr) PollSubscription(key, r, &answer, now);
  }
  _isInVT4SubscriptionPollCount--;
  AddSubscriptionResult(&answer, 0, nullptr, nullptr);
}

// ---- Packing ----------------------------------------------------------------------------------

namespace {

// The reader takes 292 bytes (2,044 bits): the writer keeps within them, so that what it packs
// always reads back whole.
constexpr int kUnpackedBytes = VT4_PACKED_LIMIT;
constexpr int kPackedBits = 7 * kUnpackedBytes;

// The bit array of a packing: one byte a bit, bounded.
struct Bits {
  uint8_t bit[kPackedBits];
  uint8_t* cursor = bit;
  int Used() const { return (int)(cursor - bit); }
  // Put does not check the bounds; callers ask Room first.
  bool Room(int n) const { return Used() + n <= kPackedBits; }
  void Put(uint32_t value, int n) { SubscriptionPutBits(value, n, &cursor); }
};

}  // namespace

// Each run of consecutive positions is written as a 4-bit width, a gap in 4 or 14 bits, an
// optional base in 7 or 14 bits, then a 1 bit before each value and a 0 bit after the last.
// Returns the bytes written to out, which must hold up to 292.
int PackSubscriptionData(const uint16_t* values, const uint16_t* positions, int count, uint8_t* out) {
  if (count <= 0) return 0;
  Bits bits;
  uint32_t expected = 0;
  bool full = false;
  for (int start = 0; start < count && !full;) {
    int end = start + 1;
    if (positions != nullptr)
      while (end < count && positions[end] == positions[end - 1] + 1) end++;
    else
      end = count;
    const int r = end - start;
    uint32_t hi = values[start], lo = values[start];
    for (int i = start; i < end; i++) {
      if (values[i] > hi) hi = values[i];
      if (values[i] < lo) lo = values[i];
    }
    const int w = SubscriptionBitLength(hi), d = SubscriptionBitLength(hi - lo), b = SubscriptionBitLength(lo);
    // A base pays only if the narrower values save more than its 8 or 15 bits. For 1000 to 1003, 2
    // * 4 + 15 = 23 beats 10 * 4 = 40; for 5 to 7, 2 * 3 + 8 = 14 loses to 9.
    const bool useBase = d * r + (b <= 7 ? 8 : 15) < w * r;
    const int width = useBase ? d : w;
    const uint32_t base = useBase ? lo : 0;
    const uint32_t first = positions != nullptr ? positions[start] : (uint32_t)start;
    const uint32_t gap = first - expected;
    // The longest header plus the run's closing 0 bit, 36 bits in all.
    if (!bits.Room(4 + 1 + 14 + 1 + 1 + 14 + 1)) break;
    bits.Put((uint32_t)width, 4);
    bits.Put(gap > 15 ? 1 : 0, 1);
    bits.Put(gap, gap > 15 ? 14 : 4);
    bits.Put(useBase ? 1 : 0, 1);
    if (useBase) {
      bits.Put(b > 7 ? 1 : 0, 1);
      bits.Put(base, b > 7 ? 14 : 7);
    }
    int i = start;
    for (; i < end; i++) {
      // The last 1 keeps room for the closing 0, so a run cut short still ends properly.
      if (!bits.Room(1 + width + 1)) {
        full = true;
        break;
      }
      bits.Put(1, 1);
      bits.Put(values[i] - base, width);
    }
    bits.Put(0, 1);
    expected = first + (uint32_t)(i - start);
    start = end;
  }
  const int used = bits.Used();
  // Rounds up to whole bytes: 5, 6, 7 take 23 bits, hence 4 bytes with 5 zero bits of padding.
  const int bytes = (used + 6) / 7;
  for (int k = 0; k < bytes; k++) {
    uint8_t v = 0;
    for (int j = 0; j < 7; j++) {
      const int at = 7 * k + j;
      v = (uint8_t)((v << 1) | (at < used ? bits.bit[at] : 0));
    }
    out[k] = v;
  }
  return bytes;
}

int UnpackSubscriptionData(const uint8_t* data, int length, uint16_t* values, uint16_t* positions, int maximum) {
  if (length > kUnpackedBytes) length = kUnpackedBytes;
  if (length <= 0 || maximum <= 0) return 0;
  uint8_t bit[7 * kUnpackedBytes];
  const int total = 7 * length;
  for (int k = 0; k < length; k++)
    for (int j = 0; j < 7; j++) bit[7 * k + j] = (uint8_t)((data[k] >> (6 - j)) & 1);
  int at = 0;
  // Bits past the stream read as 0.
  auto get = [&](int n) {
    uint32_t v = 0;
    // The position advances even past the end, which is what stops the loops on a truncated
    // stream.
    for (int i = 0; i < n; i++, at++) v = (v << 1) | (at < total ? bit[at] : 0);
    return v;
  };
  int read = 0;
  uint32_t position = 0;
  while (at < total && read < maximum) {
    const int width = (int)get(4);
    // The inner read takes the size flag first, then the gap. The gap adds to the position just
    // after the previous run.
    position += get(get(1) ? 14 : 4);
    uint32_t base = 0;
    if (get(1)) base = get(get(1) ? 14 : 7);
    while (at < total && read < maximum) {
      // Zero padding at the end reads as a header of width 0 with no values, so it adds nothing to
      // the result.
      if (get(1) == 0) break;
      values[read] = (uint16_t)(get(width) + base);
      if (positions != nullptr) positions[read] = (uint16_t)position;
      position++;
      read++;
    }
  }
  return read;
}
