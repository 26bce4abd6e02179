// OSCSessionControlPoints.cpp: the control-point methods of the OSC session, the conversion
// between OSC arguments and addresses, address sets and values, the "/got" replies and the
// outgoing bundle.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/Config.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/OSCArguments.h"
#include "app/mixerd/OSCSession.h"
#include "app/osc/OSCStrings.h"
#include "app/util/SetAlgebra.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {

// Source of the generated "req-N" tags. It is file-wide, so sessions in the process share one
// sequence, and it moves on only when a get request brings no readable tag of its own.
uint32 gRequestCounter = 0;

// Takes the method name first and the reason second; both failure exits of ParseOSCAddressSet use
// it.
constexpr const char* kAddressSetLogLine = "%s:  Couldn't parse address set from OSC packet! (%s)\n";

// The type-tag string of a message, bounded, for a log line.
int TagsLength(const char* arguments, int argumentLength) {
  // A zero or negative length gives 0, so it never reaches the size_t cast, where a negative value
  // would become a huge scan length.
  if (argumentLength <= 0) return 0;
  const void* nul = memchr(arguments, '\0', static_cast<size_t>(argumentLength));
  return (nul != nullptr) ? static_cast<int>(static_cast<const char*>(nul) - arguments)
                          : argumentLength;
}

// The comma check of every control-point method; false (logged) when the tags do not begin with
// ",", a message without type tags included.
bool CheckComma(const char* methodName, const char* arguments, int argumentLength) {
  if (OSCTagsBeginWith(arguments, argumentLength, ",")) return true;
  // The precision given to %.*s bounds the print, so tags that lack a terminating NUL within the
  // packet are not read past its end.
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                  "%s:  OSC arguments-type-string [%.*s] didn't begin with a comma\n", methodName,
                  TagsLength(arguments, argumentLength), arguments);
  return false;
}

// Stores the most significant byte first, as OSC requires, whatever the host's byte order:
// 0x01020304 becomes the bytes 01 02 03 04. The caller must have checked that four bytes are free.
void PutBE32(char* p, uint32 v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

bool AppendTag(String& typeTags, char tag) {
  const char text[2] = {tag, '\0'};
  typeTags += text;
  return true;
}

// A blob of size bytes from data (null: zeros are not written, data must be given).
status_t WriteBlob(char*& cursor, const char* end, const uint8* data, uint32 size,
                   void (*fill)(const void*, uint8*), const void* source) {
  // Rounds the size up to a multiple of four: 5 becomes 8. The sum is done in 64 bits because a
  // size close to the 32-bit limit would wrap to a small number and pass the room check; a total
  // that does not fit in 32 bits is clamped to the largest value instead.
  const uint64 padded = (static_cast<uint64>(size) + 3) & ~static_cast<uint64>(3);
  // The whole blob, length word and padding included, is checked before the first write, so a
  // failure leaves both buffer and cursor as they were.
  if (!HasOSCBytes(cursor, end, static_cast<uint32>((padded + 4 > 0xFFFFFFFFu) ? 0xFFFFFFFFu
                                                                                : padded + 4))) {
    return korvel::B_ERROR;
  }
  // The length word holds the unpadded size. For 5 data bytes it says 5, then come the 5 bytes and
  // 3 zeros, and the cursor moves on by 12.
  PutBE32(cursor, size);
  uint8* out = reinterpret_cast<uint8*>(cursor + 4);
  // With a fill function the content is produced directly in the packet, without a temporary copy.
  // The function gets no length, so size must match exactly what it will write.
  if (fill != nullptr) {
    fill(source, out);
  } else if (size > 0) {
    memcpy(out, data, size);
  }
  memset(out + size, 0, static_cast<size_t>(padded - size));
  cursor += 4 + padded;
  return korvel::B_NO_ERROR;
}

// Adapts Message::Flatten to the fill signature of WriteBlob. The caller passes FlattenedSize() of
// the same message as the blob size, which is what keeps this write inside the checked room.
void FlattenMessageInto(const void* message, uint8* out) {
  static_cast<const korvel::Message*>(message)->Flatten(out);
}

}  // namespace

// Peeks at the number the next untagged get will use; the counter is not advanced, so repeated
// calls give the same answer until such a get arrives.
uint32 OSCSession::GetNextRequestNumber() { return gRequestCounter; }

// Reads a blob of big-endian 16-bit slots into an address. The address is reset first, so slots
// the blob does not cover keep their default and nothing is left over from an earlier use.
status_t OSCSession::ParseOSCControlPointAddress(const char*& cursor, const char* end,
                                                 ControlPointAddress& address) const {
  const char* bytes = nullptr;
  uint32 size = 0;
  if (!ReadOSCBlob(cursor, end, bytes, size)) return korvel::B_ERROR;
  address = ControlPointAddress();
  // Rounds down and caps: a blob of 5 bytes gives 2 slots and its odd last byte is ignored, and
  // slots beyond the address's capacity are dropped without an error.
  const uint32 slots = (size / 2 < kControlPointAddressSlots) ? size / 2 : kControlPointAddressSlots;
  for (uint32 i = 0; i < slots; i++) {
    // The bytes go through uint8 because char may be signed and would smear its sign over the high
    // half. Slots are signed: FF FE is joined to 0xFFFE and stored as -2.
    const uint16 u = static_cast<uint16>((static_cast<uint8>(bytes[2 * i]) << 8) |
                                         static_cast<uint8>(bytes[2 * i + 1]));
    address.SetSlot(i, static_cast<int16>(u));
  }
  return korvel::B_NO_ERROR;
}

// Reads a blob and unflattens it into a pooled message. Both the cursor and the caller's message
// change only after the unflatten succeeds, so on failure the caller still has its old position
// and its old reference.
status_t OSCSession::ParseOSCKorvelMessage(const char*& cursor, const char* end,
                                           korvel::MessageRef& message) const {
  const char* p = cursor;
  const char* bytes = nullptr;
  uint32 size = 0;
  if (!ReadOSCBlob(p, end, bytes, size)) return korvel::B_ERROR;
  korvel::MessageRef m = korvel::GetMessageFromPool();
  if (!m() || m->Unflatten(reinterpret_cast<const uint8*>(bytes), size) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  message = m;
  cursor = p;
  return korvel::B_NO_ERROR;
}

// Wraps one address in a set of its own and merges it into the set built so far, which may still
// be a null reference when the first address arrives.
status_t OSCSession::AddSingleAddressSet(const ControlPointAddress& address,
                                         ControlPointAddressSetRef& set) const {
  ControlPointAddressSetRef single(new (std::nothrow) SingleAddressSet(address));
  if (!single()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return CombineAddressSets(set, single);
}

// Reads the address part that opens the arguments. On entry dataCursor points at the type-tag
// string itself, which is skipped here to reach the data, and typeTagCursor points just after the
// comma. On success both stand behind the address part, ready for the arguments that follow; on
// failure the result is a null reference and neither has moved.
ControlPointAddressSetRef OSCSession::ParseOSCAddressSet(const char* methodName,
                                                         const char*& dataCursor,
                                                         const char*& typeTagCursor,
                                                         const char* end, bool block) const {
  const char* errorText = nullptr;
  const char* data = OSCDataAfterAlignedString(dataCursor, end, &errorText);
  if (data == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kAddressSetLogLine, methodName,
                    (errorText != nullptr) ? errorText : "Unknown Error");
    return ControlPointAddressSetRef();
  }
  ControlPointAddressSetRef result;
  const char* tags = typeTagCursor;
  bool failed = false;
  // The whole run of 'b' tags is taken as addresses. Whatever follows must therefore use another
  // tag, which is why an address sent as a value is tagged 'A' and not 'b'.
  if (*tags == 'b') {
    bool havePending = false;
    ControlPointAddress pending;
    while (*tags == 'b' && !failed) {
      ControlPointAddress address;
      if (ParseOSCControlPointAddress(data, end, address) != korvel::B_NO_ERROR) {
        failed = true;
        break;
      }
      tags++;
      // In block form the blobs are taken in pairs as the two corners of a block. With addresses
      // a, b, c, d the result joins the blocks a-b and c-d.
      if (!block) {
        failed = (AddSingleAddressSet(address, result) != korvel::B_NO_ERROR);
      } else if (!havePending) {
        pending = address;
        havePending = true;
      } else {
        ControlPointAddressSetRef blockSet(new (std::nothrow) BlockAddressSet(pending, address));
        if (!blockSet()) KORVEL_WARN_OUT_OF_MEMORY;
        failed = !blockSet() || CombineAddressSets(result, blockSet) != korvel::B_NO_ERROR;
        havePending = false;
      }
    }
    // An odd number of blobs in block form leaves one without a partner; it is added as a single
    // address, so a, b, c gives the block a-b plus c alone.
    if (!failed && havePending) failed = (AddSingleAddressSet(pending, result) != 0);
    if (failed) return ControlPointAddressSetRef();
  } else if (*tags == 's') {
    const char* after = OSCDataAfterAlignedString(data, end, &errorText);
    if (after != nullptr) {
      const String text(data);
      tags++;
      data = after;
      const char* p = text.Cstr();
      while (*p != '\0' && !failed) {
        // Splits the text at semicolons and merges the set of each piece. Empty pieces are
        // skipped: "x;;y" gives lengths 1, 0 and 1, so two sets are parsed.
        const char* semi = strchr(p, ';');
        const uint32 n = static_cast<uint32>((semi != nullptr) ? semi - p : strlen(p));
        if (n > 0) {
          IndexedBlockAddressSet parsed;
          IndexedBlockAddressSet* set = new (std::nothrow) IndexedBlockAddressSet();
          ControlPointAddressSetRef ref(set);
          if (set == nullptr || parsed.FromString(String(p, n), true) != korvel::B_NO_ERROR) {
            failed = true;
          } else {
            *set = parsed.FromUserFriendly();
            failed = (CombineAddressSets(result, ref) != korvel::B_NO_ERROR);
          }
        }
        // Steps over the piece and its semicolon. After the last piece there is none to skip, so p
        // stops on the NUL and the loop ends instead of running past the text.
        p += n + ((semi != nullptr) ? 1 : 0);
      }
      // One bad piece discards the pieces already merged, so a request never acts on part of its
      // addresses.
      if (failed) result.Reset();
    }
  }
  // Also reached when the first tag is neither 'b' nor 's', when the string cannot be read, and
  // when the text holds nothing but semicolons.
  if (!result()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, kAddressSetLogLine, methodName, "Unknown Error");
    return result;
  }
  dataCursor = data;
  typeTagCursor = tags;
  return result;
}

// Reads one value according to its tag. The cases advance a copy of the cursor, which is handed
// back only on success, so the caller's position survives a failure and the log line can report
// where the value began and how many bytes were left.
status_t OSCSession::ParseOSCControlPointValue(const char* methodName, char typeTag,
                                               const char*& cursor, const char* end,
                                               ControlPointValue& value) const {
  const char* p = cursor;
  bool ok = true;
  switch (typeTag) {
    case 'i': {
      int32 i = 0;
      ok = ReadOSCInt32(p, end, i);
      if (ok) value.SetInt32(i);
      break;
    }
    case 'f': {
      float f = 0;
      ok = ReadOSCFloat(p, end, f);
      if (ok) value.SetFloat(f);
      break;
    }
    // Time tags share the 64-bit integer path and keep their bits. The distinction is lost: such a
    // value is sent back with the tag 'h'.
    case 'h':
    case 't': {
      uint64 u = 0;
      ok = ReadOSCUint64(p, end, u);
      if (ok) value.SetInt64(static_cast<int64>(u));
      break;
    }
    case 'P': {
      float x = 0, y = 0;
      ok = ReadOSCFloat(p, end, x) && ReadOSCFloat(p, end, y);
      if (ok) value.SetPoint(korvel::Point(x, y));
      break;
    }
    // Booleans and the unset value live in the type tag alone. No data bytes are consumed, so the
    // next argument starts at the same position.
    case 'T':
    case 'F':
      value.SetBool(typeTag == 'T');
      break;
    case 'N':
      value.ChangeType(CPV_TYPE_UNSET);
      break;
    case 's': {
      const char* errorText = nullptr;
      // At least one byte must remain before the string is examined, since the data may already be
      // used up when the tag list still names a string.
      const char* after = HasOSCBytes(p, end, 1) ? OSCDataAfterAlignedString(p, end, &errorText)
                                                 : nullptr;
      ok = (after != nullptr) && value.SetString(String(p)) == korvel::B_NO_ERROR;
      if (ok) p = after;
      break;
    }
    case 'A': {
      ControlPointAddress address;
      ok = (ParseOSCControlPointAddress(p, end, address) == korvel::B_NO_ERROR);
      if (ok) value.SetAddress(address);
      break;
    }
    case 'M': {
      korvel::MessageRef message;
      ok = (ParseOSCKorvelMessage(p, end, message) == korvel::B_NO_ERROR);
      if (ok) value.SetMessage(message);
      break;
    }
    case 'C': {
      // A blob that reads but holds no configuration archive is named as such.
      const char* blob = nullptr;
      uint32 size = 0;
      // The blob is first read through a separate cursor to tell two failures apart. A truncated
      // blob gets only the general log line below, while one that reads but holds no configuration
      // gets the specific line as well.
      const char* probe = p;
      korvel::MessageRef message;
      ok = ReadOSCBlob(probe, end, blob, size);
      if (ok) {
        ConfigRef config(new (std::nothrow) Config());
        if (!config() || ParseOSCKorvelMessage(p, end, message) != korvel::B_NO_ERROR ||
            config->SetFromArchive(*message) != korvel::B_NO_ERROR) {
          korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                          "%s:  Error parsing Config object from Message!\n", methodName);
          ok = false;
        } else {
          value.SetConfig(config);
        }
      }
      break;
    }
    default:
      ok = false;
      break;
  }
  if (!ok) {
    const long left = (cursor != nullptr && cursor <= end) ? static_cast<long>(end - cursor) : 0;
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "%s:  Control point value parse failed, type=[%c] vargs=%p (len=%i)\n",
                    methodName, (typeTag != '\0') ? typeTag : '?',
                    static_cast<const void*>(cursor), static_cast<int>(left));
    return korvel::B_ERROR;
  }
  cursor = p;
  return korvel::B_NO_ERROR;
}

// Handles the four set messages. The arguments come in the order addresses, wait and fade if
// waitFade, then values: with the tags ",bffi" the blob is the address, the two floats are wait
// and fade, and the integer is the single value.
void OSCSession::OSCSetMethod(int argumentLength, const char* arguments, bool block,
                              bool waitFade, uint32 ip, uint16 port) {
  if (!CheckComma("OSCSetMethod", arguments, argumentLength)) return;
  const char* methodName = block ? (waitFade ? "/setblockwf" : "/setblock")
                                 : (waitFade ? "/setwf" : "/set");
  const char* end = arguments + argumentLength;
  const char* data = arguments;
  const char* tags = arguments + 1;
  ControlPointAddressSetRef addresses = ParseOSCAddressSet(methodName, data, tags, end, block);
  if (!addresses()) return;
  float wait = 0, fade = 0;
  if (waitFade) {
    // The tests run left to right, so tags[1] is looked at only when tags[0] is 'f' and the
    // terminating NUL is never passed. The same order makes wait be read before fade.
    if (tags[0] != 'f' || tags[1] != 'f' || !ReadOSCFloat(data, end, wait) ||
        !ReadOSCFloat(data, end, fade)) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "OSCSetMethod:  Error parsing wait/fade times for %s!\n",
                      block ? "/setblockwf" : "/setwf");
      return;
    }
    tags += 2;
  }
  // The values are gathered completely before anything is sent. A value that does not parse ends
  // the method here, so a bad message changes no control point.
  ListValueSet values;
  for (; *tags != '\0'; tags++) {
    ControlPointValue value;
    if (ParseOSCControlPointValue(methodName, *tags, data, end, value) != korvel::B_NO_ERROR) {
      return;
    }
    if (values.AddValue(value) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  // Timed sets go through the mixer session and do nothing when there is none; plain sets go
  // through the gateway, along with the subscriber belonging to the sending client.
  if (waitFade) {
    if (GetMixerSession() != nullptr) {
      (void)GetMixerSession()->SendControlPointValuesWithWaitFade(*addresses, values, wait, fade);
    }
    return;
  }
  (void)GetMixerGateway()->SetControlPointValues(*addresses, values,
                                                 GetClientSubscriber(ip, port), 0);
}

// Starts an asynchronous read. The client's address and port are packed into the request tag,
// since the tag is what comes back with the results in ControlPointValuesRequestResultsReturned,
// which unpacks it to know where to reply.
void OSCSession::OSCGetMethod(int argumentLength, const char* arguments, bool block, uint32 ip,
                              uint16 port) {
  if (!CheckComma("OSCGetMethod", arguments, argumentLength)) return;
  const char* end = arguments + argumentLength;
  const char* data = arguments;
  const char* tags = arguments + 1;
  ControlPointAddressSetRef addresses =
      ParseOSCAddressSet(block ? "/getblock" : "/get", data, tags, end, block);
  if (!addresses()) return;
  char prefix[40];
  // Gives, for example, "get-1234:9000,". The longest case, a ten-digit number and a five-digit
  // port, takes 21 characters and fits the buffer. The callback depends on this exact layout, so
  // the two must change together.
  snprintf(prefix, sizeof(prefix), "get-%u:%u,", static_cast<unsigned>(ip),
           static_cast<unsigned>(port));
  String requestTag(prefix);
  const char* text = nullptr;
  uint32 length = 0;
  // An optional string after the addresses is the client's own tag, cut to the permitted length.
  // Without a readable one a numbered tag is made up, giving a full tag such as
  // "get-1234:9000,req-0".
  if (*tags == 's' && ReadOSCText(data, end, text, length)) {
    requestTag += String(text, (length < kOSCMaxGetTagLength) ? length : kOSCMaxGetTagLength);
  } else {
    char counter[24];
    snprintf(counter, sizeof(counter), "req-%u", static_cast<unsigned>(gRequestCounter++));
    requestTag += counter;
  }
  if (GetMixerGateway()->RequestControlPointValues(requestTag, addresses, 0, this) !=
      korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "OSC Get request [%s] failed\n", requestTag.Cstr());
  }
}

// Takes the request tag apart again and sends the "/got" reply. Tags that do not have the layout
// written by OSCGetMethod are ignored.
void OSCSession::ControlPointValuesRequestResultsReturned(const String& tag,
                                                          const IControlPointAddressSet* addresses,
                                                          const IControlPointValueSet* values) {
  if (addresses == nullptr || values == nullptr) return;
  const char* t = tag.Cstr();
  if (strncmp(t, "get-", 4) != 0) return;
  const char* colon = strchr(t, ':');
  // The first comma is the one from the prefix, as only digits and a colon come before it. A
  // client tag may therefore contain commas itself: "get-1234:9000,a,b" gives back "a,b".
  const char* comma = strchr(t, ',');
  if (colon == nullptr || comma == nullptr) return;
  const uint32 ip = static_cast<uint32>(strtoul(t + 4, nullptr, 10));
  const uint16 port = static_cast<uint16>(strtoul(colon + 1, nullptr, 10) & 0xFFFF);
  const String clientTag(comma + 1);
  // The byte budget covers this one reply, however many packets it is split into. It is set just
  // before sending and put back to 0xFFFFFFFF, meaning no limit, right after, so that it does not
  // affect other replies.
  _replyBudget = kOSCMaxGetReplyBytes;
  _replyBudgetExceeded = false;
  const status_t sent = SendGotReply(clientTag, *addresses, *values, ip, port);
  _replyBudget = 0xFFFFFFFF;
  if (sent != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error sending /get results for request [%s]!\n",
                    clientTag.Cstr());
  }
}

// The subscription methods: the comma check, the address set, then the transport's operation.
void OSCSession::SubscriptionMethod(int argumentLength, const char* arguments, bool block,
                                    bool subscribe, uint32 ip, uint16 port) {
  if (!CheckComma(subscribe ? "OSCSubscribeMethod" : "OSCUnsubscribeMethod", arguments,
                  argumentLength)) {
    return;
  }
  const char* methodName = subscribe ? (block ? "/subscribeblock" : "/subscribe")
                                     : (block ? "/unsubscribeblock" : "/unsubscribe");
  const char* data = arguments;
  const char* tags = arguments + 1;
  ControlPointAddressSetRef addresses =
      ParseOSCAddressSet(methodName, data, tags, arguments + argumentLength, block);
  // A missing address set counts as a failed request, so the client's mistake is logged under the
  // operation's name too, after the parser's own message.
  const status_t result = !addresses()  ? korvel::B_ERROR
                          : subscribe ? OSCSubscribe(addresses, ip, port)
                                      : OSCUnsubscribe(addresses, ip, port);
  if (result != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, subscribe ? "OSC Subscribe request failed\n"
                                                       : "OSC Unsubscribe request failed\n");
  }
}

void OSCSession::OSCSubscribeMethod(int argumentLength, const char* arguments, bool block,
                                    uint32 ip, uint16 port) {
  SubscriptionMethod(argumentLength, arguments, block, true, ip, port);
}

void OSCSession::OSCUnsubscribeMethod(int argumentLength, const char* arguments, bool block,
                                      uint32 ip, uint16 port) {
  SubscriptionMethod(argumentLength, arguments, block, false, ip, port);
}

void OSCSession::OSCUnsubscribeAllMethod(uint32 ip, uint16 port) {
  if (OSCUnsubscribeAll(ip, port) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "OSCUnsubscribeAll request failed!\n");
  }
}

// Writes an address as a blob of big-endian 16-bit slots, the form ParseOSCControlPointAddress
// reads. Only the significant slots are sent: slots 1 and -2 become the length 4 and the bytes 00
// 01 FF FE. The tag is appended after the bytes are in, so a failure changes neither the buffer
// position nor the tags.
status_t OSCSession::AddOSCAddressToBuffer(char*& cursor, const char* end, String& typeTags,
                                           const ControlPointAddress& address, char tag) {
  const uint32 slots = address.GetSignificantLength();
  uint8 bytes[2 * kControlPointAddressSlots];
  for (uint32 i = 0; i < slots; i++) {
    const uint16 u = static_cast<uint16>(address.GetSlot(i));
    bytes[2 * i] = static_cast<uint8>(u >> 8);
    bytes[2 * i + 1] = static_cast<uint8>(u);
  }
  if (WriteBlob(cursor, end, bytes, 2 * slots, nullptr, nullptr) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  AppendTag(typeTags, tag);
  return korvel::B_NO_ERROR;
}

// Writes the flattened message as a blob under the given tag, which lets messages and
// configuration archives share this code. A null message is sent as an empty one, so the receiver
// still finds a blob for the tag.
status_t OSCSession::AddOSCKorvelMessageToBuffer(char*& cursor, const char* end,
                                                 String& typeTags,
                                                 const korvel::Message* message, char tag) {
  const korvel::Message empty;
  const korvel::Message& m = (message != nullptr) ? *message : empty;
  if (WriteBlob(cursor, end, nullptr, m.FlattenedSize(), &FlattenMessageInto, &m) !=
      korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  AppendTag(typeTags, tag);
  return korvel::B_NO_ERROR;
}

// Counterpart of ParseOSCControlPointValue: writes the data and appends one tag. Cursor and tags
// are updated together at the end, and SendGotReply relies on both being untouched after a
// failure.
status_t AddOSCValueToBuffer(char*& cursor, const char* end, String& typeTags,
                             const ControlPointValue& value) {
  char* p = cursor;
  char tag = '\0';
  switch (value.GetType()) {
    case CPV_TYPE_UNSET:
      tag = 'N';
      break;
    case CPV_TYPE_BOOL:
      tag = value.GetBool() ? 'T' : 'F';
      break;
    case CPV_TYPE_FLOAT:
    case CPV_TYPE_INT32: {
      if (!HasOSCBytes(p, end, 4)) return korvel::B_ERROR;
      uint32 u = 0;
      if (value.GetType() == CPV_TYPE_FLOAT) {
        const float f = value.GetFloat();
        // Copies the float's bits unchanged into an integer so that they can be stored in
        // big-endian order; a cast would convert the number instead.
        memcpy(&u, &f, sizeof(u));
        tag = 'f';
      } else {
        u = static_cast<uint32>(value.GetInt32());
        tag = 'i';
      }
      PutBE32(p, u);
      p += 4;
      break;
    }
    case CPV_TYPE_INT64: {
      if (!HasOSCBytes(p, end, 8)) return korvel::B_ERROR;
      const uint64 u = static_cast<uint64>(value.GetInt64());
      PutBE32(p, static_cast<uint32>(u >> 32));
      PutBE32(p + 4, static_cast<uint32>(u));
      p += 8;
      tag = 'h';
      break;
    }
    case CPV_TYPE_POINT: {
      if (!HasOSCBytes(p, end, 8)) return korvel::B_ERROR;
      const float xy[2] = {value.GetPoint().x(), value.GetPoint().y()};
      for (float f : xy) {
        uint32 u = 0;
        memcpy(&u, &f, sizeof(u));
        PutBE32(p, u);
        p += 4;
      }
      tag = 'P';
      break;
    }
    case CPV_TYPE_STRING: {
      const String& s = value.GetString();
      const uint32 n = OSCPaddedStrlen(s.Cstr());
      if (!HasOSCBytes(p, end, n)) return korvel::B_ERROR;
      p = OSCPaddedStrcpy(p, s.Cstr());
      tag = 's';
      break;
    }
    case CPV_TYPE_ADDRESS: {
      // The helper appends a tag of its own. It goes to a throwaway string here and in the message
      // and configuration cases, because the common exit below appends the tag and it must appear
      // only once.
      String ignored;
      if (OSCSession::AddOSCAddressToBuffer(p, end, ignored, value.GetAddress(), 'A') !=
          korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      tag = 'A';
      break;
    }
    case CPV_TYPE_MESSAGE: {
      String ignored;
      if (OSCSession::AddOSCKorvelMessageToBuffer(p, end, ignored, value.GetMessage()(), 'M') !=
          korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      tag = 'M';
      break;
    }
    case CPV_TYPE_CONFIG: {
      korvel::Message archive;
      const ConfigRef& config = value.GetConfig();
      // A null configuration skips the save and goes out as an empty archive; only a save that
      // fails is an error.
      if (config() && config->SaveToArchive(archive) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      String ignored;
      if (OSCSession::AddOSCKorvelMessageToBuffer(p, end, ignored, &archive, 'C') !=
          korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      tag = 'C';
      break;
    }
    default:
      return korvel::B_ERROR;
  }
  AppendTag(typeTags, tag);
  cursor = p;
  return korvel::B_NO_ERROR;
}

// Walks addresses and values in step and packs the pairs into as many "/got" messages as needed,
// each carrying the client's tag. It stops at the end of the shorter sequence. The result reports
// only whether the iterators could be started; pairs or packets that are dropped are not reflected
// in it.
status_t OSCSession::SendGotReply(const String& tag, const IControlPointAddressSet& addresses,
                                  const IControlPointValueSet& values, uint32 ip, uint16 port) {
  ControlPointAddressSetIterator ai;
  ControlPointValueSetIterator vi;
  if (addresses.GetIterator(ai) != korvel::B_NO_ERROR ||
      values.GetIterator(vi) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  char scratch[kOSCGotScratchBytes];
  // The tag travels in every packet beside the arguments, so its length is taken off the scratch
  // space to keep the two together within kOSCGotScratchBytes.
  const uint32 tagLength = (tag.Length() < kOSCGotScratchBytes) ? tag.Length() : 0;
  const char* end = scratch + (kOSCGotScratchBytes - tagLength);
  char* cursor = scratch;
  String typeTags;
  while (true) {
    const ControlPointAddress* address = ai.GetNextAddress();
    const ControlPointValue* value = (address != nullptr) ? vi.GetNextValue() : nullptr;
    if (value == nullptr) break;
    // Flushes between pairs, never inside one, so an address and its value share a packet. Each
    // pair adds two tags: with 126 present one more pair is accepted, which makes 128, and the
    // next round flushes.
    if (end - cursor < 256 || typeTags.Length() > 126) {
      FlushReplyBuffer(tag, typeTags, scratch, static_cast<uint32>(cursor - scratch), ip, port);
      cursor = scratch;
      typeTags = String();
    }
    if (AddOSCAddressToBuffer(cursor, end, typeTags, *address, 'b') != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                      "SendGotReply:  Couldn't fit reply address [%s] into OSC buffer!\n",
                      address->ToString().Cstr());
      // The value belonging to this address has already been drawn from its iterator, so skipping
      // both keeps the later pairs aligned.
      continue;
    }
    char* beforeValue = cursor;
    if (AddOSCValueToBuffer(cursor, end, typeTags, *value) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "SendGotReply:  Couldn't fit reply value for [%s] into OSC buffer!\n",
                      address->ToString().Cstr());
      // Take the address back out: its tag and its blob.
      typeTags = String(typeTags.Cstr(), typeTags.Length() - 1);
      // Repeats the size computed by WriteBlob, length word plus padded data: 3 slots are 6 bytes,
      // padded to 8, so 12 are taken back. A change to the blob layout must be made here as well.
      const uint32 blob = 4 + ((2 * address->GetSignificantLength() + 3) & ~3u);
      cursor = beforeValue - blob;
    }
  }
  // Sends the last, partly filled buffer. If nothing was packed, no message goes out, so an empty
  // result gives the client no reply.
  if (cursor != scratch) {
    FlushReplyBuffer(tag, typeTags, scratch, static_cast<uint32>(cursor - scratch), ip, port);
  }
  return korvel::B_NO_ERROR;
}

// Builds one "/got" message from the collected tags and data and queues it. The client's tag is
// the first argument, hence the 's' placed ahead of the collected type tags.
void OSCSession::FlushReplyBuffer(const String& tag, const String& typeTags, const char* data,
                                  uint32 length, uint32 ip, uint16 port) {
  String allTags(",s");
  allTags += typeTags;
  // The 8 is "/got" with its NUL, padded. With the type tags ",sbf" (8), the tag "req-0" (8) and
  // 12 bytes of data the packet is 36 bytes; the copies below fill exactly this size.
  const uint32 size = 8 + OSCPaddedStrlen(allTags.Cstr()) + OSCPaddedStrlen(tag.Cstr()) + length;
  if (size > kOSCPacketBufferSize) return;
  if (size > _replyBudget) {
    // The flag keeps the log to one line per reply, however many packets are refused afterwards.
    if (!_replyBudgetExceeded) {
      _replyBudgetExceeded = true;
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "OSC Get reply [%s] is larger than %lu bytes: the rest is dropped\n",
                      tag.Cstr(), static_cast<unsigned long>(kOSCMaxGetReplyBytes));
    }
    return;
  }
  // The value 0xFFFFFFFF means unlimited and must not be reduced, or it would turn into an
  // ordinary, shrinking budget.
  if (_replyBudget != 0xFFFFFFFF) _replyBudget -= size;
  OSCPacketBufferRef packet = OSCAllocPacketBuffer(size, ip, port);
  if (!packet()) return;
  char* p = OSCPaddedStrcpy(packet->data, "/got");
  p = OSCPaddedStrcpy(p, allTags.Cstr());
  p = OSCPaddedStrcpy(p, tag.Cstr());
  if (length > 0) memcpy(p, data, length);
  QueuePacket(packet);
}

// Appends one message to the pending bundle, starting a bundle when there is none. Messages wait
// there until FlushOSCMessageBundle is called or a message comes that does not fit or is for
// another peer.
status_t OSCSession::AddOSCMessageToBundle(const char* address, const char* typeTags,
                                           const char* arguments, uint32 argumentLength,
                                           uint32 ip, uint16 port) {
  // An upper bound on the space needed: 4 bytes for the element length, up to 4 for the NUL and
  // padding of each string, and a little to spare. For "/abc", ",f" and 4 argument bytes it gives
  // 24, where 20 are used. The 64-bit sum cannot wrap for a large argument length.
  const uint64 room = static_cast<uint64>(argumentLength) + strlen(typeTags) + strlen(address) + 14;
  // A bundle goes to one peer: one begun for another is sent first.
  if (_bundle() && (_bundle->size + room > kOSCMaxReplyPacketBytes || _bundle->ip != ip ||
                    _bundle->port != port)) {
    FlushOSCMessageBundle();
  }
  if (room > kOSCMaxReplyPacketBytes) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "AddOSCMessageToBundle:  can't add %lu-byte message, it's too large!\n",
                    static_cast<unsigned long>(room));
    return korvel::B_ERROR;
  }
  if (!_bundle()) {
    _bundle = OSCAllocPacketBuffer(16, ip, port);
    if (!_bundle()) return korvel::B_ERROR;
    // The bundle header: "#bundle" with its NUL, then the eight-byte time tag, left at zero.
    memcpy(_bundle->data, "#bundle\0\0\0\0\0\0\0\0\0", 16);
  }
  // The size field doubles as the write position, so it has to be brought up to date after each
  // message or the next one would overwrite it.
  char* start = _bundle->data + _bundle->size;
  char* p = OSCPaddedStrcpy(start + 4, address);
  p = OSCPaddedStrcpy(p, typeTags);
  if (argumentLength > 0) memcpy(p, arguments, argumentLength);
  p += argumentLength;
  // The element length is filled in last, when the padded sizes are known, and does not count its
  // own four bytes: an element taking 20 bytes in all stores 16.
  PutBE32(start, static_cast<uint32>(p - start - 4));
  _bundle->size = static_cast<uint32>(p - _bundle->data);
  return korvel::B_NO_ERROR;
}

// Queues the pending bundle and lets go of it, so that the next message begins a new one and
// nothing is appended to a packet already queued. Without a pending bundle it does nothing.
void OSCSession::FlushOSCMessageBundle() {
  if (!_bundle()) return;
  QueuePacket(_bundle);
  _bundle.Reset();
}

}  // namespace vexo
