#include "app/gateways/TagHandleRegistry.h"

#include <cstdint>

#include "app/util/UtilityFunctions.h"

namespace vexo {

korvel::String HandleToText(korvel::uint32 handle) {
  return PointerToASCII(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle)));
}

korvel::status_t TextToHandle(const char* text, korvel::uint32& handle) {
  // Letter i holds nibble i, least significant nibble first: the PointerToASCII order.
  korvel::uint32 value = 0;
  for (korvel::uint32 i = 0; i < kTagHandleLetters; i++) {
    const char c = text[i];
    if (c < 'A' || c > 'P') return korvel::B_ERROR;
    value |= static_cast<korvel::uint32>(c - 'A') << (4 * i);
  }
  handle = value;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
