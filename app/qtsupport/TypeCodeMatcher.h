// TypeCodeMatcher.h: the question an owner of a list or an editor answers for the Edit menu:
// whether data whose message carries a given what code could be pasted or dropped into it.
#ifndef VEXO_QTSUPPORT_TYPECODEMATCHER_H
#define VEXO_QTSUPPORT_TYPECODEMATCHER_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

class ITypeCodeMatcher {
 public:
  virtual ~ITypeCodeMatcher() = default;
  virtual bool CanAcceptTypeCode(korvel::uint32 whatCode) const = 0;
};

}  // namespace vexo

#endif
