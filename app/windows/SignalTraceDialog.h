// SignalTraceDialog.h: the mixer's report of which channels of each kind (auxes, inputs, buses,
// outputs) take part in one channel's signal path, in four rows with the channel's own kind
// highlighted; it follows the report while it is shown. Framed (opened from a page view's
// channel menu) or as a frameless popup that a click closes and a drag moves.
//
// SignalTraceButtonWidget shows the popup while it is held; after a right press the popup turns
// yellow and stays until it is clicked.
#ifndef VEXO_WINDOWS_SIGNALTRACEDIALOG_H
#define VEXO_WINDOWS_SIGNALTRACEDIALOG_H

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/widgets/VexoButtonWidget.h"

class QGridLayout;

namespace vexo {

class SignalTraceDialog : public QFrame, public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  // traceAddress: {category, Active, Channel, Set, channel}; gateway may be null.
  SignalTraceDialog(bool windowed, const QColor& background,
                    IControlPointValueUpdateGateway* gateway,
                    const ControlPointAddress& traceAddress, QWidget* parent);
  ~SignalTraceDialog() override;

  // The report: ';'-separated tokens, each a kind letter and the channel list.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

  // 0 A(ux), 1 I(nput), 2 B(us), 3 O(utput), 4 anything else.
  static int GetSignalTraceTypeForLetter(char letter);
  // The category keyword of a kind; -1 for kind 4.
  static int16 GetCategoryForSignalTraceType(int kind);
  static QString GetLabelForSignalTraceType(int kind, bool plural);

  QLabel* GetKindLabel(int kind) const { return _rows[kind].kind; }
  QLabel* GetListLabel(int kind) const { return _rows[kind].list; }
  QWidget* GetCell(int kind, int column) const { return _rows[kind].cells[column]; }
  const ControlPointAddress& GetTraceAddress() const { return _traceAddress; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  struct Row {
    QLabel* kind = nullptr;
    QLabel* list = nullptr;
    QWidget* cells[3] = {nullptr, nullptr, nullptr};
  };
  static constexpr int kKinds = 4;

  IControlPointValueUpdateGateway* Gateway() const;
  QLabel* CreateLabel(const QString& text, int row, int column);

  IControlPointValueUpdateGateway* _gateway;
  ControlPointAddress _traceAddress;
  bool _windowed;
  bool _pressed = false;
  bool _moved = false;
  QPoint _windowAtPress;
  QPoint _pointerAtPress;
  QFont _normalFont;
  QFont _boldFont;
  QGridLayout* _grid;
  Row _rows[kKinds];
};

class SignalTraceButtonWidget : public VexoButtonWidget {
  Q_OBJECT

 public:
  SignalTraceButtonWidget(const QString& label, IControlPointValueUpdateGateway* gateway,
                          IPageController* pageController, QWidget* parent);
  ~SignalTraceButtonWidget() override;

  // The button's look, green while its point is true; it stays enabled.
  void UpdateUserInterface() override;
  // Never: the button only shows the report of its channel.
  bool ShouldAcceptUserInput() const override;

  SignalTraceDialog* GetPopup() const { return _popup; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void RestoreCursor();

  QPointer<SignalTraceDialog> _popup;
  bool _cursorSet = false;
};

}  // namespace vexo

#endif
