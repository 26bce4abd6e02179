/*
 * Cuts a byte stream into text lines and writes queued lines back out. On input,
 * DoInputImplementation finds the terminators and hands each finished line to AddLine, which joins
 * it to the text that earlier reads left in _incomingText; AppendPending stores an unfinished tail
 * there and holds it to the size limit. The carriage-return flag also lives across reads, so a CR
 * LF pair split between two of them ends one line. On output, DoOutputImplementation keeps its
 * place in the current message, line index and offset, and a short write resumes inside the same
 * line.
 */
#include "korvel/iogateway/PlainTextMessageIOGateway.h"

#include <cstring>

namespace korvel {

namespace {

constexpr uint32 kReadBufferSize = 2048;

}  // namespace

PlainTextMessageIOGateway::PlainTextMessageIOGateway()
    : _eolString("\r\n"),
      _currentLineIndex(-1),
      _currentOffset(-1),
      _prevCharWasCarriageReturn(false) {}

PlainTextMessageIOGateway::~PlainTextMessageIOGateway() { _currentOutgoingMessage.Reset(); }

void PlainTextMessageIOGateway::SetOutgoingEndOfLineString(const char* eol) { _eolString = eol; }

bool PlainTextMessageIOGateway::HasBytesToOutput() const {
  return _currentOutgoingMessage.IsValid() || GetOutgoingMessageQueue().HasItems();
}

void PlainTextMessageIOGateway::Reset() {
  AbstractMessageIOGateway::Reset();
  // The line index and offset need no reset: with no current message, DoOutputImplementation sets
  // both to -1 when it takes the next one from the queue.
  _currentOutgoingMessage.Reset();
  _currentOutgoingText = "";
  _incomingText = "";
  _prevCharWasCarriageReturn = false;
}

MessageRef PlainTextMessageIOGateway::AddIncomingText(const MessageRef& msg, const char* text) {
  MessageRef result = msg;
  const uint32 length = (text != nullptr) ? static_cast<uint32>(strlen(text)) : 0;
  if (AddLine(result, (text != nullptr) ? text : "", length) != B_NO_ERROR) return MessageRef();
  return result;
}

status_t PlainTextMessageIOGateway::AddLine(MessageRef& msg, const char* text, uint32 length) {
  if (!msg.IsValid()) {
    msg = GetMessageFromPool(PR_COMMAND_TEXT_STRINGS);
    if (!msg.IsValid()) return B_NO_ERROR;
  }
  const uint32 total = _incomingText.Length() + length;
  String line;
  if (_incomingText.HasChars()) {
    line = _incomingText;
    line += String(text, length);
  } else if (line.SetCstr(text, length) != B_NO_ERROR) {
    return B_ERROR;
  }
  // text holds no NUL, so every copy that ran out of memory shows as a shorter line.
  if (line.Length() != total || msg()->AddString(PR_NAME_TEXT_LINE, line) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Emptied only once the line is in msg, so the error returns above leave the pending text as it
  // was.
  _incomingText = "";
  return B_NO_ERROR;
}

status_t PlainTextMessageIOGateway::AppendPending(MessageRef& msg, const char* text,
                                                  uint32 numBytes) {
  // Pending text may sit at exactly the limit; the next byte then pushes it out. With 65000 bytes
  // pending and 2000 new ones, take is 536, a line of 65536 bytes goes into msg, and the remaining
  // 1464 bytes become the new pending text.
  while (_incomingText.Length() + numBytes > KORVEL_MAX_PENDING_TEXT_LINE) {
    const uint32 take = KORVEL_MAX_PENDING_TEXT_LINE - _incomingText.Length();
    if (AddLine(msg, text, take) != B_NO_ERROR) return B_ERROR;
    if (!msg.IsValid()) {
      // Nowhere to put the full piece: dropping it keeps memory bounded.
      _incomingText = "";
      return B_NO_ERROR;
    }
    text += take;
    numBytes -= take;
  }
  if (numBytes > 0) {
    const uint32 expected = _incomingText.Length() + numBytes;
    _incomingText += String(text, numBytes);
    if (_incomingText.Length() != expected) return B_ERROR;
  }
  return B_NO_ERROR;
}

int32 PlainTextMessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                                       uint32 maxBytes) {
  if (!GetDataIO().IsValid()) return 0;
  char buf[kReadBufferSize];
  const uint32 want = (maxBytes < kReadBufferSize - 1) ? maxBytes : kReadBufferSize - 1;
  const int32 r = GetDataIO()()->Read(buf, want);
  if (r < 0) {
    FlushInput(receiver);
    return -1;
  }
  if (r == 0) return 0;

  // A NUL byte is no text: it is dropped here, so that it cannot hide the rest of its line from
  // the C texts the lines become.
  int32 numChars = 0;
  // Compacting in place works because numChars never runs ahead of i, so no byte is overwritten
  // before it is looked at. The result stays r, dropped bytes included.
  for (int32 i = 0; i < r; i++) {
    if (buf[i] != '\0') buf[numChars++] = buf[i];
  }

  MessageRef msg;
  int32 start = 0;
  bool failed = false;
  for (int32 i = 0; i < numChars && !failed; i++) {
    const char c = buf[i];
    if (c == '\r' || c == '\n') {
      // An LF directly behind a CR adds no line and only moves start. In "a\r\nb\n" the CR at
      // index 1 adds "a", the LF at 2 sets start to 3, and the LF at 4 adds "b".
      if (c == '\r' || !_prevCharWasCarriageReturn) {
        const char* text = buf + start;
        const uint32 length = static_cast<uint32>(i - start);
        // AppendPending moves the whole pieces into msg and leaves a non-empty rest, which the
        // empty AddLine finishes. Nothing is left pending only when no message could be had, and
        // HasChars then prevents a stray empty line.
        if (_incomingText.Length() + length > KORVEL_MAX_PENDING_TEXT_LINE) {
          failed = (AppendPending(msg, text, length) != B_NO_ERROR) ||
                   (_incomingText.HasChars() && AddLine(msg, "", 0) != B_NO_ERROR);
        } else {
          failed = (AddLine(msg, text, length) != B_NO_ERROR);
        }
      }
      start = i + 1;
    }
    _prevCharWasCarriageReturn = (c == '\r');
  }
  if (!failed && start < numChars) {
    failed = (AppendPending(msg, buf + start, static_cast<uint32>(numChars - start)) != B_NO_ERROR);
  }
  // msg can exist without a line if storing its first one failed; such a message is not delivered.
  if (msg.IsValid() && msg()->HasName(PR_NAME_TEXT_LINE)) receiver.DeliverMessage(msg, nullptr);
  // A line that could not be stored is lost; failing the step lets the owner end the connection
  // instead of carrying on as if the peer had not sent it.
  return failed ? -1 : r;
}

void PlainTextMessageIOGateway::FlushInput(AbstractGatewayMessageReceiver& receiver) {
  if (_incomingText.IsEmpty()) return;
  MessageRef msg = GetMessageFromPool(PR_COMMAND_TEXT_STRINGS);
  if (!msg.IsValid()) return;
  if (msg()->AddString(PR_NAME_TEXT_LINE, _incomingText) != B_NO_ERROR) return;
  _incomingText = "";
  receiver.DeliverMessage(msg, nullptr);
}

int32 PlainTextMessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  int32 total = 0;
  while (true) {
    if (!_currentOutgoingMessage.IsValid()) {
      Queue<MessageRef>& queue = GetOutgoingMessageQueue();
      if (queue.IsEmpty()) break;
      (void)queue.RemoveHead(_currentOutgoingMessage);
      _currentLineIndex = -1;
      _currentOffset = -1;
      if (!_currentOutgoingMessage.IsValid()) break;
    }
    // A negative offset means no line has been fetched yet; one at the end means the line and its
    // terminator are fully written.
    if (_currentOffset < 0 ||
        static_cast<uint32>(_currentOffset) >= _currentOutgoingText.Length()) {
      _currentLineIndex++;
      const char* line = nullptr;
      if (_currentOutgoingMessage()->FindString(
              PR_NAME_TEXT_LINE, static_cast<uint32>(_currentLineIndex), line) != B_NO_ERROR) {
        _currentOutgoingMessage.Reset();
        continue;
      }
      _currentOutgoingText = line;
      _currentOffset = 0;
      _currentOutgoingText += _eolString;
    }
    if (_currentOutgoingText.IsEmpty()) break;  // an empty line with an empty end-of-line string

    const uint32 left = _currentOutgoingText.Length() - static_cast<uint32>(_currentOffset);
    const uint32 n = (maxBytes < left) ? maxBytes : left;
    // The budget is tested only after the next line has been looked up, so a call whose last byte
    // ends the message still releases it, and HasBytesToOutput turns false without another call.
    if (n == 0 || !GetDataIO().IsValid()) break;
    const int32 w = GetDataIO()()->Write(_currentOutgoingText.Cstr() + _currentOffset, n);
    if (w < 0) return -1;
    if (w == 0) break;
    _currentOffset += w;
    total += w;
    maxBytes -= static_cast<uint32>(w);
  }
  return total;
}

}  // namespace korvel
