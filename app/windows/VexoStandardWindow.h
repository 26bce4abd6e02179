// VexoStandardWindow.h: the base of every console window type. It keeps the process's argument
// list and available-types mask, closes itself for good when closed (the window deletes itself),
// and shows an empty content area under the type's name; a type whose own window class has not
// been written yet is made as this bare window.
//
// GUI thread only.
#ifndef VEXO_WINDOWS_VEXOSTANDARDWINDOW_H
#define VEXO_WINDOWS_VEXOSTANDARDWINDOW_H

#include <QWidget>

#include "app/qtsupport/VexoWindow.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

namespace vexo {

class VexoStandardWindow : public VexoWindow {
  Q_OBJECT

 public:
  VexoStandardWindow(uint32 typeCode, const korvel::Queue<korvel::String>& arguments,
                     uint32 availableTypesMask, QWidget* parent, Qt::WindowFlags flags);
  ~VexoStandardWindow() override = default;

  uint32 TypeCode() const override { return _typeCode; }

  const korvel::Queue<korvel::String>& GetArguments() const { return _arguments; }
  uint32 GetAvailableTypesMask() const { return _availableTypesMask; }
  QWidget* GetContentArea() const { return _contentArea; }

 public slots:
  // QuitAll: closes every console window of the process (the application's close asks for it).
  void QuitAll();

 private:
  const uint32 _typeCode;
  const korvel::Queue<korvel::String> _arguments;
  const uint32 _availableTypesMask;
  QWidget* _contentArea;
};

}  // namespace vexo

#endif
