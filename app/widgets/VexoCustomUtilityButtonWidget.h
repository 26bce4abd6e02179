// VexoCustomUtilityButtonWidget.h: an operator-made button of a console window's utility bar.
// On click and on release it does one configurable thing each: recall or update a cue or subcue
// on a cue list player (a command to the project server), or step its control point through a
// list of values. It lights (shows its active label and colour) by a rule: never, always, while
// the mouse button is held, or while its control point compares in a chosen way with a match
// value. Its settings travel as a message of "cub_" fields (SaveToArchive / SetFromArchive), the
// form in which the window saves, drags and updates its buttons; values read from an archive are
// brought into the ranges the editor allows.
//
// A refused action does nothing; the button never greys itself out. A right press offers edit,
// move, remove and remove-all; the window that owns the button acts on the move and remove
// signals. GUI thread only; the gateways are not owned (null: the dummy ones).
#ifndef VEXO_WIDGETS_VEXOCUSTOMUTILITYBUTTONWIDGET_H
#define VEXO_WIDGETS_VEXOCUSTOMUTILITYBUTTONWIDGET_H

#include <QColor>
#include <QPointer>
#include <QString>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/widgets/VexoButtonWidget.h"
#include "app/widgets/VexoCustomUtilityButtonEditor.h"
#include "korvel/util/Queue.h"

class QAction;

namespace vexo {


// Actions, item types, lighting rules and comparisons of a custom button.
enum : uint8 { kCubDoNothing = 0, kCubRecall, kCubUpdate, kCubSetValue, kCubNumActions };
enum : uint8 { kCubCue = 0, kCubSubcue, kCubNumItemTypes };
enum : uint8 {
  kCubNever = 0,
  kCubValueIs,
  kCubValueIsNot,
  kCubAlways,
  kCubMouseDown,
  kCubNumActiveWhen
};
enum : uint8 { kCubEqualTo = 0, kCubLessThan, kCubGreaterThan, kCubNumComparisons };
constexpr uint16 kCubMaxItemID = 16383;
constexpr uint8 kCubMaxPlayerID = 126;

// The project commands a button sends.
constexpr uint32 kCubRecallCommand = 0x43756547;  // 'CueG'
constexpr uint32 kCubUpdateCommand = 0x43756555;  // 'CueU'

// The rights a button's actions need (of the window's access-policy rights table).
constexpr int32 kRightRecallCues = 22;
constexpr int32 kRightRecallSubcues = 23;
constexpr int32 kRightEditSubcues = 24;
constexpr int32 kRightEditCues = 25;

class VexoCustomUtilityButtonWidget : public VexoButtonWidget, private IAutomationSubscriber {
  Q_OBJECT

 public:
  VexoCustomUtilityButtonWidget(IControlPointValueUpdateGateway* gateway,
                                IAutomationUpdateGateway* projectGateway, QWidget* parent);
  ~VexoCustomUtilityButtonWidget() override;

  // The settings of one action (0 on click, 1 on release).
  struct Action {
    uint8 action = kCubDoNothing;
    uint8 itemType = kCubCue;
    uint16 itemID = 0;
    uint8 playerID = 0;  // 0-based
    QString valueText = QStringLiteral("true, false");
  };

  status_t SaveToArchive(korvel::Message& archive) const;
  status_t SetFromArchive(const korvel::Message& archive);

  // Re-parses the value lists and the match value, recomputes input and lighting, and (with
  // emitSignal) tells the window the settings changed.
  void SettingsChanged(bool emitSignal);
  // text as a raw value of the control address's kind; unset when it does not parse.
  ControlPointValue ParseValueString(const QString& text) const;
  bool ShouldAcceptUserInputFor(int index) const;
  bool ShouldAcceptUserInput() const override;
  void UpdateUserInterface() override;
  void AccessPoliciesChanged() override;
  bool IsLit() const { return isChecked(); }

  // Settings (the editor stores into them, then calls SettingsChanged).
  QString labels[2] = {QStringLiteral("New Button"), QString()};
  QColor colors[2];
  Action actions[2];
  uint8 activeWhen = kCubMouseDown;
  uint8 comparison = kCubEqualTo;
  QString matchText = QStringLiteral("true");
  QString keyString;

  const korvel::Queue<ControlPointValue>& GetValueList(int index) const {
    return _valueLists[index & 1];
  }
  const ControlPointValue& GetMatchValue() const { return _matchValue; }
  // The owner's ordered list of its buttons (not owned; null: none), for the move items.
  void SetSiblingList(const korvel::Queue<VexoCustomUtilityButtonWidget*>* list) {
    _siblings = list;
  }
  VexoCustomUtilityButtonEditor* GetEditor() const { return _editor; }
  void ForgetEditor() { _editor = nullptr; }
  IAutomationUpdateGateway* GetProjectGateway() const { return GetAutomationGateway(); }

 signals:
  void ButtonStateChanged();
  void MoveButtonLeft();
  void MoveButtonRight();
  void RemoveButton();
  void RemoveAllButtons();

 public slots:
  void ShowEditDialog();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private slots:
  void PopupMenuItemSelected(int a, int b, int id, QAction* action);

 private:
  void UpdateColors();
  bool HandleMouseEvent(int index);
  void DoAutomationAction(uint32 what, int index);
  bool ComparisonHolds() const;

  korvel::Queue<ControlPointValue> _valueLists[2];
  ControlPointValue _matchValue;
  bool _mouseDown = false;
  const korvel::Queue<VexoCustomUtilityButtonWidget*>* _siblings = nullptr;
  QPointer<VexoCustomUtilityButtonEditor> _editor;
};

// The parse normalizer of the kind of address (null when it has none).
ControlPointValueNormalizerRef CustomButtonValueNormalizer(const ControlPointAddress& address);
// Tokens of a value list: separated by any run of ';', ',' and blanks.
QStringList SplitCustomButtonValues(const QString& text);
// The archive form of an address: its significant slots as plain numbers separated by blanks.
korvel::String CustomButtonAddressText(const ControlPointAddress& address);

}  // namespace vexo

#endif
