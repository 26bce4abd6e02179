// PlainTextMessageIOGateway.h: a gateway for line-oriented text. Incoming text is cut into lines
// that become string values of 'ptxt' messages; outgoing messages carry lines that are written to
// the stream, each followed by an end-of-line string.
#ifndef KORVEL_IOGATEWAY_PLAINTEXTMESSAGEIOGATEWAY_H
#define KORVEL_IOGATEWAY_PLAINTEXTMESSAGEIOGATEWAY_H

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/util/String.h"

namespace korvel {

// What code of the messages this gateway makes: 'ptxt'.
constexpr uint32 PR_COMMAND_TEXT_STRINGS = 0x70747874;

// Name of the string field that holds one value per line, without terminators: "tl".
constexpr const char* PR_NAME_TEXT_LINE = "tl";

// The longest line kept pending while its end has not arrived; a longer line is delivered cut
// into pieces of this size, so a peer that never ends a line cannot grow memory without bound.
constexpr uint32 KORVEL_MAX_PENDING_TEXT_LINE = 64 * 1024;

// PlainTextMessageIOGateway: a carriage return, a line feed, or a carriage return followed by a
// line feed (also across reads) ends one line. All lines completed by one read go into one
// message, delivered once. NUL bytes are dropped from the input (a line is stored as a C text, so
// a NUL kept there would hide the rest of its line). Outgoing, only the "tl" values of a message
// are written (any what code); a message without them is dropped.
//
// The stream-broken flag is never set here: errors show only as -1 results. Same thread rules as
// the base.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class PlainTextMessageIOGateway : public AbstractMessageIOGateway {
 public:
  // No current message, empty texts, end-of-line string "\r\n".
  PlainTextMessageIOGateway();
  ~PlainTextMessageIOGateway() override;

  // SetOutgoingEndOfLineString: the string written after each line fetched from now on (null
  // reads as empty).
  virtual void SetOutgoingEndOfLineString(const char* eol);

  // HasBytesToOutput: true while a message is being written or the outgoing queue is not empty.
  bool HasBytesToOutput() const override;

  // Reset: the base Reset; drops the message being written, the pending incoming text and the
  // carriage-return flag.
  void Reset() override;

  // DoInputImplementation: reads at most min(maxBytes, 2047) bytes and delivers the lines they
  // complete; bytes read, 0 when none were ready, -1 on a read error (after FlushInput). -1 also
  // when a line cannot be stored for lack of memory: the lines before it are still delivered,
  // the rest of that read is lost and the owner should treat the connection as lost. When no
  // message can be had at all, the lines of that read are dropped and the pending text kept.
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;

  // DoOutputImplementation: writes lines of queued messages, at most maxBytes; bytes written, or
  // -1 on a write error (the position is kept, so a later call resumes the same line).
  int32 DoOutputImplementation(uint32 maxBytes) override;

  // FlushInput: delivers the pending incoming text, if any, as a last unterminated line.
  void FlushInput(AbstractGatewayMessageReceiver& receiver);

 protected:
  // AddIncomingText: appends one line (the pending text, if any, followed by text) to msg's "tl"
  // field, making a 'ptxt' message first when msg is null, and empties the pending text; returns
  // the message, or a null reference when none could be made or the line could not be added
  // (the text is then dropped, the pending text kept, and msg keeps the lines it had).
  MessageRef AddIncomingText(const MessageRef& msg, const char* text);

 private:
  // AddLine: AddIncomingText for length bytes of text (which holds no NUL), with msg updated in
  // place. B_ERROR, msg's lines and the pending text unchanged, when the line cannot be added.
  // No message to be had is no error here: msg stays null and the line is dropped, as the
  // pool has logged.
  status_t AddLine(MessageRef& msg, const char* text, uint32 length);

  // AppendPending: adds numBytes of text (no NUL) to the pending line; whole pieces of
  // KORVEL_MAX_PENDING_TEXT_LINE bytes go into msg as lines of their own (dropped, with the rest
  // of the text, when no message can be had). B_ERROR when text could not be kept.
  status_t AppendPending(MessageRef& msg, const char* text, uint32 numBytes);

  MessageRef _currentOutgoingMessage;
  String _currentOutgoingText;
  String _eolString;
  int32 _currentLineIndex;
  int32 _currentOffset;
  bool _prevCharWasCarriageReturn;
  String _incomingText;
};

}  // namespace korvel

#endif
