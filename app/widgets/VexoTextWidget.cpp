/*
 * Turns one control point value into text, accepts a typed, stepped or dragged replacement, and
 * paints the result. Typed characters gather in _entry; FinalizeEdits parses it, limits it and
 * hands it to SetValueRaw, after which _shown is rebuilt from the held value. A null _entry means
 * no entry, while an empty one is an entry with its characters deleted, and much of the control
 * flow rests on that difference. A press hides the pointer and moves drag the value until EndPress
 * undoes both. For painting, GetPictureKey writes the look into a string, GetPixmap looks it up by
 * key and size, and DrawPixmap reads the key back when a picture has to be drawn.
 */
#include "app/widgets/VexoTextWidget.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <cmath>
#include <cstdio>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/widgets/ValueTexts.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

// Shared by the text widgets of the process; null selects QCursor::setPos.
static VexoTextWidget::CursorWarpFunction gCursorWarp = nullptr;

void VexoTextWidget::SetCursorWarpFunction(CursorWarpFunction f) { gCursorWarp = f; }

static void WarpCursor(const QPoint& pos) {
  if (gCursorWarp != nullptr) {
    gCursorWarp(pos);
  } else {
    QCursor::setPos(pos);
  }
}

// Judges by the strongest channel, not by perceived brightness: (79,79,79) gets white text, while
// (0,0,200) gets black because its blue exceeds 127.
static QColor ContrastColor(const QColor& c) {
  return (std::max(c.red(), std::max(c.green(), c.blue())) <= 127) ? QColor(Qt::white)
                                                                   : QColor(Qt::black);
}

// The separator between the fields of a picture key.
static constexpr char kKeySeparator = '\x01';
// Fields of the key before the text: the fourteen of the look, then the colour set, the highlight
// colour and the font.
static constexpr int kKeyFields = 17;

VexoTextWidget::VexoTextWidget(IControlPointValueUpdateGateway* gateway,
                               IPageController* pageController, QWidget* parent)
    : VexoSimpleWidget(gateway, pageController, parent),
      _background(QApplication::palette().color(QPalette::Active, QPalette::Base)),
      _drawFont(font()) {
  setFocusPolicy(Qt::StrongFocus);
  // The font key must exist before the first picture key is built, so it is derived here as well
  // as in the font setters.
  DrawFontChanged();
}

// Must follow each change of _drawFont, or pictures would be looked up under the old font. A
// separator inside the font's text would shift the fields that DrawPixmap splits, so it becomes a
// blank.
void VexoTextWidget::DrawFontChanged() {
  _drawFontKey = _drawFont.toString().toUtf8().replace(kKeySeparator, ' ');
}

// The override cursor belongs to the application, not to the widget, so a widget destroyed in
// mid-press has to give it back. No signal is emitted from here.
VexoTextWidget::~VexoTextWidget() { EndPress(false); }

// ---- Settings

void VexoTextWidget::SetNormalizer(const ControlPointValueNormalizerRef& normalizer) {
  VexoSimpleWidget::SetNormalizer(normalizer);
  // Stays null for an empty reference or a normalizer that is not of the float kind. Steps,
  // extremes and value drags test it for null first. It is a plain pointer and does not own the
  // normalizer.
  _range = dynamic_cast<const FloatControlPointValueNormalizer*>(normalizer.GetItemPointer());
  // Runs after _range is set, since the default template is built from the texts of the range's
  // two ends.
  UpdateDefaultMaxString();
  update();
}

void VexoTextWidget::SetDisplayNormalizer(const ControlPointValueNormalizerRef& normalizer) {
  _display = normalizer;
  UpdateDefaultMaxString();
  update();
}

void VexoTextWidget::SetMaxString(const QString& text) {
  _maxString = text;
  updateGeometry();
  update();
}

void VexoTextWidget::SetBarStyle(uint32 bits) {
  _barStyle = bits;
  updateGeometry();
  update();
}

void VexoTextWidget::SetForegroundColor(const QColor& c) {
  // _foregroundSet separates a chosen colour from the default that GetDefaultForegroundColor mixes
  // from the background.
  if (!_foregroundSet || (c != _foreground)) {
    _foreground = c;
    _foregroundSet = true;
  }
  update();
}

void VexoTextWidget::SetBackgroundColor(const QColor& c) {
  if (c != _background) {
    _background = c;
    SetPaletteForegroundColor(this, ContrastColor(c));
  }
  update();
}

void VexoTextWidget::SetBackgroundBlend(float factor) {
  _blend = factor;
  update();
}

void VexoTextWidget::SetAlignment(Qt::Alignment a) {
  _alignment = a;
  update();
}

void VexoTextWidget::SetTextOrientation(int orientation) {
  _orientation = orientation;
  update();
}

void VexoTextWidget::SetDragRange(float pixels) {
  _dragRange = pixels;
  update();
}

void VexoTextWidget::SetDrawFont(const QFont& f) {
  _drawFont = f;
  DrawFontChanged();
  updateGeometry();
  update();
}

void VexoTextWidget::setFont(const QFont& f) {
  _drawFont = f;
  DrawFontChanged();
  QWidget::setFont(f);
  updateGeometry();
  update();
}

// Measures the text at the widget font's size p and at 3p, then extends from there to the room
// left inside 3-pixel margins. With p = 10, text width 30 and 90 and widget width 66, rx = (60 +
// 90) / 30 - 3 = 2; if the height allows as much, the size becomes 20. The smaller ratio wins, so
// the text fits both ways. Returns false and changes nothing if a measurement is not positive.
bool VexoTextWidget::SetDrawFontToFitString(const QString& text) {
  // This is -1 while the draw font is sized in points, so the first successful fit then counts as
  // a change.
  const int cur = _drawFont.pixelSize();
  const QFont wf = font();
  const QFontMetrics fm(wf);
  const int p = fm.height() > 0 ? QFontInfo(wf).pixelSize() : 0;
  const int a = GetStringWidth(wf, text);
  const int b = fm.height();
  if ((a <= 0) || (b <= 0) || (p <= 0)) return false;
  QFont big(wf);
  big.setPixelSize(static_cast<int>(3.0 * p));
  const int c = GetStringWidth(big, text);
  const int d = QFontMetrics(big).height();
  const double rx = static_cast<double>(width() - 6 + c) / a - 3.0;
  const double ry = static_cast<double>(height() - 6 + d) / b - 3.0;
  const double r = std::min(rx, ry);
  int n = static_cast<int>(RoundHalfAwayFromZero(p * r));
  // The widget font's size is the floor, even when the text then overflows the widget.
  n = std::max(n, p);
  if (n == cur) return false;
  _drawFont.setPixelSize(n);
  DrawFontChanged();
  update();
  return true;
}

// ---- Commands

void VexoTextWidget::CancelEdits() {
  if (_entry.isNull()) return;
  _entry = QString();
  update();
}

bool VexoTextWidget::IsNumericField() const { return IsNumericRange(_range); }

// Commits the entry and closes it whether or not a value was sent. An unset or non-finite value
// skips the send, and so does a FinalizeValue that returns an error. UserChangedValue is emitted
// in each of these cases; without an entry the method returns before doing anything.
void VexoTextWidget::FinalizeEdits(bool forceSend) {
  if (_entry.isNull()) return;
  ControlPointValue v = GetValueFromString(_entry);
  if ((_range != nullptr) && (v.GetType() != CPV_TYPE_UNSET)) {
    // Sends the parsed value through the range's own conversion, so what leaves is a value the
    // normalizer can express.
    v = _range->DenormalizeValue(_range->NormalizeValue(v));
  }
  // Finiteness is tested on both sides of FinalizeValue, because an override may change the value.
  if ((v.GetType() != CPV_TYPE_UNSET) && IsFiniteValue(v) &&
      (FinalizeValue(v) == korvel::B_NO_ERROR) && IsFiniteValue(v)) {
    SetValueRaw(v, forceSend ? 0 : kSetValueFlagNoResend);
  }
  // Read back from the held value, not from v, so a rejected entry makes the field show its former
  // value again.
  _shown = GetStringFromValue(GetRawValue());
  _entry = QString();
  update();
  emit UserChangedValue();
}

void VexoTextWidget::SimulateUserEnteredString(const QString& text, bool forceSend) {
  // A null text would look like no entry and FinalizeEdits would return at once; turning it into
  // an empty one lets a free-text field commit the empty text.
  _entry = text.isNull() ? QStringLiteral("") : text;
  FinalizeEdits(forceSend);
}

status_t VexoTextWidget::FinalizeValue(ControlPointValue& value) const {
  ClampToRawRange(value, _range);
  return korvel::B_NO_ERROR;
}

void VexoTextWidget::MoveByStep(bool up) {
  if (_range == nullptr) return;
  ControlPointValue v = GetRawValue();
  const ControlPointValue step = _range->GetStepValueRaw();
  // The arithmetic and the comparisons below need both operands to be of one type, so a control
  // point holding some other type is left alone.
  if ((v.GetType() == CPV_TYPE_UNSET) || (v.GetType() != step.GetType())) return;
  if (up) {
    v += step;
  } else {
    v -= step;
  }
  ControlPointValue lo;
  ControlPointValue hi;
  // The raw limits come from converting the normalized ends 0 and 1.
  lo.SetFloat(0.0f);
  hi.SetFloat(1.0f);
  lo = _range->DenormalizeValue(lo);
  hi = _range->DenormalizeValue(hi);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  if (IsFiniteValue(v)) SetValueRaw(v, 0);
  UpdateUserInterface();
  emit UserChangedValue();
}

// Puts the target's text into the entry instead of sending it, so the user still confirms with
// Return or abandons it with Escape.
void VexoTextWidget::MoveToExtreme(int which) {
  if (_range == nullptr) return;
  const ControlPointValue v = (which == -1)  ? _range->GetRawMinimum()
                              : (which == 1) ? _range->GetRawMaximum()
                                             : _range->GetCenterValueRaw();
  _entry = GetStringFromValue(v);
  if (_entry.isNull()) _entry = QStringLiteral("");
  update();
}

// Adds one mouse move to the present normalized value. From 0.25 with a drag range of 100, 50
// pixels up give 0.75; with Alt alone the distance counts a tenth, giving 0.30. Ctrl held together
// with Alt cancels the fine mode.
void VexoTextWidget::ValueDragged(QMouseEvent* e, int dy) {
  if (!isEnabled()) return;
  if (_range != nullptr) {
    float d = static_cast<float>(dy);
    const Qt::KeyboardModifiers m = e->modifiers();
    if ((m & Qt::AltModifier) && !(m & Qt::ControlModifier)) d /= 10.0f;
    const ControlPointValue& nv = GetDisplayValue();
    // A display value that is not a float starts below the range, so a short drag lands on the
    // minimum.
    const float start = (nv.GetType() == CPV_TYPE_FLOAT) ? nv.GetFloat() : -1.0f;
    // The clamp also tames a drag range of 0: the quotient becomes infinite and the value goes to
    // 1 or 0 by the sign of d.
    const float n = std::min(1.0f, std::max(0.0f, start + d / _dragRange));
    if (std::isfinite(n)) {
      ControlPointValue v;
      v.SetFloat(n);
      SetValue(v, 0);
    }
    // A refresh can drop the entry, so it is skipped while typed characters are present.
    if (!IsUserEnteringString()) UpdateUserInterface();
  }
  emit UserChangedValue();
}

// Picks the widest of four texts, measured in the widget's font: the two ends of the range and an
// equally long run of eights for each. For -20 to 20 shown with two decimals the ends are "-20.00"
// and "20.00", and the runs have six and five digits. The eights reserve room for values between
// the ends whose digits are wider than those of the ends.
void VexoTextWidget::UpdateDefaultMaxString() {
  if (_range == nullptr) return;
  QStringList candidates;
  for (float f : {0.0f, 1.0f}) {
    ControlPointValue n;
    n.SetFloat(f);
    candidates.append(GetStringFromValue(_range->DenormalizeValue(n)));
  }
  candidates.append(QString(candidates[0].length(), QLatin1Char('8')));
  candidates.append(QString(candidates[1].length(), QLatin1Char('8')));
  const QFont wf = font();
  int best = -1;
  QString bestText;
  for (const QString& c : candidates) {
    const int w = GetStringWidth(wf, c);
    if (w > best) {
      best = w;
      bestText = c;
    }
  }
  _defaultMaxString = bestText;
  updateGeometry();
}

// ---- Conversions

QString VexoTextWidget::GetStringFromValue(const ControlPointValue& raw) const {
  return FormatValueText(raw, _display.GetItemPointer(), "vexo::VexoTextWidget");
}

ControlPointValue VexoTextWidget::GetValueFromString(const QString& text) const {
  return ParseValueText(text, _display.GetItemPointer(), _range, "vexo::VexoTextWidget");
}

// Returns the entry as it would read after typing c, by the type of the range's raw minimum; an
// unsuitable character returns the entry unchanged. This is the fallback for when no display
// normalizer has handled the character.
QString VexoTextWidget::AddCharacter(const QString& entry, QChar c) const {
  if (_range == nullptr) return entry + c;
  switch (_range->GetRawMinimum().GetType()) {
    case CPV_TYPE_UNSET:
    case CPV_TYPE_MESSAGE:
    case CPV_TYPE_CONFIG:
      return entry;
    case CPV_TYPE_BOOL: {
      const QString t = tr("true");
      const QString f = tr("false");
      // A range that holds a single boolean leaves no choice, so whichever key is typed yields
      // that value.
      if (_range->GetNormalizedMinimum() == _range->GetNormalizedMaximum()) {
        return (_range->GetNormalizedMinimum() == 0.0f) ? f : t;
      }
      if ((c == QLatin1Char('t')) || (c == QLatin1Char('T')) || (c == QLatin1Char('1'))) return t;
      if ((c == QLatin1Char('f')) || (c == QLatin1Char('F')) || (c == QLatin1Char('0'))) return f;
      // From anything but the false text, including an empty entry, a blank gives false; a second
      // blank then gives true.
      if (c == QLatin1Char(' ')) return (entry == f) ? t : f;
      return entry;
    }
    case CPV_TYPE_FLOAT:
    case CPV_TYPE_INT32:
    case CPV_TYPE_INT64: {
      const bool isFloat = (_range->GetRawMinimum().GetType() == CPV_TYPE_FLOAT);
      if (c == QLatin1Char('.')) {
        return (isFloat && !entry.contains(QLatin1Char('.'))) ? entry + c : entry;
      }
      if ((c == QLatin1Char('-')) || (c == QLatin1Char('+'))) {
        QString e = entry;
        // A sign may be typed at any time and replaces a leading one: "3.5" then '-' gives "-3.5",
        // then '+' gives "+3.5".
        if (e.startsWith(QLatin1Char('+')) || e.startsWith(QLatin1Char('-'))) e.remove(0, 1);
        return QString(c) + e;
      }
      if ((c >= QLatin1Char('0')) && (c <= QLatin1Char('9'))) return entry + c;
      return entry;
    }
    default:
      return entry + c;
  }
}

// ---- Subscriber overrides

void VexoTextWidget::UpdateUserInterface() {
  _shown = GetStringFromValue(GetRawValue());
  // A change made by this console replaces what is being typed; a change from elsewhere refreshes
  // _shown and leaves the entry open.
  if (GetMixerGateway()->IsUpdateFromLocal()) _entry = QString();
  VexoSimpleWidget::UpdateUserInterface();
}

// Updates for the field's address are dropped between press and EndPress, not stored for later.
// Other addresses still reach the base class.
void VexoTextWidget::ControlPointValueUpdated(const ControlPointAddress& address,
                                              const ControlPointValue& value) {
  // The mixer's echoes of a drag in progress do not fight it.
  if (_mouseDown && (address == GetSubscribedAddress())) return;
  VexoSimpleWidget::ControlPointValueUpdated(address, value);
}

void VexoTextWidget::PagesChanged(const PageIndexOffsets& offsets) {
  // Must come before the base class moves the subscription, or the entry would be sent to the new
  // page's control point.
  FinalizeEdits(false);
  VexoSimpleWidget::PagesChanged(offsets);
}

korvel::String VexoTextWidget::GetValueDescription() const {
  return korvel::String(GetStringFromValue(GetRawValue()).toUtf8().constData());
}

int32 VexoTextWidget::GetDefaultDataTypeKey() const { return kTextWidgetDataTypeKey; }

// ---- Input

void VexoTextWidget::keyPressEvent(QKeyEvent* e) {
  if (!IsAcceptingUserInput()) {
    // An ignored key event goes on to the parent widget.
    e->ignore();
    return;
  }
  const int key = e->key();
  // These letters are shortcuts for fields with a range; without one they are typed as ordinary
  // characters.
  const bool n = (key == Qt::Key_N), x = (key == Qt::Key_X), z = (key == Qt::Key_Z);
  switch (key) {
    case Qt::Key_Escape:
      CancelEdits();
      break;
    case Qt::Key_Backspace:
      if (IsUserEnteringString()) {
        // Deleting the last character leaves an empty entry, not a null one, so the field stays in
        // editing until it is committed or cancelled.
        _entry.chop(1);
        update();
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      FinalizeEdits(true);
      break;
    case Qt::Key_Home:
      MoveToExtreme(0);
      break;
    case Qt::Key_End:
      MoveToExtreme(-1);
      break;
    case Qt::Key_PageUp:
      MoveByStep(true);
      break;
    case Qt::Key_PageDown:
      MoveByStep(false);
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Insert:
    case Qt::Key_Pause:
    case Qt::Key_Print:
    case Qt::Key_SysReq:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Menu:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Help:
    case Qt::Key_Direction_L:
    case Qt::Key_Direction_R:
      // Keys that mean nothing to an entry go to the default handler and skip the accept at the
      // end, so a parent can still act on them.
      QWidget::keyPressEvent(e);
      return;
    default:
      if ((key >= Qt::Key_F1) && (key <= Qt::Key_F35)) {
        QWidget::keyPressEvent(e);
        return;
      }
      if ((n || x || z) && (_range != nullptr)) {
        MoveToExtreme(n ? -1 : (x ? 1 : 0));
        break;
      }
      if (e->text().isEmpty()) {
        QWidget::keyPressEvent(e);
        return;
      }
      {
        QString next;
        bool filtered = false;
        // The display normalizer may rewrite the whole entry for a typed character. It receives
        // the first UTF-8 byte of the key's text; if it declines, AddCharacter decides.
        if (_display.IsValid()) {
          korvel::String sofar(_entry.toUtf8().constData());
          const QByteArray typed = e->text().toUtf8();
          if (_display->FilterInputCharacter(sofar, typed.isEmpty() ? '\0' : typed[0]) ==
              korvel::B_NO_ERROR) {
            next = QString::fromUtf8(sofar.Cstr());
            filtered = true;
          }
        }
        if (!filtered) next = AddCharacter(_entry.isNull() ? QString() : _entry, e->text()[0]);
        if (next.isNull()) next = QStringLiteral("");
        if (next != _entry || _entry.isNull() != next.isNull()) {
          // A character that changes nothing starts no entry either.
          if (!(_entry.isNull() && next.isEmpty())) {
            _entry = next;
            update();
          }
        }
      }
      break;
  }
  e->accept();
}

void VexoTextWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  // Commits without forcing, so leaving a field whose entry equals the held value does not send it
  // again.
  FinalizeEdits(false);
}

void VexoTextWidget::mousePressEvent(QMouseEvent* e) {
  if (IsRightClickEvent(e)) {
    VexoSimpleWidget::mousePressEvent(e);
    return;
  }
  _mouseDown = true;
  // Override cursors form a stack in Qt. The flag keeps a second press from pushing another one
  // that EndPress would not pop.
  if (!_cursorOverridden) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    _cursorOverridden = true;
  }
  e->accept();
}

// The first move of a press records the origin and changes nothing. Later moves are measured from
// that origin, applied, and followed by a warp back to it, so travel is not stopped by the screen
// edge. The move event caused by the warp itself has dy = 0 and has no effect on the value.
void VexoTextWidget::mouseMoveEvent(QMouseEvent* e) {
  QWidget::mouseMoveEvent(e);
  if (!_mouseDown || !IsAcceptingUserInput()) return;
  const QPoint global = e->globalPosition().toPoint();
  if (!_dragging) {
    _dragging = true;
    _dragOrigin = global;
    emit BeginMouseDrag();
  }
  // Screen y grows downwards, so the difference is taken this way round to make an upward move
  // positive.
  const int dy = _dragOrigin.y() - global.y();
  if (dy != 0) {
    ValueDragged(e, dy);
    update();
  }
  WarpCursor(_dragOrigin);
}

void VexoTextWidget::mouseReleaseEvent(QMouseEvent* e) {
  QWidget::mouseReleaseEvent(e);
  EndPress(true);
}

// Called on release, hide, enabled change and destruction. The flags make a repeated call
// harmless, so callers need not know whether a press is in progress.
void VexoTextWidget::EndPress(bool notify) {
  if (_mouseDown) _mouseDown = false;
  if (_cursorOverridden) {
    QGuiApplication::restoreOverrideCursor();
    _cursorOverridden = false;
  }
  if (_dragging) {
    WarpCursor(_dragOrigin);
    _dragging = false;
    if (notify) {
      update();
      emit EndMouseDrag();
    }
  }
}

void VexoTextWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  QWidget::mouseDoubleClickEvent(e);
  // Only a field without a range is edited from its shown text. Qt's default double-click handler
  // calls mousePressEvent, so a press has begun by now and the following release ends it.
  if ((_range == nullptr) && _entry.isNull() && IsAcceptingUserInput()) {
    _entry = _shown.isNull() ? QStringLiteral("") : _shown;
    update();
  }
}

void VexoTextWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A widget disabled in mid-press may not see the release, so the press ends here.
  if (e->type() == QEvent::EnabledChange) EndPress(true);
  if (e->type() == QEvent::FontChange) UpdateDefaultMaxString();
}

void VexoTextWidget::hideEvent(QHideEvent* e) {
  VexoSimpleWidget::hideEvent(e);
  EndPress(true);
}

// ---- Size

QSize VexoTextWidget::minimumSizeHint() const {
  const QString& t = _maxString.isEmpty() ? _defaultMaxString : _maxString;
  // The 6 pixels match the 3-pixel margin on each side that DrawPixmap leaves around the text.
  int w = GetStringWidth(_drawFont, t) + 6;
  // Makes room for the level strip, which takes a tenth of the width: 50 becomes 57.
  if (_barStyle & kTextBarVertical) w = w + w / 10 + 2;
  return QSize(w, QFontMetrics(_drawFont).height() + 6);
}

QSize VexoTextWidget::sizeHint() const { return minimumSizeHint(); }

// ---- Painting

bool VexoTextWidget::HasDisabledLook() const {
  // A field that is merely read-only keeps its normal colours; one with disable bits set is greyed
  // even if it is also read-only.
  return !IsAcceptingUserInput() && (!IsReadOnly() || (GetDisableBits() != 0));
}

QColor VexoTextWidget::GetDefaultForegroundColor() const {
  QColor c = _foregroundSet ? _foreground
                            : MixColors(_background, QColor(Qt::gray),
                                        (_barStyle & kTextBarVertical) ? 0.5f : 0.3f);
  if (HasDisabledLook()) {
    // Average of the channels, darkened by a fifth in integer steps: (200,0,0) gives 66, then 52.
    const int g = ((c.red() + c.green() + c.blue()) / 3) * 4 / 5;
    c = QColor(g, g, g);
  }
  return c;
}

void VexoTextWidget::GetPaintColors(QColor& foreground, QColor& background) const {
  background = _background;
  if ((_blend > 0.0f) && (parentWidget() != nullptr)) {
    background =
        MixColors(background, GetPaletteBackgroundColor(parentWidget()).lighter(150), _blend);
  }
  foreground = GetDefaultForegroundColor();
  if (_barStyle & kTextBarTintAtMinimum) {
    const ControlPointValue& nv = GetDisplayValue();
    // A value that is not a float counts as being at the minimum and is tinted too.
    const float v = (nv.GetType() == CPV_TYPE_FLOAT) ? nv.GetFloat() : -1.0f;
    if (v <= 0.0f) background = MixColors(background, foreground.lighter(110), 0.7f);
  }
}

// Whatever DrawPixmap lets influence the picture has to be in this key; a missing item would make
// differing fields share one cached picture. Field order and count must agree with kKeyFields and
// with the indexes used in DrawPixmap.
korvel::String VexoTextWidget::GetPictureKey() const {
  QColor fg;
  QColor bg;
  GetPaintColors(fg, bg);
  const bool disabledLook = HasDisabledLook();
  if (disabledLook) {
    fg = MixColors(fg, QColor(Qt::gray), 0.5f);
    bg = MixColors(bg, QColor(Qt::gray), 0.5f);
  }
  if (_dragging) {
    fg = fg.lighter(110);
    bg = bg.lighter(110);
  }
  // Records the unit the font was sized in, since a font sized in pixels reports -1 as its point
  // size.
  char kind = '?';
  double size = 0.0;
  if (_drawFont.pointSizeF() >= 0.0) {
    kind = 'f';
    size = _drawFont.pointSizeF();
  } else if (_drawFont.pointSize() >= 0) {
    kind = 'p';
    size = _drawFont.pointSize();
  } else if (_drawFont.pixelSize() >= 0) {
    kind = 'x';
    size = _drawFont.pixelSize();
  }
  const ControlPointValue& nv = GetDisplayValue();
  float v = (nv.GetType() == CPV_TYPE_FLOAT) ? nv.GetFloat() : -1.0f;
  if (!std::isfinite(v)) v = -1.0f;
  v = std::min(1.0f, std::max(0.0f, v));
  const bool entering = IsUserEnteringString();
  char buf[256];
  // Two decimals for the bar position let nearby values share a picture when their texts agree:
  // 0.8125 is written as 0.81.
  snprintf(buf, sizeof(buf), "tw_%i_%i_%i_%.02f_%lu_%i_%i_%i_%i_%i_%i_%i_%i_%c%f",
           hasFocus() ? 1 : 0, disabledLook ? 1 : 0, entering ? 1 : 0, static_cast<double>(v),
           static_cast<unsigned long>(_barStyle), _orientation, static_cast<int>(_alignment),
           fg.red(), fg.green(), fg.blue(), bg.red(), bg.green(), bg.blue(), kind, size);
  QByteArray key(buf);
  // Done before the font and the text are appended, so underscores in those survive.
  key.replace('_', kKeySeparator);
  const QColor hl = palette().color(QPalette::Active, QPalette::Highlight);
  key += kKeySeparator;
  key += QByteArray::number(GetVTColorSet());
  key += kKeySeparator;
  key += hl.name().toLatin1();
  key += kKeySeparator;
  key += _drawFontKey;
  key += kKeySeparator;
  // The text comes last because it may contain any character, the separator included; DrawPixmap
  // takes the rest of the key as text.
  key += (entering ? _entry : _shown).toUtf8();
  return korvel::String(key.constData(), static_cast<uint32>(key.size()));
}

void VexoTextWidget::PaintTextWidget(QPainter& p, const QRect& r) {
  QPixmap pm;
  // A cached picture is reused, otherwise DrawPixmap makes one. On an error, as for a width of 0,
  // nothing is painted.
  if (GetPixmap(GetPictureKey(), r.width(), r.height(), pm) == korvel::B_NO_ERROR) {
    p.drawPixmap(r.topLeft(), pm);
  }
}

QRect VexoTextWidget::GetDrawRect() const { return QRect(0, 0, width(), height()); }

void VexoTextWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTextWidget(p, GetDrawRect());
}

// Inclusive pixel ranges.
static void FillInclusive(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
  // The bar arithmetic yields empty ranges at its ends, such as columns 1 to 0 for a value of 0,
  // and these must draw nothing.
  if ((x2 < x1) || (y2 < y1)) return;
  p.fillRect(QRect(x1, y1, x2 - x1 + 1, y2 - y1 + 1), c);
}

// Draws from the key, not from the widget's present state; the draw font and the palette serve as
// fallbacks for missing fields. Short or garbled keys are padded with empty fields that read as 0
// or false, so any key starting with "tw" gives a picture.
status_t VexoTextWidget::DrawPixmap(const korvel::String& keyString, QPixmap& pixmap) const {
  const QByteArray key(keyString.Cstr(), static_cast<int>(keyString.Length()));
  if (!key.startsWith("tw")) return korvel::B_ERROR;
  // The fields, then the text after the separators that follow the last field.
  QList<QByteArray> fields;
  // Skips "tw" and the separator after it.
  int i = 3;
  while ((fields.size() < kKeyFields) && (i <= key.size())) {
    while ((i < key.size()) && (key[i] == kKeySeparator)) i++;
    int j = i;
    while ((j < key.size()) && (key[j] != kKeySeparator)) j++;
    fields.append(key.mid(i, j - i));
    i = j;
    if (i >= key.size()) break;
  }
  while ((i < key.size()) && (key[i] == kKeySeparator)) i++;
  // With too few fields there is no telling where a text would start, so none is drawn.
  const QString text = (fields.size() >= kKeyFields) ? QString::fromUtf8(key.mid(i)) : QString();
  while (fields.size() < kKeyFields) fields.append(QByteArray());
  auto flag = [&](int n) { return !fields[n].isEmpty() && !fields[n].startsWith('0'); };
  auto num = [&](int n) { return fields[n].toInt(); };
  const bool focus = flag(0);
  const bool disabledLook = flag(1);
  const bool entering = flag(2);
  float v = fields[3].toFloat();
  if (!std::isfinite(v)) v = 0.0f;
  v = std::min(1.0f, std::max(0.0f, v));
  const uint32 style = fields[4].toUInt();
  const int orientation = num(5);
  Qt::Alignment align = Qt::Alignment(num(6));
  const QColor F(num(7), num(8), num(9));
  const QColor B(num(10), num(11), num(12));
  const int colorSet = num(14);
  QColor highlight(QString::fromLatin1(fields[15]));
  if (!highlight.isValid()) highlight = palette().color(QPalette::Active, QPalette::Highlight);

  QFont f(_drawFont);
  // The family and style come from the key's font text; the size field below is applied afterwards
  // and therefore wins.
  if (!fields[16].isEmpty()) (void)f.fromString(QString::fromUtf8(fields[16]));
  if (!fields[13].isEmpty()) {
    const char k = fields[13][0];
    const double size = fields[13].mid(1).toDouble();
    if ((k == 'p') && (size > 0.0)) {
      f.setPointSize(static_cast<int>(RoundHalfAwayFromZero(size)));
    } else if ((k == 'f') && (size > 0.0)) {
      f.setPointSizeF(size);
    } else if ((k == 'x') && (size > 0.0)) {
      f.setPixelSize(static_cast<int>(RoundHalfAwayFromZero(size)));
    }
  }

  const int W = pixmap.width();
  const int H = pixmap.height();
  const int X = W - 1;
  const int Y = H - 1;
  pixmap.fill(B);
  QPainter p(&pixmap);
  const bool vertical = (style & kTextBarVertical) != 0;
  const bool marker = (style & kTextBarMarker) != 0;
  // Both plain styles take precedence over the vertical and marker bits. The tint itself is
  // already part of B.
  if (style & (kTextBarPlain | kTextBarTintAtMinimum)) {
    FillInclusive(p, 1, 1, X, Y, B);
  } else if (vertical) {
    // Rows count from the top, so the level is subtracted. For a 100 by 50 picture at 0.25, Y = 49
    // and pos = 49 - 12 = 37; the strip fills rows 38 to 49 of columns 1 to 9.
    const int pos = Y - static_cast<int>(Y * v);
    if (!marker) {
      const int s = X / 10;
      FillInclusive(p, 1, 1, s, pos, B);
      FillInclusive(p, 1, pos + 1, s, Y, F);
      FillInclusive(p, s + 1, 1, X, Y, B);
    } else {
      // Half the band is a tenth of the height, at least one pixel, and is cut off at the edges.
      // In the same example m = 4 and rows 34 to 41 are filled.
      const int m = std::max(1, Y / 10);
      const int a = std::max(0, pos - m);
      const int b = std::min(Y, pos + m);
      FillInclusive(p, 1, 1, X, a, B);
      FillInclusive(p, 1, a + 1, X, b, F);
      FillInclusive(p, 1, b + 1, X, Y, B);
    }
  } else {
    const int pos = static_cast<int>(X * v);
    if (!marker) {
      FillInclusive(p, 1, 1, pos, Y, F);
      FillInclusive(p, pos + 1, 1, X, Y, B);
    } else {
      const int m = std::max(1, X / 10);
      const int a = std::max(0, pos - m);
      const int b = std::min(X, pos + m);
      FillInclusive(p, 1, 1, a, Y, B);
      FillInclusive(p, a + 1, 1, b, Y, F);
      FillInclusive(p, b + 1, 1, X, Y, B);
    }
  }

  if (!text.isEmpty() && (orientation != 2)) {
    QColor pen = entering ? QColor(Qt::red) : ContrastColor(B);
    if (!entering && disabledLook) pen = MixColors(pen, QColor(Qt::gray), 0.5f);
    int aw = W - 6;
    int ah = H - 6;
    if (orientation != 0) std::swap(aw, ah);
    p.save();
    p.setFont(f);
    p.setPen(pen);
    if (focus && !entering && !disabledLook) {
      p.setBackgroundMode(Qt::OpaqueMode);
      p.setBackground(MixColors(B, highlight, 0.4f));
    }
    // A centred text that is too wide would lose both ends. Shown text keeps its beginning; an
    // entry keeps its end, where the next character appears.
    if ((align & Qt::AlignHCenter) && (GetStringWidth(f, text) > aw)) {
      align &= ~Qt::AlignHCenter;
      align |= entering ? Qt::AlignRight : Qt::AlignLeft;
    }
    if (orientation == 1) {
      p.translate(0, aw - 1);
      p.rotate(-90);
    }
    p.drawText(QRect(3, 3, aw, ah), static_cast<int>(align), text);
    p.restore();
  }

  if ((W > 0) && (H > 0)) {
    p.setBackgroundMode(Qt::TransparentMode);
    if (focus) {
      p.setPen(QColor(Qt::blue));
      p.setBrush(Qt::NoBrush);
      p.drawRect(0, 0, W - 1, H - 1);
      p.drawRect(1, 1, W - 3, H - 3);
    } else {
      // Dark lines at the top and left with light ones at the bottom and right make the field look
      // sunken. In colour set 1 both are one grey, which gives a flat frame.
      const QColor dark = (colorSet == 1) ? QColor(79, 79, 79) : QColor(Qt::black);
      const QColor light = (colorSet == 1) ? QColor(79, 79, 79) : QColor(Qt::white);
      p.setPen(dark);
      p.drawLine(0, 0, X, 0);
      p.drawLine(0, 0, 0, Y);
      p.setPen(light);
      p.drawLine(0, Y, X, Y);
      p.drawLine(X, 0, X, Y);
    }
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
