// TQSysexMessageIOGateway.h: the gateway that carries sysexes over a byte stream (TCP or serial):
// it cuts the input into single messages, verifies the checksum of the frames' sysexes, hands
// each accepted message with its framing mode and receive time to the subclass, and writes
// queued SysexBuffers, a priority queue ahead of the normal one.
#ifndef VEXO_KZ700_TQSYSEXMESSAGEIOGATEWAY_H
#define VEXO_KZ700_TQSYSEXMESSAGEIOGATEWAY_H

#include "app/kz700/SysexBuffer.h"
#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/util/Queue.h"

namespace vexo {
class LegacySysex;
}

namespace tqserverd {

// AbstractSysexIOGateway: a message gateway that also takes ready-made sysexes.
class AbstractSysexIOGateway : public korvel::AbstractMessageIOGateway {
 public:
  AbstractSysexIOGateway() = default;
  ~AbstractSysexIOGateway() override = default;

  // AddOutgoingSysex: queues a finalized buffer (shared with the gateway until written); -1 for
  // a null reference or when the queue cannot grow.
  virtual status_t AddOutgoingSysex(const SysexBufferRef& buffer, bool priority) = 0;
};

// TQSysexMessageIOGateway: the framing. Input: bytes before a start byte (F0 or F1) are ignored;
// a message runs from F0 to the next F7 (an F0 inside it does not restart it) or is an F1 and
// one data byte. A message whose second and third bytes are 1F 7E and that holds more than one
// byte beyond them is checksummed: a wrong checksum is logged and dropped unless the skip
// setting is on; others are time-code full frames (mode 1) or foreign sysexes (mode 4). The
// input buffer holds 16384 bytes; a message that has not ended within them is logged and the
// input is reset (queued output stays). Output: whole queued buffers go out in order, a
// priority buffer right after the one being written, before any other normal one; small
// buffers are gathered into one write. Queued Messages (the base queue) are turned into sysexes by
// ParseMessage once the sysex queues are empty.
//
// Subclasses receive messages through SysexReceived; the gateway belongs to the thread that runs
// its server loop and takes no lock.
class TQSysexMessageIOGateway : public AbstractSysexIOGateway {
 public:
  static constexpr int32 kInputBufferSize = 16384;
  // Held input is left in place until it passes this mark (no compaction per message).
  static constexpr int32 kInputCompactMark = kInputBufferSize - 4096;
  // Buffers up to this size are gathered into one write.
  static constexpr uint32 kGatherSize = 8192;

  TQSysexMessageIOGateway();
  ~TQSysexMessageIOGateway() override;

  bool HasBytesToOutput() const override;
  void Reset() override;
  int32 DoOutputImplementation(uint32 maxBytes) override;
  int32 DoInputImplementation(korvel::AbstractGatewayMessageReceiver& receiver,
                              uint32 maxBytes) override;
  status_t AddOutgoingSysex(const SysexBufferRef& buffer, bool priority) override;

  // AddOutgoingLegacySysex: queues the bytes of a finished builder (shared, not copied). A
  // builder that is not valid or holds no bytes queues nothing and gives 0.
  status_t AddOutgoingLegacySysex(const vexo::LegacySysex& sysex, bool priority);

  // SysexReceived: one received message. Mode 0: the bytes between F0 and the checksum; modes 1
  // and 4: every byte between F0 and F7; mode 2: the data byte after F1. data points into the
  // input buffer and is valid only during the call. timeStamp is null when unknown. A non-zero
  // result only makes the gateway log the message.
  virtual status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver,
                                 const uint8* data, uint32 length, int32 mode,
                                 uint64* timeStamp) = 0;

  // ParseMessage: turns a Message of the base queue into sysexes queued with AddOutgoingSysex;
  // non-zero when it cannot (the Message is then logged and dropped).
  virtual status_t ParseMessage(const korvel::MessageRef& msg) = 0;

  // Called around the messages one read delivers; the defaults do nothing.
  virtual void BeginSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver& receiver);
  virtual void EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver& receiver);

  // CalculateChecksum: (-(sum of the bytes modulo 256)) & 0x7F.
  static uint8 CalculateChecksum(const uint8* bytes, uint32 count);

  // DumpOutgoingData: drops every queued Message and sysex and the one being written.
  void DumpOutgoingData();

  // The skip-checksum setting: checksummed sysexes are delivered without verification.
  void SetSkipChecksumCheck(bool skip) { _skipChecksumCheck = skip; }
  bool GetSkipChecksumCheck() const { return _skipChecksumCheck; }

  // For tests and subclasses: what the input holds.
  int32 GetInputCount() const { return _inputCount; }
  int32 GetMessageStart() const { return _messageStart; }

 protected:
  // IndexOfNextByteInRange: the first input index in [start, start + count) whose byte lies in
  // [low, high], or -1.
  int32 IndexOfNextByteInRange(int32 start, int32 count, uint8 low, uint8 high) const;

  // FindMessageStart: the message start becomes the first F0 or F1 in [start, start + count) or
  // -1; a found start takes the receive time of its byte from the stream (readStart is where
  // the last read's bytes begin).
  void FindMessageStart(int32 start, int32 count, int32 readStart);

 private:
  void ResetInput();
  void Deliver(korvel::AbstractGatewayMessageReceiver& receiver, bool& inBatch, const uint8* data,
               uint32 length, int32 mode);
  void HandleFramedMessage(korvel::AbstractGatewayMessageReceiver& receiver, bool& inBatch,
                           int32 f);
  bool TakeNextSysex(SysexBufferRef& out, bool& priority);
  // Writes pending bytes (at most maxBytes); 1 when all went, 0 when the stream took fewer, -1
  // on error.
  int32 WriteOut(const uint8* bytes, uint32 count, uint32& done, uint32& maxBytes, int32& total);

  uint8 _input[kInputBufferSize];
  int32 _inputCount;
  int32 _messageStart;
  SysexBufferRef _currentOutput;
  korvel::Queue<SysexBufferRef> _priorityQueue;
  korvel::Queue<SysexBufferRef> _normalQueue;
  bool _skipChecksumCheck;
  bool _quarterFrame;
  uint64 _timeStamp;
  uint32 _sent;
  // The gathered write: its bytes, and the buffers copied into it with the offset where each
  // ends, so that a priority sysex can still overtake those not yet started.
  void ClearGather();
  void CutGatherForPriority();
  uint8 _gather[kGatherSize];
  uint32 _gatherCount;
  uint32 _gatherSent;
  korvel::Queue<SysexBufferRef> _gathered;
  korvel::Queue<uint32> _gatheredEnds;
  bool _gatherUntracked;
};

using TQSysexMessageIOGatewayRef = korvel::Ref<TQSysexMessageIOGateway>;

}  // namespace tqserverd

#endif
