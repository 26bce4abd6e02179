// MixerServerProtocol.h: the what codes and field names that the mixer server classes serve
// beside the control-point commands of the gateways (NetworkControlPointValueUpdateGateway.h):
// cue reports, log forwarding, start-logging and recall commands, and the client-count notices
// between client sessions and their factory. They travel on the wire: never change them.
#ifndef VEXO_MIXERD_MIXERSERVERPROTOCOL_H
#define VEXO_MIXERD_MIXERSERVERPROTOCOL_H

#include "korvel/util/KorvelSupport.h"

namespace vexo {

// Client requests.
constexpr uint32 MIXER_COMMAND_CUE_REPORTS_ON = korvel::FourCC("vxt;");
constexpr uint32 MIXER_COMMAND_CUE_REPORTS_OFF = korvel::FourCC("vxt<");
constexpr uint32 MIXER_COMMAND_SET_LOG_LEVEL = korvel::FourCC("vxt>");
constexpr uint32 MIXER_COMMAND_START_LOGGING = korvel::FourCC("vxtM");
constexpr uint32 MIXER_COMMAND_RECALL_VALUES = korvel::FourCC("vxtO");

// The range of client request codes, both ends included.
constexpr uint32 MIXER_COMMAND_FIRST = korvel::FourCC("vxt0");
constexpr uint32 MIXER_COMMAND_LAST = korvel::FourCC("vxtX");

// Replies beside 'vxr1' and 'vxr2': the frames' cue reports and forwarded log lines.
constexpr uint32 MIXER_REPLY_CUE_REPORT = korvel::FourCC("vxr3");
constexpr uint32 MIXER_REPLY_CUE_REPORT_2 = korvel::FourCC("vxr4");
constexpr uint32 MIXER_REPLY_LOG_LINES = korvel::FourCC("vxr5");

// Notices from client sessions to the factories of their server: 'mix2' a client attached,
// 'mix1' the last client left. 'mix0' to 'mix3' are reserved for them and never reach a client.
constexpr uint32 MIXER_NOTICE_FIRST = korvel::FourCC("mix0");
constexpr uint32 MIXER_NOTICE_LAST_CLIENT_GONE = korvel::FourCC("mix1");
constexpr uint32 MIXER_NOTICE_CLIENT_ATTACHED = korvel::FourCC("mix2");
constexpr uint32 MIXER_NOTICE_LAST = korvel::FourCC("mix3");

// Field names.
extern const char* const MIXER_FIELD_LOG_LEVEL;    // "loglevel" (int32)
extern const char* const MIXER_FIELD_LOG_MESSAGE;  // "logmessage" (Message, one per line)
extern const char* const MIXER_FIELD_HOST;         // "host" (string)
extern const char* const MIXER_FIELD_PORT;         // "port" (int16)

// The option bit of the mixer session that puts the reducer between the client gateway and the
// session.
constexpr uint32 MIXER_OPTION_USE_REDUCER = 1u << 5;
// The option bit that makes the mixer session follow the frames' UDP meter broadcast.
constexpr uint32 MIXER_OPTION_UDP_METERS = 1u << 7;

// The option word of the host daemon's store: every bit but the reducer and the two of the
// control-surface service and artificial meters.
constexpr uint32 HOST_MIXER_SESSION_OPTIONS = 0xFFFFFFC7;

inline bool IsMixerCommandCode(uint32 what) {
  return what >= MIXER_COMMAND_FIRST && what <= MIXER_COMMAND_LAST;
}
inline bool IsMixerNoticeCode(uint32 what) {
  return what >= MIXER_NOTICE_FIRST && what <= MIXER_NOTICE_LAST;
}
inline bool IsCueReportCode(uint32 what) {
  return what == MIXER_REPLY_CUE_REPORT || what == MIXER_REPLY_CUE_REPORT_2;
}

}  // namespace vexo

#endif
