/*
 * Configures an existing text widget for wait and fade times, pan or decibels and hands the same
 * pointer back. A null widget is passed straight through, so a call can wrap the expression that
 * supplies the widget.
 */
#include "app/widgets/TextWidgetSetups.h"

#include "app/util/LevelDisplayNormalizers.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/TimeDisplayNormalizers.h"

namespace vexo {

VexoTextWidget* SetupTextWidgetForWaitFade(VexoTextWidget* w) {
  if (w == nullptr) return w;
  w->SetNormalizer(GetWaitFadeNormalizer(100));
  w->SetDisplayNormalizer(GetWaitFadeDisplayNormalizer());
  // A thousand times the travel that the pan and decibel set-ups use.
  w->SetDragRange(100000.0f);
  return w;
}

VexoTextWidget* SetupTextWidgetForPan(VexoTextWidget* w) {
  if (w == nullptr) return w;
  w->SetNormalizer(GetPanNormalizer());
  w->SetDisplayNormalizer(GetPanDisplayNormalizer());
  w->SetDragRange(100.0f);
  w->SetBarStyle(kTextBarTintAtMinimum);
  w->SetMaxString(QStringLiteral("-88.88"));
  w->SetAlignment(Qt::AlignCenter);
  w->update();
  return w;
}

VexoTextWidget* SetupTextWidgetForDecibels(VexoTextWidget* w, bool signedStyle, uint32 decimals,
                                           const char* suffix) {
  if (w == nullptr) return w;
  w->SetNormalizer(GetDecibelsNormalizer());
  w->SetDisplayNormalizer(GetDecibelsDisplayNormalizer(decimals, suffix));
  w->SetDragRange(100.0f);
  w->SetBarStyle(signedStyle ? kTextBarTintAtMinimum : kTextBarVertical);
  static const char* const kTemplates[] = {"+88", "+88.8", "+88.88"};
  // Also keeps the index inside the three templates. With decimals 2 and the suffix " dB" the
  // widget is sized for "+88.88 dB".
  if (decimals < 3) {
    QString t = QString::fromLatin1(kTemplates[decimals]);
    if (suffix != nullptr) t += QString::fromUtf8(suffix);
    w->SetMaxString(t);
  }
  w->update();
  return w;
}

}  // namespace vexo
