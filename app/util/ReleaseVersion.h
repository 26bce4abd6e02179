// ReleaseVersion.h: the release this build is, as a packed number, a date and the version title
// that About boxes, reports and the template-folder check show. Constants of the build; no state
// but the title buffer.
#ifndef VEXO_UTIL_RELEASEVERSION_H
#define VEXO_UTIL_RELEASEVERSION_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

// The release numbers, the build number and the build date.
constexpr int KZ_RELEASE_MAJOR = 4;
constexpr int KZ_RELEASE_MINOR = 6;
constexpr int KZ_RELEASE_PATCH = 1;
constexpr const char* KZ_RELEASE_BUILD_NUMBER = "8819";  // "???" stands in for a build without
constexpr const char* KZ_RELEASE_BUILD_DATE = "Jan  2 2008";
constexpr const char* KZ_RELEASE_BUILD_TIME = "02:02:52";

// The maker credit of the title (with credit): "by " this name and a blank.
constexpr const char* KZ_RELEASE_MAKER_NAME = "the Vantrel developers";

// GetKZReleaseVersion: major << 16 | minor << 8 | patch: 263681 (0x00040601) for 4.6.1.
korvel::uint32 GetKZReleaseVersion();

// GetKZReleaseVersionDateString: the build date and time, "Jan  2 2008 02:02:52" (two blanks
// before a one-digit day).
const char* GetKZReleaseVersionDateString();

// IsReleaseFullyQualified: true for a release build, false for a beta.
bool IsReleaseFullyQualified();

// GetKZReleaseVersionTitle: "<prefix> v4.6.1 (Build #8819, Jan  2 2008)": the prefix (null reads
// as empty) and a blank when it is not empty, the version, "***BETA*** " for a build that is not
// fully qualified, with withMakerCredit "by <maker> ", then the build number and date. Written
// into a buffer of the calling thread (one per thread, 256 bytes; a longer title is cut), which
// the next call on the same thread overwrites: callers copy it at once.
const char* GetKZReleaseVersionTitle(const char* prefix, bool withMakerCredit);

}  // namespace vexo

#endif
