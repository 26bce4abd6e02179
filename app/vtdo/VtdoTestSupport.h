// VtdoTestSupport.h: helpers for the tests of this folder only.
#ifndef VEXO_VTDO_VTDOTESTSUPPORT_H
#define VEXO_VTDO_VTDOTESTSUPPORT_H

#include <string>

#include "korvel/message/Message.h"

namespace vexo {
namespace testing {

inline std::string WhatText(korvel::uint32 what) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((what >> shift) & 0xFF);
  return s;
}

// Describe: the what code and every field in order, "name=value" with values joined by ",":
// int32 and int16 in decimal, bools as true/false, strings as they are, messages as <what>.
inline std::string Describe(const korvel::Message& msg) {
  std::string out = WhatText(msg.what);
  korvel::MessageFieldNameIterator it = msg.GetFieldNameIterator();
  const korvel::String* name;
  while ((name = it.GetNextFieldNameString()) != nullptr) {
    korvel::uint32 type = 0, count = 0;
    (void)msg.GetInfo(*name, &type, &count);
    out += " ";
    out += name->Cstr();
    out += "=";
    for (korvel::uint32 i = 0; i < count; i++) {
      if (i > 0) out += ",";
      if (type == korvel::TYPE_CODE_INT32) {
        korvel::int32 v = 0;
        (void)msg.FindInt32(*name, i, v);
        out += std::to_string(v);
      } else if (type == korvel::TYPE_CODE_INT16) {
        korvel::int16 v = 0;
        (void)msg.FindInt16(*name, i, v);
        out += std::to_string(v);
      } else if (type == korvel::TYPE_CODE_BOOL) {
        bool v = false;
        (void)msg.FindBool(*name, i, v);
        out += v ? "true" : "false";
      } else if (type == korvel::TYPE_CODE_STRING) {
        const char* v = nullptr;
        (void)msg.FindString(*name, i, v);
        out += v;
      } else if (type == korvel::TYPE_CODE_MESSAGE) {
        korvel::MessageRef v;
        (void)msg.FindMessage(*name, i, v);
        out += "<" + (v.IsValid() ? WhatText(v->what) : std::string("?")) + ">";
      } else {
        out += "?";
      }
    }
  }
  return out;
}

}  // namespace testing
}  // namespace vexo

#endif
