// ControlPointAddressSetFactory.h: the process-wide factory that turns an address set archive
// (or a bare type code) back into a set of the right class, drawing its sets from one object pool
// per class.
//
// Locking rule: the table of pools is guarded by one recursive lock (disabled when the process
// runs single-threaded, as read when the factory is built), held only while the table is looked
// up or filled; sets are obtained and read outside it, and each pool has its own lock.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSSETFACTORY_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTADDRESSSETFACTORY_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "korvel/message/Message.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/util/ObjectPool.h"

namespace vexo {

class ControlPointAddressSetFactory {
 public:
  // Makes the pool of a class that this folder does not hold ('csi3', the table set). The pool
  // hands out objects derived from IControlPointAddressSet; the factory owns and deletes it.
  using PoolCreator = korvel::AbstractObjectManager* (*)();

  ControlPointAddressSetFactory();
  // Deletes every pool, and with them the sets they cache.
  ~ControlPointAddressSetFactory();
  ControlPointAddressSetFactory(const ControlPointAddressSetFactory&) = delete;
  ControlPointAddressSetFactory& operator=(const ControlPointAddressSetFactory&) = delete;

  // A set of the class for msg's what code, read from msg, as a counted reference; empty when
  // the code is not 'csi1' to 'csi7' (error line "GetControlPointAddressSet():  Unknown type code
  // %lu\n"), when no set can be had, or when the archive does not read (the set then goes back
  // to its pool).
  ControlPointAddressSetRef GetControlPointAddressSet(const korvel::Message& msg);

  // The set an empty body gives: an empty list, multi or indexed block, the all-zero block or
  // single set, an empty filter.
  ControlPointAddressSetRef GetControlPointAddressSet(uint32 typeCode);

  // Registers the pool maker for a code whose class lives elsewhere; -1 for a code that has a
  // class here, a code outside 'csi1' to 'csi7', or one whose pool already exists.
  status_t SetPoolCreator(uint32 typeCode, PoolCreator creator);

 private:
  static constexpr uint32 kNumCodes = 7;

  korvel::AbstractObjectManager* GetPool(uint32 typeCode);

  korvel::RecursiveLock _lock;
  korvel::AbstractObjectManager* _pools[kNumCodes];
  PoolCreator _creators[kNumCodes];
};

// The one factory of the process, built on first use and destroyed at exit.
ControlPointAddressSetFactory& GetDefaultAddressSetFactory();

}  // namespace vexo

#endif
