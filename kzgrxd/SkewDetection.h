// SkewDetection.h: the process-wide clock-skew warning threshold that the executive sets from its
// "logskew" word and that the hub, the mixer server and the control-surface server compare their
// measured clock skews with.
#ifndef KZGRXD_SKEWDETECTION_H
#define KZGRXD_SKEWDETECTION_H

#include "korvel/util/KorvelSupport.h"

namespace kzgrxd {

// The threshold value that turns skew warnings off.
constexpr korvel::uint32 SKEW_DETECTION_DISABLED = 0xFFFFFFFF;

// GetMinimumSkewDetectionMillis: the threshold in milliseconds; -1 (SKEW_DETECTION_DISABLED)
// while skew warnings are off, which is the state at start. Safe from any thread.
korvel::int32 GetMinimumSkewDetectionMillis();

// SetMinimumSkewDetectionMillis: stores ms and logs at the info level "Tarvex skew detection
// logging disabled." for SKEW_DETECTION_DISABLED, else "Tarvex skew detection logging threshold
// set to <ms>ms."; nothing (no line either) when ms is the current value.
void SetMinimumSkewDetectionMillis(korvel::uint32 ms);

}  // namespace kzgrxd

#endif
