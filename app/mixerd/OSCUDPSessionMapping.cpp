// OSCUDPSessionMapping.cpp: the user-mapped OSC controls of the UDP session: the per-client
// methods and their commands, the address-space callbacks that lead a device's message to its
// own mapping, the decoding of incoming arguments into values and the encoding of a method's
// state into the message sent back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <new>

#include "app/mixerd/OSCArguments.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/OSCUserControls.h"
#include "app/osc/OSCStrings.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {

// Size of the stack buffer in which Write() collects one method's encoded arguments; the type tags
// grow in a String of their own and take no room here.
constexpr uint32 kUserMethodBufferBytes = 1024;
const char kUserMethodDescription[] = "Custom mapped OSC method";

// Folds an argument index into a 64-bit mask, so indices 64 apart share a bit: 3 and 67 both give
// bit 3. Before a bit is cleared, HasCommandOnBit() has to confirm that no other mapped argument
// still needs it.
uint64 ArgumentBit(uint32 argumentIndex) { return 1ULL << (argumentIndex % 64); }

// The largest page group number a paging mark may give.
constexpr long kMaxPageGroupNumber = 128;

// Parses text as a user-facing address set into info's slots (stored order); paging untouched.
status_t ParseMappingSet(const String& text, OSCMappingInfo& info) {
  // The text is read in its user-facing form and converted to stored order before the slots are
  // copied. Comparing the slot counts afterwards turns a copy that doesn't match the parsed set
  // into an error; info has been written by then.
  IndexedBlockAddressSet set;
  if (set.FromString(text, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const IndexedBlockAddressSet stored = set.FromUserFriendly();
  info.GetSlots() = stored.GetSlots();
  return (info.GetNumSlots() == stored.GetNumSlots()) ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// The number that starts at the first digit (or "-" before a digit) at or after from; 0 when
// there is none.
long NumberFrom(const char* from) {
  // A "-" counts only directly before a digit: "p-3" gives -3, while "p-x2" skips the dash and
  // gives 2.
  for (const char* p = from; *p != '\0'; p++) {
    if ((*p >= '0' && *p <= '9') || (*p == '-' && p[1] >= '0' && p[1] <= '9')) {
      return strtol(p, nullptr, 10);
    }
  }
  return 0;
}

// A word's paging mark: false when the word carries none that counts (group below 1 or step 0).
bool ParsePagingMark(const String& word, int32 plus, long& group, long& step, bool& axisB) {
  // Takes the part of a word that follows its index. In "5+p2*8" the group is 2 and the step 8, on
  // the first axis; a "b" anywhere after the "p" selects the second axis. The group is one-based
  // here and the caller stores it less one. The outputs may have been changed even when the result
  // is false.
  const int32 p = word.IndexOf('p');
  if (plus < 0 || p < 0) return false;
  group = NumberFrom(word.Cstr() + p);
  // The clamp keeps the stored value, group - 1, at 127 or below, which is the largest an int8 can
  // hold.
  if (group > kMaxPageGroupNumber) group = kMaxPageGroupNumber;
  step = 1;
  const int32 star = word.IndexOf('*');
  // The step may stand on either side of the "+": "5+p2*8" reads the 8 after the star, whereas in
  // "3*5+p2" the star comes first and the 3 that opens the word is the step. Without a star the
  // step is 1.
  if (star >= 0) step = strtol((star > plus) ? word.Cstr() + star + 1 : word.Cstr(), nullptr, 10);
  axisB = (word.IndexOf('b', static_cast<uint32>(p)) >= 0);
  return group - 1 >= 0 && step != 0;
}

// delta moved count slots towards the end of the address (slots moved past the end are lost).
ControlPointAddress ShiftedTowardsEnd(const ControlPointAddress& delta, uint32 count) {
  // With count 2, slot 0 goes to slot 2 and the first two slots keep the value of a default
  // address.
  ControlPointAddress out;
  for (uint32 i = 0; i + count < kControlPointAddressSlots; i++) {
    out.SetSlot(i + count, delta.GetSlot(i));
  }
  return out;
}

// delta moved count slots towards the start of the address (the first count slots are lost).
ControlPointAddress ShiftedTowardsStart(const ControlPointAddress& delta, uint32 count) {
  // The reverse move: with count 1, slot 1 goes to slot 0, and the last slot keeps the value of a
  // default address.
  ControlPointAddress out;
  for (uint32 i = count; i < kControlPointAddressSlots; i++) out.SetSlot(i - count, delta.GetSlot(i));
  return out;
}

// A text shorter than the prefix doesn't match, because its terminating NUL already differs from
// the prefix's character at that place.
bool StartsWithNoCase(const String& text, const char* prefix) {
  return strncasecmp(text.Cstr(), prefix, strlen(prefix)) == 0;
}

}  // namespace

// ---- Mapping texts

uint32 OSCUDPSession::GetBridgeBitsFromString(const String& name, OSCMappingInfo& info) {
  // Bit 1 stands for the "okvin:" direction and bit 2 for "okvout:", so "okvinout:" is both, 3.
  // Zero means that name has none of these prefixes and is an ordinary control name; info is then
  // left alone.
  uint32 bits = 0;
  if (StartsWithNoCase(name, "okvinout:")) {
    bits = 3;
  } else if (StartsWithNoCase(name, "okvin:")) {
    bits = 1;
  } else if (StartsWithNoCase(name, "okvout:")) {
    bits = 2;
  }
  // The parse status is dropped, so a nonzero result tells that the prefix was recognised, not
  // that info holds a usable address set.
  if (bits != 0) (void)ParseOSCMappingInfo(name.Substring(":").Trim(), info);
  return bits;
}

// A text without "+" after its first character goes straight to ParseMappingSet(). Otherwise the
// words are taken one by one: paging marks go into info, each word with a mark is cut at its "+",
// and the remaining words are joined again and parsed as a plain set. "5+p2*8" leaves "5" to
// parse, page group 1 and a step of 8. Steps are added to what info already holds, so callers
// should pass a fresh one.
status_t OSCUDPSession::ParseOSCMappingInfo(const String& text, OSCMappingInfo& info) {
  if (text.IndexOf('+') <= 0) return ParseMappingSet(text, info);
  String rebuilt;
  uint32 indexWords = 0;
  bool marked = false;
  const char* cursor = text.Cstr();
  while (*cursor != '\0') {
    while (*cursor == ' ') cursor++;
    const char* wordEnd = cursor;
    while (*wordEnd != '\0' && *wordEnd != ' ') wordEnd++;
    if (wordEnd == cursor) break;
    String word(cursor, static_cast<uint32>(wordEnd - cursor));
    cursor = wordEnd;

    IndexRangeSet ranges;
    (void)ranges.FromString(word, true);
    // The search starts at the largest int16, so a negative range start brings it below zero.
    // Negative values mark keywords; a word without negative starts, or without ranges at all,
    // counts as an index word.
    int32 smallest = 32767;
    for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
      if (ranges.GetRangeAt(i).first < smallest) smallest = ranges.GetRangeAt(i).first;
    }
    if (ranges.GetNumRanges() == 0 || smallest >= 0) {
      // An index word, perhaps with a paging mark after its "+".
      const int32 plus = word.IndexOf('+');
      long group = 0, step = 0;
      bool axisB = false;
      if (ParsePagingMark(word, plus, group, step, axisB)) {
        // The group is stored zero-based, and when several words carry a mark the last one decides
        // it.
        info.pageGroup = static_cast<int8>(group - 1);
        // Index words beyond the address's slots stay in the rebuilt text, but there is no slot to
        // hold their step.
        if (indexWords < kControlPointAddressSlots) {
          ControlPointAddress& delta = axisB ? info.pageDeltaB : info.pageDeltaA;
          delta.SetSlot(indexWords,
                        static_cast<int16>(delta.GetSlot(indexWords) + static_cast<int16>(step)));
        }
        marked = true;
      }
      // The cut is made even when the mark didn't count, so "5+p0" still becomes "5"; the set
      // parser never sees the text from the "+" on.
      if (plus >= 0) word = String(word.Cstr(), static_cast<uint32>(plus));
      // Index words without a mark are counted too, because a step's slot is the word's position
      // among the index words: in "5 7+p1" the step belongs to slot 1.
      indexWords++;
    }
    if (rebuilt.HasChars()) rebuilt += ' ';
    rebuilt += word;
  }
  // On this failure info may already hold a page group and steps from the loop above, so it
  // shouldn't be used after an error.
  if (ParseMappingSet(rebuilt, info) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (marked) {
    // The keyword slots come first in stored order: each step moves past them to its index.
    const ControlPointAddress first = info.GetFirstAddress();
    // Counts the negative slots at the front of the first address. With two of them, a step
    // collected for index word 0 moves from slot 0 to slot 2.
    uint32 leading = 0;
    while (leading < kControlPointAddressSlots && first.GetSlot(leading) < 0) leading++;
    info.pageDeltaA = ShiftedTowardsEnd(info.pageDeltaA, leading);
    info.pageDeltaB = ShiftedTowardsEnd(info.pageDeltaB, leading);
  }
  return korvel::B_NO_ERROR;
}

// ---- OSCUserCommand

OSCUDPSession::OSCUserCommand::OSCUserCommand() = default;

// The bridge was built with a plain pointer to this command, and another reference may keep the
// bridge alive for longer. It has to drop that pointer before the command is gone.
OSCUDPSession::OSCUserCommand::~OSCUserCommand() {
  if (_bridge()) _bridge->ForgetCommand();
}

// A bridge that is being replaced is told to forget this command first, for the same reason as in
// the destructor.
void OSCUDPSession::OSCUserCommand::SetBridge(const OSCLocalAddressBridgeRef& bridge) {
  if (_bridge()) _bridge->ForgetCommand();
  _bridge = bridge;
}

// ---- OSCPerClientUserMethod

OSCUDPSession::OSCPerClientUserMethod::OSCPerClientUserMethod(MappedUDPClient& client,
                                                              const String& name)
    : _client(client), _name(name), _replyAddress(String("/") + name) {
  // The outcome is remembered so that the destructor gives back just a reference that was really
  // taken and the session's count stays balanced.
  _referenced = (_client.GetSession().ReferenceMethod(_name.Cstr()) == korvel::B_NO_ERROR);
}

OSCUDPSession::OSCPerClientUserMethod::~OSCPerClientUserMethod() {
  if (_referenced) (void)_client.GetSession().UnreferenceMethod(_name.Cstr());
}

// Returns a plain pointer that _commands keeps alive; it is null when the argument isn't mapped.
OSCUDPSession::OSCUserCommand* OSCUDPSession::OSCPerClientUserMethod::GetCommand(
    uint32 argumentIndex) const {
  const OSCUserCommandRef* command = _commands.GetValue(argumentIndex);
  return (command != nullptr) ? command->GetItemPointer() : nullptr;
}

// Arguments without a command are ignored here rather than in the decoder, which must still read
// them to find where the next one starts.
void OSCUDPSession::OSCPerClientUserMethod::InvokeAux(uint32 argumentIndex,
                                                      const ControlPointValue& value) {
  if (OSCUserCommand* command = GetCommand(argumentIndex)) command->Invoke(value);
}

// Walks the type tags and the argument data side by side: each tag takes one argument index, and
// cursor moves past the bytes that belong to it. Values are delivered as they are decoded, so when
// a later argument is cut short or unknown, the commands before it have already been invoked.
void OSCUDPSession::OSCPerClientUserMethod::Invoke(int argumentLength, const char* arguments) {
  if (argumentLength <= 0 || arguments == nullptr || arguments[0] != ',') return;
  const char* end = arguments + argumentLength;
  const char* errorText = nullptr;
  const char* cursor = OSCDataAfterAlignedString(arguments, end, &errorText);
  if (cursor == nullptr) return;
  // The tags end at the type-tag string's NUL, which lies before cursor.
  uint32 argumentIndex = 0;
  for (const char* tag = arguments + 1; *tag != '\0'; tag++, argumentIndex++) {
    ControlPointValue value;
    switch (*tag) {
      // "F", "T" and "N" carry their meaning in the tag and have no bytes in the data, so cursor
      // stays put. "N" still uses up an index and delivers an unset value.
      case 'F': value.SetBool(false); break;
      case 'T': value.SetBool(true); break;
      case 'N': break;
      case 'f': {
        float f = 0.0f;
        if (!ReadOSCFloat(cursor, end, f)) return;
        value.SetFloat(f);
        break;
      }
      case 'i': {
        int32 i = 0;
        if (!ReadOSCInt32(cursor, end, i)) return;
        value.SetInt32(i);
        break;
      }
      // Both types are eight bytes wide and are read as unsigned, then stored as int64; a time tag
      // with its top bit set therefore turns up as a negative number.
      case 'h':
      case 't': {
        uint64 h = 0;
        if (!ReadOSCUint64(cursor, end, h)) return;
        value.SetInt64(static_cast<int64>(h));
        break;
      }
      case 'P': {
        float x = 0.0f, y = 0.0f;
        // One "P" tag covers two floats, x and then y, so all eight bytes are checked before
        // either is read.
        if (!HasOSCBytes(cursor, end, 8) || !ReadOSCFloat(cursor, end, x) ||
            !ReadOSCFloat(cursor, end, y)) {
          return;
        }
        value.SetPoint(korvel::Point(x, y));
        break;
      }
      case 's': {
        // A string must end with its NUL inside the message.
        if (memchr(cursor, '\0', static_cast<size_t>(end - cursor)) == nullptr) return;
        const char* next = OSCDataAfterAlignedString(cursor, end, &errorText);
        const String text(cursor);
        // When no aligned data follows the string, cursor goes to the end of the message. A
        // further "s" then finds no NUL in the zero bytes left and the decoding stops.
        cursor = (next != nullptr) ? next : end;
        value = ControlPointValue(text.Cstr());
        break;
      }
      // The size of an unknown argument can't be told, so the start of the following ones can't be
      // found either and the rest of the message is dropped.
      default:
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "Error, Unknown OSC argument type [%c] for method [%s]!\n", *tag,
                        _name.Cstr());
        return;
    }
    InvokeAux(argumentIndex, value);
  }
}

// An empty command reference removes the mapping at argumentIndex and fails if there was none;
// otherwise the command is stored there, replacing an earlier one. With glues given, a removed
// range command is also taken out of the point glue it shares with another axis.
status_t OSCUDPSession::OSCPerClientUserMethod::PutUserCommand(uint32 argumentIndex,
                                                               const OSCUserCommandRef& command,
                                                               GlueTable* glues) {
  if (!command()) {
    // This reference keeps the removed command alive until it has been unlinked from the method
    // and the glue.
    OSCUserCommandRef gone;
    if (_commands.Remove(argumentIndex, gone) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    gone->SetMethod(nullptr);
    RangeOSCUserCommand* range = dynamic_cast<RangeOSCUserCommand*>(gone());
    if (range != nullptr && glues != nullptr) {
      for (auto it = glues->GetIterator(); it.HasData();) {
        // The key is copied because Remove() below destroys the table entry it comes from. The
        // walk ends right after the removal, so the iterator isn't used again.
        const ControlPointAddress key = *it.GetNextKey();
        OSCPointGlue* glue = it.GetNextValue()->GetItemPointer();
        if (glue->RemoveCommand(glue->GetXCommands(), range) != korvel::B_NO_ERROR &&
            glue->RemoveCommand(glue->GetYCommands(), range) != korvel::B_NO_ERROR) {
          continue;
        }
        if (glue->IsEmpty()) (void)glues->Remove(key);
        break;
      }
    }
    return korvel::B_NO_ERROR;
  }
  if (_commands.Put(argumentIndex, command) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Write() fills gaps by counting upwards and needs the commands in ascending index order,
  // whatever order they were mapped in.
  _commands.SortByKey();
  command->SetMethod(this);
  // A new mapping is marked for sending at once, so the client receives the command's present
  // state without waiting for a change.
  MarkDirty();
  return korvel::B_NO_ERROR;
}

// The flag mirrors this method's entry in the client's dirty table and spares repeated insertions.
// It is set only after Put() has succeeded, so a later call can try again after a failure. The
// table holds a plain pointer, which RemovePerClientUserMethod() takes out before the method goes.
void OSCUDPSession::OSCPerClientUserMethod::MarkDirty() {
  if (_dirty) return;
  if (_client._dirty.Put(_name, this) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  _dirty = true;
  _client.GetSession().InvalidatePulseTime();
}

// Encodes the states of the commands into one message, in index order. Floats at arguments 0 and 3
// give the tags ",fNNf". Bridged commands send their state to their local bridge instead and take
// no part in the message.
void OSCUDPSession::OSCPerClientUserMethod::Write() {
  if (!_dirty) return;
  _dirty = false;
  String typeTags(",");
  char buffer[kUserMethodBufferBytes];
  char* cursor = buffer;
  const char* const end = buffer + sizeof(buffer);
  uint32 written = 0;
  for (auto it = _commands.GetIterator(); it.HasData();) {
    const uint32 argumentIndex = *it.GetNextKey();
    const OSCUserCommandRef& command = *it.GetNextValue();
    const ControlPointValue& state = command->GetState();
    // An unset state writes nothing for now; its place is filled with "N" only if a later argument
    // is sent, so unset arguments at the end leave no tag.
    if (state.GetType() == CPV_TYPE_UNSET) continue;
    if (OSCLocalAddressBridge* bridge = command->GetBridge()) {
      bridge->SendToLocalBridge(state);
      continue;
    }
    // Arguments before this one that have nothing to send keep its position with "N".
    for (; written < argumentIndex; written++) typeTags += 'N';
    // If a value can't be added the loop ends, but the arguments encoded before it are still sent
    // below.
    if (AddOSCValueToBuffer(cursor, end, typeTags, state) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error adding UserMethod value [%s] to OSC buffer!\n",
                      state.ToString().Cstr());
      break;
    }
    written++;
  }
  // Reached with zero when the states were all unset or went to bridges; no empty message is sent
  // then.
  if (written == 0) return;
  if (_client.GetSession().AddOSCMessageToBundle(
          _replyAddress.Cstr(), typeTags.Cstr(), buffer, static_cast<uint32>(cursor - buffer),
          _client.GetIP(), _client.GetPort()) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSCPerClientUserMethod::Write():  AddOSCMessageToBundle() Failed for "
                    "method [%s]\n",
                    _replyAddress.Cstr());
  }
}

// Adds this method's name to keys, used as a set, at the first bridge that matches. Finding none
// is no error, so callers must look at keys and not at the status.
status_t OSCUDPSession::OSCPerClientUserMethod::GetMatchingBridgeKeys(
    uint32 bits, const IndexedBlockAddressSet& set, korvel::Hashtable<String, bool>& keys) const {
  auto it = _commands.GetIterator();
  for (const OSCUserCommandRef* command; (command = it.GetNextValue()) != nullptr;) {
    const OSCLocalAddressBridge* bridge = (*command)->GetBridge();
    if (bridge != nullptr && bridge->MatchesBridgeKeys(bits, set)) {
      return keys.Put(_name, true);
    }
  }
  return korvel::B_NO_ERROR;
}

// Cuts the links between this method's range commands and their glues while the commands stay
// mapped. The table is searched by glue pointer to find the key under which an emptied glue has to
// be removed.
void OSCUDPSession::OSCPerClientUserMethod::RemoveAllMappingGlue(GlueTable& glues) {
  auto it = _commands.GetIterator();
  for (OSCUserCommandRef* command; (command = it.GetNextValue()) != nullptr;) {
    RangeOSCUserCommand* range = dynamic_cast<RangeOSCUserCommand*>(command->GetItemPointer());
    if (range == nullptr || range->GetGlue() == nullptr) continue;
    OSCPointGlue* glue = range->GetGlue();
    for (auto g = glues.GetIterator(); g.HasData();) {
      const ControlPointAddress key = *g.GetNextKey();
      if (g.GetNextValue()->GetItemPointer() != glue) continue;
      // A command sits in the X set or the Y set; the Y set is tried when X doesn't hold it.
      if (glue->RemoveCommand(glue->GetXCommands(), range) != korvel::B_NO_ERROR) {
        (void)glue->RemoveCommand(glue->GetYCommands(), range);
      }
      if (glue->IsEmpty()) (void)glues.Remove(key);
      break;
    }
    // Cleared even when the glue wasn't found in the table, so that the command doesn't keep a
    // pointer to a glue that may be destroyed.
    range->SetGlue(nullptr);
  }
}

// Compares mask bits, not indices: asked about 70, it answers true when argument 6 is mapped,
// since 70 modulo 64 is 6.
bool OSCUDPSession::OSCPerClientUserMethod::HasCommandOnBit(uint32 argumentIndex) const {
  for (auto it = _commands.GetIterator(); it.HasData();) {
    if (ArgumentBit(*it.GetNextKey()) == ArgumentBit(argumentIndex)) return true;
  }
  return false;
}

// ---- MappedUDPClient

OSCUDPSession::MappedUDPClient::~MappedUDPClient() {
  // The dirty table points at methods without owning them, so it is emptied first. The methods are
  // then released while the client is still whole, because their destructors reach the session
  // through it.
  _dirty.Clear();
  _methods.Clear();
}

void OSCUDPSession::MappedUDPClient::Write() {
  // Writing never adds to the dirty table, so the table is walked once and emptied.
  auto it = _dirty.GetIterator();
  for (OSCPerClientUserMethod** method; (method = it.GetNextValue()) != nullptr;) {
    (*method)->Write();
  }
  _dirty.Clear();
  // The methods have only added their messages to the session's bundle; flushing once, after the
  // last of them, sends what this client had pending.
  GetSession().FlushOSCMessageBundle();
}

OSCUDPSession::OSCPerClientUserMethod* OSCUDPSession::MappedUDPClient::GetMethod(
    const String& name) const {
  const OSCPerClientUserMethodRef* method = _methods.GetValue(name);
  return (method != nullptr) ? method->GetItemPointer() : nullptr;
}

// Makes the next Write() send the state of the client's methods again, changed or not.
void OSCUDPSession::MappedUDPClient::MarkAllDirty() {
  auto it = _methods.GetIterator();
  for (OSCPerClientUserMethodRef* method; (method = it.GetNextValue()) != nullptr;) {
    (*method)->MarkDirty();
  }
}

// Stops at the first failure, in which case keys may hold part of the matches.
status_t OSCUDPSession::MappedUDPClient::GetMatchingBridgeKeys(
    uint32 bits, const IndexedBlockAddressSet& set, korvel::Hashtable<String, bool>& keys) const {
  auto it = _methods.GetIterator();
  for (const OSCPerClientUserMethodRef* method; (method = it.GetNextValue()) != nullptr;) {
    if ((*method)->GetMatchingBridgeKeys(bits, set, keys) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::MappedUDPClient::RemoveAllMappingGlue(GlueTable& glues) {
  auto it = _methods.GetIterator();
  for (OSCPerClientUserMethodRef* method; (method = it.GetNextValue()) != nullptr;) {
    (*method)->RemoveAllMappingGlue(glues);
  }
}

// The dirty entry goes first: it is a plain pointer, and removing the method from _methods may
// destroy it.
status_t OSCUDPSession::MappedUDPClient::RemovePerClientUserMethod(const String& name) {
  (void)_dirty.Remove(name);
  return _methods.Remove(name);
}

status_t OSCUDPSession::MappedUDPClient::PutUserCommand(const String& name,
                                                        uint32 argumentIndex,
                                                        const OSCUserCommandRef& command,
                                                        GlueTable* glues) {
  // Removing from an unknown method succeeds, since there is nothing left to do. A method that
  // loses its last command is removed with it, so GetNumMethods() tells whether the client still
  // has mappings.
  OSCPerClientUserMethod* method = GetMethod(name);
  if (!command()) {
    if (method == nullptr) return korvel::B_NO_ERROR;
    if (method->PutUserCommand(argumentIndex, command, glues) == korvel::B_NO_ERROR &&
        method->GetNumCommands() == 0) {
      return RemovePerClientUserMethod(name);
    }
    return korvel::B_NO_ERROR;
  }
  const bool made = (method == nullptr);
  if (made) {
    OSCPerClientUserMethodRef ref(new (std::nothrow) OSCPerClientUserMethod(*this, name));
    if (!ref() || _methods.Put(name, ref) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    method = ref();
  }
  if (method->PutUserCommand(argumentIndex, command, glues) == korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  // Undoes a method created by this very call; one that existed before keeps its other commands.
  if (made) (void)RemovePerClientUserMethod(name);
  return korvel::B_ERROR;
}

// ---- OSCMethodCallback

OSCUDPSession::OSCMethodCallback::OSCMethodCallback(OSCUDPSession& session, const String& name)
    : _session(session), _name(name) {
  // The object registers itself as the context, which is how OSCMethodCallbackFunc() finds its way
  // back to it. Its address must therefore stay the same for as long as the method may call it.
  _registered =
      (_session.CreateNewMethod(_name.Cstr(), &OSCUDPSession::OSCMethodCallbackFunc,
                                kUserMethodDescription, this) == korvel::B_NO_ERROR &&
       _session.ReferenceMethod(_name.Cstr()) == korvel::B_NO_ERROR);
}

OSCUDPSession::OSCMethodCallback::~OSCMethodCallback() {
  if (!_registered) return;
  (void)_session.UnreferenceMethod(_name.Cstr());
  // A method that is still referenced must not call back into this object.
  OSCContainer* top = _session.GetTopLevelOSCContainer();
  OSCMethodRef method = (top != nullptr) ? top->GetMethod(_name.Cstr()) : OSCMethodRef();
  // The context is cleared only if it is still this object, so a method that now belongs to
  // another callback keeps working.
  if (method() && method->GetContext() == this) method->SetContext(nullptr);
}

// One address serves all clients: the sender's address and port pick the client, and the name
// picks that client's own method. Senders without such a mapping are ignored.
void OSCUDPSession::OSCMethodCallback::Invoke(uint32 ip, uint16 port, int argumentLength,
                                              const char* arguments) {
  MappedUDPClient* client = _session.GetMappedClient(ip, port);
  OSCPerClientUserMethod* method = (client != nullptr) ? client->GetMethod(_name) : nullptr;
  if (method != nullptr) method->Invoke(argumentLength, arguments);
}

void OSCUDPSession::OSCMethodCallbackFunc(void* context, int argumentLength,
                                          const char* arguments, OSCTimeTag, uint32 ip,
                                          uint16 port) {
  // The context is null once the callback has been destroyed while the method was still
  // referenced.
  if (context == nullptr) return;
  static_cast<OSCMethodCallback*>(context)->Invoke(ip, port, argumentLength, arguments);
}

// ---- The session's mapping operations

OSCUDPSession::MappedUDPClient* OSCUDPSession::GetMappedClient(uint32 ip, uint16 port) const {
  // The cast isn't checked at run time; it relies on the entries under keys made with false being
  // MappedUDPClient objects.
  const UDPClientRef* ref = _clients.GetValue(ClientKey(ip, port, false));
  return (ref != nullptr) ? static_cast<MappedUDPClient*>(ref->GetItemPointer()) : nullptr;
}

void OSCUDPSession::ForgetMappedClient(uint64 key) {
  // Names are gathered first and removed after the walk, so the table doesn't lose entries under
  // its iterator. Dropping a callback can also take its method out of the address space through
  // the destructor.
  korvel::Queue<String> empty;
  for (auto it = _callbacks.GetIterator(); it.HasData();) {
    const String& name = *it.GetNextKey();
    OSCMethodCallbackRef& callback = *it.GetNextValue();
    (void)callback->GetClients().Remove(key);
    if (callback->GetClients().IsEmpty() && empty.AddTail(name) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  for (uint32 i = 0; i < empty.GetNumItems(); i++) (void)_callbacks.Remove(empty[i]);
}

// Maps a command, or removes a mapping when command is empty. A null name makes a local bridge
// instead of an OSC method. The order matters: the old mapping is removed, the bridge or name is
// settled, the client is found, the callback's mask is updated, the glue is joined, the command is
// stored, leftovers are dropped, and the bridge subscribes last.
status_t OSCUDPSession::SetOSCUserCommand(uint32 ip, uint16 port, const char* name,
                                          uint32 bridgeBits,
                                          const ControlPointAddress* bridgeAddress,
                                          uint32 argumentIndex, const OSCUserCommandRef& command,
                                          const ControlPointAddress* glueAddress,
                                          bool secondAxis, const OSCMappingInfo* bridgeInfo,
                                          const OSCMappingInfo* glueInfo) {
  // Clears what was mapped at this name and argument first, so that the old command also leaves
  // its glue and bridge.
  if (command() && name != nullptr &&
      SetOSCUserCommand(ip, port, name, argumentIndex, OSCUserCommandRef()) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  String methodName;
  if (name == nullptr) {
    // A local bridge: a method name of its own that is never put in the address space.
    if (!command()) return korvel::B_NO_ERROR;
    char made[32];
    // The counter gives each bridge its own key in the client's method table. Three characters, at
    // most 20 digits and the NUL need 24 bytes, so 32 are enough.
    snprintf(made, sizeof(made), "_!!%lu", static_cast<unsigned long>(_bridgeCounter++));
    methodName = made;
    const long group = (bridgeInfo != nullptr) ? bridgeInfo->pageGroup : -1;
    OSCLocalAddressBridgeRef bridge(new (std::nothrow) OSCLocalAddressBridge(
        group, bridgeBits, command(),
        (bridgeAddress != nullptr) ? *bridgeAddress : ControlPointAddress(), GetMixerGateway()));
    if (!bridge()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    bridge->SetupOSCPaging(bridgeInfo);
    command->SetBridge(bridge);
  } else {
    methodName = name;
    if (IsBuiltInName(methodName)) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "OSC Method name [%s] is hard-coded and can't be overridden by user-level "
                      "OSC methods!\n",
                      name);
      return korvel::B_ERROR;
    }
  }
  // Creating the address space first keeps the built-in methods ahead of any user method.
  (void)GetTopLevelOSCContainer();
  // Only a mapping asks for a client to be created; a removal for an unknown client has nothing to
  // do and ends just below.
  MappedUDPClient* client =
      static_cast<MappedUDPClient*>(GetUDPClient(ip, port, command() != nullptr, false));
  if (client == nullptr) return korvel::B_NO_ERROR;
  const uint64 key = ClientKey(ip, port, false);

  OSCMethodCallbackRef* existing = _callbacks.GetValue(methodName);
  // The client's method gives up its command before the mask is looked at, so the test below sees
  // what remains. With 3 and 67 mapped, removing 3 leaves 67 on the same bit, and the bit stays
  // set.
  if (!command()) {
    (void)client->PutUserCommand(methodName, argumentIndex, command, &_glues);
    // The bit stays while another argument of the same bit is mapped (indices 64 apart), and
    // the client stays in the callback while its method lives, so the address-space method never
    // outlives the callback it calls.
    const OSCPerClientUserMethod* method = client->GetMethod(methodName);
    if (existing != nullptr) {
      korvel::Hashtable<uint64, uint64>& clients = (*existing)->GetClients();
      uint64* mask = clients.GetValue(key);
      if (mask != nullptr && (method == nullptr || !method->HasCommandOnBit(argumentIndex))) {
        *mask &= ~ArgumentBit(argumentIndex);
        if (*mask == 0 || method == nullptr) (void)clients.Remove(key);
      }
    }
  } else if (name != nullptr) {
    // The callback is shared by the clients that map this name and is created by the first of
    // them.
    if (existing == nullptr) {
      OSCMethodCallbackRef made(new (std::nothrow) OSCMethodCallback(*this, methodName));
      if (made() && _callbacks.Put(methodName, made) == korvel::B_NO_ERROR) {
        existing = _callbacks.GetValue(methodName);
      }
    }
    if (existing == nullptr || !(*existing)->IsRegistered()) {
      (void)_callbacks.Remove(methodName);
      KORVEL_WARN_OUT_OF_MEMORY;
    } else {
      korvel::Hashtable<uint64, uint64>& clients = (*existing)->GetClients();
      uint64* mask = clients.GetValue(key);
      if (mask == nullptr) mask = clients.PutAndGet(key, 0);
      if (mask != nullptr) {
        *mask |= ArgumentBit(argumentIndex);
      } else {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }

  if (command() && glueAddress != nullptr) JoinPointGlue(*glueAddress, command(), secondAxis, glueInfo);
  if (command()) (void)client->PutUserCommand(methodName, argumentIndex, command, &_glues);
  // The client may be destroyed here, so neither it nor its methods may be used after this line.
  if (client->GetNumMethods() == 0) RemoveClient(key);
  // Looked up afresh because the entry may have been removed above. For a local bridge nothing is
  // found, as its name never enters _callbacks.
  if (const OSCMethodCallbackRef* callback = _callbacks.GetValue(methodName)) {
    if ((*callback)->GetClients().IsEmpty()) (void)_callbacks.Remove(methodName);
  }
  // Subscribing comes last, when the command is stored and its method can already take a state;
  // the bridge's status becomes the result.
  OSCLocalAddressBridge* bridge = command() ? command->GetBridge() : nullptr;
  return (bridge != nullptr) ? bridge->DoSubscribe() : korvel::B_NO_ERROR;
}

// Lets two range commands, one per axis, share the point at glueAddress: the first to arrive
// creates the glue and the other finds it under the same address. Commands of other kinds are left
// alone.
void OSCUDPSession::JoinPointGlue(const ControlPointAddress& glueAddress, OSCUserCommand* command,
                                  bool secondAxis, const OSCMappingInfo* glueInfo) {
  RangeOSCUserCommand* range = dynamic_cast<RangeOSCUserCommand*>(command);
  if (range == nullptr) return;
  OSCPointGlue* glue = nullptr;
  // An existing glue keeps the page group and steps it was created with; glueInfo is then not
  // looked at.
  if (OSCPointGlueRef* known = _glues.GetValue(glueAddress)) {
    glue = known->GetItemPointer();
  } else {
    const long group = (glueInfo != nullptr) ? glueInfo->pageGroup : -1;
    OSCPointGlueRef made(new (std::nothrow)
                             OSCPointGlue(*this, group, GetMixerGateway(), glueAddress));
    if (!made() || _glues.Put(glueAddress, made) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    glue = made();
    if (group >= 0) {
      // The glue's address lacks the axis slot of the command's: its steps sit one slot earlier.
      glue->SetPageDelta(0, ShiftedTowardsStart(glueInfo->pageDeltaA, 1));
      glue->SetPageDelta(1, ShiftedTowardsStart(glueInfo->pageDeltaB, 1));
    }
    (void)glue->DoSubscribe();
  }
  OSCPointGlue::CommandSet& set = secondAxis ? glue->GetYCommands() : glue->GetXCommands();
  // The glue's present coordinate for this axis is handed over together with the command.
  if (glue->PutCommand(set, range, glue->GetCoordinate(secondAxis)) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

void OSCUDPSession::UnmapOSCControl(uint32 ip, uint16 port, const String& name) {
  OSCMappingInfo bridgeSet;
  const uint32 bits = GetBridgeBitsFromString(name, bridgeSet);
  if (bits != 0) {
    const MappedUDPClient* client = GetMappedClient(ip, port);
    // The matching names are collected before anything is removed, because the removals change the
    // client's method table and the last one may destroy the client. The loop below therefore
    // works from keys alone.
    korvel::Hashtable<String, bool> keys;
    if (client == nullptr) return;
    if (client->GetMatchingBridgeKeys(bits, bridgeSet, keys) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
    for (auto it = keys.GetIterator(); it.HasData();) {
      (void)SetOSCUserCommand(ip, port, it.GetNextKey()->Cstr(), 0, OSCUserCommandRef());
    }
    return;
  }
  uint32 argumentIndex = 0;
  const String methodName = SplitControlName(name, argumentIndex);
  (void)SetOSCUserCommand(ip, port, methodName.Cstr(), argumentIndex, OSCUserCommandRef());
}

// "fader:2" gives "fader" and argument 2. Without a colon, or without a number after it, the
// argument is 0.
String OSCUDPSession::SplitControlName(const String& name, uint32& argumentIndex) {
  const int32 colon = name.IndexOf(':');
  argumentIndex =
      (colon >= 0) ? static_cast<uint32>(strtoul(name.Cstr() + colon + 1, nullptr, 10)) : 0;
  return (colon >= 0) ? String(name.Cstr(), static_cast<uint32>(colon)) : name;
}

status_t OSCUDPSession::PutOSCControlNameAlias(const char* name, const char* alias) {
  OSCReceiveState* state = GetOSCReceiveState(true);
  if (state == nullptr) return korvel::B_ERROR;
  // The qualifier is needed: inside the class the plain name would find this method and not the
  // function in the namespace.
  return vexo::PutOSCControlNameAlias(state, name, alias);
}

void OSCUDPSession::ClearOSCControlNameAliases() {
  // A null state means there are no aliases to clear, so nothing is done.
  if (OSCReceiveState* state = GetOSCReceiveState(false)) vexo::ClearOSCControlNameAliases(state);
}

}  // namespace vexo
