// WidgetGroup.h: containers that act as one value holder for every control inside them. A group
// is copied, pasted, dragged and dropped as a whole; its archive ('vt4v') holds the values of the
// controls inside in widget-tree order; a drag it would take lights it up light green while it
// hovers. Restoring a group opens and closes one operation batch on each distinct mixer gateway
// of its controls, so that many values travel as one batch per gateway.
//
// Three ready-made containers: VexoWidgetGroupBox (a group box) and VexoWidgetFrame (a framed
// panel), each also the clipboard target of its values and drawn with a focus frame while it has
// the focus, and VexoWidgetGroup (a plain widget, no clipboard part or focus handling).
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_WIDGETGROUP_H
#define VEXO_QTSUPPORT_WIDGETGROUP_H

#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QWidget>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/gateways/ArchivableControlPointValueHolder.h"
#include "app/qtsupport/ClipboardTarget.h"

class QDropEvent;
class QMouseEvent;

namespace vexo {

using korvel::int32;

// RecursiveBeginGatewayOperationBatch / RecursiveEndGatewayOperationBatch: one unnamed
// BeginGatewayOperationBatch (EndGatewayOperationBatch) on every distinct mixer gateway of the
// control-point subscribers among root and the widgets below it (depth first, in child order); a
// subscriber without a gateway counts for the dummy gateway.
void RecursiveBeginGatewayOperationBatch(QWidget* root);
void RecursiveEndGatewayOperationBatch(QWidget* root);

// The background of a group while a drag it takes hovers over it.
QColor GetWidgetGroupHighlightColor();

// A text field that a group's text paste can fill (the console's text widgets are): it takes
// pasted text while it accepts user input, and the group orders the fields by their subscribed
// addresses.
class ITextPasteField {
 public:
  virtual ~ITextPasteField() = default;
  virtual bool AcceptsPastedText() const = 0;
  virtual ControlPointAddress GetPasteFieldAddress() const = 0;
  // Commits text as if typed (an unchanged value is not sent again).
  virtual void PasteTextEntry(const QString& text) = 0;
};

// Fills the text fields under root that accept pasted text, in ascending order of their
// addresses (slot by slot from the first), with the tokens of text split at any run of ",", ";",
// " ", "|", tab, carriage return and line feed, until tokens or fields run out; the number of
// fields filled.
int PasteTextIntoFields(QWidget* root, const QString& text);

// A strip of cells paged over an index list, whose cell values for every index of the list a
// group saves and restores beside its own (under "__stripcps"); 0 or -1.
class IStripCellAddresses {
 public:
  virtual ~IStripCellAddresses() = default;
  virtual status_t SaveStripCellAddresses(korvel::Message& archive) = 0;
  virtual status_t SetStripCellAddresses(const korvel::Message& archive) = 0;
};

class IWidgetGroup : public IArchivableControlPointValueHolder {
 public:
  // Switches on drops for container (not owned).
  explicit IWidgetGroup(QWidget* container);
  ~IWidgetGroup() override = default;

  // Sets what to 'vt4v' and saves the values of every holder under the container; -1 on the
  // first holder that fails. With a strip and bit 0 of flags clear, the strip's cell values for
  // every index come first, as the message "__stripcps" (left out when they cannot be saved).
  status_t SaveValueToArchive(korvel::Message& archive, uint32 flags) const override;
  // Restores the holders under the container from a 'vt4v' archive (-1 for another what code),
  // inside one operation batch per distinct gateway, opened and closed in either case. With a
  // strip, bit 0 of flags clear and a "__stripcps" message, the strip's cells are restored first.
  status_t SetValueFromArchive(const korvel::Message& archive, uint32 flags) override;
  // The strip whose cell values travel with the group's (not owned; null: none).
  void SetIndexedStrip(IStripCellAddresses* strip) { _strip = strip; }
  IStripCellAddresses* GetIndexedStrip() const { return _strip; }
  // "iwg(" + the keys of the container's children + ")": a holder child gives its own key
  // (preceded by "," when text was gathered at this level already), any other child the keys
  // gathered from its own children by the same rule, with no comma before them.
  korvel::String GetDataTypeKeyString() const override;
  // Every holder's non-empty description below the container, each followed by "\n".
  korvel::String GetTextDescription() const override;
  // Proxy depth up or down; the highlight follows.
  void BeginBeingHolderProxy() override;
  void EndBeingHolderProxy() override;
  // Saves the group (flags 0) and, when the archive holds a field, starts a drag of it from
  // widget; true when a drag was started (and has ended).
  virtual bool HandleDragEvent(const QMouseEvent& event, QWidget* widget);
  // Not handled here: false.
  virtual bool HandleDropEvent(const QDropEvent& event, IArchivableControlPointValueHolder& holder,
                               QWidget* widget);

  // Highlight switch; a change re-evaluates the highlight.
  void SetHighlightEnabled(bool enabled);
  bool IsHighlightEnabled() const { return _highlightEnabled; }
  bool IsHighlighted() const { return _highlighted; }
  // Highlighted = enabled and proxy depth above 0; a change paints the container light green or
  // gives it back its inherited palette.
  void UpdateHighlightState();

  QWidget* GetContainer() const { return _container; }

 private:
  bool _highlightEnabled;
  bool _highlighted;
  QWidget* _container;
  int32 _proxyDepth;
  IStripCellAddresses* _strip = nullptr;
};

// The group box and the frame: their drag and drop, their clipboard part (owner the widget
// itself, holder the group part, no subscriber), click focus and the focus frame.
template <class QtBase>
class ClipboardWidgetGroup : public QtBase, public IWidgetGroup, public SimpleClipboardTarget {
 public:
  ClipboardWidgetGroup(const QString& typeName, QWidget* parent, int focusFrameWidth);

  QString GetClipboardItemTypeName(bool plural) const override;
  // The simple target's actions, plus Paste while the text-paste switch is on.
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  // The value paste of the simple target; when that fails and the text-paste switch is on, the
  // clipboard's text goes into the text fields under the group (PasteTextIntoFields): 0, or -1
  // without the switch or without text.
  status_t PasteRequested() override;

  // Whether the group's text fields may be filled from pasted text (false).
  void SetTextPasteEnabled(bool enabled) { _textPasteEnabled = enabled; }
  bool IsTextPasteEnabled() const { return _textPasteEnabled; }
  const QString& GetTypeName() const { return _typeName; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QString _typeName;
  bool _textPasteEnabled;
  int _focusFrameWidth;
};

class VexoWidgetGroupBox : public ClipboardWidgetGroup<QGroupBox> {
 public:
  explicit VexoWidgetGroupBox(const QString& title, QWidget* parent = nullptr);
};

// Shows no title; the title names its items.
class VexoWidgetFrame : public ClipboardWidgetGroup<QFrame> {
 public:
  explicit VexoWidgetFrame(const QString& typeName, QWidget* parent = nullptr);
};

class VexoWidgetGroup : public QWidget, public IWidgetGroup {
 public:
  explicit VexoWidgetGroup(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};

extern template class ClipboardWidgetGroup<QGroupBox>;
extern template class ClipboardWidgetGroup<QFrame>;

}  // namespace vexo

#endif
