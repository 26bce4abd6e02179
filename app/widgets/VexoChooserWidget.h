// VexoChooserWidget.h: a combo box that chooses one project item by id. It mirrors, live, the
// children of one project path ("default/cuelists/*") through the window's project gateway, lists
// them as "#<id>. <name>" in ascending id order after its fixed items (an optional none item, then
// the extra items its owner adds), and keeps the chosen id as an int32 in one control point
// (through the window's control-point gateway), so every console shares the choice.
//
// Ids come from node names: a name that begins with a digit and whose leading digits fit an int32
// is an id; any other name ("-5", "abc", "99999999999") is ignored, so the path may hold other
// nodes. Each listed node is unpacked with CreateObject (a VexoStub by default) and owned here.
//
// The selection follows the control point (without sending), the operator (sent with flags 0; the
// item already selected sends nothing), and the removal of the selected item (its neighbour is
// selected, unsent). An id that is not listed yet becomes current at the end of the project batch
// that brings its item. When the project link goes down only the fixed items stay and the
// selection is -1, unsent.
//
// GUI thread only; the gateways are not owned and must outlive the chooser.
#ifndef VEXO_WIDGETS_VEXOCHOOSERWIDGET_H
#define VEXO_WIDGETS_VEXOCHOOSERWIDGET_H

#include <QString>

#include "app/db/VexoDBObject.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/qtsupport/VexoComboBox.h"
#include "app/widgets/VexoStandardWrapper.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class VexoChooserWidget : public VexoStandardWrapper<VexoComboBox>, private IAutomationSubscriber {
  Q_OBJECT

 public:
  // path: a parent path with a wildcard last clause. A null noneText gives no none item; any
  // other (an empty one too) becomes item 0 and the current item.
  VexoChooserWidget(const korvel::String& path, IAutomationUpdateGateway* projectGateway,
                    IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                    const QString& noneText, QWidget* parent);
  ~VexoChooserWidget() override;

  // AddExtraItem: a fixed item after the none item and the extra items added before it, ahead
  // of every object item.
  void AddExtraItem(const QString& text);

  // SetSelectedObject: selects id without sending it.
  void SetSelectedObject(int id);
  int32 GetSelectedObject() const { return _selectedID; }

  // GetObjectByID: the listed object with that id, or null.
  const VexoDBObject* GetObjectByID(int32 id) const;
  // GetIndexOfItem: the item index of a listed id, or -1.
  int GetIndexOfItem(int32 id) const;
  uint32 GetNumObjects() const { return _objects.GetNumItems(); }
  int GetNumFixedItems() const { return _extraItems + (_hasNone ? 1 : 0); }
  bool HasNoneItem() const { return _hasNone; }
  const korvel::String& GetPath() const { return _path; }

  // The node name mapping; a subclass may map other names and item classes.
  virtual VexoDBObject* CreateObject() const;
  virtual int32 GetIDFromPath(const korvel::String& path) const;
  virtual int32 GetIDFromNodeName(const korvel::String& name) const;
  virtual korvel::String GetPathForID(int32 id) const;
  virtual korvel::String GetNodeNameForID(int32 id) const;

  void UpdateUserInterface() override;
  int32 GetDefaultDataTypeKey() const override;

  // Set on an editable chooser: an id that is not listed leaves the current item (and typed
  // text) alone instead of showing the none item.
  bool keepText = false;

 signals:
  // Whenever the selected id changes.
  void SelectedObjectChanged(int32 newID);
  // Just before SelectedObjectChanged when the operator made the change.
  void UserSelectedObject(int32 newID);

 public slots:
  void SetSelectedObject32(int32 id);
  // Connected to activated(int).
  void UserSetSelectedObject(int index);

 protected:
  virtual void SetSelectedObjectAux(int32 id, bool byUser);
  void showEvent(QShowEvent* e) override;

 private:
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationUpdateBatchEnding() override;
  void AutomationGatewayConnectionStateChanged() override;

  void RemoveObject(int32 id);
  void PutObject(int32 id, const korvel::String& path, const korvel::Message& archive);
  // The current item brought in line with the selected id.
  void ShowSelection();
  QString ItemText(int32 id, const VexoDBObject& object) const;
  void DeleteAllObjects();

  korvel::String _path;
  korvel::Hashtable<int32, VexoDBObject*> _objects;  // owned, in ascending id order
  bool _hasNone;
  int _extraItems = 0;
  int32 _selectedID = -1;
  bool _pathSubscribed = false;
};

}  // namespace vexo

#endif
