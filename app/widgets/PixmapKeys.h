// PixmapKeys.h: the text keys of cached drawings, built and read back. A key is a prefix and
// pieces separated by "_"; a piece that is missing or no number takes the drawing's default.
#ifndef VEXO_WIDGETS_PIXMAPKEYS_H
#define VEXO_WIDGETS_PIXMAPKEYS_H

#include <QString>
#include <QStringList>

#include "korvel/util/String.h"

namespace vexo {

inline korvel::String ToPixmapKey(const QString& s) {
  return korvel::String(s.toUtf8().constData());
}

// The pieces of key after its first prefixLength characters.
inline QStringList PixmapKeyPieces(const korvel::String& key, int prefixLength) {
  return QString::fromUtf8(key.Cstr(), static_cast<int>(key.Length()))
      .mid(prefixLength)
      .split(QLatin1Char('_'));
}

// Piece i as an integer, missing when there is none or it is no number.
inline int PixmapKeyInt(const QStringList& pieces, int i, int missing) {
  if (i >= pieces.size()) return missing;
  bool ok = false;
  const int v = pieces[i].toInt(&ok);
  return ok ? v : missing;
}

}  // namespace vexo

#endif
