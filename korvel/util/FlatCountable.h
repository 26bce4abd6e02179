// FlatCountable.h: the base of every object that is both shared by counted reference and
// flattenable (messages, byte buffers, message field arrays, application archive objects).
#ifndef KORVEL_UTIL_FLATCOUNTABLE_H
#define KORVEL_UTIL_FLATCOUNTABLE_H

#include "korvel/util/Flattenable.h"
#include "korvel/util/RefCount.h"

namespace korvel {

// FlatCountable adds nothing to its two bases; a Message holds arbitrary application objects
// through a FlatCountableRef.
class FlatCountable : public RefCountable, public Flattenable {
 public:
  FlatCountable() = default;
  FlatCountable(const FlatCountable&) = default;
  FlatCountable& operator=(const FlatCountable&) = default;
  ~FlatCountable() override = default;
};

using FlatCountableRef = Ref<FlatCountable>;

}  // namespace korvel

#endif
