// SubcueLibraryTableWidget.h: the table of every subcue of the project ("default/subcues/*"; the
// payload of each is its child node "scd"). Beside the base columns it shows the subcue's type
// text and its use count, whose right press opens the references menu (a chosen cue is asked for
// with ShowCue). New subcues come from three sources: a built-in type's prototype payload (the
// "&New Subcue" submenu, the Edit menu's New), a user subcue type ("default/stypes/*", followed
// here) whose covered control points are asked of the host daemon first and then created by the
// server with 'Cueb', and subcue data dropped on the table.
//
// Edit menu New picks the type: the commonest type text among the rows (of equal counts the one
// that appeared first) when it names a user or built-in type exactly, else the window's type
// filter as a wildcard pattern, else mixer settings.
//
// Columns: 0 "ID #", 1 "Name", 2 "Type", 3 "Refs", 4 "Comment", 5 "Created", 6 "Modified",
// 7 "Enabled", 8 "Locked"; 0, 1 and 4 to 8 are the base's. GUI thread only.
#ifndef VEXO_WIDGETS_SUBCUELIBRARYTABLEWIDGET_H
#define VEXO_WIDGETS_SUBCUELIBRARYTABLEWIDGET_H

#include "app/controlpoints/Config.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/gateways/ProxySingleAddressSubscriber.h"
#include "app/widgets/MappedColumnsTableWidget.h"

class QMenu;

namespace vexo {

// The project command that makes a subcue of a user subcue type from the collected addresses.
constexpr uint32 PROJECT_COMMAND_NEW_SUBCUE_BY_TYPE = korvel::FourCC("Cueb");
// The tag prefix of the host value requests of user-type creations ("cuts_<type id>").
extern const char* const kSubcueTypeValuesTagPrefix;

class SubcueLibraryTableWidget : public MappedColumnsTableWidget,
                                 public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  enum {
    kColumnType = 2,
    kColumnRefs = 3,
  };

  // mixerGateway feeds the configuration; hostMixerGateway answers the user types' value
  // requests. Every gateway may be null.
  SubcueLibraryTableWidget(IAutomationUpdateGateway* projectGateway,
                           IAutomationUpdateGateway* hostGateway,
                           IControlPointValueUpdateGateway* mixerGateway,
                           IControlPointValueUpdateGateway* hostMixerGateway, bool readOnly,
                           QWidget* parent);
  ~SubcueLibraryTableWidget() override;

  uint32 GetBaseClassColumnIndex(uint32 col) const override;

  korvel::String GetSubscriptionString() const override {
    return korvel::String("default/subcues/*");
  }
  int32 GetNewItemDefaultColumn() const override { return 1; }
  // A header of the pending type, name and type text (see UploadNewSubcue).
  VexoDBObject* CreateObject() const override;
  bool ItemsHaveChildren() const override { return true; }
  int32 GetEditTableRowsAccessCode() const override { return 24; }
  int32 GetRecallTableRowsAccessCode() const override { return 23; }
  korvel::String GetReferenceKey() const override { return korvel::String("subcues"); }
  bool IsDoubleClickSupported() const override { return true; }

  QString GetColumnName(uint32 col) const override;
  bool IsColumnVisibleByDefault(uint32 col) const override;
  using MappedColumnsTableWidget::GetTextForCell;
  QString GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const override;
  Qt::Alignment GetAlignmentForColumn(uint32 col) const override;
  Qt::TextElideMode GetTextElideModeForColumn(uint32 col) const override;
  QString GetExpectedCellContents(uint32 col) const override;
  bool IsCellEditable(uint32 row, uint32 col) const override;
  int CompareFields(int32 idA, const VexoDBObject& a, int32 idB, const VexoDBObject& b, uint32 col,
                    const QString* text) const override;
  status_t UpdateObjectFromText(uint32 col, VexoDBObject& object, const QString& text) override;
  uint32 GetAvailableClipboardActions(uint32& selectedCount, uint32& markedCount) const override;
  void RightMouseButtonPressed(int row, int col, const QPoint& pos) override;

  // Row bookkeeping of the type counts.
  void ObjectAddedToTable(int32 id, const VexoDBObject& object) override;
  void ObjectRemovedFromTable(int32 id, const VexoDBObject& object) override;

  // User type headers arrive beside the rows; a connection change forgets them and the counts.
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& msg) override;
  void AutomationGatewayConnectionStateChanged() override;
  void AutomationNodesRequestReturned(const korvel::String& tag,
                                      const korvel::MessageRef& msg) override;
  // The host's answer to a user type's value request: 'Cueb' for every address whose value is a
  // true boolean.
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;

  // The Edit menu's New (see the file comment); always 0.
  status_t NewRequested() override;

  // Recall, Instant Recall, then (unless read-only) "&New Subcue" (submenu), Duplicate, Delete.
  // Registers the built-in types 0 to 2 when not read-only.
  QMenu* CreateControlMenu();
  QMenu* GetNewSubcueMenu() const { return _newSubcueMenu; }

  // The select dialog with "Control Points" after the columns, evaluated by the server.
  SelectFilterDialog* CreateSelectFilterDialog() override;

  // Appends a built-in type (its display name and deflated prototype); -1 when the type has no
  // prototype.
  status_t AddSubcueType(uint32 type);
  uint32 GetNumSubcueTypes() const { return _typeNames.GetNumItems(); }

  // Uploads a new subcue holding payload (nothing without one) in batchName: the header as a new
  // node, then the payload as its "scd" child. name null lets the base name it.
  void UploadNewSubcue(const QString& batchName, const korvel::MessageRef& payload, bool isNew,
                       const korvel::String* name);

  // The type filter of the owning window (a wildcard pattern; empty for none).
  void SetTypeFilter(const korvel::String& filter) { _typeFilter = filter; }
  const korvel::String& GetTypeFilter() const { return _typeFilter; }

  // The mixer configuration, or null while none is known.
  const Config* GetConfig() const;
  // Rows per type text, in the order the texts first appeared.
  const korvel::Hashtable<korvel::String, uint32>& GetTypeCounts() const { return _typeCounts; }
  const korvel::Hashtable<int32, VexoSubcueTypeHeader*>& GetSubcueTypeHeaders() const {
    return _userTypes;
  }

 signals:
  void ShowCue(int32 cueID);

 public slots:
  void DoubleClicked(int row, int col, int button) override;
  void DoSelectOperation() override;
  // The submenu's built-in items (data -2 minus the type's index).
  void NewSubcueRequested();
  void NewSubcueRequested(int index);
  // Rebuilds the submenu: built-in types, then (while a configuration is known) the user types
  // by category, display order and name, a separator before each category.
  void AboutToShowUserTypes();
  // The submenu's user-type items (data the type id).
  void CreateUserTypeSubcue();
  void CreateUserTypeSubcue(int typeID);
  void SubcueReferencesMenuResult(int objectType, int objectID, int menuID);

 protected:
  bool TableDragEnterEvent(QDragEnterEvent* e) override;
  bool TableDropEvent(QDropEvent* e) override;

 private:
  // Creates a subcue of the first user or built-in type whose name is text (exact) or matches
  // text as a wildcard pattern; false when none does.
  bool NewRequestedAux(const korvel::String& text, bool exact);
  void UploadBuiltInType(uint32 index);
  void SubcueTypeHeaderUpdated(int32 typeID, const korvel::MessageRef& archive);
  void ClearSubcueTypeHeaders();

  korvel::Queue<QString> _typeNames;
  korvel::Queue<korvel::MessageRef> _typePrototypes;
  QMenu* _newSubcueMenu = nullptr;
  // The creation parameters CreateObject reads while one UploadNewSubcue runs.
  uint32 _pendingType = 0;
  korvel::String _pendingSuffix;
  const korvel::String* _pendingName = nullptr;
  korvel::Hashtable<korvel::String, uint32> _typeCounts;
  korvel::Hashtable<int32, VexoSubcueTypeHeader*> _userTypes;
  ProxySingleAddressSubscriber _configFollower;
  korvel::String _typeFilter;
};

}  // namespace vexo

#endif
