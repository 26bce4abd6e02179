// ZipFileUtilityFunctions.h: a zip archive as a tree of Messages and back.
#ifndef KORVEL_ZLIB_ZIPFILEUTILITYFUNCTIONS_H
#define KORVEL_ZLIB_ZIPFILEUTILITYFUNCTIONS_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

// The tree: the root Message has what code 0. A folder is a 'MSGG' field named after it holding
// one sub-message (what code 0) with the folder's contents; a file is a 'RAWT' field named after
// the last part of its path holding its uncompressed bytes, one value per entry of that path.
// Fields keep the order in which the archive listed their first entry.

// ReadZipFile: the tree of the archive fileName, or a null reference when it cannot be opened or
// any entry fails (all or nothing). Runs of slashes in entry names count as one separator and
// leading or trailing slashes give no parts, so an absolute name lands inside the tree. An entry
// with a ".." part, a file colliding with a folder of the same name, or an entry whose stated
// size is more than its compressed data could hold is refused. An archive without entries gives
// an empty root. The result belongs to the caller. Shares no state; any thread may call it.
MessageRef ReadZipFile(const char* fileName);

// WriteZipFile: creates the archive fileName from the tree msg, one entry per 'RAWT' value,
// deflated at compressionLevel (stored when it is 0 or below); folders appear only through the
// files inside them. Every entry is stamped with fileTime (microseconds since 1970 in local time;
// KORVEL_TIME_NEVER means now). Fields of other types are skipped. The archive is written under a
// temporary name in the same folder (owner-only), synced and renamed over fileName. -1 at the
// first entry that fails, including one whose path would be absolute or contain a ".." part;
// nothing then replaces an earlier file of that name. 0 otherwise.
status_t WriteZipFile(const char* fileName, const Message& msg, int compressionLevel = 9,
                      uint64 fileTime = KORVEL_TIME_NEVER);

}  // namespace korvel

#endif
