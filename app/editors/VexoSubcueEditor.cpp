/*
 * Supplies the behaviour shared by the payload editors, and per-type answers that need no editor.
 * The base only checks and stamps type codes; subclasses move the payload fields around those
 * calls. An attached item list is a second source of change: its edits leave as the editor's own
 * DataChanged, and its layout changes join the editor's resizes as LayoutChanged.
 */
#include "app/editors/VexoSubcueEditor.h"

#include <QCoreApplication>
#include <QResizeEvent>

#include "app/db/SubcuePayloadTypes.h"
#include "app/db/TapeloomDeckData.h"
#include "app/qtsupport/VexoListWidget.h"

namespace vexo {

const char* const VEXO_SUBCUE_EDITOR_FIELD_SIZE = "sce_size";

VexoSubcueEditor::VexoSubcueEditor(QWidget* parent) : QWidget(parent) {}

VexoSubcueEditor::~VexoSubcueEditor() = default;

void VexoSubcueEditor::FinalizeEditsInProgress(bool commit) {
  if (_list != nullptr) _list->FinalizeEditsInProgress(commit);
}

korvel::status_t VexoSubcueEditor::SetDataFromArchive(const korvel::Message& payload) {
  // The check goes through the virtual SupportsDataTypeCode, so a subclass can accept further
  // codes, while saving still stamps the one DataTypeCode.
  return SupportsDataTypeCode(payload.what) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

korvel::status_t VexoSubcueEditor::SaveDataToArchive(korvel::Message& payload) const {
  payload.what = DataTypeCode();
  return korvel::B_NO_ERROR;
}

korvel::status_t VexoSubcueEditor::SetLayoutFromArchive(const korvel::Message& layout) {
  korvel::int32 width = 0;
  korvel::int32 height = 0;
  if (layout.FindInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 0, width) == korvel::B_NO_ERROR &&
      layout.FindInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, 1, height) == korvel::B_NO_ERROR) {
    // On a visible editor this runs resizeEvent, so restoring a layout also emits LayoutChanged to
    // the host.
    resize(width, height);
  }
  return korvel::B_NO_ERROR;
}

korvel::status_t VexoSubcueEditor::SaveLayoutToArchive(korvel::Message& layout) const {
  // The order of the adds is the format: width lands at index 0 and height at index 1, where
  // SetLayoutFromArchive reads them.
  if (layout.AddInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, width()) != korvel::B_NO_ERROR ||
      layout.AddInt32(VEXO_SUBCUE_EDITOR_FIELD_SIZE, height()) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void VexoSubcueEditor::SetReadOnly(bool readOnly) {
  _readOnly = readOnly;
  if (_list != nullptr) _list->SetReadOnly(readOnly);
}

void VexoSubcueEditor::SetListWidget(VexoListWidget* list) {
  if (list == nullptr) return;
  _list = list;
  connect(list, &VexoListWidget::DataChanged, this, &VexoSubcueEditor::EmitDataChanged);
  connect(list, &VexoListWidget::LayoutChanged, this, &VexoSubcueEditor::EmitLayoutChanged);
}

void VexoSubcueEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  EmitLayoutChanged();
}

QString GetVexoSubcueEditorTypeName(korvel::uint32 type) {
  // The untranslated names are the payload type names the project stores.
  return QCoreApplication::translate("SubcueTypes", GetSubcuePayloadTypeName(type));
}

korvel::status_t GetSubcueDataPrototype(int type, korvel::MessageRef& out) {
  if (type >= 0 && type <= 2) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(static_cast<korvel::uint32>(type));
    if (!msg.IsValid()) return korvel::B_ERROR;
    out = msg;
    return korvel::B_NO_ERROR;
  }
  if (type != 3) return korvel::B_ERROR;
  korvel::MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return korvel::B_ERROR;
  TapeloomDeckData deck;
  if (deck.units.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR ||
      deck.decks.AddRange(IndexRange(0, 0)) != korvel::B_NO_ERROR ||
      deck.SaveToArchive(*msg) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // This has to follow SaveToArchive, which leaves the deck archive's own code in what; an editor
  // for type 3 would refuse that code.
  msg->what = 3;
  out = msg;
  return korvel::B_NO_ERROR;
}

VexoSubcueEditor* CreateVexoSubcueEditor(korvel::uint32, IControlPointValueUpdateGateway*,
                                         IAutomationUpdateGateway*, QWidget*) {
  return nullptr;
}

}  // namespace vexo
