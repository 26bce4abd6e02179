// LastGeneratedIDToken.cpp: building and expanding last-generated-ID tokens.
#include "app/db/LastGeneratedIDToken.h"

#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {
const char kTokenStart[] = "%lgid=";
constexpr uint32 kTokenStartLength = sizeof(kTokenStart) - 1;
}  // namespace

String GetLastGeneratedIDTokenForType(const String& typePath) {
  String token(kTokenStart);
  token += typePath;
  token += '%';
  token.Replace('/', '_');
  return token;
}

status_t ExpandLastGeneratedIDTokens(String& text, const LastGeneratedIDTable& lastIDs,
                                     bool inBatch) {
  // Each pass replaces every occurrence of one token by digits, which hold no '%', so the loop
  // ends after at most as many passes as the text holds tokens.
  while (true) {
    const int32 start = text.IndexOf(kTokenStart);
    if (start < 0) return korvel::B_NO_ERROR;
    // The type name has at least one character: a '%' right after the '=' belongs to the name.
    const uint32 nameStart = static_cast<uint32>(start) + kTokenStartLength;
    const int32 end = text.IndexOf('%', nameStart + 1);
    if (end < 0) return korvel::B_NO_ERROR;
    if (!inBatch) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                      "ExpandLastGeneratedIDTokens:  Tried to expand [%s] outside of a command "
                      "batch!\n",
                      text.Cstr());
      return korvel::B_ERROR;
    }
    String typePath;
    if (typePath.SetFromString(text, nameStart, static_cast<uint32>(end)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    typePath.Replace('_', '/');
    const uint32* id = lastIDs.GetValue(typePath);
    if (id == nullptr) return korvel::B_NO_ERROR;

    String token;
    if (token.SetFromString(text, static_cast<uint32>(start), static_cast<uint32>(end) + 1) !=
        korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    const String number = String("%1").Arg(*id, "%lu");
    if (number.IsEmpty() || text.Replace(token, number) < 0) return korvel::B_ERROR;
  }
}

}  // namespace vexo
