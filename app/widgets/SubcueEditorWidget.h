// SubcueEditorWidget.h: the pane that shows one subcue's payload in the editor made for its type
// and sends the user's changes back to the project server. It follows the subcue's header and
// payload nodes, makes one editor per subcue type on first need (or takes one installed from
// outside), decides when the editor is read-only, splits a subcue when the editor asks, and keeps
// one layout per editor type, also in the window layout.
#ifndef VEXO_WIDGETS_SUBCUEEDITORWIDGET_H
#define VEXO_WIDGETS_SUBCUEEDITORWIDGET_H

#include <QWidget>

#include "app/gateways/AutomationUpdateGateway.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"

class QVBoxLayout;

namespace vexo {

class VexoDBObject;
class VexoSubcueEditor;

// The prefix of each editor type's layout field in the host's layout archive ("editorgui_3").
extern const char* const VEXO_SUBCUE_EDITOR_LAYOUT_PREFIX;  // "editorgui_"

class SubcueEditorWidget : public QWidget,
                           public IAutomationSubscriber,
                           public IControlPointValueSubscriber {
  Q_OBJECT

 public:
  // Either gateway may be null (the dummy one stands in).
  SubcueEditorWidget(uint32 smpteFormat, IAutomationUpdateGateway* automationGateway,
                     IControlPointValueUpdateGateway* mixerGateway, QWidget* parent = nullptr);
  ~SubcueEditorWidget() override;

  // InstallEditor: the editor for type (becomes a child of the host). -1, the caller keeping the
  // editor, when it is none, the type already has one or it cannot be stored.
  status_t InstallEditor(uint32 type, VexoSubcueEditor* editor);

  // SaveLayoutToArchive: the current editor's layout first, then one Message field
  // "editorgui_<type>" per stored layout; -1 when a field cannot be added.
  virtual status_t SaveLayoutToArchive(korvel::Message& archive);
  // SetLayoutFromArchive: the stored layouts replaced by the archive's "editorgui_" fields, then
  // the current editor's restored; 0.
  virtual status_t SetLayoutFromArchive(const korvel::Message& archive);

  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override;
  void AutomationGatewayConnectionStateChanged() override;
  // From either gateway.
  void AccessPoliciesChanged() override;

  int32 GetSubcueID() const { return _subcueID; }
  int32 GetOptionalCueID() const { return _optCueID; }
  int32 GetOptionalSubcueEntryID() const { return _optEntryID; }
  bool IsLocked() const { return _locked; }
  uint32 GetSMPTEDisplayFormat() const { return _smpteFormat; }
  // The editor shown (null when the placeholder is).
  VexoSubcueEditor* GetCurrentEditor() const { return _currentEditor; }
  // The editor made or installed for type, or null.
  VexoSubcueEditor* GetEditor(uint32 type) const;
  QWidget* GetPlaceholder() const { return _placeholder; }
  const korvel::MessageRef& GetLastPayload() const { return _lastPayload; }
  // The header and payload node paths of a subcue id; for -1 those an upload creates under a new
  // id (the payload path naming it by the last-generated-id token).
  static korvel::String GetDataQueryString(int32 subcueID, bool payload);
  // The copy-on-write key of the cue entry the subcue is shown through ("default/cues/<cue>/
  // <entry>"), empty when it is shown without one.
  korvel::String GetCOWPath() const;

 public slots:
  // The single selected subcue (a subcue entry's own subcue), else none.
  void SelectedSubcuesChanged(const korvel::Hashtable<int32, VexoDBObject*>& selection);
  void SelectedSubcuesChanged(const korvel::Hashtable<int32, VexoDBObject*>& selection,
                              int32 cueID, int32 subcueEntryID);
  void SetSubcueID(int32 subcueID, int32 optCueID = -1, int32 optSubcueEntryID = -1);
  void UserCreatedSubcue(int32 subcueID) { _userCreatedID = subcueID; }
  void SetSMPTEDisplayFormat(uint32 format);
  // SetReadOnly: the subcue's lock state.
  void SetReadOnly(bool locked);
  // The current editor's payload uploaded when it changed.
  void SubcueStateChangedLocally();
  status_t SaveCurrentEditorGUI();
  status_t RestoreCurrentEditorGUI();
  void SplitSubcueRequested(const korvel::Queue<korvel::MessageRef>& newSubcueDatas,
                            const korvel::Queue<korvel::String>& newTags);

 signals:
  void LayoutChanged();

 private:
  void ClearEditor();
  void UpdateCurrentEditorReadOnly();
  // Read-only state, subcue id and time-code format handed to the editor before a payload.
  void PrepareEditor(VexoSubcueEditor& editor);
  void PayloadUpdated(const korvel::MessageRef& data);
  void ConnectCurrentEditor(bool connectIt);

  uint32 _smpteFormat;
  int32 _subcueID = -1;
  int32 _optCueID = -1;
  int32 _optEntryID = -1;
  int32 _userCreatedID = -1;
  korvel::MessageRef _headerArchive;
  bool _locked = false;
  QVBoxLayout* _layout;
  QWidget* _placeholder;
  korvel::Hashtable<uint32, VexoSubcueEditor*> _editors;
  VexoSubcueEditor* _currentEditor = nullptr;
  korvel::MessageRef _lastPayload;
  korvel::Hashtable<uint32, korvel::MessageRef> _editorLayouts;
};

}  // namespace vexo

#endif
