// GRXFrameIdentity.h: on a frame's network audio card, the frame number, IPv4 address and
// netmask the card's kernel was booted with ("ip=" and "okv_frameid=" on the kernel command
// line). Every function reads the file at path, "/proc/cmdline" unless a caller (a test) names
// another.
#ifndef VEXO_KZ700_GRXFRAMEIDENTITY_H
#define VEXO_KZ700_GRXFRAMEIDENTITY_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::int32;
using korvel::uint32;

extern const char* const GRX_COMMAND_LINE_PATH;  // "/proc/cmdline"

// GetGRXCommandLine: the first line of the file (read 511 characters at a time) that contains
// "ip="; empty when the file cannot be opened or no line holds it.
korvel::String GetGRXCommandLine(const char* path = GRX_COMMAND_LINE_PATH);

// GetGRXIPSegment: token n (from 0) of the "ip=" argument, tokens separated by ':' with empty
// fields skipped; the argument ends at the first blank or line end. Empty when there is no
// such token.
korvel::String GetGRXIPSegment(uint32 n, const char* path = GRX_COMMAND_LINE_PATH);

// GetGRXFrameIPAddress / GetGRXFrameNetmask: tokens 0 and 2.
korvel::String GetGRXFrameIPAddress(const char* path = GRX_COMMAND_LINE_PATH);
korvel::String GetGRXFrameNetmask(const char* path = GRX_COMMAND_LINE_PATH);

// GetGRXFrameID: the decimal number after "okv_frameid=" in the same line, minus 1 (frame
// numbers count from 1, identifiers from 0); -1 when the word is absent, holds no number or one
// below 1.
int32 GetGRXFrameID(const char* path = GRX_COMMAND_LINE_PATH);

}  // namespace vexo

#endif
