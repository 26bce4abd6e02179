// SubcueEditorTestSupport.h: for the tests of the editor base and of the editor hosts: an editor
// of any one subcue type that keeps the payload it was given as it stands, refuses payloads with
// a "refuse" field, keeps a note beside its size in its layout, and counts what its host asked of
// it. Edit() changes one field and reports the change as an editor does.
#ifndef VEXO_EDITORS_SUBCUEEDITORTESTSUPPORT_H
#define VEXO_EDITORS_SUBCUEEDITORTESTSUPPORT_H

#include <QLabel>
#include <QVBoxLayout>
#include <vector>

#include "app/editors/VexoSubcueEditor.h"

namespace vexo {
namespace testing {

class TestSubcueEditor : public VexoSubcueEditor {
 public:
  explicit TestSubcueEditor(korvel::uint32 type, QWidget* parent = nullptr)
      : VexoSubcueEditor(parent), _type(type), _label(new QLabel(this)) {
    (new QVBoxLayout(this))->addWidget(_label);
    ShowText();
  }

  korvel::uint32 DataTypeCode() const override { return _type; }
  korvel::status_t SetDataFromArchive(const korvel::Message& payload) override {
    loads++;
    if (VexoSubcueEditor::SetDataFromArchive(payload) != korvel::B_NO_ERROR ||
        payload.HasName("refuse")) {
      return korvel::B_ERROR;
    }
    shown = payload;
    loadedSubcueIDs.push_back(subcueID);
    ShowText();
    return korvel::B_NO_ERROR;
  }
  korvel::status_t SaveDataToArchive(korvel::Message& payload) const override {
    if (failSaves) return korvel::B_ERROR;
    payload = shown;
    return VexoSubcueEditor::SaveDataToArchive(payload);
  }
  korvel::status_t SetLayoutFromArchive(const korvel::Message& layout) override {
    layoutRestores++;
    (void)VexoSubcueEditor::SetLayoutFromArchive(layout);
    if (layout.FindString("tse_note", note) != korvel::B_NO_ERROR) note = "";
    return korvel::B_NO_ERROR;
  }
  korvel::status_t SaveLayoutToArchive(korvel::Message& layout) const override {
    if (VexoSubcueEditor::SaveLayoutToArchive(layout) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    return layout.AddString("tse_note", note);
  }
  void SubcueCreationComplete() override {
    creationCompletes++;
    loadsAtCompletion = loads;
  }
  void FinalizeEditsInProgress(bool commit) override {
    finalizes.push_back(commit);
    VexoSubcueEditor::FinalizeEditsInProgress(commit);
  }

  // Edit: the shown payload's int32 field set to value, then DataChanged.
  void Edit(const char* field, korvel::int32 value) {
    (void)shown.ReplaceInt32(true, field, value);
    ShowText();
    EmitDataChanged();
  }

  korvel::Message shown;  // the payload as the editor holds it
  korvel::String note;    // the layout's own field
  bool failSaves = false;
  int loads = 0;
  int layoutRestores = 0;
  int creationCompletes = 0;
  int loadsAtCompletion = -1;  // the loads made when SubcueCreationComplete last came
  std::vector<bool> finalizes;
  std::vector<korvel::int32> loadedSubcueIDs;

 private:
  // The label shows the type, the subcue and the payload's "level" (for screenshots).
  void ShowText() {
    korvel::int32 level = -1;
    (void)shown.FindInt32("level", level);
    _label->setText(QStringLiteral("%1, subcue %2: level %3")
                        .arg(GetVexoSubcueEditorTypeName(_type))
                        .arg(subcueID)
                        .arg(level));
  }

  korvel::uint32 _type;
  QLabel* _label;
};

}  // namespace testing
}  // namespace vexo

#endif
