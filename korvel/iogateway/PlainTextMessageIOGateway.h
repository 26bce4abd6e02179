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
// message, delivered once. Each line is taken as a C text: a NUL byte cuts it. Outgoing, only the
// "tl" values of a message are written (any what code); a message without them is dropped.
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
  // complete; bytes read, 0 when none were ready, -1 on a read error (after FlushInput).
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;

  // DoOutputImplementation: writes lines of queued messages, at most maxBytes; bytes written, or
  // -1 on a write error (the position is kept, so a later call resumes the same line).
  int32 DoOutputImplementation(uint32 maxBytes) override;

  // FlushInput: delivers the pending incoming text, if any, as a last unterminated line.
  void FlushInput(AbstractGatewayMessageReceiver& receiver);

 protected:
  // AddIncomingText: appends one line (the pending text, if any, followed by text) to msg's "tl"
  // field, making a 'ptxt' message first when msg is null; returns the message, or a null
  // reference when none could be made (the text is then dropped, the pending text kept).
  MessageRef AddIncomingText(const MessageRef& msg, const char* text);

 private:
  // AppendPending: adds numBytes of text to the pending line; whole pieces of
  // KORVEL_MAX_PENDING_TEXT_LINE bytes go into msg as lines of their own.
  void AppendPending(MessageRef& msg, const char* text, uint32 numBytes);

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
