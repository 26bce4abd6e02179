// SupportFilesFolder.h: the one private folder where every reader and writer of support files
// (sound files, controller projects, script helpers) finds them. Each simulator instance has its
// own, so that clearing one instance's project never touches another's files; the console, a
// client, uses instance 0's unless told otherwise. The folder is chosen, in this order, by the
// word supportdir=<path>, by the environment variable VANTREL_SUPPORT_DIR, or by default
// $XDG_RUNTIME_DIR/vantrel/<instance>/supportfiles/ (~/.cache/vantrel/<instance>/supportfiles/
// without a runtime folder). It is never a shared temporary folder.
//
// GetSupportFilesDirectoryPath (UtilityFunctions.h) answers the chosen folder. The choice is
// process-wide and guarded by a lock, so any thread may ask.
#ifndef VEXO_UTIL_SUPPORTFILESFOLDER_H
#define VEXO_UTIL_SUPPORTFILESFOLDER_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// The environment variable that names the support folder when no word does.
constexpr const char* SUPPORT_DIR_VARIABLE = "VANTREL_SUPPORT_DIR";

// GetDefaultSupportFilesDirectoryPath: "$XDG_RUNTIME_DIR/vantrel/<instance>/supportfiles/" when
// that variable holds an absolute path, else the same below "<home>/.cache/" (home from $HOME,
// else the password database); empty when neither can be had.
korvel::String GetDefaultSupportFilesDirectoryPath(korvel::uint32 instance);

// ResolveSupportFilesDirectoryPath: the folder that word (the value of supportdir=, null or
// empty when absent), the environment variable or the default for instance names, made absolute
// against the current folder and ending in "/". Nothing is created or checked.
korvel::String ResolveSupportFilesDirectoryPath(const char* word, korvel::uint32 instance);

// SelectSupportFilesDirectory: resolves the folder as above, creates what is missing of it (and
// of its parents) with mode 0700, and checks it: a symbolic link, something that is not a folder,
// or a folder owned by another user is refused. On success the folder becomes the process's
// support folder and 0 is returned; on failure the choice is unchanged, error holds one line
// (ending in "\n") that names the folder and why, and -1 is returned.
korvel::status_t SelectSupportFilesDirectory(const char* word, korvel::uint32 instance,
                                             korvel::String& error);

// ResetSupportFilesDirectory: forgets the selection (the next answer is resolved anew, for
// instance 0). For tests.
void ResetSupportFilesDirectory();

}  // namespace vexo

#endif
