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
  _currentOutgoingMessage.Reset();
  _currentOutgoingText = "";
  _incomingText = "";
  _prevCharWasCarriageReturn = false;
}

MessageRef PlainTextMessageIOGateway::AddIncomingText(const MessageRef& msg, const char* text) {
  MessageRef result = msg;
  if (!result.IsValid()) {
    result = GetMessageFromPool(PR_COMMAND_TEXT_STRINGS);
    if (!result.IsValid()) return result;
  }
  if (_incomingText.HasChars()) {
    String line(_incomingText);
    line += text;
    _incomingText = "";
    (void)result()->AddString(PR_NAME_TEXT_LINE, line);
  } else {
    (void)result()->AddString(PR_NAME_TEXT_LINE, String(text));
  }
  return result;
}

void PlainTextMessageIOGateway::AppendPending(MessageRef& msg, const char* text, uint32 numBytes) {
  while (_incomingText.Length() + numBytes > KORVEL_MAX_PENDING_TEXT_LINE) {
    const uint32 take = KORVEL_MAX_PENDING_TEXT_LINE - _incomingText.Length();
    _incomingText += String(text, take);
    text += take;
    numBytes -= take;
    msg = AddIncomingText(msg, "");
    if (!msg.IsValid()) {
      // Nowhere to put the full piece: dropping it keeps memory bounded.
      _incomingText = "";
      return;
    }
  }
  if (numBytes > 0) _incomingText += String(text, numBytes);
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
  buf[r] = '\0';

  MessageRef msg;
  int32 start = 0;
  for (int32 i = 0; i < r; i++) {
    const char c = buf[i];
    if (c == '\r' || c == '\n') {
      buf[i] = '\0';
      if (c == '\r' || !_prevCharWasCarriageReturn) {
        const char* text = buf + start;
        const uint32 length = static_cast<uint32>(strlen(text));
        if (_incomingText.Length() + length > KORVEL_MAX_PENDING_TEXT_LINE) {
          AppendPending(msg, text, length);
          if (_incomingText.HasChars()) msg = AddIncomingText(msg, "");
        } else {
          msg = AddIncomingText(msg, text);
        }
      }
      start = i + 1;
    }
    _prevCharWasCarriageReturn = (c == '\r');
  }
  if (start < r) {
    const char* rest = buf + start;
    AppendPending(msg, rest, static_cast<uint32>(strlen(rest)));
  }
  if (msg.IsValid()) receiver.DeliverMessage(msg, nullptr);
  return r;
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
