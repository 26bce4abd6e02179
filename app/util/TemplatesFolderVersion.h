// TemplatesFolderVersion.h: the check that the templates folder beside the program belongs to this
// release. The folder's "_support/_version.txt" names its version in its first line as three
// dot-separated numbers; the console and the project server both only log a mismatch.
#ifndef VEXO_UTIL_TEMPLATESFOLDERVERSION_H
#define VEXO_UTIL_TEMPLATESFOLDERVERSION_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// ParseTemplatesVersionLine: the first three '.'-separated pieces of line (runs of '.' count as
// one separator, leading ones skipped), each read as strtol reads a decimal number (nothing
// readable gives 0, a missing piece 0), packed as (a & 0xFF) << 16 | (b & 0xFF) << 8 | (c & 0xFF),
// the packing of GetKZReleaseVersion.
korvel::uint32 ParseTemplatesVersionLine(const char* line);

// CheckTemplatesFolderVersion: 0 when the version file of the folder (GetTemplatesDirectoryPath)
// names this release, -1 otherwise. With logProblems it logs at level 1 "Couldn't open templates
// folder [%s]!", "Templates version file [%s] not found!" or "Templates folder is the wrong
// version:  expected v%i.%i.%i, found <trimmed first line> in [<file path>]".
korvel::status_t CheckTemplatesFolderVersion(bool logProblems);

// CheckTemplatesFolderVersion: the same for the given folder.
korvel::status_t CheckTemplatesFolderVersion(const korvel::String& folder, bool logProblems);

}  // namespace vexo

#endif
