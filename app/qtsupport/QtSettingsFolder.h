// QtSettingsFolder.h: the settings folder as the console's windows and dialogs take it.
#ifndef VEXO_QTSUPPORT_QTSETTINGSFOLDER_H
#define VEXO_QTSUPPORT_QTSETTINGSFOLDER_H

#include <QDir>
#include <QString>

namespace vexo {

// GetSettingsFolder: the settings folder, or its sub-folder sub (empty for the folder itself), as
// a QDir that may not exist; with create the missing folders are made owner-only. The same rules
// as the 8-bit form in app/util, whose paths are in the local file-name encoding.
QDir GetSettingsFolder(const QString& sub, bool create);

}  // namespace vexo

#endif
