// ClipBlinker.h: the alternation of a clip indicator: while active it turns on and off every
// 500 ms, from a single-shot timer armed at most once at a time. The widget that owns it draws
// from IsOn() and repaints in the toggled callback. GUI thread only.
#ifndef VEXO_WIDGETS_CLIPBLINKER_H
#define VEXO_WIDGETS_CLIPBLINKER_H

#include <QObject>
#include <functional>
#include <utility>

namespace vexo {

class ClipBlinker {
 public:
  // context: the object whose life bounds the timer (not owned); toggled: called after every blink.
  ClipBlinker(QObject* context, std::function<void()> toggled)
      : _context(context), _toggled(std::move(toggled)) {}
  ClipBlinker(const ClipBlinker&) = delete;
  ClipBlinker& operator=(const ClipBlinker&) = delete;

  // Active starts the alternation on, inactive ends it off; false when unchanged.
  bool SetActive(bool active);
  bool IsActive() const { return _active; }
  bool IsOn() const { return _on; }
  // Arms the timer unless it is armed already.
  void Schedule();
  // The timer's: while active, toggles, tells the owner and arms again.
  void Blink();

 private:
  QObject* _context;
  std::function<void()> _toggled;
  bool _active = false;
  bool _on = false;
  bool _scheduled = false;
};

}  // namespace vexo

#endif
