/*
 * Encodes the sub-folder name for the 8-bit GetSettingsFolder, then decodes the returned path into
 * a QDir.
 */
#include "app/qtsupport/QtSettingsFolder.h"

#include <QFile>

#include "app/util/SettingsFolder.h"

namespace vexo {

QDir GetSettingsFolder(const QString& sub, bool create) {
  const QByteArray encoded = QFile::encodeName(sub);
  const korvel::String path = GetSettingsFolder(encoded.constData(), create);
  return QDir(QFile::decodeName(path.Cstr()));
}

}  // namespace vexo
