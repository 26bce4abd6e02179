/*
 * Turns raw control-point values into display text and typed text back into values, with helpers
 * that check or clamp such values. Both directions ask the display normalizer first. Without an
 * answer from it, formatting goes by the value's own type and parsing by the type of the range's
 * raw minimum. A number that does not parse stays unset, so it can be told from a typed 0.
 */
#include "app/widgets/ValueTexts.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cmath>
#include <cstdio>

namespace vexo {

bool IsFiniteValue(const ControlPointValue& v) {
  // Values of other types pass, an unset one included.
  return (v.GetType() != CPV_TYPE_FLOAT) || std::isfinite(v.GetFloat());
}

bool IsNumericRange(const FloatControlPointValueNormalizer* range) {
  if (range == nullptr) return false;
  // The minimum's type stands for the whole range.
  const uint8 t = range->GetRawMinimum().GetType();
  return (t == CPV_TYPE_FLOAT) || (t == CPV_TYPE_INT32) || (t == CPV_TYPE_INT64);
}

QString FormatValueText(const ControlPointValue& raw, const IControlPointValueNormalizer* display,
                        const char* context) {
  if (display != nullptr) {
    const ControlPointValue r = display->NormalizeValue(raw);
    // Any result other than a string is passed over, and the raw value is formatted instead.
    if (r.GetType() == CPV_TYPE_STRING) return QString::fromUtf8(r.GetString().Cstr());
  }
  switch (raw.GetType()) {
    case CPV_TYPE_UNSET:
      return QString();
    case CPV_TYPE_BOOL:
      return QCoreApplication::translate(context, raw.GetBool() ? "true" : "false");
    case CPV_TYPE_FLOAT: {
      char buf[64];
      // The largest float has 39 digits before the point, so with sign and decimals the text still
      // fits the buffer.
      snprintf(buf, sizeof(buf), "%.02f", static_cast<double>(raw.GetFloat()));
      return QString::fromLatin1(buf);
    }
    case CPV_TYPE_INT32:
      return QStringLiteral("%1").arg(raw.GetInt32(), 0, 10);
    case CPV_TYPE_STRING:
      return QString::fromLocal8Bit(raw.GetString().Cstr());
    case CPV_TYPE_ADDRESS: {
      const korvel::String s = raw.GetAddress().ToString();
      return QString::fromUtf8(s.Cstr());
    }
    case CPV_TYPE_INT64: {
      char buf[32];
      // The longest int64 text has 20 characters with its sign.
      snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(raw.GetInt64()));
      return QString::fromLatin1(buf);
    }
    default:
      return QStringLiteral("???");
  }
}

ControlPointValue ParseValueText(const QString& text, const IControlPointValueNormalizer* display,
                                 const FloatControlPointValueNormalizer* range,
                                 const char* context) {
  ControlPointValue v;
  if (display != nullptr) {
    const QByteArray u = text.toUtf8();
    const ControlPointValue r = display->DenormalizeValue(ControlPointValue(u.constData()));
    // Unset means that the normalizer could not read the text.
    if (r.GetType() != CPV_TYPE_UNSET) return r;
  }
  if (range == nullptr) {
    (void)v.SetString(korvel::String(text.toUtf8().constData()));
    return v;
  }
  // Only the number cases use the trimmed copy; the others take the text as typed.
  const QString t = text.trimmed();
  bool ok = false;
  switch (range->GetRawMinimum().GetType()) {
    case CPV_TYPE_BOOL:
      v.SetBool(text.startsWith(QCoreApplication::translate(context, "t")) ||
                text.startsWith(QCoreApplication::translate(context, "T")) ||
                text.startsWith(QLatin1Char('1')));
      break;
    case CPV_TYPE_FLOAT: {
      const float f = t.toFloat(&ok);
      // Set only on success, so v stays unset for a text such as "12a"; the integer cases do the
      // same, also for a number too large for their type.
      if (ok) v.SetFloat(f);
      break;
    }
    case CPV_TYPE_INT32: {
      const int i = t.toInt(&ok, 10);
      if (ok) v.SetInt32(i);
      break;
    }
    case CPV_TYPE_INT64: {
      const qlonglong i = t.toLongLong(&ok, 10);
      if (ok) v.SetInt64(i);
      break;
    }
    case CPV_TYPE_STRING:
      (void)v.SetString(korvel::String(text.toUtf8().constData()));
      break;
    case CPV_TYPE_ADDRESS: {
      ControlPointAddress a;
      if (a.FromString(korvel::String(text.toUtf8().constData()), false) != korvel::B_NO_ERROR) {
        // A text that is no address gives a default address, not an unset value.
        a = ControlPointAddress();
      }
      v.SetAddress(a);
      break;
    }
    default:
      break;
  }
  return v;
}

void ClampToRawRange(ControlPointValue& value, const FloatControlPointValueNormalizer* range) {
  if (range == nullptr) return;
  if (value > range->GetRawMaximum()) value = range->GetRawMaximum();
  // Checked last, so the minimum wins if the bounds cross: with minimum 5 and maximum 3, a 4
  // becomes 3 and then 5.
  if (value < range->GetRawMinimum()) value = range->GetRawMinimum();
}

}  // namespace vexo
