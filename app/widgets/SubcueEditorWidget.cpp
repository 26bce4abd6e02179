/*
 * Maps a subcue id to a live, editable view of its stored payload and turns edits back into
 * uploads. SetSubcueID subscribes to two nodes; AutomationEntryUpdated sends the header node to
 * the lock state and the payload node to PayloadUpdated, which inflates it and picks an editor by
 * its type code. Edits return through SubcueStateChangedLocally, which compares them with
 * _lastPayload, the content last loaded or uploaded. Most methods work on _currentEditor, so it
 * has to be set before an editor is prepared and cleared only after its layout is saved.
 */
#include "app/widgets/SubcueEditorWidget.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <QVBoxLayout>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/db/LastGeneratedIDToken.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/editors/VexoSubcueEditor.h"
#include "app/util/UtilityFunctions.h"
#include "app/widgets/VexoCustomUtilityButtonWidget.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

// A const at namespace scope has internal linkage unless an extern declaration comes first, so the
// definition relies on the header being included above.
const char* const VEXO_SUBCUE_EDITOR_LAYOUT_PREFIX = "editorgui_";

namespace {

constexpr const char* kSubcuesPath = "default/subcues";
constexpr int kPayloadDeflateLevel = 6;

}  // namespace

SubcueEditorWidget::SubcueEditorWidget(uint32 smpteFormat,
                                       IAutomationUpdateGateway* automationGateway,
                                       IControlPointValueUpdateGateway* mixerGateway,
                                       QWidget* parent)
    : QWidget(parent),
      IAutomationSubscriber(automationGateway),
      IControlPointValueSubscriber(mixerGateway, false),
      _smpteFormat(smpteFormat),
      _layout(new QVBoxLayout(this)),
      _placeholder(new QWidget(this)) {
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->addWidget(_placeholder);
  // Neither placeholder nor editor shows at first; the placeholder appears once ClearEditor has
  // taken an editor away.
  _placeholder->hide();
}

// The base destructors unregister from both gateways, which drops the subscriptions; the editors
// go with the widget, after this part of it: none may reach its slots by then.
SubcueEditorWidget::~SubcueEditorWidget() {
  if (_currentEditor != nullptr) ConnectCurrentEditor(false);
}

VexoSubcueEditor* SubcueEditorWidget::GetEditor(uint32 type) const {
  VexoSubcueEditor* editor = nullptr;
  (void)_editors.GetValue(type, editor);
  return editor;
}

// Every check, and the storing itself, comes before the editor is given a new parent, so on
// failure it is unchanged and the caller still owns it. PayloadUpdated relies on this when it
// deletes an editor that was refused.
status_t SubcueEditorWidget::InstallEditor(uint32 type, VexoSubcueEditor* editor) {
  if (editor == nullptr || _editors.ContainsKey(type)) return korvel::B_ERROR;
  if (_editors.Put(type, editor) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  editor->setParent(this);
  editor->hide();
  _layout->addWidget(editor);
  return korvel::B_NO_ERROR;
}

// For id 41 this gives "default/subcues/41" and "default/subcues/41/scd". For -1 the header path
// ends at the slash, "default/subcues/", and the payload path puts the last-generated-id token
// where the number would be.
korvel::String SubcueEditorWidget::GetDataQueryString(int32 subcueID, bool payload) {
  korvel::String path(kSubcuesPath);
  path += "/";
  if (subcueID >= 0) {
    char id[16];
    snprintf(id, sizeof(id), "%li", static_cast<long>(subcueID));
    path += id;
    if (payload) path += "/scd";
  } else if (payload) {
    path += GetLastGeneratedIDTokenForType(korvel::String(kSubcuesPath));
    path += "/scd";
  }
  return path;
}

// Both ids are needed: cue 31 with entry 1 gives "default/cues/31/1", while either one negative
// gives the empty string, which the upload methods turn into a null key.
korvel::String SubcueEditorWidget::GetCOWPath() const {
  if (_optCueID < 0 || _optEntryID < 0) return korvel::String();
  char key[64];
  snprintf(key, sizeof(key), "default/cues/%li/%li", static_cast<long>(_optCueID),
           static_cast<long>(_optEntryID));
  return korvel::String(key);
}

void SubcueEditorWidget::SelectedSubcuesChanged(
    const korvel::Hashtable<int32, VexoDBObject*>& selection) {
  SelectedSubcuesChanged(selection, -1, -1);
}

void SubcueEditorWidget::SelectedSubcuesChanged(
    const korvel::Hashtable<int32, VexoDBObject*>& selection, int32 cueID, int32 subcueEntryID) {
  // Nothing selected and several selected are treated alike: no subcue is shown.
  if (selection.GetNumItems() != 1) {
    SetSubcueID(-1, -1, -1);
    return;
  }
  // A subcue library selection is keyed by subcue id; an entries table's names its entries,
  // each of which references its subcue.
  int32 subcueID = *selection.GetFirstKey();
  const VexoDBObject* const* object = selection.GetValue(subcueID);
  const auto* entry =
      (object != nullptr) ? dynamic_cast<const VexoSubcueEntry*>(*object) : nullptr;
  // A library selection keyed 41 shows subcue 41, but an entry keyed 1 that references subcue 41
  // must also show 41, so the entry's reference replaces the key.
  if (entry != nullptr) subcueID = entry->GetSubcueID();
  SetSubcueID(subcueID, cueID, subcueEntryID);
}

void SubcueEditorWidget::SetSubcueID(int32 subcueID, int32 optCueID, int32 optSubcueEntryID) {
  // With an unchanged subcue id, the subscriptions, the editor and its payload stay as they are.
  // Only the cue and entry ids below change, which is enough to give the next upload a different
  // copy-on-write key.
  if (subcueID != _subcueID) {
    IAutomationUpdateGateway* gw = GetAutomationGateway();
    if (_subcueID >= 0) {
      (void)gw->RemoveAutomationSubscription(GetDataQueryString(_subcueID, false),
                                             korvel::QueryFilterRef(), this);
      (void)gw->RemoveAutomationSubscription(GetDataQueryString(_subcueID, true),
                                             korvel::QueryFilterRef(), this);
      if (_currentEditor != nullptr) _currentEditor->FinalizeEditsInProgress(true);
    }
    // Pending edits are finalized above while _subcueID and the cue and entry ids still hold their
    // old values, so a change signalled at that point is uploaded to the subcue it was made in.
    // Assigning the id earlier would send it to the new subcue.
    _subcueID = subcueID;
    _headerArchive.Reset();
    ClearEditor();
    if (subcueID >= 0) {
      (void)gw->AddAutomationSubscription(GetDataQueryString(subcueID, false),
                                          korvel::QueryFilterRef(), this, false);
      (void)gw->AddAutomationSubscription(GetDataQueryString(subcueID, true),
                                          korvel::QueryFilterRef(), this, false);
    }
  }
  _optCueID = optCueID;
  _optEntryID = optSubcueEntryID;
}

void SubcueEditorWidget::SetSMPTEDisplayFormat(uint32 format) {
  if (format == _smpteFormat) return;
  _smpteFormat = format;
  if (_currentEditor != nullptr) _currentEditor->SetSMPTEDisplayFormat(format);
}

// The lock is remembered even when no editor is shown, since the header may arrive before the
// payload; PrepareEditor applies it later.
void SubcueEditorWidget::SetReadOnly(bool locked) {
  if (locked == _locked) return;
  _locked = locked;
  UpdateCurrentEditorReadOnly();
}

// An editor is editable only if the subcue is unlocked, the gateway is connected and the access
// rights agree. The cue's right is asked only when the subcue is shown through a cue, and the
// subcue's right only if nothing has refused before it.
void SubcueEditorWidget::UpdateCurrentEditorReadOnly() {
  if (_currentEditor == nullptr) return;
  const IAutomationUpdateGateway* gw = GetAutomationGateway();
  bool editable = !_locked && gw->IsConnected();
  if (editable && _optCueID >= 0) {
    const ControlPointAddress cue(static_cast<int16>(_optCueID));
    editable = gw->IsAccessAllowed(kRightEditCues, &cue);
  }
  if (editable) {
    const ControlPointAddress subcue(static_cast<int16>(_subcueID));
    editable = gw->IsAccessAllowed(kRightEditSubcues, &subcue);
  }
  _currentEditor->SetReadOnly(!editable);
}

// The connection is one of the inputs to the read-only state, so the state is worked out again
// whenever the link comes or goes.
void SubcueEditorWidget::AutomationGatewayConnectionStateChanged() {
  UpdateCurrentEditorReadOnly();
}

void SubcueEditorWidget::AccessPoliciesChanged() { UpdateCurrentEditorReadOnly(); }

// Needs a current editor. Connecting and disconnecting must alternate: Qt keeps duplicate
// connections, so connecting twice would run each slot twice per signal.
void SubcueEditorWidget::ConnectCurrentEditor(bool connectIt) {
  VexoSubcueEditor* e = _currentEditor;
  if (connectIt) {
    connect(e, &VexoSubcueEditor::DataChanged, this,
            &SubcueEditorWidget::SubcueStateChangedLocally);
    // Signal to signal: the editor's layout change is passed on as this widget's own.
    connect(e, &VexoSubcueEditor::LayoutChanged, this, &SubcueEditorWidget::LayoutChanged);
    connect(e, &VexoSubcueEditor::SplitSubcue, this, &SubcueEditorWidget::SplitSubcueRequested);
  } else {
    disconnect(e, &VexoSubcueEditor::DataChanged, this,
               &SubcueEditorWidget::SubcueStateChangedLocally);
    disconnect(e, &VexoSubcueEditor::LayoutChanged, this, &SubcueEditorWidget::LayoutChanged);
    disconnect(e, &VexoSubcueEditor::SplitSubcue, this,
               &SubcueEditorWidget::SplitSubcueRequested);
  }
}

// Takes the current editor off the screen without deleting it; it stays in _editors and is reused
// when its type is shown again. The layout is saved first because SaveCurrentEditorGUI reads
// _currentEditor.
void SubcueEditorWidget::ClearEditor() {
  if (_currentEditor == nullptr) return;
  (void)SaveCurrentEditorGUI();
  ConnectCurrentEditor(false);
  // The placeholder keeps the pane's size while no editor is shown.
  _placeholder->setMinimumSize(_currentEditor->size());
  _currentEditor->hide();
  _currentEditor = nullptr;
  _lastPayload.Reset();
  _placeholder->show();
}

// The editor passed in must already be _currentEditor, because the read-only state is applied to
// that member and not to the argument.
void SubcueEditorWidget::PrepareEditor(VexoSubcueEditor& editor) {
  UpdateCurrentEditorReadOnly();
  editor.subcueID = _subcueID;
  editor.SetSMPTEDisplayFormat(_smpteFormat);
}

void SubcueEditorWidget::AutomationEntryUpdated(const korvel::String& path,
                                                const korvel::MessageRef& data) {
  if (_subcueID < 0) return;
  // A late update for a subcue shown earlier matches neither path and is dropped.
  if (path == GetDataQueryString(_subcueID, false)) {
    VexoSubcueHeader header;
    if (data.IsValid() && header.SetFromArchive(*data) == korvel::B_NO_ERROR) {
      SetReadOnly(!header.IsChangeable());
    }
    // Kept for SplitSubcueRequested even if it could not be parsed; that method parses it again
    // and does nothing when this fails.
    _headerArchive = data;
  } else if (path == GetDataQueryString(_subcueID, true)) {
    PayloadUpdated(data);
  }
}

void SubcueEditorWidget::PayloadUpdated(const korvel::MessageRef& data) {
  const korvel::MessageRef payload =
      data.IsValid() ? korvel::InflateMessage(data) : korvel::MessageRef();
  // A removed payload node and one that cannot be inflated end the same way, with no editor shown.
  if (!payload.IsValid()) {
    ClearEditor();
    return;
  }
  _lastPayload.Reset();
  if (_currentEditor != nullptr) {
    // A change made elsewhere: the shown editor takes it as it stands.
    PrepareEditor(*_currentEditor);
    if (_currentEditor->SetDataFromArchive(*payload) == korvel::B_NO_ERROR) {
      _lastPayload = payload;
      return;
    }
    ClearEditor();  // the subcue's type has changed
  }
  // The Message's what code is the subcue type, and so the key of the editor table.
  const uint32 type = payload->what;
  VexoSubcueEditor* editor = GetEditor(type);
  if (editor == nullptr) {
    editor = CreateVexoSubcueEditor(type, GetMixerGateway(), GetAutomationGateway(), this);
    if (editor == nullptr) return;  // no editor for the type: the placeholder stays
    if (InstallEditor(type, editor) != korvel::B_NO_ERROR) {
      delete editor;
      return;
    }
  }
  // Set before the next two calls, as both the read-only update and the layout restore act on
  // _currentEditor.
  _currentEditor = editor;
  PrepareEditor(*editor);
  (void)RestoreCurrentEditorGUI();
  if (editor->SetDataFromArchive(*payload) != korvel::B_NO_ERROR) {
    // A refused payload leaves no editor current: nothing of it can be uploaded, and the next
    // payload an editor takes is shown and connected afresh.
    _currentEditor = nullptr;
    return;
  }
  _lastPayload = payload;
  // Connected only after the payload is loaded, so signals the editor emits while loading it do
  // not start an upload.
  ConnectCurrentEditor(true);
  _placeholder->hide();
  editor->show();
  // The id is cleared on its first match, so the editor hears of the creation once and not again
  // when the same subcue is shown later.
  if (_subcueID == _userCreatedID) {
    _userCreatedID = -1;
    editor->SubcueCreationComplete();
  }
}

void SubcueEditorWidget::SubcueStateChangedLocally() {
  if (_currentEditor == nullptr || _subcueID < 0) return;
  korvel::MessageRef payload = korvel::GetMessageFromPool();
  if (!payload.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  if (_currentEditor->SaveDataToArchive(*payload) != korvel::B_NO_ERROR) return;
  // Compared by content: after level 10 is loaded, an edit to 11 is uploaded, and a further signal
  // with 11 still in place stops here.
  if (_lastPayload.IsValid() && *payload == *_lastPayload) return;
  const korvel::MessageRef deflated = korvel::DeflateMessage(payload, kPayloadDeflateLevel, true);
  if (!deflated.IsValid()) return;
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  const korvel::String cow = GetCOWPath();
  gw->BeginGatewayOperationBatch(korvel::String(tr("Modify Subcue").toUtf8().constData()));
  if (gw->UploadAutomationNodeValue(GetDataQueryString(_subcueID, true), deflated, 2, nullptr,
                                    cow.HasChars() ? cow.Cstr() : nullptr) ==
      korvel::B_NO_ERROR) {
    // Updated only on success; after a failed upload the same content still counts as a change at
    // the next signal.
    _lastPayload = payload;
  }
  (void)gw->EndGatewayOperationBatch();
}

// Spreads the pieces over this subcue and new library subcues. With subcue 41 of type string "Lead
// (1-8)" and tags A, B and C, 41 becomes "LeadA" while "LeadB" and "LeadC" get new ids. One header
// object serves all pieces, so the new subcues keep the name and differ in type string and type.
// The payloads are uploaded as received, without deflating them here.
void SubcueEditorWidget::SplitSubcueRequested(
    const korvel::Queue<korvel::MessageRef>& newSubcueDatas,
    const korvel::Queue<korvel::String>& newTags) {
  VexoSubcueHeader header;
  if (!_headerArchive.IsValid() || header.SetFromArchive(*_headerArchive) != korvel::B_NO_ERROR) {
    return;
  }
  const korvel::String baseType = RemoveSubcueTypeStringSuffix(header.GetTypeString());
  IAutomationUpdateGateway* gw = GetAutomationGateway();
  gw->BeginGatewayOperationBatch(korvel::String(tr("Modify Subcue").toUtf8().constData()));
  const korvel::String cow = GetCOWPath();
  const char* cowKey = cow.HasChars() ? cow.Cstr() : nullptr;
  int32 id = _subcueID;
  // The lists are paired by index; data without a tag, or a tag without data, is ignored.
  const uint32 count = std::min(newSubcueDatas.GetNumItems(), newTags.GetNumItems());
  for (uint32 i = 0; i < count; i++) {
    const korvel::MessageRef& data = newSubcueDatas[i];
    if (!data.IsValid()) continue;
    if (header.SetTypeString(baseType + newTags[i]) != korvel::B_NO_ERROR) continue;
    header.SetSubcueType(data->what);
    korvel::MessageRef archive = korvel::GetMessageFromPool();
    if (!archive.IsValid()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      continue;
    }
    if (header.SaveToArchive(*archive) != korvel::B_NO_ERROR) continue;
    // The header goes first because a new subcue's payload path names it by the last generated id.
    // If the header is refused, the payload is skipped too, or the token could point at a
    // different subcue.
    if (gw->UploadAutomationNodeValue(GetDataQueryString(id, false), archive, 0, nullptr,
                                      cowKey) == korvel::B_NO_ERROR) {
      (void)gw->UploadAutomationNodeValue(GetDataQueryString(id, true), data, 0, nullptr, cowKey);
    }
    // The first piece that gets as far as an upload takes the existing id, and later ones create
    // new subcues. Pieces skipped by a continue above do not use up that id.
    id = -1;
  }
  (void)gw->EndGatewayOperationBatch();
}

// Stores the layout under the editor's type code, replacing the earlier one for that type. Having
// no editor counts as success.
status_t SubcueEditorWidget::SaveCurrentEditorGUI() {
  if (_currentEditor == nullptr) return korvel::B_NO_ERROR;
  korvel::MessageRef layout = korvel::GetMessageFromPool();
  if (!layout.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  if (_currentEditor->SaveLayoutToArchive(*layout) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return _editorLayouts.Put(_currentEditor->DataTypeCode(), layout);
}

// Returns an error when the type has no stored layout, which is normal for an editor shown for the
// first time; the callers in this class ignore it.
status_t SubcueEditorWidget::RestoreCurrentEditorGUI() {
  if (_currentEditor == nullptr) return korvel::B_NO_ERROR;
  korvel::MessageRef layout;
  if (_editorLayouts.GetValue(_currentEditor->DataTypeCode(), layout) != korvel::B_NO_ERROR ||
      !layout.IsValid()) {
    return korvel::B_ERROR;
  }
  return _currentEditor->SetLayoutFromArchive(*layout);
}

status_t SubcueEditorWidget::SaveLayoutToArchive(korvel::Message& archive) {
  (void)SaveCurrentEditorGUI();
  korvel::HashtableIterator<uint32, korvel::MessageRef> it(_editorLayouts);
  uint32 type = 0;
  korvel::MessageRef layout;
  while (it.GetNextKeyAndValue(type, layout) == korvel::B_NO_ERROR) {
    // Large enough: ten characters of prefix, at most twenty for the number and the terminator
    // make 31.
    char name[32];
    snprintf(name, sizeof(name), "%s%li", VEXO_SUBCUE_EDITOR_LAYOUT_PREFIX,
             static_cast<long>(type));
    const korvel::MessageRef copy = korvel::GetMessageFromPool(*layout);
    if (!copy.IsValid() || archive.AddMessage(korvel::String(name), copy) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t SubcueEditorWidget::SetLayoutFromArchive(const korvel::Message& archive) {
  // Types absent from the archive lose their stored layout instead of keeping the old one.
  _editorLayouts.Clear();
  const size_t prefixLength = strlen(VEXO_SUBCUE_EDITOR_LAYOUT_PREFIX);
  korvel::MessageFieldNameIterator it(archive, korvel::TYPE_CODE_MESSAGE);
  const korvel::String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    // Other fields may share the archive; only prefixed names are read.
    if (!name->StartsWith(VEXO_SUBCUE_EDITOR_LAYOUT_PREFIX)) continue;
    korvel::MessageRef layout;
    if (archive.FindMessage(*name, layout) != korvel::B_NO_ERROR || !layout.IsValid()) continue;
    // Reads the type from what follows the prefix, so "editorgui_3" gives 3.
    const uint32 type = static_cast<uint32>(strtol(name->Cstr() + prefixLength, nullptr, 10));
    (void)_editorLayouts.Put(type, layout);
  }
  (void)RestoreCurrentEditorGUI();
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
