// PraxExtended.h: the frame's extended values (the settings and states that are no mixer
// parameter of a channel) and its acoustic-enhancement store. PV44GetParamValueEx and
// PV44SetParamValueEx, declared in PraxParams.h, are defined beside these. Category 35 reads the
// signal-path text of a channel (the nodes its signal passes, "I1;B1-2;O3"), cached per node:
// inside a host subscription poll a text is worked out again every tenth read, outside one at
// every read; its value is a change counter.
#ifndef KZ700_PRAX_PRAXEXTENDED_H
#define KZ700_PRAX_PRAXEXTENDED_H

#include "kz700/prax/PV44ControlPointSpec.h"
#include "kz700/prax/PraxAlloc.h"

namespace prax {

// The room a text pointer of an extended read must have: a longer text (the signal path can run
// to 4095 characters) is cut to PRAX_EXTENDED_TEXT_BYTES - 1 characters.
constexpr uint32 PRAX_EXTENDED_TEXT_BYTES = 1025;

// KZGetAMBRValue: the stored value, or the category's default (stored on first read). During a
// capture a unit's categories read only in the mode (its category 1) they belong to.
bool KZGetAMBRValue(const PV44ControlPointSpec& spec, uint32* value);
// KZSetAMBRValue: stores the value (a put replaces); false when memory runs out.
bool KZSetAMBRValue(const PV44ControlPointSpec& spec, uint32 value);
// KZFreeAMBRValues: drops the store, so that every value reads its default again.
void KZFreeAMBRValues();

// ParseDottedAddress: up to four dot-separated decimal numbers, each masked to 8 bits, from the
// most significant byte down; stops after the fourth number or at the end of the text or a colon.
uint32 ParseDottedAddress(const char* text);

// What the disk-track processor was last told: the time-code enable, which also goes out to it
// (VT4MSC.h), and the broadcast addresses, which are only recorded here.
struct TapeloomNotices {
  int timeCodeEnables = 0;  // how many time-code enables went out
  bool timeCodeEnabled = false;
  int broadcastAddresses = 0;  // how many address pairs went out
  uint32 firstAddress = 0, secondAddress = 0;
};
TapeloomNotices& PRAX_TapeloomNotices();
void SendTimeCodeEnabledToTapeloom(bool enabled);
void SendUDPBroadcastAddressToTapeloom(uint32 first, uint32 second);

}  // namespace prax

#endif
