/*
 * Forwards each stream call to the head of a queue of children. Read, Write and Seek loop: an
 * error makes Failover drop the head, and the same call is repeated on the next child until one
 * succeeds or the queue is empty. The other calls ask the head once and never fail over; on an
 * empty queue they return a fixed fallback.
 */
#include "kztcpcomd/FailoverDataIO.h"

namespace korvel {

FailoverDataIO::FailoverDataIO(int32 failoverLogLevel) : _failoverLogLevel(failoverLogLevel) {}

FailoverDataIO::~FailoverDataIO() = default;

int32 FailoverDataIO::Read(void* buffer, uint32 size) {
  while (_childIOs.HasItems()) {
    const int32 r = _childIOs.Head()()->Read(buffer, size);
    // Zero is a success too: a head with no data at the moment keeps its place, and only a
    // negative result costs it the queue position.
    if (r >= 0) return r;
    Failover();
  }
  return -1;
}

int32 FailoverDataIO::Write(const void* buffer, uint32 size) {
  while (_childIOs.HasItems()) {
    const int32 r = _childIOs.Head()()->Write(buffer, size);
    // A short write is returned as it is, so the caller has to send the rest.
    if (r >= 0) return r;
    Failover();
  }
  return -1;
}

status_t FailoverDataIO::Seek(int64 offset, int whence) {
  while (_childIOs.HasItems()) {
    if (_childIOs.Head()()->Seek(offset, whence) == B_NO_ERROR) return B_NO_ERROR;
    Failover();
  }
  return B_ERROR;
}

int64 FailoverDataIO::GetPosition() const {
  return _childIOs.HasItems() ? _childIOs.Head()()->GetPosition() : -1;
}

uint64 FailoverDataIO::GetOutputStallLimit() const {
  return _childIOs.HasItems() ? _childIOs.Head()()->GetOutputStallLimit() : KORVEL_TIME_NEVER;
}

void FailoverDataIO::FlushOutput() {
  if (_childIOs.HasItems()) _childIOs.Head()()->FlushOutput();
}

void FailoverDataIO::Shutdown() { _childIOs.Clear(); }

int FailoverDataIO::GetSelectSocket() const {
  return _childIOs.HasItems() ? _childIOs.Head()()->GetSelectSocket() : -1;
}

status_t FailoverDataIO::GetReadByteTimeStamp(int32 whichByte, uint64& outStamp) const {
  return _childIOs.HasItems() ? _childIOs.Head()()->GetReadByteTimeStamp(whichByte, outStamp)
                              : B_ERROR;
}

bool FailoverDataIO::HasBufferedOutput() const {
  return _childIOs.HasItems() && _childIOs.Head()()->HasBufferedOutput();
}

void FailoverDataIO::WriteBufferedOutput() {
  if (_childIOs.HasItems()) _childIOs.Head()()->WriteBufferedOutput();
}

void FailoverDataIO::Failover() {
  if (_childIOs.HasItems()) (void)_childIOs.RemoveHead();
  if (_childIOs.HasItems()) {
    LogTime(_failoverLogLevel,
            "FailoverDataIO:  Child IO errored out, failing over to next child (%lu children "
            "left)!\n",
            static_cast<unsigned long>(_childIOs.GetNumItems()));
  } else {
    LogTime(_failoverLogLevel, "FailoverDataIO:  Child IO errored out, no backup children left!\n");
  }
  // The target is told after the removal, so it sees the new head and the reduced count, and it is
  // also told when the last child has gone.
  if (_target != nullptr) _target->DataIOFailover(*this);
}

status_t FailoverDataIO::AddChild(const DataIORef& child) {
  if (!child.IsValid()) return B_ERROR;
  return _childIOs.AddTail(child);
}

}  // namespace korvel
