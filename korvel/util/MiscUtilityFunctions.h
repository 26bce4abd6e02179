// MiscUtilityFunctions.h: the free functions every program calls at start-up and here and there
// later: the key=value argument parser and the standard daemon words, detaching as a daemon,
// human-readable time texts, and small text and byte helpers (64-bit decimal parsing, byte-sequence
// search, the nybble text encoding, removal of terminal escape sequences).
//
// The argument Message ("StandardDaemonArgs") holds one string field per key: "key=value" appends
// value to the field key (key lower-cased), a bare word appends the empty text to a field named by
// the word (case kept); a key given several times collects its values in order. Sections of a
// settings file become nested Messages.
//
// Declared with forward declarations only, so that this header builds on its own; include
// korvel/util/String.h, korvel/util/ByteBuffer.h and korvel/message/Message.h where the values are
// used. The implementations are split by concern: MiscUtilityFunctions.cpp (text, bytes, time),
// StandardDaemonArgs.cpp (parsing and the standard words), DaemonProcess.cpp (detaching).
#ifndef KORVEL_UTIL_MISCUTILITYFUNCTIONS_H
#define KORVEL_UTIL_MISCUTILITYFUNCTIONS_H

#include <cstdio>

#include "korvel/util/KorvelSupport.h"

namespace korvel {

class String;
class ByteBuffer;
class Message;

// ---- Argument parsing -------------------------------------------------------------------------

// ParseArg: adds one word to addTo. The word is trimmed and stripped of leading '-' characters;
// "key=value" appends the trimmed value to the string field of the trimmed, lower-cased key; a word
// without '=' appends the empty text to a field named by the word as it is. An empty key adds
// nothing and succeeds. A field of that name that is not a string field is replaced. Returns the
// status of the append.
status_t ParseArg(const String& word, Message& addTo);

// ParseArgs: ParseArg for argv[0] .. argv[argc - 1] in order (the program path included); -1 as
// soon as one fails, the words before it staying added.
status_t ParseArgs(int argc, char** argv, Message& addTo);

// ParseArgs: splits a line into words and adds them. Double quotes group words (a '\' before a
// quote keeps it literal), '#' outside quotes starts a comment, and "key = value", "key= value" and
// "key =value" all mean "key=value". -1 when a word fails (earlier words stay); a line that cannot
// be split for lack of memory logs the out-of-memory line and adds nothing (0).
status_t ParseArgs(const String& line, Message& addTo);

// ParseFile: reads a settings file to its end (or to an "end" line at the top level), every line
// through ParseArgs. A "begin <name>" line opens a nested Message under the lower-cased name, which
// takes the following lines up to its matching "end". Lines of any length are read whole. The file
// stays open and owned by the caller. -1 on out of memory or when a line fails.
status_t ParseFile(FILE* file, Message& addTo);

// ParsePortArg: when args holds a string field fieldName whose decimal value (strtol) is non-zero
// in its low 16 bits, port := that value truncated to 16 bits and 0 is returned (so "70000" gives
// 4464); otherwise -1 with port unchanged ("0", "65536", "abc", an absent field).
status_t ParsePortArg(const Message& args, const String& fieldName, uint16& port);

// ParseConnectArg: -1 when the field is absent. Otherwise host := the text, or for "host:port" the
// part before the first ':' with port parsed as ParsePortArg does (port changed only when valid).
// Returns 0.
status_t ParseConnectArg(const Message& args, const String& fieldName, String& host, uint16& port);

// HandleStandardDaemonArgs: applies the standard words "daemon", "display", "log", "localhost",
// "nice", "mean" and "realtime" found in args, in that order. Never fails: each problem is logged
// and the other words are still applied, except a daemon start that fails, which ends the process
// with exit code 10. With "daemon" the calling process exits 0 and only the daemon returns.
void HandleStandardDaemonArgs(const Message& args);

// ---- Daemon processes -------------------------------------------------------------------------

// SpawnDaemonProcess: forks a detached daemon (double fork with a new session in between, SIGHUP
// ignored). In the calling process isParent := true and 0 is returned; in the daemon isParent :=
// false and 0 is returned. The daemon changes to workDir when given, reads standard input from
// "/dev/null", and, when outputFile is given, sends standard output and error to it (appending,
// never through a symbolic link, created with mode 0644 when missing and createOutput). The daemon
// keeps the inherited file-creation mask, or 022 when that mask is 0. -1 when the first fork fails
// (in the calling process) or the second one fails (in the intermediate child, isParent false).
status_t SpawnDaemonProcess(bool& isParent, const char* workDir, const char* outputFile,
                            bool createOutput);

// BecomeDaemonProcess: SpawnDaemonProcess, after which the calling process exits with code 0 and
// only the daemon returns (with 0); -1 when a fork failed.
status_t BecomeDaemonProcess(const char* workDir, const char* outputFile, bool createOutput);

// ---- Time texts -------------------------------------------------------------------------------

// GetHumanReadableTimeValues: splits timeMicros (microseconds since 1970-01-01 00:00:00 UTC) into
// calendar fields, in UTC when timeType is non-zero, else in local time. year is the full year;
// month and day are zero-based. -1 when the C library cannot convert the time.
status_t GetHumanReadableTimeValues(uint64 timeMicros, int& year, int& month, int& day, int& hour,
                                    int& minute, int& second, uint32 timeType);

// GetHumanReadableTimeString: "YYYY/MM/DD HH:MM:SS" of timeMicros (UTC when timeType is non-zero,
// else local time); the empty String when the conversion fails.
String GetHumanReadableTimeString(uint64 timeMicros, uint32 timeType);

// ParseHumanReadableTimeString: the reverse of GetHumanReadableTimeString, in microseconds. The
// text is read as UTC when timeType is 1, as local time otherwise. Missing parts count as 0.
// A time beyond what int64 microseconds hold (a year past about 294,000, or before about -290,000)
// gives the nearest one that fits: INT64_MAX or INT64_MIN rounded to whole seconds, as uint64.
uint64 ParseHumanReadableTimeString(const String& text, uint32 timeType);

// ---- Text and byte utilities ------------------------------------------------------------------

// Atoull: the decimal value of the digits at the very start of text (no sign, no white space), 0
// when it does not begin with a digit; wraps modulo 2^64. text must not be null.
uint64 Atoull(const char* text);

// Atoll: skips everything before the first digit, toggling a minus flag at each '-' on the way,
// then Atoull of the rest, negated when the flag is set ("x-5" is -5, "--5" is 5, "abc" is 0).
int64 Atoll(const char* text);

// MemMem: the first occurrence of needle in haystack, or null. An empty needle matches at the start
// of the haystack; a needle longer than the haystack never matches. The result points into
// haystack.
const uint8* MemMem(const uint8* haystack, uint32 haystackLen, const uint8* needle,
                    uint32 needleLen);
inline uint8* MemMem(uint8* haystack, uint32 haystackLen, const uint8* needle, uint32 needleLen) {
  return const_cast<uint8*>(
      MemMem(static_cast<const uint8*>(haystack), haystackLen, needle, needleLen));
}

// Nybble text: every byte becomes two letters 'A'..'P', first the low four bits, then the high.
// NybbleizeData: out := the text of data; -1 (out unchanged) when out cannot grow.
status_t NybbleizeData(const ByteBuffer& data, String& out);
// NybbleizeString: the text of s's characters; empty on out of memory.
String NybbleizeString(const String& s);
// DenybbleizeData: out := the bytes of text, taken in pairs (a trailing odd letter is ignored;
// letters are not checked); -1 when out cannot be sized.
status_t DenybbleizeData(const String& text, ByteBuffer& out);
// DenybbleizeString: the decoded bytes as a String, which ends at the first decoded 0 byte; the
// empty String when decoding fails.
String DenybbleizeString(const String& text);

// RemoveANSISequences: cuts every terminal escape sequence (ESC '[' ...) out of s in place.
void RemoveANSISequences(String& s);

// Inet_NtoA: the dotted text of an IPv4 address in host byte order.
String Inet_NtoA(uint32 address);

}  // namespace korvel

#endif
