// AbstractMessageIOGateway.h: the base of every message gateway: the queue of outgoing messages,
// the data stream the gateway reads and writes, the stream-broken flag, and the input and output
// steps that the server loop runs with byte budgets.
#ifndef KORVEL_IOGATEWAY_ABSTRACTMESSAGEIOGATEWAY_H
#define KORVEL_IOGATEWAY_ABSTRACTMESSAGEIOGATEWAY_H

#include "korvel/iogateway/AbstractGatewayMessageReceiver.h"
#include "korvel/message/Message.h"
#include "korvel/util/DataIO.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/PulseNode.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// The byte budget that means "no limit" for DoInput and DoOutput.
constexpr uint32 KORVEL_NO_BYTE_LIMIT = 0xFFFFFFFF;

// AbstractMessageIOGateway: turns the byte stream of a DataIO into Messages and back. Shared
// through counted references (AbstractMessageIOGatewayRef); a gateway can schedule timed work
// through its pulse node (the defaults ask for none).
//
// Ownership: the gateway holds one counted reference to its data stream and one to each queued
// message, and releases them when it is destroyed. Queued messages are only read while they are
// flattened, so the same message may wait in many gateways at once as long as nobody changes it.
//
// Threads: a gateway, its receiver and its callbacks belong to the thread that runs the owning
// server loop; nothing here locks. The input and output steps need a data stream: callers run
// them only while one is set.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class AbstractMessageIOGateway : public RefCountable, public PulseNode {
 public:
  // Empty queue, no data stream, stream not broken, flush on empty set.
  AbstractMessageIOGateway();
  ~AbstractMessageIOGateway() override;
  AbstractMessageIOGateway(const AbstractMessageIOGateway&) = delete;
  AbstractMessageIOGateway& operator=(const AbstractMessageIOGateway&) = delete;

  // IsReadyForInput: whether the server loop should wait for input on this gateway. true.
  virtual bool IsReadyForInput() const;

  // HasBytesToOutput: whether the output step has anything to write.
  virtual bool HasBytesToOutput() const = 0;

  // GetOutputStallLimit: the data stream's GetOutputStallLimit(); KORVEL_TIME_NEVER without one.
  virtual uint64 GetOutputStallLimit() const;

  // Shutdown: the data stream's Shutdown(); nothing without a data stream.
  virtual void Shutdown();

  // Reset: empties the outgoing queue (releasing the references) and clears the stream-broken
  // flag. Subclasses extend it to drop their partial transfers; an owner resets a gateway before
  // it attaches a new data stream for a reconnect.
  virtual void Reset();

  // DoOutputImplementation: writes up to maxBytes to the data stream; bytes written, or -1.
  virtual int32 DoOutputImplementation(uint32 maxBytes) = 0;

  // DoInputImplementation: reads up to maxBytes from the data stream and delivers the messages
  // it completes to receiver through DeliverMessage; bytes read, or -1.
  virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                      uint32 maxBytes) = 0;

  // DoInput: the input step. Raises receiver's batch depth, runs DoInputImplementation, lowers
  // the depth; when it is back at 0 and a batch was opened, calls
  // EndMessageReceivedFromGatewayBatch once. Returns the implementation's result: bytes read, or
  // -1 when the stream is broken. maxBytes KORVEL_NO_BYTE_LIMIT means no limit.
  int32 DoInput(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes = KORVEL_NO_BYTE_LIMIT);

  // DoOutput: the output step, DoOutputImplementation(maxBytes): bytes written, or -1.
  int32 DoOutput(uint32 maxBytes = KORVEL_NO_BYTE_LIMIT);

  // AddOutgoingMessage: appends a counted reference to msg at the tail of the outgoing queue.
  // -1 when the stream is broken (nothing queued) or the queue cannot grow; otherwise 0.
  status_t AddOutgoingMessage(const MessageRef& msg);

  // GetOutgoingMessageQueue: what is waiting, for subclasses and owners that look at or edit it.
  Queue<MessageRef>& GetOutgoingMessageQueue() { return _outgoingMessages; }
  const Queue<MessageRef>& GetOutgoingMessageQueue() const { return _outgoingMessages; }

  // SetDataIO: the stream to read and write; the previous one is released. GetDataIO: the
  // stream, or a null reference.
  void SetDataIO(const DataIORef& ref) { _dataIO = ref; }
  const DataIORef& GetDataIO() const { return _dataIO; }

  // The stream-broken flag: set by a subclass when its stream failed or carried something it
  // could not decode; cleared only by Reset.
  bool IsStreamBroken() const { return _streamBroken; }
  void SetStreamBroken() { _streamBroken = true; }

  // SetFlushOnEmpty: whether the output step calls the data stream's FlushOutput() once after a
  // call that wrote something and emptied the queue.
  void SetFlushOnEmpty(bool flush) { _flushOnEmpty = flush; }
  bool GetFlushOnEmpty() const { return _flushOnEmpty; }

 protected:
  // EnsureBufferSize: for subclasses with a raw receive buffer (a plain heap array owned by the
  // caller, from TryMalloc). When *buffer exists and *size >= desired, 0 with nothing changed.
  // Otherwise allocates desired bytes, copies the first copyBytes bytes of the old buffer over,
  // frees the old one and stores the new buffer and desired; on allocation failure logs the
  // out-of-memory line and returns -1 with nothing changed.
  status_t EnsureBufferSize(uint8** buffer, uint32* size, uint32 desired, uint32 copyBytes);

  // FreeLargeBuffer: frees *buffer and sets it to null and *size to 0 when it is larger than
  // 10240 bytes; a smaller buffer stays for reuse.
  void FreeLargeBuffer(uint8** buffer, uint32* size);

 private:
  Queue<MessageRef> _outgoingMessages;
  DataIORef _dataIO;
  bool _streamBroken;
  bool _flushOnEmpty;
};

using AbstractMessageIOGatewayRef = Ref<AbstractMessageIOGateway>;

}  // namespace korvel

#endif
