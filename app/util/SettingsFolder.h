// SettingsFolder.h: the console's settings folder under the user's home folder, the reader of
// settings files (one Message per file, optionally compressed) and the reading side of the
// settings registry, in plain POSIX so that the daemons can use them. The console's toolkit
// routines build on these.
//
// Settings folder: "Vantrel_Settings" directly inside $HOME (the password database's home when
// HOME is unset), with the sub-folders "OKV_Registry", "OKV_Logs" and "OKV_Backups". Folders
// this code creates are owner-only (0700).
//
// Registry: key k is the uncompressed settings file "key_" + k in "OKV_Registry", guarded by a
// one-byte owner-only shared-memory area whose semaphore every process using the same home folder
// shares: loads hold it shared, saves exclusively. The area's name joins "OKV_Registry" and the
// home folder's real path, so that two users, or two tests with their own HOME, never share a
// lock (an area of one name would be owned by whoever made it first and refused to the others).
//
// Settings files are written to a temporary file in the same folder, synced and renamed over the
// old one: a save that fails midway leaves the previous file as it was.
//
// No state; any thread may call these.
#ifndef VEXO_UTIL_SETTINGSFOLDER_H
#define VEXO_UTIL_SETTINGSFOLDER_H

#include <cstddef>

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

extern const char* const SETTINGS_FOLDER_NAME;         // "Vantrel_Settings"
extern const char* const SETTINGS_REGISTRY_FOLDER;     // "OKV_Registry"
extern const char* const SETTINGS_LOGS_FOLDER;         // "OKV_Logs"
extern const char* const SETTINGS_BACKUPS_FOLDER;      // "OKV_Backups"
extern const char* const SETTINGS_REGISTRY_LOCK_NAME;  // "OKV_Registry", the lock name's prefix

// GetHomeFolder: $HOME, or the password database's home for this user; "" when neither is known.
korvel::String GetHomeFolder();

// GetSettingsFolder: the absolute path of the settings folder, or of its sub-folder sub (null or
// "" for the folder itself), whether or not it exists. With create, the settings folder and then
// sub (one level each) are made when missing. When the home folder does not exist it is returned
// unchanged, so that a caller's existence test fails.
korvel::String GetSettingsFolder(const char* sub, bool create);

// IsExistingFolder: path names a folder (following links).
bool IsExistingFolder(const korvel::String& path);

// WriteSettingsFile: writes msg to the file at path: flattened as it is at level 0 (or below),
// else as a standalone compressed block ('zlic') at level 1 to 9 (higher counts as 9); when the
// compression fails the plain form is written. The bytes go to a new owner-only temporary file
// beside path, which is synced and then renamed over path. -1, with path untouched and no
// temporary file left, when any step fails.
korvel::status_t WriteSettingsFile(const char* path, const korvel::Message& msg, int level);

// WriteFileReplacing: size bytes written to the file at path the same way (temporary file
// beside it, synced, renamed over it); -1, with path untouched, when any step fails.
korvel::status_t WriteFileReplacing(const char* path, const void* bytes, size_t size);

// ReadSettingsFile: fills msg from the file at path, compressed ('zlic' or 'zlib' block) or
// plain. -1 when the file cannot be read or its bytes are not a message; msg may then hold what
// the failed read left.
korvel::status_t ReadSettingsFile(const char* path, korvel::Message& msg);

// GetRegistryLockName: the name of the registry lock area of the current home folder:
// "OKV_Registry" and the home folder's real path (the path as given when it does not resolve).
korvel::String GetRegistryLockName();

// SaveMessageToRegistry: writes msg as registry key key (uncompressed) under the exclusive
// registry lock, creating the settings and registry folders when missing. -1 on failure, logged at
// level 3 with the failing step ("SetArea", "LockAreaReadWrite", "GetSettingsFolder",
// "WriteSettingsFile").
korvel::status_t SaveMessageToRegistry(const char* key, const korvel::Message& msg);

// LoadMessageFromRegistry: fills msg from registry key key under the shared registry lock. -1,
// without logging and without creating anything, when the lock cannot be had, the registry
// folder or the key does not exist, or the file does not read.
korvel::status_t LoadMessageFromRegistry(const char* key, korvel::Message& msg);

}  // namespace vexo

#endif
