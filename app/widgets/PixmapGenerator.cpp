/*
 * Serves pictures from the process-wide pixmap cache, drawing through the subclass's DrawPixmap
 * only on a miss, and shifts label positions from the owner widget's coordinates into another
 * widget's.
 */
#include "app/widgets/PixmapGenerator.h"

#include <QPixmapCache>
#include <QWidget>

namespace vexo {

QString IPixmapGenerator::GetCacheKey(const korvel::String& key, int width, int height) {
  // The size is part of the cache key, so one key drawn at 16x8 and at 32x8 makes two entries,
  // under "ipg_16x8_" and "ipg_32x8_".
  QString k = QStringLiteral("ipg_%1x%2_").arg(width).arg(height);
  k += QString::fromUtf8(key.Cstr(), static_cast<int>(key.Length()));
  return k;
}

status_t IPixmapGenerator::GetPixmap(const korvel::String& key, int width, int height,
                                     QPixmap& out) const {
  if ((width <= 0) || (height <= 0)) return korvel::B_ERROR;
  const QString cacheKey = GetCacheKey(key, width, height);
  if (QPixmapCache::find(cacheKey, &out)) return korvel::B_NO_ERROR;
  QPixmap pm(width, height);
  if (pm.isNull()) return korvel::B_ERROR;
  if (DrawPixmap(key, pm) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  (void)QPixmapCache::insert(cacheKey, pm);
  // Reached even when the insert was refused: the caller gets its picture whether or not it could
  // be cached.
  out = pm;
  return korvel::B_NO_ERROR;
}

status_t ILabelInfoProvider::GetNthLabelInfo(const QWidget* in, unsigned long axis, unsigned long n,
                                             int length, QString& label, int& position) const {
  int pos = position;
  if (GetNthLabelInfoAux(axis, n, length, label, pos) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  if ((in != nullptr) && (_owner != nullptr)) {
    // Both origins are taken in global pixels: with the owner at x 100 and in at x 80, a label at
    // 5 moves to 25.
    const QPoint d = _owner->mapToGlobal(QPoint(0, 0)) - in->mapToGlobal(QPoint(0, 0));
    pos += (axis == 0) ? d.x() : d.y();
  }
  position = pos;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
