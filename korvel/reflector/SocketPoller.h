// SocketPoller.h: the narrow wait backend of the server loop: the sockets of one cycle, each with
// the directions it waits for, one poll() over all of them, and the readiness it reported.
#ifndef KORVEL_REFLECTOR_SOCKETPOLLER_H
#define KORVEL_REFLECTOR_SOCKETPOLLER_H

#include <poll.h>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// SocketPoller: rebuilt every cycle (Clear keeps the storage). Built on poll(), so descriptors of
// any number work, including those at or above FD_SETSIZE. Not shared between threads.
class SocketPoller {
 public:
  SocketPoller() = default;
  ~SocketPoller();
  SocketPoller(const SocketPoller&) = delete;
  SocketPoller& operator=(const SocketPoller&) = delete;

  // Clear: forgets every socket and every readiness; keeps the allocated storage.
  void Clear();

  // Add: waits on sock (>= 0) for reading and/or writing, merged with earlier calls for the same
  // socket. -1 for a negative socket or when the tables cannot grow (logged as out of memory);
  // the socket is then not waited on this cycle.
  status_t Add(int sock, bool forRead, bool forWrite);

  // Wait: one poll() over the added sockets (with none it only waits); timeoutMicros
  // KORVEL_TIME_NEVER waits without limit, other values are rounded up to whole milliseconds so
  // the loop never wakes before its deadline. Returns poll()'s result: -1 with errno on failure.
  int Wait(uint64 timeoutMicros);

  // IsReadable, IsWritable: whether the last Wait found sock ready in a direction it was added
  // for. Errors and hang-ups count as ready, so the following read or write reports them.
  bool IsReadable(int sock) const;
  bool IsWritable(int sock) const;

  uint32 GetNumSockets() const { return _numFds; }

 private:
  const pollfd* Find(int sock) const;

  // Plain arrays from TryRealloc: poll() needs the entries contiguous.
  pollfd* _fds = nullptr;
  uint32 _numFds = 0;
  uint32 _fdsCapacity = 0;
  // Index into _fds by socket number, -1 for sockets not added this cycle.
  int32* _indexBySocket = nullptr;
  uint32 _indexCapacity = 0;
};

}  // namespace korvel

#endif
