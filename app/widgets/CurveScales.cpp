#include "app/widgets/CurveScales.h"

namespace vexo {

QString GetFrequencyScaleLabel(int hertz) {
  if (hertz <= 999) return QString::number(hertz);
  return QStringLiteral("%1.%2K").arg(hertz / 1000).arg((hertz % 1000 + 50) / 100);
}

}  // namespace vexo
