// ZLibUtilityFunctions.h: wrapping a Message into a smaller one that carries its compressed
// flattened form, and unwrapping it.
#ifndef KORVEL_ZLIB_ZLIBUTILITYFUNCTIONS_H
#define KORVEL_ZLIB_ZLIBUTILITYFUNCTIONS_H

#include "korvel/message/Message.h"
#include "korvel/util/Flattenable.h"
#include "korvel/util/String.h"

namespace korvel {

// The name of the one field of a deflated message: "_zlib" (type 'RAWT', one standalone
// compressed block of the source's flattened form).
const String& GetZLibFieldName();

// DeflateMessage: a Message with msg's what code whose only field "_zlib" holds msg compressed at
// level (clamped to 0 .. 9). A null msg, or one that already has a "_zlib" field, is returned
// unchanged; without force, msg itself is returned when the wrapper is not smaller. Every failure
// gives a null reference. msg is only read; the result shares nothing with it. Any thread may
// call it: the codecs it uses are shared under the global lock.
MessageRef DeflateMessage(const MessageRef& msg, int compressionLevel, bool force = true);

// InflateMessage: the Message a DeflateMessage result holds, what code included. A null msg or
// one without a flattenable "_zlib" value is returned unchanged; a "_zlib" value that is not a
// byte buffer, is a continuing block (the shared codec's history belongs to nobody in
// particular), states an inflated size above maxInflatedBytes or does not decode gives a null
// reference. The default bound (64 MiB) is for messages from peers; readers of the system's own
// files pass KORVEL_MAX_INFLATED_FILE_BYTES so that no stored file becomes unreadable. Any thread
// may call it.
constexpr uint32 KORVEL_MAX_INFLATED_FILE_BYTES = 0x7FFFFFFF;
MessageRef InflateMessage(const MessageRef& msg,
                          uint32 maxInflatedBytes = KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE);

}  // namespace korvel

#endif
