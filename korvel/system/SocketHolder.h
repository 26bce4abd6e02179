// SocketHolder.h: a counted owner of one socket descriptor, so that a connected socket can travel
// inside a command message and is closed whatever becomes of the message.
#ifndef KORVEL_SYSTEM_SOCKETHOLDER_H
#define KORVEL_SYSTEM_SOCKETHOLDER_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// SocketHolder: owns its socket (-1 for none) and closes it when destroyed. Whoever takes the
// socket out with ReleaseSocket owns it from then on. The count may be released on any thread;
// the socket itself is used by one thread at a time.
class SocketHolder : public RefCountable {
 public:
  explicit SocketHolder(int socket = -1) : _socket(socket) {}
  ~SocketHolder() override;

  int GetSocket() const { return _socket; }

  // ReleaseSocket: the socket, which the caller now owns; the holder keeps -1.
  int ReleaseSocket() {
    const int s = _socket;
    _socket = -1;
    return s;
  }

 private:
  int _socket;
};

using SocketHolderRef = Ref<SocketHolder>;

}  // namespace korvel

#endif
