// SharedFilterSessionFactory.cpp: admission by the shared allowed-clients list
// (SharedFilterSessionFactory.h).
#include "korvel/reflector/SharedFilterSessionFactory.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "korvel/system/Log.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/util/ExecutionTrace.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

namespace {

constexpr uint32 kLocalHost = 0x7F000001;

// AreaExists: whether a System V segment of that name exists at all, whoever owns it.
bool AreaExists(const char* name) {
  const key_t key = static_cast<key_t>(SharedMemory::GetKeyForName(name));
  // With size 0 and no IPC_CREAT flag, shmget only looks the key up and creates nothing. A failure
  // other than ENOENT, such as EACCES for a segment with closed permissions, still counts as
  // existing, so the caller refuses instead of taking the list for absent.
  return (shmget(key, 0, 0) >= 0) || (errno != ENOENT);
}

bool IsLocalInterfaceAddress(uint32 ip) {
  // The interface addresses are asked for by index until a 0 marks the end. That test comes first,
  // so an ip of 0 never matches.
  for (uint32 i = 0;; i++) {
    const uint32 local = GetLocalIPAddress(i);
    if (local == 0) return false;
    if (local == ip) return true;
  }
}

}  // namespace

SharedFilterSessionFactory::SharedFilterSessionFactory(const ReflectSessionFactoryRef& wrapped,
                                                       const String& areaName, bool isGrantList,
                                                       bool defaultPass)
    : _wrapped(wrapped),
      _areaName(areaName),
      _isGrantList(isGrantList),
      _defaultPass(defaultPass) {}

bool SharedFilterSessionFactory::IsAccessAllowedForIP(const String& areaName, uint32 hostIP,
                                                      bool isGrantList, bool defaultPass) {
  if (hostIP == 0) return defaultPass;
  SharedMemory area;
  if (area.SetArea(areaName.Cstr(), 0, true) != B_NO_ERROR) {
    if (!AreaExists(areaName.Cstr())) return defaultPass;
    // An area we may not read is no permission to admit everybody: it may be a list that
    // another user planted or that we simply cannot see.
    LogTime(LOG_LEVEL_ERROR,
            "SharedFilterSessionFactory:  allowed-clients area [%s] exists but cannot be attached; "
            "refusing the connection.\n",
            areaName.Cstr());
    return false;
  }
  // Integer division drops a partial last entry: 5 bytes give one address, 3 bytes give none.
  const uint32 count = area.GetAreaSize() / sizeof(uint32);
  // Nobody can be on an empty list, so a grant list refuses everyone and a ban list admits
  // everyone.
  if (count == 0) return !isGrantList;
  const uint32* entries = reinterpret_cast<const uint32*>(area.GetAreaPointer());
  bool listed = false;
  for (uint32 i = 0; (i < count) && (!listed); i++) {
    const uint32 entry = entries[i];
    listed = (entry == hostIP) || ((entry == kLocalHost) && IsLocalInterfaceAddress(hostIP));
  }
  return listed ? isGrantList : !isGrantList;
}

AbstractReflectSessionRef SharedFilterSessionFactory::CreateSession(const String& clientHostIP) {
  KORVEL_TRACE_CHECKPOINT;
  if (!_wrapped.IsValid()) return AbstractReflectSessionRef();
  const uint32 ip = Inet_AtoN(clientHostIP.Cstr());
  if (!IsAccessAllowedForIP(_areaName, ip, _isGrantList, _defaultPass)) {
    return AbstractReflectSessionRef();
  }
  // The wrapped factory gets the pending peer address before it creates the session, and loses it
  // right after, so a later call cannot see the address of an earlier client.
  _wrapped->SetPendingPeerIPAddress(GetPendingPeerIPAddress());
  AbstractReflectSessionRef session = _wrapped->CreateSession(clientHostIP);
  _wrapped->SetPendingPeerIPAddress(0);
  return session;
}

}  // namespace korvel
