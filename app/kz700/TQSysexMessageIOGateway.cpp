// TQSysexMessageIOGateway.cpp: sysex framing over a byte stream.
#include "app/kz700/TQSysexMessageIOGateway.h"

#include <cstdio>
#include <cstring>

#include "app/kz700/LegacySysex.h"
#include "korvel/system/Log.h"

namespace tqserverd {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LogTime;

namespace {

// F1 opens a MIDI time code quarter frame. It lies next to F0, so FindMessageStart finds either
// start byte with a single range search.
constexpr uint8 kQuarterFrameStart = 0xF1;
// Marks a gathered record whose buffer came from the priority queue.
constexpr uint32 kGatheredPriority = 0x80000000u;

// One log line of hex bytes: prefix, then format per byte, then suffix; built in pieces so that
// a long message costs no allocation.
void LogHexLine(const char* prefix, const uint8* bytes, uint32 count, bool spaceAfterEach,
                bool ellipsis) {
  char line[1024];
  int n = snprintf(line, sizeof(line), "%s", prefix);
  bool first = true;
  for (uint32 i = 0; i < count; i++) {
    // Flushes while the next byte's three characters still fit. No piece has a newline until the
    // closing bracket, so the pieces form one log line.
    if (n > static_cast<int>(sizeof(line)) - 8) {
      line[n] = '\0';
      if (first) {
        LogTime(LOG_LEVEL_ERROR, "%s", line);
        first = false;
      } else {
        korvel::Log(LOG_LEVEL_ERROR, "%s", line);
      }
      n = 0;
    }
    const char* sep = spaceAfterEach ? ((i + 1 < count) ? " " : "") : "";
    n += snprintf(line + n, sizeof(line) - n, spaceAfterEach ? "%02x%s" : " %02x%s", bytes[i], sep);
  }
  n += snprintf(line + n, sizeof(line) - n, "%s]\n", ellipsis ? " ..." : "");
  if (first) {
    LogTime(LOG_LEVEL_ERROR, "%s", line);
  } else {
    korvel::Log(LOG_LEVEL_ERROR, "%s", line);
  }
}

}  // namespace

TQSysexMessageIOGateway::TQSysexMessageIOGateway()
    : _inputCount(0),
      _messageStart(-1),
      _skipChecksumCheck(false),
      _quarterFrame(false),
      _timeStamp(0),
      _sent(0),
      _gatherCount(0),
      _gatherSent(0),
      _gatherUntracked(false) {}

TQSysexMessageIOGateway::~TQSysexMessageIOGateway() = default;

uint8 TQSysexMessageIOGateway::CalculateChecksum(const uint8* bytes, uint32 count) {
  return vexo::CalculateSysexChecksum(bytes, count);
}

void TQSysexMessageIOGateway::BeginSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver&) {}
void TQSysexMessageIOGateway::EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver&) {}

// Covers the same sources DoOutputImplementation draws from: the unsent rest of a gather, a large
// buffer in progress, both sysex queues and Messages not yet converted.
bool TQSysexMessageIOGateway::HasBytesToOutput() const {
  return _gatherSent < _gatherCount || _currentOutput() != nullptr || _priorityQueue.HasItems() ||
         _normalQueue.HasItems() || GetOutgoingMessageQueue().HasItems();
}

void TQSysexMessageIOGateway::ResetInput() {
  _inputCount = 0;
  _messageStart = -1;
  _quarterFrame = false;
  _timeStamp = 0;
}

void TQSysexMessageIOGateway::DumpOutgoingData() {
  GetOutgoingMessageQueue().Clear();
  _currentOutput.Reset();
  _sent = 0;
  _priorityQueue.Clear();
  _normalQueue.Clear();
  ClearGather();
}

// The buffer references and their end offsets are parallel queues, so both are emptied together
// with the byte counts they describe.
void TQSysexMessageIOGateway::ClearGather() {
  _gatherCount = _gatherSent = 0;
  _gathered.Clear();
  _gatheredEnds.Clear();
  _gatherUntracked = false;
}

void TQSysexMessageIOGateway::CutGatherForPriority() {
  // Keep the gathered buffers up to the one being written; the rest go back to the front of the
  // queues they came from, in their order, and their copied bytes are dropped.
  if (_gatherUntracked || _gathered.GetNumItems() != _gatheredEnds.GetNumItems()) return;
  // keep counts the buffers whose bytes have begun to go out, and end is where the last of them
  // stops. With ends 10, 25 and 40 and 12 bytes sent, keep becomes 2 and end 25, so the third
  // buffer is requeued and the second is finished whole.
  uint32 keep = 0;
  uint32 end = 0;
  while (keep < _gathered.GetNumItems() && end < _gatherSent) {
    end = _gatheredEnds[keep++] & ~kGatheredPriority;
  }
  // Taking from the tail and adding at the head restores the order: of B then C, C goes back first
  // and B lands before it.
  while (_gathered.GetNumItems() > keep) {
    SysexBufferRef b;
    (void)_gathered.RemoveTail(b);
    const bool wasPriority = (_gatheredEnds.Tail() & kGatheredPriority) != 0;
    (void)_gatheredEnds.RemoveTail();
    if ((wasPriority ? _priorityQueue : _normalQueue).AddHead(b) != B_NO_ERROR) {
      // Cannot requeue: leave the gather whole rather than lose the buffer.
      (void)_gathered.AddTail(b);
      return;
    }
  }
  _gatherCount = end;
}

void TQSysexMessageIOGateway::Reset() {
  AbstractSysexIOGateway::Reset();
  ResetInput();
  DumpOutgoingData();
}

status_t TQSysexMessageIOGateway::AddOutgoingSysex(const SysexBufferRef& buffer, bool priority) {
  if (buffer() == nullptr) return B_ERROR;
  // A priority sysex may overtake gathered buffers that have not begun to go out, but not a partly
  // written one, since bytes put into its middle would corrupt both.
  if (priority && _gatherSent < _gatherCount) CutGatherForPriority();
  return (priority ? _priorityQueue : _normalQueue).AddTail(buffer);
}

status_t TQSysexMessageIOGateway::AddOutgoingLegacySysex(const vexo::LegacySysex& sysex,
                                                         bool priority) {
  if (!sysex.IsValid() || sysex.GetNumBytes() == 0) return B_NO_ERROR;
  SysexBufferRef buf = GetSysexBufferFromPool(sysex.GetBuffer());
  if (buf() == nullptr) return B_ERROR;
  return AddOutgoingSysex(buf, priority);
}

int32 TQSysexMessageIOGateway::IndexOfNextByteInRange(int32 start, int32 count, uint8 low,
                                                      uint8 high) const {
  const int32 end = start + count;
  for (int32 i = (start < 0) ? 0 : start; i < end && i < kInputBufferSize; i++) {
    if (_input[i] >= low && _input[i] <= high) return i;
  }
  return -1;
}

void TQSysexMessageIOGateway::FindMessageStart(int32 start, int32 count, int32 readStart) {
  _messageStart = IndexOfNextByteInRange(start, count, vexo::SYSEX_START, kQuarterFrameStart);
  _quarterFrame = false;
  _timeStamp = 0;
  if (_messageStart < 0) return;
  _quarterFrame = (_input[_messageStart] == kQuarterFrameStart);
  korvel::DataIO* io = GetDataIO()();
  uint64 stamp = 0;
  // The stamp is asked for by offset within the latest read: with readStart 100 and a start byte
  // at 105 that is 5. The callers search no earlier than readStart, so it is not negative.
  if (io != nullptr && io->GetReadByteTimeStamp(_messageStart - readStart, stamp) == B_NO_ERROR) {
    _timeStamp = stamp;
  }
}

void TQSysexMessageIOGateway::Deliver(korvel::AbstractGatewayMessageReceiver& receiver,
                                      bool& inBatch, const uint8* data, uint32 length,
                                      int32 mode) {
  // The batch opens with the first delivery, so a read that completes no message calls neither
  // batch hook.
  if (!inBatch) {
    inBatch = true;
    BeginSysexReceivedBatch(receiver);
  }
  uint64 stamp = _timeStamp;
  if (SysexReceived(receiver, data, length, mode, (stamp != 0) ? &stamp : nullptr) == B_NO_ERROR) {
    return;
  }
  if (mode == SYSEX_MODE_QUARTER) {
    LogTime(LOG_LEVEL_ERROR, "Error parsing MTC quarter-frame sysex [%02x]\n", data[0]);
  } else {
    // The bytes after F0 up to (not including) the last byte before F7.
    const uint32 shown = (mode == SYSEX_MODE_CHECKSUMMED) ? length : length - 1;
    LogHexLine("Error parsing sysex [", data, shown, true, false);
  }
}

void TQSysexMessageIOGateway::HandleFramedMessage(korvel::AbstractGatewayMessageReceiver& receiver,
                                                  bool& inBatch, int32 f) {
  // L is the distance from F0 to F7. With F0 at 10 and F7 at 16, L is 6: the body is the 5 bytes
  // at 11 to 15, body[4] (L - 2) is the checksum, and the 4 bytes before it are the payload.
  const uint32 L = static_cast<uint32>(f - _messageStart);
  if (L < 2) return;  // F0 F7: nothing in it
  const uint8* body = _input + _messageStart + 1;
  // A checksummed message needs two header bytes and the checksum, so a body of two bytes or fewer
  // counts as foreign before its bytes are compared.
  const bool foreign = (L - 2 <= 1) || body[0] != vexo::SYSEX_MANUFACTURER ||
                       body[1] != vexo::SYSEX_SECOND_HEADER;
  // A MIDI time code full frame is ten bytes, F0 7F, device, 01 01, hours, minutes, seconds,
  // frames, F7, which makes L 9. The device byte is not compared.
  const bool timecode =
      (L - 2 == 7) && body[0] == 0x7F && body[2] == 0x01 && body[3] == 0x01;
  if (_skipChecksumCheck || timecode || foreign) {
    if (timecode) {
      Deliver(receiver, inBatch, body, L - 1, SYSEX_MODE_TIMECODE);
    } else if (foreign) {
      Deliver(receiver, inBatch, body, L - 1, SYSEX_MODE_PLAIN);
    } else {
      // Even with the check switched off the checksum byte is cut off, so the length in this mode
      // means the same either way.
      Deliver(receiver, inBatch, body, L - 2, SYSEX_MODE_CHECKSUMMED);
    }
    return;
  }
  const uint8 computed = CalculateChecksum(body, L - 2);
  if (computed == body[L - 2]) {
    Deliver(receiver, inBatch, body, L - 2, SYSEX_MODE_CHECKSUMMED);
    return;
  }
  LogTime(LOG_LEVEL_ERROR, "Sysex checksum error! (%02x/%02x, sysex was %lu bytes long)\n",
          body[L - 2], computed, static_cast<unsigned long>(L));
  // F0 is part of the prefix because body starts behind it. A count of L takes in the closing F7;
  // a longer message stops at 32 bytes and ends in dots.
  LogHexLine("Bad Sysex was: [F0", body, (L < 32) ? L : 32, false, L > 32);
}

int32 TQSysexMessageIOGateway::DoInputImplementation(
    korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) {
  korvel::DataIO* io = GetDataIO()();
  if (io == nullptr) return -1;
  const uint32 room = static_cast<uint32>(kInputBufferSize - _inputCount);
  const uint32 want = (maxBytes < room) ? maxBytes : room;
  if (want == 0) return 0;
  const int32 got = io->Read(_input + _inputCount, want);
  if (got < 0) return -1;
  if (got == 0) return 0;
  const int32 readStart = _inputCount;
  const int32 end = _inputCount + got;

  if (_messageStart < 0) FindMessageStart(readStart, got, readStart);
  bool inBatch = false;
  while (_messageStart >= 0) {
    if (_quarterFrame) {
      // The data byte has not arrived yet; the F1 is held until the next read brings it.
      if (_messageStart + 1 >= end) break;
      _quarterFrame = false;
      Deliver(receiver, inBatch, _input + _messageStart + 1, 1, SYSEX_MODE_QUARTER);
      const int32 next = _messageStart + 2;
      FindMessageStart(next, end - next, readStart);
      continue;
    }
    // Bytes from earlier reads hold no F7, or the message would have ended there, so a long
    // message arriving in pieces is not searched again from its start.
    const int32 from = (readStart > _messageStart + 1) ? readStart : _messageStart + 1;
    const int32 f = IndexOfNextByteInRange(from, end - from, vexo::SYSEX_END, vexo::SYSEX_END);
    if (f < 0) break;
    HandleFramedMessage(receiver, inBatch, f);
    FindMessageStart(f + 1, end - (f + 1), readStart);
  }
  if (inBatch) EndSysexReceivedBatch(receiver);

  if (end <= kInputCompactMark) {
    _inputCount = end;
  } else if (_messageStart < 0) {
    _inputCount = 0;
  } else if (end - _messageStart >= kInputBufferSize) {
    // Reached when a message starts at index 0 and fills the buffer without an F7, so the logged
    // bytes are its first eight.
    LogTime(LOG_LEVEL_CRITICAL,
            "SysexGateway:  receive buffer overflow (%li bytes), dropping data! [%02x %02x %02x "
            "%02x %02x %02x %02x %02x]\n",
            static_cast<long>(kInputBufferSize), _input[0], _input[1], _input[2], _input[3],
            _input[4], _input[5], _input[6], _input[7]);
    // Only the input is dropped: what waits to go out is unrelated to the peer's broken message.
    ResetInput();
  } else {
    // Moving the open message to the front makes room: keep is below kInputBufferSize here, so the
    // next read can take at least one byte.
    const int32 keep = end - _messageStart;
    memmove(_input, _input + _messageStart, static_cast<size_t>(keep));
    _messageStart = 0;
    _inputCount = keep;
  }
  return got;
}

bool TQSysexMessageIOGateway::TakeNextSysex(SysexBufferRef& out, bool& priority) {
  priority = _priorityQueue.HasItems();
  if (priority) return _priorityQueue.RemoveHead(out) == B_NO_ERROR;
  if (_normalQueue.HasItems()) return _normalQueue.RemoveHead(out) == B_NO_ERROR;
  return false;
}

// Returns 1 when all count bytes are out, 0 when the stream takes no more or the budget is used
// up, and -1 on a write error. done keeps the progress, so a later call resumes there.
int32 TQSysexMessageIOGateway::WriteOut(const uint8* bytes, uint32 count, uint32& done,
                                        uint32& maxBytes, int32& total) {
  while (done < count && maxBytes > 0) {
    const uint32 chunk = (count - done < maxBytes) ? count - done : maxBytes;
    const int32 w = GetDataIO()()->Write(bytes + done, chunk);
    if (w < 0) return -1;
    if (w == 0) return 0;
    done += static_cast<uint32>(w);
    maxBytes -= static_cast<uint32>(w);
    total += w;
  }
  return (done == count) ? 1 : 0;
}

// Each round finishes what is already begun, the gather and then _currentOutput, before it takes
// anything new, so that one sysex is not written into the middle of another.
int32 TQSysexMessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  if (GetDataIO()() == nullptr) return -1;
  int32 total = 0;
  while (maxBytes > 0) {
    if (_gatherSent < _gatherCount) {
      const int32 r = WriteOut(_gather, _gatherCount, _gatherSent, maxBytes, total);
      if (r < 0) return -1;
      if (r == 0) return total;
      ClearGather();
    } else if (_currentOutput() != nullptr) {
      const uint8* bytes = _currentOutput()->GetBytesToSend();
      if (bytes == nullptr) return -1;
      const int32 r = WriteOut(bytes, _currentOutput()->GetSendCount(), _sent, maxBytes, total);
      if (r < 0) return -1;
      if (r == 0) return total;
      _currentOutput.Reset();
      _sent = 0;
    } else {
      SysexBufferRef next;
      bool priority = false;
      if (!TakeNextSysex(next, priority)) {
        korvel::Queue<korvel::MessageRef>& q = GetOutgoingMessageQueue();
        if (q.IsEmpty()) return total;
        // The Message leaves its queue before conversion, so one that fails is logged and not
        // tried again; msg keeps it alive for the log.
        const korvel::MessageRef msg = q.Head();
        (void)q.RemoveHead();
        if (ParseMessage(msg) != B_NO_ERROR) {
          LogTime(LOG_LEVEL_ERROR, "TQSysexIOGateway:  Couldn't convert Message into sysexes???\n");
          LogTime(LOG_LEVEL_ERROR, "Non-converted Message follows:\n");
          const korvel::String text = (msg() != nullptr) ? msg()->ToString() : korvel::String();
          korvel::String piece;
          for (uint32 i = 0; i < text.Length(); i += 75) {
            (void)piece.SetFromString(text, i, i + 75);
            LogTime(LOG_LEVEL_ERROR, "[%s]\n", piece.Cstr());
          }
        }
        continue;
      }
      // Small buffers are gathered so that a run of them costs one write.
      if (next()->GetSendCount() <= kGatherSize) {
        do {
          const uint8* bytes = next()->GetBytesToSend();
          const uint32 n = next()->GetSendCount();
          if (bytes == nullptr && n > 0) return -1;
          if (n > 0) memcpy(_gather + _gatherCount, bytes, n);
          _gatherCount += n;
          // A priority buffer ending at byte 25 is recorded as 0x80000019; CutGatherForPriority
          // masks the top bit off to get the offset and uses it to pick the queue.
          const uint32 record = _gatherCount | (priority ? kGatheredPriority : 0);
          if (!_gatherUntracked && (_gathered.AddTail(next) != B_NO_ERROR ||
                                    _gatheredEnds.AddTail(record) != B_NO_ERROR)) {
            // Without the record a priority sysex cannot overtake this gather; it still goes out.
            _gatherUntracked = true;
          }
          next.Reset();
          // Peeks in the order TakeNextSysex uses, priority first, so the size tested is that of
          // the buffer taken next; one that does not fit stays queued.
          SysexBufferRef* head = _priorityQueue.HasItems()
                                     ? &_priorityQueue.Head()
                                     : (_normalQueue.HasItems() ? &_normalQueue.Head() : nullptr);
          if (head == nullptr || (*head)()->GetSendCount() > kGatherSize - _gatherCount) break;
          (void)TakeNextSysex(next, priority);
        } while (next() != nullptr);
        _gatherSent = 0;
        // A run of empty buffers gathers no bytes, and its records must not carry over into the
        // next gather.
        if (_gatherCount == 0) ClearGather();
      } else {
        // A buffer above kGatherSize is written from its own memory, without a copy, across as
        // many calls as it takes.
        _currentOutput = next;
        _sent = 0;
      }
      continue;
    }
    // The stream is flushed once everything has gone out, not after each buffer.
    if (!HasBytesToOutput()) {
      if (GetFlushOnEmpty()) GetDataIO()()->FlushOutput();
      return total;
    }
  }
  return total;
}

}  // namespace tqserverd
