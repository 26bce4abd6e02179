// VexoMessageBox.h: the console's non-blocking message box and one-line input dialog. Built with
// (delete when done, target, slot), shown with Go(a, b, message); Go returns at once and the answer
// arrives later through OptionChosen, carrying the caller's a, b and message back untouched. A box
// built with delete-when-done is still alive inside the slot and deletes itself afterwards.
//
// Texts are shown as plain text: node names, user names and paths from the servers reach these
// boxes. A caller that wants markup sets the text format itself.
//
// GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOMESSAGEBOX_H
#define VEXO_QTSUPPORT_VEXOMESSAGEBOX_H

#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include "korvel/message/Message.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace vexo {

using korvel::MessageRef;

class VexoLineEdit;

// Button codes as the console's callers pass them: a standard button's value, optionally with the
// default flag (0x100) or the escape flag (0x200).
constexpr int kMessageBoxOk = 0x400;
constexpr int kMessageBoxDefaultFlag = 0x100;
constexpr int kMessageBoxEscapeFlag = 0x200;

class VexoMessageBox : public QMessageBox {
  Q_OBJECT

 public:
  // button0..2: codes as above, 0 = no button. slot is a SLOT() signature taking
  // (int, const MessageRef&, int, int); target or slot null means no connection.
  VexoMessageBox(bool deleteWhenDone, QObject* target, const char* slot, const QString& title,
                 const QString& text, QMessageBox::Icon icon, int button0, int button1, int button2,
                 QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
  VexoMessageBox(bool deleteWhenDone, QObject* target, const char* slot, QWidget* parent = nullptr);

  // Go: keeps a, b and msg and shows the box without a modal loop; returns at once.
  void Go(int a, int b, const MessageRef& msg);

  // ShowMessage: a fire-and-forget notice with one OK button; frees itself when closed.
  static VexoMessageBox* ShowMessage(const QString& title, const QString& text,
                                     QMessageBox::Icon icon, QWidget* parent);

 signals:
  void OptionChosen(int r, const MessageRef& msg, int a, int b);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private slots:
  // Finished: every way the box closes ends here (the toolkit's buttons close it without going
  // through done): emits OptionChosen once with the pressed button's code, then (with
  // delete-when-done) schedules the deletion.
  void Finished(int r);

 private:
  void Connect(QObject* target, const char* slot);

  bool _deleteWhenDone;
  int _a = 0;
  int _b = 0;
  MessageRef _msg;
};

// ShowAndLogErrorBox: logs text literally at level and shows it in a notice whose icon follows the
// level (1, 2 critical; 3 warning; 5 question; all others information).
VexoMessageBox* ShowAndLogErrorBox(QWidget* parent, const QString& title, const QString& text,
                                   int level);

class VexoInputDialog : public QDialog {
  Q_OBJECT

 public:
  // slot takes (int, const QString&, const MessageRef&, int, int).
  VexoInputDialog(bool deleteWhenDone, QObject* target, const char* slot, const QString& title,
                  const QString& prompt, const QString& initialText, QWidget* parent = nullptr,
                  Qt::WindowFlags flags = Qt::WindowFlags());

  // AddCustomButton: a button placed after OK and the custom buttons before it; pressing it
  // closes the dialog with code. Returns 0.
  int AddCustomButton(const QString& label, int code);
  void SetOkayButtonLabel(const QString& text);
  void SetCancelButtonLabel(const QString& text);
  void SetLabelColor(const QColor& c);
  // SetPromptTextFormat: the prompt is plain text unless the caller asks otherwise.
  void SetPromptTextFormat(Qt::TextFormat format);
  // In password mode the field echoes as password and is cleared once the result has gone out.
  void SetPasswordMode(bool on);
  bool IsPasswordMode() const;

  void Go(int a, int b, const MessageRef& msg);
  void done(int r) override;

  VexoLineEdit* GetLineEdit() const { return _lineEdit; }
  QLabel* GetPromptLabel() const { return _prompt; }
  QPushButton* GetOkayButton() const { return _ok; }
  QPushButton* GetCancelButton() const { return _cancel; }

 signals:
  void OptionChosen(int code, const QString& text, const MessageRef& msg, int a, int b);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private slots:
  void CustomButtonClicked();

 private:
  QLabel* _prompt;
  VexoLineEdit* _lineEdit;
  QWidget* _buttonRow;
  QPushButton* _ok;
  QPushButton* _cancel;
  QBoxLayout* _buttonLayout;
  QList<QPair<QPushButton*, int>> _customButtons;
  int _chosenCode = -1;
  bool _deleteWhenDone;
  int _a = 0;
  int _b = 0;
  MessageRef _msg;
};

}  // namespace vexo

#endif
