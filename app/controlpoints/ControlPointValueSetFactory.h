// ControlPointValueSetFactory.h: the process-wide factory that rebuilds a value set from its
// archive (or makes an empty one by type code), drawing its sets from one pool per class.
//
// Locking rule: the table of pools is guarded by one recursive lock (disabled when the process
// runs single-threaded, as read when the factory is built), held only while the table is looked
// up or filled; sets are obtained and read outside it, and each pool has its own lock.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTVALUESETFACTORY_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTVALUESETFACTORY_H

#include "app/controlpoints/ControlPointValueSet.h"
#include "korvel/message/Message.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

class ControlPointValueSetFactory {
 public:
  ControlPointValueSetFactory();
  // Deletes every pool, and with them the sets they cache.
  ~ControlPointValueSetFactory();
  ControlPointValueSetFactory(const ControlPointValueSetFactory&) = delete;
  ControlPointValueSetFactory& operator=(const ControlPointValueSetFactory&) = delete;

  // A set of the class for msg's what code, read from msg, as a counted reference. Empty for
  // 'cvi2' (a table set never restores from an archive), for a code outside 'cvi1' to 'cvi5'
  // (error line "GetControlPointValueSet():  Unknown type code %lu\n"), when no set can be had,
  // or when the archive does not read (the set then goes back to its pool).
  ControlPointValueSetRef GetControlPointValueSet(const korvel::Message& msg);

  // The set an empty body gives: an empty list (settings -1), an empty multi set, a single set
  // holding one unset value with count 1, an empty filter set.
  ControlPointValueSetRef GetControlPointValueSet(uint32 typeCode);

 private:
  static constexpr uint32 kNumCodes = 5;

  korvel::AbstractObjectManager* GetPool(uint32 typeCode);

  korvel::RecursiveLock _lock;
  korvel::AbstractObjectManager* _pools[kNumCodes];
};

// The one factory of the process, built on first use and destroyed at exit.
ControlPointValueSetFactory& GetDefaultValueSetFactory();

}  // namespace vexo

#endif
