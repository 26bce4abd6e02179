// PaintCounting.h: for the benches of drawn widgets: an event filter that counts the paint
// events of the widget it watches, so a bench can time up to the first repaint.
#ifndef VEXO_BENCH_PAINTCOUNTING_H
#define VEXO_BENCH_PAINTCOUNTING_H

#include <QEvent>
#include <QObject>

namespace vexo {
namespace bench {

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints++;
    return false;
  }
  int paints = 0;
};

}  // namespace bench
}  // namespace vexo

#endif
