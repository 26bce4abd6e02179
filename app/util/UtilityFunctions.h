// UtilityFunctions.h: small shared helpers of the console and the daemons: the pointer text form
// carried in request tags, profiling output, the counts-table text form, the templates and
// support-file folders, subcue type-string suffixes, unique names, the built-in prime table and
// complex division. Only the two profiling variables are state (plain process-wide variables
// meant for the GUI thread); every other function may run on any thread.
#ifndef VEXO_UTIL_UTILITYFUNCTIONS_H
#define VEXO_UTIL_UTILITYFUNCTIONS_H

#include "korvel/util/Hashtable.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;
using korvel::uint64;

// A table of counts by key, in insertion order.
using CountsTable = korvel::Hashtable<uint32, uint32>;

// PointerToASCII: the low 32 bits of pointer as eight letters 'A' to 'P', one a nibble, least
// significant byte first and within a byte the low nibble first (0x12345678 gives "IHGFEDCB").
// Meaningful only inside the process that made it.
korvel::String PointerToASCII(const void* pointer);

// ASCIIToPointer: the pointer whose text form the first eight characters are; null for a text of
// fewer than eight characters. The characters are not checked: any outside 'A' to 'P' give an
// arbitrary value, so the result is a lookup key only and must never be followed.
void* ASCIIToPointer(const korvel::String& text);

// SetProfilePrintingEnabled: switches ProfilePrint on or off (off at start).
void SetProfilePrintingEnabled(bool enabled);

// ResetProfileTimer: the profiling start time becomes the current time.
void ResetProfileTimer();

// ProfilePrint: when enabled, writes "@ %llums: " (milliseconds since the start time) and then the
// formatted text to standard output, adding no newline; nothing when disabled.
void ProfilePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// AddStringToCountsTable: adds the counts of a counts text (",key:count" items) into table. A text
// that does not begin with "," adds nothing; a key without its count ends the reading; an entry
// that cannot be created is skipped. Counts add with 32-bit wrap.
void AddStringToCountsTable(const korvel::String& text, CountsTable& table);

// CountsTableToString: ",%lu:%lu" per entry in table order; empty for an empty table.
korvel::String CountsTableToString(const CountsTable& table);

// GetTemplatesDirectoryPath: the executable's folder (else the current folder, else "./")
// followed by "templates/".
korvel::String GetTemplatesDirectoryPath();

// GetSupportFilesDirectoryPath: the process's support folder, ending in "/": the one
// SelectSupportFilesDirectory chose (SupportFilesFolder.h), else the folder that the environment
// variable or the default names for instance 0 (neither created nor checked).
korvel::String GetSupportFilesDirectoryPath();

// GetSupportFilePath: name itself when it is empty or begins with "/", else the support-files
// folder followed by name.
korvel::String GetSupportFilePath(const korvel::String& name);

// RemoveSubcueTypeStringSuffix: the type string without a trailing "(...)" made of digits, "-",
// "," and "*" only, trimmed; the text unchanged when it ends in no such suffix.
korvel::String RemoveSubcueTypeStringSuffix(const korvel::String& typeString);

// GetUniqueName: the trimmed name with its trailing digits replaced by " #" and a number: one more
// than those digits read, or minNumber when that is larger (minNumber for an empty name). " #" is
// not doubled when the name already ends in it. "Cue #3" gives "Cue #4".
korvel::String GetUniqueName(const korvel::String& name, uint32 minNumber);

// The prime table: entry 0 is 1, entries 1 to 3512 the primes from 2 to 32749.
uint32 GetNumPrimes();

// FindNthPrime: retValue = table entry n; -1 (retValue unchanged) when n > 3512.
status_t FindNthPrime(uint32 n, uint32& retValue);

// FindNextPrimeAfter: inOutValue becomes the first table entry above it; -1 (unchanged) when it is
// 32749 or more.
status_t FindNextPrimeAfter(uint32& inOutValue);

// A complex number of two single-precision parts.
struct Complex {
  float real;
  float imaginary;
};

// operator/: the complex quotient a / b in single precision; a zero divisor is not special-cased
// (the parts come out infinite or NaN).
Complex operator/(Complex a, Complex b);

}  // namespace vexo

#endif
