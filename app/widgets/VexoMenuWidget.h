// VexoMenuWidget.h: a drop-down menu that stands for one type of project object (cue lists,
// spatial maps, trajectories). It mirrors every object of one wildcard project path through the
// window's project gateway, keeps the id of the selected object in one control point (through
// the window's control-point gateway), and offers the operations on the selected object: recall,
// instant recall, new, rename, duplicate, delete, lock, unlock, enable and disable, sent to the
// project server (all but the two recalls inside a batch named after the operation).
//
// Items are made by the bits of the item flags (kMenuItem...); with kMenuItemObjects every
// mirrored object gets a checkable item "#<id>: <name>" after the fixed items, in ascending id
// order, and the first object to arrive while nothing is selected is selected. Each entry of the
// "New" submenu creates its object from the prototype given with it.
//
// The class is abstract: a subclass gives the object type (CreateObject) and the right that
// editing needs (GetEditAccessCode). GUI thread only; the gateways are not owned and must outlive
// the menu (a null project gateway means the dummy one).
#ifndef VEXO_WIDGETS_VEXOMENUWIDGET_H
#define VEXO_WIDGETS_VEXOMENUWIDGET_H

#include <QMenu>
#include <QString>

#include "app/db/VexoDBObject.h"
#include "app/gateways/AutomationUpdateGateway.h"
#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/VexoMessageBox.h"  // MessageRef in the rename slot
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QAction;

namespace vexo {

// Item flags.
constexpr uint32 kMenuItemNew = 0x1;
constexpr uint32 kMenuItemNewSubmenu = 0x2;
constexpr uint32 kMenuItemRecall = 0x4;
constexpr uint32 kMenuItemInstantRecall = 0x8;
constexpr uint32 kMenuItemRename = 0x10;
constexpr uint32 kMenuItemDelete = 0x20;
constexpr uint32 kMenuItemDuplicate = 0x40;
constexpr uint32 kMenuItemLockUnlock = 0x80;
constexpr uint32 kMenuItemEnableDisable = 0x100;
constexpr uint32 kMenuItemObjects = 0x8000;

// The what codes of the recall and duplicate commands.
constexpr uint32 kProjectRecallCommand = 0x43756547;     // 'CueG'
constexpr uint32 kProjectDuplicateCommand = 0x43756546;  // 'CueF'

// Bits of an object's permission mask the menu reads.
constexpr uint32 kObjectMaskUnlocked = 2;
constexpr uint32 kObjectMaskEnabled = 4;
constexpr uint32 kObjectMaskDeletable = 8;

class VexoMenuWidget : public QMenu,
                       public SingleAddressSubscriber,
                       private IAutomationSubscriber {
  Q_OBJECT

 public:
  VexoMenuWidget(IControlPointValueUpdateGateway* gateway, IPageController* pageController,
                 uint32 disableBits, const korvel::String& basePath, const QString& title,
                 bool autoname, IAutomationUpdateGateway* projectGateway, uint32 itemFlags,
                 QWidget* parent);
  ~VexoMenuWidget() override;

  // The mirrored object with that id (owned by the menu), or null.
  const VexoDBObject* GetObjectByID(int32 id) const;
  uint32 GetNumObjects() const { return _objects.GetNumItems(); }
  int32 GetSelectedObject() const { return _selectedID; }
  const QString& GetTitle() const { return _title; }

  // Selects the value's int32 (0 for a value of any other type); never writes back.
  void UpdateUserInterface() override;
  void AccessPoliciesChanged() override;

  virtual VexoDBObject* CreateObject() const = 0;
  virtual int32 GetIDFromPath(const korvel::String& path) const;
  virtual int32 GetIDFromNodeName(const korvel::String& name) const;
  virtual korvel::String GetPathForID(int32 id) const;
  virtual korvel::String GetNodeNameForID(int32 id) const;
  virtual void SetSelectedObjectAux(int32 id, bool fromUser);
  // Offered every recall before it is sent; nonzero keeps it from being sent.
  virtual int AboutToSendRecallMessage(korvel::Message& message);
  virtual bool CanRecallItem(int32 id, bool instant) const;
  virtual void UpdateMenuItems();
  virtual int32 GetEditAccessCode() const = 0;
  // -1 by default: every policy allows it.
  virtual int32 GetRecallAccessCode() const;
  virtual int32 GetSetSelectedObjectAccessCode() const;

  // A command of code what naming the selected object's path in "!SnKy"; empty when nothing is
  // selected.
  korvel::MessageRef MakeCommandFromSelection(uint32 what) const;
  // An entry of the "New" submenu that creates its object from prototype; nothing without the
  // submenu. Returns 0.
  int AddNewType(const QString& name, const korvel::MessageRef& prototype);
  status_t GetNewTypePrototype(uint32 index, korvel::MessageRef& out) const;
  // The action of one fixed item: 1 New, 2 the index-th "New" submenu entry, 4 Recall, 8 Instant
  // Recall, 16 Rename, 32 Delete, 64 Duplicate; null otherwise.
  QAction* GetMenuItemID(uint32 kind, uint32 index = 0) const;
  void RemoveAllObjects();
  // A separator unless the menu is empty or already ends with one.
  void InsertSeparatorIfNecessary();
  // Uploads a copy of source (or a new object from prototype) under id's path, renamed to name
  // when given; the gateway's result, or -1.
  status_t UploadObject(const VexoDBObject* source, const char* name, int32 id,
                        const korvel::Message* prototype);

 signals:
  void SelectedObjectChanged(int32 id);
  void UserSelectedObject(int32 id);
  void SelectedObjectRenamed(int32 id);
  void SelectedObjectUpdated();

 public slots:
  void SetSelectedObject(int id);
  void SetSelectedObject32(int32 id);
  void NewObjectRequested();
  // prototypeIndex: the "New" submenu entry whose prototype the new object starts from (-1 or
  // out of range: none).
  virtual void NewObjectRequested(int prototypeIndex);
  void RenameObjectRequested();
  virtual void RenameObjectRequested(int32 id);
  virtual void DuplicateObjectRequested();
  virtual void DeleteObjectRequested();
  virtual void RecallObjectRequested();
  virtual void InstantRecallObjectRequested();
  virtual void LockObjectRequested();
  virtual void UnlockObjectRequested();
  virtual void EnableObjectRequested();
  virtual void DisableObjectRequested();
  void UserSetSelectedObject();
  void RenameComplete(int result, const QString& text, const MessageRef& message, int a, int id);
  void AdjustSelectedObjectPermissionBits(bool set, uint32 bits, const QString& label);

 protected:
  void showEvent(QShowEvent* e) override;

 private slots:
  void NewTypeEntryTriggered();

 private:
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationGatewayConnectionStateChanged() override;

  void BuildItems();
  QAction* AddItem(const QString& text, const char* slot);
  QString Text(const char* pattern) const;  // pattern with %1 = the title
  bool IsEditAllowed(const ControlPointAddress* address) const;
  status_t SendToProject(const korvel::MessageRef& message);
  // Removes the object items (actions with integer data of 0 or more); with onlyID >= 0 only the
  // last one of that id.
  void RemoveObjectItems(int32 onlyID);

  korvel::Hashtable<int32, VexoDBObject*> _objects;  // owned, in ascending id order
  korvel::String _basePath;
  QString _title;
  bool _autoname;
  korvel::Queue<korvel::MessageRef> _prototypes;
  QMenu* _newMenu = nullptr;
  QAction* _new = nullptr;
  QAction* _delete = nullptr;
  QAction* _rename = nullptr;
  QAction* _duplicate = nullptr;
  QAction* _recall = nullptr;
  QAction* _instantRecall = nullptr;
  QAction* _lock = nullptr;
  QAction* _unlock = nullptr;
  QAction* _enable = nullptr;
  QAction* _disable = nullptr;
  int32 _selectedID = -1;
  bool _newObjectPending = false;
  bool _autoSelect;
  int32 _firstObjectItemPosition = -1;
  uint32 _itemFlags;
};

}  // namespace vexo

#endif
