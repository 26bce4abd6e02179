// KZ700CueProjectTypedSubcue.h: the code and fields of the command that makes a new
// mixer-settings subcue from a subcue type.
#ifndef VEXO_CUED_KZ700CUEPROJECTTYPEDSUBCUE_H
#define VEXO_CUED_KZ700CUEPROJECTTYPEDSUBCUE_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

constexpr korvel::uint32 CUE_COMMAND_NEW_SUBCUE_BY_TYPE = korvel::FourCC("Cueb");
constexpr const char* CUE_NAME_SUBCUE_TYPE_ID = "subcuetypeid";
constexpr const char* CUE_NAME_SUBCUE_TYPE_NAME = "ststr";
constexpr const char* CUE_NAME_AUTONAME = "autoname";
constexpr const char* CUE_NAME_SUBCUE_ID = "subcueid";
constexpr const char* CUE_NAME_UPDATE_SUBCUE = "updatesubcue";

}  // namespace vexo

#endif
