// SupportFileTransfer.h: moving support files between the local disk and their project form,
// the "sfd" message whose raw field "filedata" holds the file's bytes as one standalone block
// compressed at level 9.
//
// Reading takes only regular files of 1 byte to kSupportFileMaxBytes (a named pipe or a device
// is refused before it can block or run on). Writing inflates the stored block piece by piece
// into a temporary file of the target folder and renames it over the target name, so a symbolic
// link of that name is replaced, never followed, and a failed write leaves the old file intact.
#ifndef VEXO_WIDGETS_SUPPORTFILETRANSFER_H
#define VEXO_WIDGETS_SUPPORTFILETRANSFER_H

#include <QString>

#include "korvel/message/Message.h"

namespace vexo {

// The largest support file moved either way: 64 MiB.
constexpr korvel::uint32 kSupportFileMaxBytes = 64u * 1024u * 1024u;

// ReadSupportFileForImport: the "sfd" message (what code 0) of the file at path and its size in
// bytes; -1 (nothing set) when it is not a regular file, cannot be read, is empty, is larger
// than the cap, or cannot be compressed.
korvel::status_t ReadSupportFileForImport(const QString& path, korvel::MessageRef& sfd,
                                          korvel::uint32& numBytes);

// MakeExportFileName: the last path component of a stored name, without one leading "/";
// empty when that is empty, ".", ".." or holds a control character.
QString MakeExportFileName(const QString& storedName);

enum class ExportResult { kWritten, kSkipped, kWriteFailed };

// WriteExportedSupportFile: inflates the "filedata" block of sfd to folder + fileName (folder
// ends in "/"), at most sizeHint bytes (the cap when the hint is 0, never beyond the cap).
// kSkipped when sfd has no block or the block does not inflate within the limit (nothing left
// behind); kWriteFailed when the file cannot be made, written or renamed into place.
ExportResult WriteExportedSupportFile(const korvel::Message& sfd, korvel::uint32 sizeHint,
                                      const QString& folder, const QString& fileName);

}  // namespace vexo

#endif
