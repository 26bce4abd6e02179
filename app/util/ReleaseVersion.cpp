// ReleaseVersion.cpp: the release number, date and title (ReleaseVersion.h).
#include "app/util/ReleaseVersion.h"

#include <cstdio>

namespace vexo {

// Each number has its own byte, so packed values compare in release order as long as minor and
// patch stay below 256.
korvel::uint32 GetKZReleaseVersion() {
  return (static_cast<korvel::uint32>(KZ_RELEASE_MAJOR) << 16) |
         (static_cast<korvel::uint32>(KZ_RELEASE_MINOR) << 8) |
         static_cast<korvel::uint32>(KZ_RELEASE_PATCH);
}

// Written out in full, so it has to be changed together with KZ_RELEASE_BUILD_DATE and
// KZ_RELEASE_BUILD_TIME.
const char* GetKZReleaseVersionDateString() { return "Jan  2 2008 02:02:52"; }

bool IsReleaseFullyQualified() { return true; }

const char* GetKZReleaseVersionTitle(const char* prefix, bool withMakerCredit) {
  thread_local char title[256];
  char credit[128] = "";
  // The credit brings its own trailing blank, so without it the title still has a single blank
  // before "(Build".
  if (withMakerCredit) snprintf(credit, sizeof(credit), "by %s ", KZ_RELEASE_MAKER_NAME);
  if (prefix == nullptr) prefix = "";
  const char* buildNumber = (KZ_RELEASE_BUILD_NUMBER[0] != '\0') ? KZ_RELEASE_BUILD_NUMBER : "???";
  snprintf(title, sizeof(title), "%s%sv%i.%i.%i %s%s(Build #%s, %s)", prefix,
           (prefix[0] != '\0') ? " " : "", KZ_RELEASE_MAJOR, KZ_RELEASE_MINOR, KZ_RELEASE_PATCH,
           IsReleaseFullyQualified() ? "" : "***BETA*** ", credit, buildNumber,
           KZ_RELEASE_BUILD_DATE);
  return title;
}

}  // namespace vexo
