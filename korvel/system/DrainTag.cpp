// DrainTag.cpp: the end of a drain request.
#include "korvel/system/DrainTag.h"

#include "korvel/system/ThreadSupervisorSession.h"

namespace korvel {

DrainTag::~DrainTag() {
  if (_notify != nullptr) _notify->DrainTagIsBeingDeleted(this);
}

}  // namespace korvel
