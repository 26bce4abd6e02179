// SocketHolder.cpp: closing the held socket.
#include "korvel/system/SocketHolder.h"

#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

SocketHolder::~SocketHolder() { CloseSocket(_socket); }

}  // namespace korvel
