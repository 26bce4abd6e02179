// QtSupportTestSupport.h: the application object of this folder's tests and of the toolkit
// layer's benches (offscreen unless the environment names a platform), with DejaVu Sans as its
// font so that widths and screenshots are the same on every machine, and the palette it had
// before any colour set was applied.
#ifndef VEXO_QTSUPPORT_QTSUPPORTTESTSUPPORT_H
#define VEXO_QTSUPPORT_QTSUPPORTTESTSUPPORT_H

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace vexo {
namespace testing {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vexo_qtsupport_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    return a;
  }();
  return *app;
}

// The application palette before the first colour-set change of the process.
inline const QPalette& StartPalette() {
  static const QPalette start = (TestApplication(), QApplication::palette());
  return start;
}

}  // namespace testing
}  // namespace vexo

#endif
