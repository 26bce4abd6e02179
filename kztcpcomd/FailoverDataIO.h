// FailoverDataIO.h: a byte stream made of several redundant streams used one after the other:
// the head child carries the traffic, the others wait as backups in order. When the head fails
// it is dropped and the next one takes over, and an optional target is told.
#ifndef KZTCPCOMD_FAILOVERDATAIO_H
#define KZTCPCOMD_FAILOVERDATAIO_H

#include "korvel/system/Log.h"
#include "korvel/util/DataIO.h"
#include "korvel/util/Queue.h"

namespace korvel {

class FailoverDataIO;

// IFailoverNotifyTarget: told after every failover of the stream it watches.
class IFailoverNotifyTarget {
 public:
  virtual ~IFailoverNotifyTarget() = default;
  virtual void DataIOFailover(const FailoverDataIO& stream) = 0;
};

// FailoverDataIO: owns counted references to its children. Every operation acts on the head; a
// failed Read, Write or Seek fails over and is retried on the new head, so a caller sees an error
// only when no child is left. Without children every operation fails or does nothing. Not locked;
// one thread.
class FailoverDataIO : public DataIO {
 public:
  // failoverLogLevel: the level of the failover lines.
  explicit FailoverDataIO(int32 failoverLogLevel = LOG_LEVEL_CRITICAL);
  ~FailoverDataIO() override;

  int32 Read(void* buffer, uint32 size) override;
  int32 Write(const void* buffer, uint32 size) override;
  status_t Seek(int64 offset, int whence) override;
  int64 GetPosition() const override;
  uint64 GetOutputStallLimit() const override;
  void FlushOutput() override;
  // Shutdown: releases every child.
  void Shutdown() override;
  int GetSelectSocket() const override;
  status_t GetReadByteTimeStamp(int32 whichByte, uint64& outStamp) const override;
  bool HasBufferedOutput() const override;
  void WriteBufferedOutput() override;

  // Failover: drops the head, logs how many children are left and tells the notify target.
  virtual void Failover();

  // AddChild: appends a backup (the head when there is none yet). -1 for a null reference or
  // when the list cannot grow.
  status_t AddChild(const DataIORef& child);
  Queue<DataIORef>& GetChildIOs() { return _childIOs; }
  const Queue<DataIORef>& GetChildIOs() const { return _childIOs; }
  DataIO* GetHead() const {
    return _childIOs.HasItems() ? _childIOs.Head().GetItemPointer() : nullptr;
  }

  void SetFailoverLogLevel(int32 level) { _failoverLogLevel = level; }
  int32 GetFailoverLogLevel() const { return _failoverLogLevel; }
  // SetNotifyTarget: not owned; null for none.
  void SetNotifyTarget(IFailoverNotifyTarget* target) { _target = target; }
  IFailoverNotifyTarget* GetNotifyTarget() const { return _target; }

 private:
  Queue<DataIORef> _childIOs;
  int32 _failoverLogLevel;
  IFailoverNotifyTarget* _target = nullptr;
};

using FailoverDataIORef = Ref<FailoverDataIO>;

}  // namespace korvel

#endif
