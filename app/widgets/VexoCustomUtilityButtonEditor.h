// VexoCustomUtilityButtonEditor.h: the properties editor of one custom utility button. Every
// edit applies to the button at once (after the fields are brought into canonical form: ids and
// players clamped, value lists reprinted by the address's parser); Cancel (or Escape) restores
// the settings the button had when the editor opened, Accept (or Return) keeps the edits.
#ifndef VEXO_WIDGETS_VEXOCUSTOMUTILITYBUTTONEDITOR_H
#define VEXO_WIDGETS_VEXOCUSTOMUTILITYBUTTONEDITOR_H

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "korvel/message/Message.h"

namespace vexo {

class VexoColorPane;
class VexoComboBox;
class VexoCustomUtilityButtonWidget;
class VexoLineEdit;

class VexoCustomUtilityButtonEditor : public QWidget {
  Q_OBJECT

 public:
  VexoCustomUtilityButtonEditor(VexoCustomUtilityButtonWidget* button, Qt::WindowFlags flags);

  // The controls of one action (0 on click, 1 on release).
  struct ActionControls {
    VexoLineEdit* label = nullptr;
    VexoComboBox* action = nullptr;
    VexoComboBox* itemType = nullptr;
    VexoLineEdit* itemID = nullptr;
    QLabel* playerText = nullptr;
    VexoLineEdit* player = nullptr;
    VexoLineEdit* values = nullptr;
    VexoColorPane* color = nullptr;
  };
  const ActionControls& GetActionControls(int index) const { return _controls[index & 1]; }
  VexoLineEdit* GetAddressEdit() const { return _address; }
  VexoComboBox* GetActiveWhenCombo() const { return _activeWhen; }
  VexoComboBox* GetComparisonCombo() const { return _comparison; }
  VexoLineEdit* GetMatchEdit() const { return _match; }
  VexoLineEdit* GetKeyEdit() const { return _key; }
  QPushButton* GetAcceptButton() const { return _accept; }
  QPushButton* GetCancelButton() const { return _cancel; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private slots:
  void UpdateEditorGUI();
  void Accept();
  void Cancel();

 private:
  void UpdateEditorGUIAux(bool apply);
  QWidget* ActionRow(ActionControls& c, QWidget* parent);

  VexoCustomUtilityButtonWidget* _button;
  korvel::MessageRef _saved;  // the settings when the editor opened; empty when not saved
  ActionControls _controls[2];
  VexoLineEdit* _address = nullptr;
  VexoComboBox* _activeWhen = nullptr;
  VexoComboBox* _comparison = nullptr;
  VexoLineEdit* _match = nullptr;
  VexoLineEdit* _key = nullptr;
  QPushButton* _accept = nullptr;
  QPushButton* _cancel = nullptr;
  bool _updating = false;
};

}  // namespace vexo

#endif
