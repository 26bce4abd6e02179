// VexoSubcueEditor.h: the base of the subcue payload editors and what the console knows of each
// subcue payload type: its translated name, the payload of a new, empty subcue of the type and
// the factory that makes the editor for a type.
#ifndef VEXO_EDITORS_VEXOSUBCUEEDITOR_H
#define VEXO_EDITORS_VEXOSUBCUEEDITOR_H

#include <QString>
#include <QWidget>

#include "korvel/message/Message.h"
#include "korvel/util/Queue.h"

class QResizeEvent;

namespace vexo {

class IAutomationUpdateGateway;
class IControlPointValueUpdateGateway;
class VexoListWidget;

// VexoSubcueEditor: a plain widget that shows one subcue payload handed to it as an archive by its
// host, and tells the host when the payload or its layout changed. It owns nothing of the
// project. The host writes subcueID before it loads a payload.
class VexoSubcueEditor : public QWidget {
  Q_OBJECT

 public:
  explicit VexoSubcueEditor(QWidget* parent = nullptr);
  ~VexoSubcueEditor() override;

  // FinalizeEditsInProgress: the item list commits (true) or cancels (false) an open cell edit;
  // nothing without a list.
  virtual void FinalizeEditsInProgress(bool commit);
  // SetDataFromArchive: 0 when the payload's what code is supported, else -1. Subclasses call it
  // first and refuse the payload when it fails.
  virtual korvel::status_t SetDataFromArchive(const korvel::Message& payload);
  // SaveDataToArchive: sets the what code to DataTypeCode(); 0. Subclasses write their payload
  // and call it.
  virtual korvel::status_t SaveDataToArchive(korvel::Message& payload) const;
  // DataTypeCode: the subcue type edited (0 mixer settings, 1 externals, 2 sync map, 3 deck).
  virtual korvel::uint32 DataTypeCode() const = 0;
  // SetLayoutFromArchive: resizes to "sce_size" (width, height) when both values are present;
  // always 0. Subclasses call the base first.
  virtual korvel::status_t SetLayoutFromArchive(const korvel::Message& layout);
  // SaveLayoutToArchive: adds the width and the height under "sce_size"; -1 when an add fails.
  virtual korvel::status_t SaveLayoutToArchive(korvel::Message& layout) const;
  virtual bool SupportsDataTypeCode(korvel::uint32 code) const { return code == DataTypeCode(); }
  // SubcueCreationComplete: the payload of a subcue the user has just created was loaded.
  virtual void SubcueCreationComplete() {}
  // SetReadOnly: stores the flag and passes it to the item list.
  virtual void SetReadOnly(bool readOnly);
  virtual void SetSMPTEDisplayFormat(korvel::uint32 format) { _smpteFormat = format; }

  bool IsReadOnly() const { return _readOnly; }
  korvel::uint32 GetSMPTEDisplayFormat() const { return _smpteFormat; }

  // SetListWidget: nothing for none; else keeps the list (a child of the editor) and relays its
  // data and layout changes as the editor's own.
  void SetListWidget(VexoListWidget* list);
  VexoListWidget* GetListWidget() const { return _list; }

  // The subcue being edited, -1 for none.
  korvel::int32 subcueID = -1;

 public slots:
  void EmitDataChanged() { emit DataChanged(); }
  void EmitLayoutChanged() { emit LayoutChanged(); }

 signals:
  void DataChanged();
  void LayoutChanged();
  // The edited subcue is to be replaced by these payloads, tagged for their type strings.
  void SplitSubcue(const korvel::Queue<korvel::MessageRef>& newSubcueDatas,
                   const korvel::Queue<korvel::String>& newTags);

 protected:
  // Every size change is a layout change for the host.
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool _readOnly = false;
  korvel::uint32 _smpteFormat = 5;  // 30 frames per second
  VexoListWidget* _list = nullptr;
};

// The layout field of every editor: width and height in pixels (int32).
extern const char* const VEXO_SUBCUE_EDITOR_FIELD_SIZE;  // "sce_size"

// GetVexoSubcueEditorTypeName: "Mixer Settings" (0), "Externals" (1), "SyncMap" (2),
// "Tape Loom Deck" (3), "Unknown" otherwise; translated in the context "SubcueTypes".
QString GetVexoSubcueEditorTypeName(korvel::uint32 type);

// GetSubcueDataPrototype: out = the payload of a new subcue of type: an empty Message with the
// type as what code for 0 to 2; for 3 a default deck payload on unit 0 and deck 0 archived with
// what code 3. -1 (out untouched) for any other type, or for 3 when no Message could be had or
// the payload would not archive.
korvel::status_t GetSubcueDataPrototype(int type, korvel::MessageRef& out);

// CreateVexoSubcueEditor: a new editor for type, a child of parent and owned by the caller, or
// none for a type without an editor (nothing logged). No type has an editor of its own yet, so
// hosts show their placeholder until one is installed.
VexoSubcueEditor* CreateVexoSubcueEditor(korvel::uint32 type,
                                         IControlPointValueUpdateGateway* mixerGateway,
                                         IAutomationUpdateGateway* projectGateway,
                                         QWidget* parent);

}  // namespace vexo

#endif
