// The text rendering of Messages and their field arrays: one header line per Message, one entry
// line per field and one line per value.
#include <cstdarg>
#include <cstdio>

#include "korvel/message/Message.h"
#include "korvel/message/MessageFields.h"
#include "korvel/util/ScratchArea.h"

namespace korvel {

namespace {

// The longest "%lf" of a double is about 320 characters, so numbers never need the heap; long
// field names and texts may.
constexpr size_t kStackTextBytes = 512;

// Formats into a stack buffer first and relies on vsnprintf returning the full length even when it
// truncates. That length decides whether the text is appended at once or formatted again into a
// heap block of n + 1 bytes. On a formatting error or a failed allocation, target stays unchanged.
void AppendFormattedTextV(String& target, const char* format, va_list args) {
  char stackText[kStackTextBytes];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy, taken beforehand.
  // Every way out must then reach a va_end for it.
  va_copy(again, args);
  const int n = std::vsnprintf(stackText, sizeof(stackText), format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator: 511 characters still fit in the 512 bytes, while 512 need a heap
  // block of 513.
  if (static_cast<size_t>(n) < sizeof(stackText)) {
    target += stackText;
  } else {
    char* heapText = static_cast<char*>(TryMalloc(static_cast<size_t>(n) + 1));
    if (heapText == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
    } else {
      (void)std::vsnprintf(heapText, static_cast<size_t>(n) + 1, format, again);
      target += heapText;
      TryFree(heapText);
    }
  }
  va_end(again);
}

void AppendIndent(String& s, int indent) {
  for (int i = 0; i < indent; i++) s += ' ';
}

// The four fixed spaces put items two columns deeper than their "Entry" line; at indent 3 the
// index starts after seven spaces.
void AppendItemPrefix(String& s, int indent, uint32 index) {
  AppendIndent(s, indent);
  AppendFormattedText(s, "    %lu. ", static_cast<unsigned long>(index));
}

}  // namespace

void AppendFormattedText(String& target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormattedTextV(target, format, args);
  va_end(args);
}

// Writes the code's four bytes from the highest to the lowest, so 0x61626364 gives "abcd". Bytes
// outside 32..126 become '?', which keeps the result at exactly four printable characters.
void AppendTypeCodeText(String& target, uint32 code) {
  char text[5];
  for (int i = 0; i < 4; i++) {
    const uint8 c = static_cast<uint8>(code >> (8 * (3 - i)));
    text[i] = (c < 32 || c > 126) ? '?' : static_cast<char>(c);
  }
  text[4] = '\0';
  target += text;
}

namespace message_fields_detail {

// The format covers only the value; the index prefix, the brackets and the line end are added
// around it here.
void AppendNumberLine(String& s, int indent, uint32 index, const char* format, ...) {
  AppendItemPrefix(s, indent, index);
  s += '[';
  va_list args;
  va_start(args, format);
  AppendFormattedTextV(s, format, args);
  va_end(args);
  s += "]\n";
}

}  // namespace message_fields_detail

void StringDataArray::AddToString(String& s, bool /*recurse*/, int indent) const {
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    AppendItemPrefix(s, indent, i);
    s += '[';
    // Appended as plain data and never used as a format, so a '%' in the text comes out unchanged.
    s += _data[i];
    s += "]\n";
  }
}

// Completes a line whose index prefix is already in s, which is why the text ends with the line
// break.
void PointDataArray::AddItemToString(String& s, const Point& item) const {
  AppendFormattedText(s, "Point: %f %f\n", static_cast<double>(item.x()),
                      static_cast<double>(item.y()));
}

void RectDataArray::AddItemToString(String& s, const Rect& item) const {
  AppendFormattedText(s, "Rect: leftTop=(%f,%f) rightBottom=(%f,%f)\n",
                      static_cast<double>(item.left()), static_cast<double>(item.top()),
                      static_cast<double>(item.right()), static_cast<double>(item.bottom()));
}

// Prints the address each reference holds and nothing of the object behind it, without the
// brackets other items get.
void TagDataArray::AddToString(String& s, bool /*recurse*/, int indent) const {
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    AppendIndent(s, indent);
    AppendFormattedText(s, "    %lu. %p\n", static_cast<unsigned long>(i),
                        static_cast<void*>(_data[i].GetItemPointer()));
  }
}

void MessageDataArray::AddToString(String& s, bool recurse, int indent) const {
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    AppendItemPrefix(s, indent, i);
    const Message* msg = _data[i].GetItemPointer();
    // A null reference still gets its numbered line, so the printed indexes match the positions in
    // the array.
    if (msg == nullptr) {
      s += "[NULL]\n";
      continue;
    }
    s += "[what='";
    AppendTypeCodeText(s, msg->what);
    AppendFormattedText(s, "' (%li/0x%lx), flattenedSize=%lu, numFields=%lu]\n",
                        static_cast<long>(msg->what), static_cast<unsigned long>(msg->what),
                        static_cast<unsigned long>(msg->FlattenedSize()),
                        static_cast<unsigned long>(msg->CountNames()));
    // The nested text follows directly after its item's summary line and before the next item.
    // Each level adds three spaces; without recurse the summary line is all that appears.
    if (recurse) msg->AddToString(s, true, indent + 3);
  }
}

void ByteBufferDataArray::AddToString(String& s, bool /*recurse*/, int indent) const {
  constexpr uint32 kMaxBytesShown = 10;
  for (uint32 i = 0; i < _data.GetNumItems(); i++) {
    AppendItemPrefix(s, indent, i);
    const FlatCountable* item = _data[i].GetItemPointer();
    if (item == nullptr) {
      s += "[NULL]\n";
      continue;
    }
    // A ByteBuffer shows its contents; any other object the first bytes its Flatten writes.
    const ByteBuffer* buf = dynamic_cast<const ByteBuffer*>(item);
    // Declared outside the branch that fills it because bytes may point into it until the hex loop
    // is done.
    ScratchArea scratch;
    const uint32 numBytes = item->FlattenedSize();
    const uint8* bytes = nullptr;
    if (buf != nullptr) {
      bytes = buf->GetData();
    } else {
      // If no memory can be reserved, bytes stays null and the line shows the size alone.
      uint8* flat = scratch.Reserve(numBytes);
      if (flat != nullptr) {
        item->Flatten(flat);
        bytes = flat;
      } else {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
    AppendFormattedText(s, "[flattenedSize=%lu] ", static_cast<unsigned long>(numBytes));
    if (numBytes > 0 && bytes != nullptr) {
      s += '[';
      // Twelve bytes print as ten followed by " ..."; exactly ten print without the dots.
      const uint32 shown = (numBytes < kMaxBytesShown) ? numBytes : kMaxBytesShown;
      for (uint32 b = 0; b < shown; b++) {
        AppendFormattedText(s, (b > 0) ? " %02x" : "%02x", static_cast<unsigned>(bytes[b]));
      }
      if (numBytes > kMaxBytesShown) s += " ...";
      s += ']';
    }
    s += '\n';
  }
}

// Writes the header, then one entry line per field, and leaves the values to each array's own
// AddToString. The recurse flag doesn't affect this Message's own fields; it is passed on for
// arrays that hold Messages.
void Message::AddToString(String& s, bool recurse, int32 indent) const {
  AppendIndent(s, indent);
  AppendFormattedText(s, "Message:  this=%p, what='", static_cast<const void*>(this));
  AppendTypeCodeText(s, what);
  AppendFormattedText(s, "' (%li/0x%lx), entryCount=%li, flatSize=%lu\n", static_cast<long>(what),
                      static_cast<unsigned long>(what), static_cast<long>(CountNames()),
                      static_cast<unsigned long>(FlattenedSize()));
  HashtableIterator<String, RefCountableRef> it(_entries, 2);
  const String* name;
  const RefCountableRef* value;
  while (it.GetNextKeyAndValue(name, value) == B_NO_ERROR) {
    // The cast is unchecked and the result is dereferenced right away, so every value stored in
    // _entries must be a non-null AbstractDataArray.
    const AbstractDataArray* array = static_cast<const AbstractDataArray*>(value->GetItemPointer());
    AppendIndent(s, indent);
    AppendFormattedText(s, "  Entry: Name=[%s], GetNumItems()=%li, TypeCode()='", name->Cstr(),
                        static_cast<long>(array->GetNumItems()));
    AppendTypeCodeText(s, array->TypeCode());
    AppendFormattedText(s, "' (%li) flatSize=%lu\n", static_cast<long>(array->TypeCode()),
                        static_cast<unsigned long>(array->FlattenedSize()));
    array->AddToString(s, recurse, indent);
  }
}

String Message::ToString(bool recurse, int32 indent) const {
  String s;
  AddToString(s, recurse, indent);
  return s;
}

void Message::PrintToStream(bool recurse, int32 indent) const {
  const String s = ToString(recurse, indent);
  // Field names and string values may contain '%', so the text has to be an argument and not the
  // format itself.
  std::printf("%s", s.Cstr());
}

}  // namespace korvel
