// OneLineDialog.h: the behaviour shared by the tables' one-row dialogs (select, batch modify):
// a top-level window that, while shown and active, hides on Escape and clicks its "Do it" button
// on Return or Enter (both keys consumed), watching the application's key presses only while it
// is shown, and paints the plain widget with the dark scheme's window border.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_ONELINEDIALOG_H
#define VEXO_QTSUPPORT_ONELINEDIALOG_H

#include <QWidget>

class QPushButton;

namespace vexo {

class OneLineDialog : public QWidget {
  Q_OBJECT

 public:
  OneLineDialog();
  ~OneLineDialog() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  // The button that Return and Enter click (not owned: a child of the dialog).
  void SetDoItButton(QPushButton* button) { _doItButton = button; }
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void SetKeyFilterInstalled(bool on);

  QPushButton* _doItButton = nullptr;
  bool _filterInstalled = false;
};

}  // namespace vexo

#endif
