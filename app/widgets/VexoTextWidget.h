// VexoTextWidget.h: a control that shows the value of one live control point as text and
// changes it by typing (committed with Return, Enter, focus out or a page change), by stepping
// (Page Up / Page Down), by jumping to the range's ends or centre (End / N, X, Home / Z) and by
// dragging the mouse up and down. Behind the text it can show the value as a bar, a level strip
// or a position marker. Every picture is described completely by a text key and drawn once per
// key and size into the pixmap cache, so equal fields share one drawing.
//
// Two normalizers convert: the subscriber's normalizer (range, steps, drags and the bar need one
// of the float kind) and an optional display normalizer between raw values and their texts.
//
// A numeric entry that is empty or does not parse restores the shown value and sends nothing; a
// value that is not finite is never sent. GUI thread only.
#ifndef VEXO_WIDGETS_VEXOTEXTWIDGET_H
#define VEXO_WIDGETS_VEXOTEXTWIDGET_H

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/qtsupport/WidgetGroup.h"
#include "app/widgets/PixmapGenerator.h"
#include "app/widgets/VexoSimpleWidget.h"

namespace vexo {

// Bar style bits.
constexpr uint32 kTextBarPlain = 1;          // plain background, no bar
constexpr uint32 kTextBarVertical = 2;       // the value along the height (a strip at the left)
constexpr uint32 kTextBarMarker = 4;         // a band around the value instead of a filled bar
constexpr uint32 kTextBarTintAtMinimum = 8;  // plain, tinted while the value is at its minimum

// The data type key of text widgets.
constexpr int32 kTextWidgetDataTypeKey = 16;

class VexoTextWidget : public VexoSimpleWidget, public IPixmapGenerator, public ITextPasteField {
  Q_OBJECT

 public:
  VexoTextWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                 QWidget* parent);
  ~VexoTextWidget() override;

  // ---- Settings; each repaints.
  void SetNormalizer(const ControlPointValueNormalizerRef& normalizer) override;
  virtual void SetDisplayNormalizer(const ControlPointValueNormalizerRef& normalizer);
  void SetMaxString(const QString& text);
  void SetBarStyle(uint32 bits);
  void SetForegroundColor(const QColor& c);
  // Also sets the palette's text colour to the colour's contrast.
  void SetBackgroundColor(const QColor& c);
  void SetBackgroundBlend(float factor);
  void SetAlignment(Qt::Alignment a);
  // 0 horizontal, 1 reading upwards, 2 no text.
  void SetTextOrientation(int orientation);
  // Pixels of vertical travel for the whole normalized range.
  void SetDragRange(float pixels);
  void SetDrawFont(const QFont& f);
  // The draw font and the widget's own font.
  void setFont(const QFont& f);
  // A draw font size at which text fills the widget, never below the widget font's; true when
  // the size changed.
  bool SetDrawFontToFitString(const QString& text);

  // ---- Queries and commands
  bool IsUserEnteringString() const { return !_entry.isEmpty(); }
  // True while an entry exists, even an empty one.
  bool HasEntry() const { return !_entry.isNull(); }
  const QString& GetEntryText() const { return _entry; }
  const QString& GetShownText() const { return _shown; }
  void CancelEdits();
  void FinalizeEdits(bool forceSend);
  void SimulateUserEnteredString(const QString& text, bool forceSend);
  void UpdateDefaultMaxString();
  const QString& GetDefaultMaxString() const { return _defaultMaxString; }
  QColor GetDefaultForegroundColor() const;
  void PaintTextWidget(QPainter& p, const QRect& r);
  // The picture key of the widget's present look (what PaintTextWidget draws).
  korvel::String GetPictureKey() const;
  const FloatControlPointValueNormalizer* GetRangeNormalizer() const { return _range; }
  uint32 GetBarStyle() const { return _barStyle; }
  const QColor& GetBackgroundColor() const { return _background; }
  const QString& GetMaxString() const { return _maxString; }
  Qt::Alignment GetAlignment() const { return _alignment; }
  float GetDragRange() const { return _dragRange; }
  const QFont& GetDrawFont() const { return _drawFont; }
  bool IsMouseDown() const { return _mouseDown; }
  bool IsDragging() const { return _dragging; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // ---- A group's text paste: fields that accept input, by subscribed address; the text is
  // committed as SimulateUserEnteredString(text, false) commits it.
  bool AcceptsPastedText() const override { return IsAcceptingUserInput(); }
  ControlPointAddress GetPasteFieldAddress() const override { return GetSubscribedAddress(); }
  void PasteTextEntry(const QString& text) override { SimulateUserEnteredString(text, false); }

  // ---- Overrides of the subscriber
  void UpdateUserInterface() override;
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  void PagesChanged(const PageIndexOffsets& offsets) override;
  korvel::String GetValueDescription() const override;
  int32 GetDefaultDataTypeKey() const override;

  // ---- Overridable steps
  virtual QRect GetDrawRect() const;
  status_t DrawPixmap(const korvel::String& key, QPixmap& pixmap) const override;
  virtual QString GetStringFromValue(const ControlPointValue& raw) const;
  // Unset when the text cannot stand for a value of the field's kind (a numeric field's text that
  // is empty or no number).
  virtual ControlPointValue GetValueFromString(const QString& text) const;
  virtual QString AddCharacter(const QString& entry, QChar c) const;
  // Limits value to the range; non-zero prevents the send.
  virtual status_t FinalizeValue(ControlPointValue& value) const;
  virtual void ValueDragged(QMouseEvent* e, int dy);
  virtual void MoveByStep(bool up);
  // -1 minimum, 1 maximum, anything else the centre.
  virtual void MoveToExtreme(int which);
  virtual void GetPaintColors(QColor& foreground, QColor& background) const;

  // What moves the pointer back to the drag origin (global coordinates): QCursor::setPos unless
  // another is installed; null restores it. Offscreen displays ignore cursor warps, so tests
  // install their own.
  using CursorWarpFunction = void (*)(const QPoint& globalPos);
  static void SetCursorWarpFunction(CursorWarpFunction f);

 signals:
  void UserChangedValue();
  void BeginMouseDrag();
  void EndMouseDrag();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // Ends a press: the hidden pointer comes back, a drag in progress ends (notify: EndMouseDrag).
  void EndPress(bool notify);
  // True when the widget is greyed for want of input rights (not merely read-only).
  bool HasDisabledLook() const;
  bool IsNumericField() const;
  void DrawFontChanged();

  ControlPointValueNormalizerRef _display;
  const FloatControlPointValueNormalizer* _range = nullptr;
  QString _maxString;
  QString _defaultMaxString;
  QColor _background;
  QColor _foreground;
  bool _foregroundSet = false;
  bool _mouseDown = false;
  bool _dragging = false;
  bool _cursorOverridden = false;
  uint32 _barStyle = kTextBarVertical;
  QPoint _dragOrigin;
  QString _entry;
  QString _shown;
  float _dragRange = 100.0f;
  float _blend = 0.0f;
  Qt::Alignment _alignment = Qt::AlignRight | Qt::AlignVCenter;
  int _orientation = 0;
  QFont _drawFont;
  QByteArray _drawFontKey;  // the draw font's text form, kept with it for the picture keys
};

}  // namespace vexo

#endif
