/*
 * Runs the blink as a chain of single shots, each arming the next while the blinker is active.
 */
#include "app/widgets/ClipBlinker.h"

#include <QTimer>

namespace vexo {

namespace {
constexpr int kBlinkMillis = 500;
}  // namespace

bool ClipBlinker::SetActive(bool active) {
  if (active == _active) return false;
  _active = active;
  _on = active;
  if (active) Schedule();
  return true;
}

void ClipBlinker::Schedule() {
  if (_scheduled) return;
  _scheduled = true;
  QTimer::singleShot(kBlinkMillis, _context, [this] { Blink(); });
}

void ClipBlinker::Blink() {
  _scheduled = false;
  // Switching off cancels no timer; a pending shot ends here instead.
  if (!_active) return;
  _on = !_on;
  if (_toggled) _toggled();
  Schedule();
}

}  // namespace vexo
