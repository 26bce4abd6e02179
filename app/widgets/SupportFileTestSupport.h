// SupportFileTestSupport.h: for the support files table's tests: whole files written and read
// as bytes, and the message boxes the table shows, read and closed.
#ifndef VEXO_WIDGETS_SUPPORTFILETESTSUPPORT_H
#define VEXO_WIDGETS_SUPPORTFILETESTSUPPORT_H

#include <QApplication>
#include <QFile>
#include <QString>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/qtsupport/VexoMessageBox.h"

namespace vexo {
namespace testing {

inline void WriteFileBytes(const QString& path, const std::string& bytes) {
  std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFileBytes(const QString& path) {
  std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ShownBox {
  QString title, text;
  QMessageBox::Icon icon;
};

// The message boxes shown now, closed.
inline std::vector<ShownBox> TakeShownBoxes() {
  std::vector<ShownBox> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<VexoMessageBox*>(w);
    if (box == nullptr || !box->isVisible()) continue;
    out.push_back({box->windowTitle(), box->text(), box->icon()});
    box->done(0);
  }
  QCoreApplication::processEvents();
  return out;
}

}  // namespace testing
}  // namespace vexo

#endif
