// The templates folder version check.
#include "app/util/TemplatesFolderVersion.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/util/ReleaseVersion.h"
#include "app/util/UtilityFunctions.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::status_t;
using korvel::String;
using korvel::uint32;

// Pieces not reached before the end of the text keep their 0, so "4.6" packs to 0x040600, and text
// after the third piece is not looked at.
uint32 ParseTemplatesVersionLine(const char* line) {
  uint32 parts[3] = {0, 0, 0};
  const char* p = line;
  for (uint32& part : parts) {
    while (*p == '.') p++;
    if (*p == '\0') break;
    // strtol stops at the next period by itself, so the piece need not be cut out first; "r4" has
    // no leading digit and gives 0.
    part = static_cast<uint32>(strtol(p, nullptr, 10));
    while (*p != '\0' && *p != '.') p++;
  }
  // The masks keep an oversized piece out of its neighbour's byte: 257 counts as 1.
  return ((parts[0] & 0xFF) << 16) | ((parts[1] & 0xFF) << 8) | (parts[2] & 0xFF);
}

status_t CheckTemplatesFolderVersion(bool logProblems) {
  return CheckTemplatesFolderVersion(GetTemplatesDirectoryPath(), logProblems);
}

status_t CheckTemplatesFolderVersion(const String& folder, bool logProblems) {
  DIR* dir = opendir(folder.Cstr());
  if (dir == nullptr) {
    if (logProblems) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "Couldn't open templates folder [%s]!\n",
                      folder.Cstr());
    }
    return korvel::B_ERROR;
  }
  // Opening the folder just tells a missing folder from a missing version file, so it is closed at
  // once.
  closedir(dir);

  String path = folder;
  if (!path.EndsWith("/")) path += "/";
  path += "_support/_version.txt";
  FILE* file = fopen(path.Cstr(), "r");
  if (file == nullptr) {
    if (logProblems) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "Templates version file [%s] not found!\n",
                      path.Cstr());
    }
    return korvel::B_ERROR;
  }
  char line[512] = {0};
  // An empty file leaves an empty line, which packs to 0 and goes on to the comparison, not to the
  // "not found" message.
  if (fgets(line, sizeof(line), file) == nullptr) line[0] = '\0';
  fclose(file);

  const uint32 release = GetKZReleaseVersion();
  if (ParseTemplatesVersionLine(line) == release) return korvel::B_NO_ERROR;
  if (logProblems) {
    char expected[32];
    // The longest result is "v255.255.255", 12 characters, which fits the buffer.
    snprintf(expected, sizeof(expected), "v%i.%i.%i", static_cast<int>((release >> 16) & 0xFF),
             static_cast<int>((release >> 8) & 0xFF), static_cast<int>(release & 0xFF));
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                    "Templates folder is the wrong version:  expected %s, found %s in [%s]\n",
                    expected, String(line).Trim().Cstr(), path.Cstr());
  }
  return korvel::B_ERROR;
}

}  // namespace vexo
