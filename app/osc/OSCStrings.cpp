#include "app/osc/OSCStrings.h"

#include <cstring>

namespace vexo {

const char* OSCDataAfterAlignedString(const char* string, const char* boundary,
                                      const char** errorText) {
  const char* p = string;
  while (true) {
    if (p >= boundary) {
      *errorText = "DataAfterAlignedString: Unreasonably long string";
      return nullptr;
    }
    if (*p == '\0') break;
    p++;
  }
  for (p++; ((p - string) % 4) != 0; p++) {
    if (p >= boundary) {
      *errorText = "Unreasonably long string";
      return nullptr;
    }
    if (*p != '\0') {
      *errorText = "Incorrectly padded string.";
      return nullptr;
    }
  }
  return p;
}

uint32 OSCPaddedStrlen(const char* string) {
  return (static_cast<uint32>(std::strlen(string)) + 4) & ~static_cast<uint32>(3);
}

char* OSCPaddedStrcpy(char* destination, const char* string) {
  const uint32 length = static_cast<uint32>(std::strlen(string));
  const uint32 padded = OSCPaddedStrlen(string);
  std::memcpy(destination, string, length);
  std::memset(destination + length, 0, padded - length);
  return destination + padded;
}

bool OSCParseStringList(const char** result, int* count, int maxStrings, const char* data,
                        int length) {
  if (length < 0) return false;
  const char* end = data + length;
  int n = 0;
  while (data < end) {
    if (n >= maxStrings) return false;
    const char* error = nullptr;
    const char* next = OSCDataAfterAlignedString(data, end, &error);
    if (next == nullptr) return false;
    result[n++] = data;
    data = next;
  }
  *count = n;
  return true;
}

}  // namespace vexo
