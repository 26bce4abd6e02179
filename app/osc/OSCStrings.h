// OSCStrings.h: OSC strings: NUL-terminated and padded with zero bytes to a multiple of 4 bytes,
// counted from the string's start.
#ifndef VEXO_OSC_OSCSTRINGS_H
#define VEXO_OSC_OSCSTRINGS_H

#include "app/osc/OSCTimeTag.h"

namespace vexo {

// OSCDataAfterAlignedString: the address just past the padded string that starts at string, or
// null with errorText set when the string does not end, padded, at or before boundary (the first
// byte that may not be read). Reads nothing at or past boundary. Errors:
// "DataAfterAlignedString: Unreasonably long string" (no NUL before boundary), "Unreasonably long
// string" (the padding would pass boundary), "Incorrectly padded string." (a non-zero pad byte).
const char* OSCDataAfterAlignedString(const char* string, const char* boundary,
                                      const char** errorText);

// OSCPaddedStrlen: the bytes string takes with its NUL and padding: its length plus 4, rounded
// down to a multiple of 4.
uint32 OSCPaddedStrlen(const char* string);

// OSCPaddedStrcpy: copies string with its NUL and zero padding to destination (which has room for
// OSCPaddedStrlen bytes) and returns the address after them.
char* OSCPaddedStrcpy(char* destination, const char* string);

// OSCParseStringList: splits length bytes of consecutive padded strings at data into pointers in
// result (room for maxStrings). True, with count set, when the bytes end exactly after at most
// maxStrings strings; false when a string is malformed or more strings follow.
bool OSCParseStringList(const char** result, int* count, int maxStrings, const char* data,
                        int length);

}  // namespace vexo

#endif
