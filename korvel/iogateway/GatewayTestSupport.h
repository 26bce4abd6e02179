// GatewayTestSupport.h: data streams and receivers for the gateway tests: a stream over a real
// socket, a scripted in-memory stream that records what it is given, a receiver that records the
// order of its calls, and a pump that runs two gateways until the messages have arrived.
#ifndef KORVEL_IOGATEWAY_GATEWAYTESTSUPPORT_H
#define KORVEL_IOGATEWAY_GATEWAYTESTSUPPORT_H

#include <sys/select.h>

#include <deque>
#include <string>
#include <vector>

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/system/Time.h"
#include "korvel/util/DataIO.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace testing {

// SocketTestDataIO: a non-blocking stream over a socket it owns and closes.
class SocketTestDataIO : public DataIO {
 public:
  explicit SocketTestDataIO(int fd) : _fd(fd) { (void)SetSocketBlockingEnabled(_fd, false); }
  ~SocketTestDataIO() override { CloseSocket(_fd); }
  int32 Read(void* buffer, uint32 size) override { return ReceiveData(_fd, buffer, size, false); }
  int32 Write(const void* buffer, uint32 size) override {
    return SendData(_fd, buffer, size, false);
  }
  status_t Seek(int64, int) override { return B_ERROR; }
  int64 GetPosition() const override { return -1; }
  void FlushOutput() override {}
  void Shutdown() override {
    CloseSocket(_fd);
    _fd = -1;
  }
  int GetSelectSocket() const override { return _fd; }

 private:
  int _fd;
};

// ScriptedDataIO: Read hands out the queued chunks, one per call (a chunk larger than the call's
// size is split); with the queue empty it returns 0, or -1 once FailReads() was called. Write
// appends to GetWritten(), at most the write limit per call (-1: no limit), and returns -1 after
// FailWrites(). FlushOutput only counts.
class ScriptedDataIO : public DataIO {
 public:
  void AddChunk(const std::string& bytes) { _chunks.push_back(bytes); }
  void FailReads() { _failReads = true; }
  void FailWrites() { _failWrites = true; }
  void SetWriteLimit(int32 limit) { _writeLimit = limit; }
  const std::string& GetWritten() const { return _written; }
  uint32 GetFlushCount() const { return _flushes; }
  uint32 GetReadCalls() const { return _readCalls; }
  uint32 GetBytesRead() const { return _bytesRead; }

  int32 Read(void* buffer, uint32 size) override {
    _readCalls++;
    if (_chunks.empty()) return _failReads ? -1 : 0;
    std::string& chunk = _chunks.front();
    const uint32 n = (size < chunk.size()) ? size : static_cast<uint32>(chunk.size());
    memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) _chunks.pop_front();
    _bytesRead += n;
    return static_cast<int32>(n);
  }
  int32 Write(const void* buffer, uint32 size) override {
    if (_failWrites) return -1;
    uint32 n = size;
    if (_writeLimit >= 0 && n > static_cast<uint32>(_writeLimit))
      n = static_cast<uint32>(_writeLimit);
    _written.append(static_cast<const char*>(buffer), n);
    return static_cast<int32>(n);
  }
  status_t Seek(int64, int) override { return B_ERROR; }
  int64 GetPosition() const override { return -1; }
  void FlushOutput() override { _flushes++; }
  void Shutdown() override {}
  int GetSelectSocket() const override { return -1; }

 private:
  std::deque<std::string> _chunks;
  std::string _written;
  bool _failReads = false;
  bool _failWrites = false;
  int32 _writeLimit = -1;
  uint32 _flushes = 0;
  uint32 _readCalls = 0;
  uint32 _bytesRead = 0;
};

// RecordingReceiver: keeps every message and the order of its calls: 'B' begin of batch, 'M' a
// message, 'A' the after-message call, 'E' end of batch.
class RecordingReceiver : public AbstractGatewayMessageReceiver {
 public:
  void MessageReceivedFromGateway(const MessageRef& msg, void*) override {
    messages.push_back(msg);
    calls += 'M';
  }
  void AfterMessageReceivedFromGateway(const MessageRef&, void*) override { calls += 'A'; }
  void BeginMessageReceivedFromGatewayBatch() override { calls += 'B'; }
  void EndMessageReceivedFromGatewayBatch() override { calls += 'E'; }

  std::vector<MessageRef> messages;
  std::string calls;
};

// PumpUntilReceived: runs sender's output step and receiver's input step, waiting in select on
// their sockets, until receiverObj holds count messages, a step fails, or 20 seconds pass.
// Returns true when all arrived.
inline bool PumpUntilReceived(AbstractMessageIOGateway& sender, AbstractMessageIOGateway& receiver,
                              RecordingReceiver& receiverObj, size_t count) {
  const uint64 deadline = GetRunTime64() + 20 * 1000 * 1000;
  const int outFd = sender.GetDataIO()()->GetSelectSocket();
  const int inFd = receiver.GetDataIO()()->GetSelectSocket();
  while (receiverObj.messages.size() < count && GetRunTime64() < deadline) {
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_SET(inFd, &readSet);
    if (sender.HasBytesToOutput()) FD_SET(outFd, &writeSet);
    struct timeval tv = {0, 100 * 1000};
    (void)select((inFd > outFd ? inFd : outFd) + 1, &readSet, &writeSet, nullptr, &tv);
    if (FD_ISSET(outFd, &writeSet) && sender.DoOutput() < 0) return false;
    if (FD_ISSET(inFd, &readSet) && receiver.DoInput(receiverObj) < 0) return false;
  }
  return receiverObj.messages.size() >= count;
}

}  // namespace testing
}  // namespace korvel

#endif
