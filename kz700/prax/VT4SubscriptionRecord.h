// VT4SubscriptionRecord.h: what the frame keeps for one subscribed control point, by value in
// the host protocol's subscription table under the point's key.
#ifndef KZ700_PRAX_VT4SUBSCRIPTIONRECORD_H
#define KZ700_PRAX_VT4SUBSCRIPTIONRECORD_H

#include "kz700/prax/PraxAlloc.h"

namespace prax {

struct VT4SubscriptionRecord {
  int32 lastValue = 0;        // the integer last reported, -1 when the point could not be read
  uint32 lastReportTime = 0;  // in timer counts (38 a microsecond)
  uint8 initial = 0;          // 1 from subscription until the first report

  bool operator==(const VT4SubscriptionRecord& rhs) const {
    return (lastValue == rhs.lastValue) && (lastReportTime == rhs.lastReportTime) &&
           (initial == rhs.initial);
  }
};

}  // namespace prax

#endif
