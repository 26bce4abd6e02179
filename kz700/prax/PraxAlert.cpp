/*
 * Routes alert texts through one replaceable function pointer that is never null, because
 * installing null brings back the standard-error printer.
 */
#include "kz700/prax/PraxAlert.h"

#include <cstdio>

namespace prax {

namespace {

void PrintToStandardError(const char* text) { std::fputs(text, stderr); }

PraxAlertFunc alertFunc = PrintToStandardError;

}  // namespace

PraxAlertFunc PRAX_SetAlertFunc(PraxAlertFunc func) {
  PraxAlertFunc old = alertFunc;
  alertFunc = (func != nullptr) ? func : PrintToStandardError;
  return old;
}

void PRAX_Alert(const char* text) { alertFunc(text); }

}  // namespace prax
