// SettingsFolder.h: the console's settings folder under the user's home folder, the reader of
// settings files (one Message per file, optionally compressed) and the reading side of the
// settings registry, in plain POSIX so that the daemons can use them. The console's toolkit
// routines build on these.
//
// Settings folder: "Vantrel_Settings" directly inside $HOME (the password database's home when
// HOME is unset), with the sub-folders "OKV_Registry", "OKV_Logs" and "OKV_Backups". Folders
// this code creates are owner-only (0700).
//
// Registry: key k is the uncompressed settings file "key_" + k in "OKV_Registry", guarded by the
// one-byte shared-memory area "OKV_Registry" whose semaphore every process of this computer
// shares: loads hold it shared, saves exclusively.
//
// No state; any thread may call these.
#ifndef VEXO_UTIL_SETTINGSFOLDER_H
#define VEXO_UTIL_SETTINGSFOLDER_H

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

extern const char* const SETTINGS_FOLDER_NAME;         // "Vantrel_Settings"
extern const char* const SETTINGS_REGISTRY_FOLDER;     // "OKV_Registry"
extern const char* const SETTINGS_LOGS_FOLDER;         // "OKV_Logs"
extern const char* const SETTINGS_BACKUPS_FOLDER;      // "OKV_Backups"
extern const char* const SETTINGS_REGISTRY_LOCK_NAME;  // "OKV_Registry"

// GetHomeFolder: $HOME, or the password database's home for this user; "" when neither is known.
korvel::String GetHomeFolder();

// GetSettingsFolder: the absolute path of the settings folder, or of its sub-folder sub (null or
// "" for the folder itself), whether or not it exists. With create, the settings folder and then
// sub (one level each) are made when missing. When the home folder does not exist it is returned
// unchanged, so that a caller's existence test fails.
korvel::String GetSettingsFolder(const char* sub, bool create);

// IsExistingFolder: path names a folder (following links).
bool IsExistingFolder(const korvel::String& path);

// ReadSettingsFile: fills msg from the file at path, compressed ('zlic' or 'zlib' block) or
// plain. -1 when the file cannot be read or its bytes are not a message; msg may then hold what
// the failed read left.
korvel::status_t ReadSettingsFile(const char* path, korvel::Message& msg);

// LoadMessageFromRegistry: fills msg from registry key key under the shared registry lock. -1,
// without logging and without creating anything, when the lock cannot be had, the registry
// folder or the key does not exist, or the file does not read.
korvel::status_t LoadMessageFromRegistry(const char* key, korvel::Message& msg);

}  // namespace vexo

#endif
