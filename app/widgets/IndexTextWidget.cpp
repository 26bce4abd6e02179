/*
 * Converts between the stored index and the displayed number, adding 1 on the way out and
 * subtracting 1 on the way in.
 */
#include "app/widgets/IndexTextWidget.h"

#include <limits>

namespace vexo {

QString IndexTextWidget::GetStringFromValue(const ControlPointValue& raw) const {
  if ((raw.GetType() == CPV_TYPE_INT32) && (raw.GetInt32() >= 0)) {
    return QString::number(static_cast<qlonglong>(raw.GetInt32()) + 1);
  }
  return QStringLiteral(" ");
}

ControlPointValue IndexTextWidget::GetValueFromString(const QString& text) const {
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok, 10);
  // Entries outside the int32 range yield an unset value like unreadable text does; "0" passes and
  // becomes -1, which displays as blank.
  if (!ok || (n > std::numeric_limits<int32>::max()) ||
      (n - 1 < std::numeric_limits<int32>::min())) {
    return ControlPointValue();
  }
  ControlPointValue v;
  v.SetInt32(static_cast<int32>(n - 1));
  return v;
}

void IndexTextWidget::MoveToExtreme(int which) {
  VexoTextWidget::MoveToExtreme((which == 0) ? -1 : which);
}

}  // namespace vexo
