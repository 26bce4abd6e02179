// PraxAlert.h: the alert line of the containers in this folder. The frame's alert channel
// belongs to its system subsystem; until that subsystem installs its printer here, alerts go to
// standard error. Texts keep their severity prefix ("&c", "&e", "&w", "&i").
#ifndef KZ700_PRAX_PRAXALERT_H
#define KZ700_PRAX_PRAXALERT_H

namespace prax {

// The printer of alert texts; it must not raise alerts itself.
using PraxAlertFunc = void (*)(const char* text);

// PRAX_SetAlertFunc: installs the printer (null restores the standard-error one) and answers
// the one it replaces. Set it before the frame's loop runs; it is not locked.
PraxAlertFunc PRAX_SetAlertFunc(PraxAlertFunc func);

// PRAX_Alert: hands one complete alert text to the installed printer.
void PRAX_Alert(const char* text);

}  // namespace prax

#endif
