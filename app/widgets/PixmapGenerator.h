// PixmapGenerator.h: drawings cached under a text key that describes the whole picture, and the
// scale labels a widget hands to a separate axis-label widget.
//
// A generator draws from the key and the pixmap's size alone, so equal keys give equal pictures
// and many widgets of equal size and state share one cached pixmap. The cache is the toolkit's
// process-wide pixmap cache. GUI thread only.
#ifndef VEXO_WIDGETS_PIXMAPGENERATOR_H
#define VEXO_WIDGETS_PIXMAPGENERATOR_H

#include <QPixmap>
#include <QString>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

class QWidget;

namespace vexo {

using korvel::status_t;

class IPixmapGenerator {
 public:
  IPixmapGenerator() = default;
  virtual ~IPixmapGenerator() = default;
  IPixmapGenerator(const IPixmapGenerator&) = delete;
  IPixmapGenerator& operator=(const IPixmapGenerator&) = delete;

  // Draws the picture key describes into pixmap (of the wanted size, contents undefined); 0 when
  // drawn.
  virtual status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const = 0;

  // 0 with out holding the picture of key at width x height, drawn only when the cache lacks it;
  // -1 with out unchanged when the pixmap cannot be made (a size not above 0) or drawing fails
  // (nothing is cached then).
  status_t GetPixmap(const korvel::String& key, int width, int height, QPixmap& out) const;

  // The cache key of a picture: "ipg_<w>x<h>_" and the key.
  static QString GetCacheKey(const korvel::String& key, int width, int height);
};

class ILabelInfoProvider {
 public:
  // owner: the widget in whose coordinates the provider reports positions (not owned).
  explicit ILabelInfoProvider(const QWidget* owner) : _owner(owner) {}
  virtual ~ILabelInfoProvider() = default;
  ILabelInfoProvider(const ILabelInfoProvider&) = delete;
  ILabelInfoProvider& operator=(const ILabelInfoProvider&) = delete;

  // 0 with the n-th label of the axis and its position along it in the owner's pixels; any other
  // value when n is past the last label. length is the caller's, passed through.
  virtual status_t GetNthLabelInfoAux(unsigned long axis, unsigned long n, int length,
                                      QString& label, int& position) const = 0;

  // GetNthLabelInfoAux with the position moved into the coordinates of in (axis 0 horizontally,
  // any other vertically); -1, position untouched, when there is no such label. A null in
  // leaves the owner's coordinates.
  status_t GetNthLabelInfo(const QWidget* in, unsigned long axis, unsigned long n, int length,
                           QString& label, int& position) const;

  const QWidget* GetLabelOwner() const { return _owner; }

 private:
  const QWidget* _owner;
};

}  // namespace vexo

#endif
