/*
 * Collects sockets and their wanted directions, polls them together and answers readiness
 * questions from the result. One array holds the packed poll entries and the other maps a socket
 * number to its entry, so adding and looking up need no search. A cycle runs Clear, Add, Wait,
 * then the queries.
 */
#include "korvel/reflector/SocketPoller.h"

namespace korvel {

SocketPoller::~SocketPoller() {
  TryFree(_fds);
  TryFree(_indexBySocket);
}

void SocketPoller::Clear() {
  // Resets only the slots in use, so the cost follows the number of sockets added and not the
  // highest socket number. This must come before the count is zeroed.
  for (uint32 i = 0; i < _numFds; i++) _indexBySocket[_fds[i].fd] = -1;
  _numFds = 0;
}

status_t SocketPoller::Add(int sock, bool forRead, bool forWrite) {
  if (sock < 0) return B_ERROR;
  const short events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
  const uint32 slot = static_cast<uint32>(sock);
  if (slot < _indexCapacity && _indexBySocket[slot] >= 0) {
    _fds[_indexBySocket[slot]].events |= events;
    return B_NO_ERROR;
  }
  if (slot >= _indexCapacity) {
    // Doubles, or jumps straight to the socket number if that is larger: from empty, socket 5
    // gives 6 slots, and socket 8 then gives 12.
    const uint32 newCapacity = (slot + 1 > 2 * _indexCapacity) ? (slot + 1) : (2 * _indexCapacity);
    int32* grown = static_cast<int32*>(TryRealloc(_indexBySocket, newCapacity * sizeof(int32)));
    if (grown == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    // TryRealloc leaves the new tail unset, and a stray value there would pass for an entry index.
    for (uint32 i = _indexCapacity; i < newCapacity; i++) grown[i] = -1;
    _indexBySocket = grown;
    _indexCapacity = newCapacity;
  }
  if (_numFds == _fdsCapacity) {
    const uint32 newCapacity = (_fdsCapacity < 16) ? 16 : (2 * _fdsCapacity);
    pollfd* grown = static_cast<pollfd*>(TryRealloc(_fds, newCapacity * sizeof(pollfd)));
    if (grown == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    _fds = grown;
    _fdsCapacity = newCapacity;
  }
  pollfd& p = _fds[_numFds];
  p.fd = sock;
  p.events = events;
  p.revents = 0;
  // Recorded only once both arrays have room, so a failed growth leaves the slot at -1.
  _indexBySocket[slot] = static_cast<int32>(_numFds);
  _numFds++;
  return B_NO_ERROR;
}

int SocketPoller::Wait(uint64 timeoutMicros) {
  int timeoutMillis = -1;
  if (timeoutMicros != KORVEL_TIME_NEVER) {
    // 1500 microseconds become 2 milliseconds, while 2000 stay at exactly 2.
    const uint64 ms = (timeoutMicros / 1000) + (((timeoutMicros % 1000) != 0) ? 1 : 0);
    timeoutMillis = (ms > 0x7FFFFFFF) ? 0x7FFFFFFF : static_cast<int>(ms);
  }
  // If poll() fails, the queries then find nothing ready instead of the previous result.
  for (uint32 i = 0; i < _numFds; i++) _fds[i].revents = 0;
  return poll(_fds, _numFds, timeoutMillis);
}

const pollfd* SocketPoller::Find(int sock) const {
  if (sock < 0 || static_cast<uint32>(sock) >= _indexCapacity) return nullptr;
  const int32 index = _indexBySocket[sock];
  return (index >= 0) ? &_fds[index] : nullptr;
}

bool SocketPoller::IsReadable(int sock) const {
  const pollfd* p = Find(sock);
  // poll() reports errors and hang-ups even when they were not requested, so the requested
  // direction is tested first.
  if (p == nullptr || (p->events & POLLIN) == 0) return false;
  return (p->revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

bool SocketPoller::IsWritable(int sock) const {
  const pollfd* p = Find(sock);
  if (p == nullptr || (p->events & POLLOUT) == 0) return false;
  return (p->revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace korvel
