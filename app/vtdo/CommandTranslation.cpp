/*
 * Turns the words of a command line into the Message that a server expects, wrapped for the relay.
 * BuildCommandRequest reads the host from the second word and the command from the third. It fills
 * in the playback commands itself, passes set and copyset to BuildSetsRequest and leaves the rest
 * to BuildProjectRequest, which also decides between the mixer and the project port. The finished
 * message becomes the payload of an envelope that also names the server's address and port. The
 * builders return kUsage for words that make no command and kRefused for a well-formed one whose
 * content is rejected after logging.
 */
#include "app/vtdo/CommandTranslation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/util/ValueParseNormalizer.h"
#include "app/vtdo/CreateCommand.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/Queue.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint16;
using korvel::uint32;

// The relay looks up the envelope by these names. It is a process that outlives the invocation, so
// one already running keeps the names it was built with.
const char* const RELAY_FIELD_IP = "ip";
const char* const RELAY_FIELD_PORT = "port";
const char* const RELAY_FIELD_PAYLOAD = "payload";

namespace {

constexpr uint32 kGoCode = korvel::FourCC("vxt9");
constexpr uint32 kStopCode = korvel::FourCC("vxt8");
// One code serves prev, next, top, bottom and moveby, which differ only in their delta.
constexpr uint32 kMoveCode = korvel::FourCC("vxt?");
constexpr uint32 kSetCode = korvel::FourCC("vxt4");
constexpr uint32 kCopySetCode = korvel::FourCC("vxtC");
// Holds an object path as a string value, added once per object ID.
constexpr const char* kNodePathField = "!SnKy";

// ReadEnvNumber: the decimal value of the variable name within [low, high], or fallback when it
// is not set; -1 with a line on standard error for any other text.
status_t ReadEnvNumber(const char* name, long low, long high, long fallback, long& out) {
  const char* text = getenv(name);
  // An empty variable counts as not set. The fallback is used as it is, without the range check.
  if (text == nullptr || *text == '\0') {
    out = fallback;
    return B_NO_ERROR;
  }
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  // Text after the digits is refused, as in 3550x, and so is text without digits, where end stays
  // at its start. A number too long for strtol comes back as the largest long and fails the range
  // check.
  if (*end != '\0' || value < low || value > high) {
    fprintf(stderr, "vtdo: %s must be a number from %li to %li, not [%s]\n", name, low, high, text);
    return B_ERROR;
  }
  out = value;
  return B_NO_ERROR;
}

// The player number of a word counted from 1, as the 0-based "clplayerid".
int32 PlayerIDFromWord(const char* word) {
  // Word 4 gives player 3. Word 1 gives 0, and so do 0, negative numbers and text that is not a
  // number, which atol reads as 0.
  const long n = atol(word) - 1;
  return (n > 0) ? static_cast<int32>(n) : 0;
}

// AddPlayerID: "clplayerid" from words[index] when there is such a word.
status_t AddPlayerID(Message& msg, int numWords, const char* const* words, int index) {
  // Without the word no field is added at all, which differs from sending player 0.
  return (index < numWords) ? msg.AddInt32("clplayerid", PlayerIDFromWord(words[index]))
                            : B_NO_ERROR;
}

// A player move: "delta", then the player.
status_t AddMove(Message& msg, int32 delta, int numWords, const char* const* words, int index) {
  msg.what = kMoveCode;
  if (msg.AddInt32("delta", delta) != B_NO_ERROR) return B_ERROR;
  return AddPlayerID(msg, numWords, words, index);
}

// ParseUserAddressSet: a 1-based address text (the frames' keyword names) as a set counted from 0.
status_t ParseUserAddressSet(const String& text, IndexedBlockAddressSet& out) {
  IndexedBlockAddressSet parsed;
  if (parsed.FromString(text, true) != B_NO_ERROR) return B_ERROR;
  // The text is parsed with its numbers as typed, and the conversion then lowers them to count
  // from 0. The output is written only when the text could be parsed.
  out = parsed.FromUserFriendly();
  return B_NO_ERROR;
}

// AddArchive: set's archive as a new Message value of field.
template <typename SetType>
status_t AddArchive(Message& msg, const char* field, const SetType& set) {
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || set.SaveToArchive(*archive) != B_NO_ERROR) return B_ERROR;
  return msg.AddMessage(field, archive);
}

// The set and copyset commands. kRefused after a logged parse error.
CommandResult BuildSetsRequest(bool copy, int numWords, const char* const* words, Message& msg) {
  String joined;
  // The words are joined again, so the assignment may be written with or without spaces around the
  // equals sign.
  for (int i = 3; i < numWords; i++) joined = joined.Append(words[i]).Append(" ");
  // The first equals sign splits the text, so a value may contain further ones: 1=a=b sets address
  // 1 to a=b.
  const int32 eq = joined.IndexOf('=');
  if (eq < 0) return CommandResult::kUsage;
  const std::string whole(joined.Cstr());
  const String left = String(whole.substr(0, eq).c_str()).Trim();
  const String right = String(whole.substr(eq + 1).c_str()).Trim();

  if (!copy) {
    IndexedBlockAddressSet addresses;
    if (ParseUserAddressSet(left, addresses) != B_NO_ERROR) return CommandResult::kUsage;
    if (addresses.GetNumSlots() == 0) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Specified address set was empty!\n");
      return CommandResult::kRefused;
    }
    int32 category = -1;
    // The first address alone decides the category, and the value parsed for it is sent for the
    // whole set. An address without a category gives -1, for which there is no normalizer, so the
    // command is refused below.
    if (GetAddressInfo(addresses.GetFirstAddress(), &category) < 0) category = -1;
    // With the last argument false, a decibel number without a sign is read as negative in the
    // categories that make the distinction: 6 means -6, and a gain needs +6.
    ControlPointValueNormalizerRef normalizer = GetValueParseNormalizer(category, 5, false);
    if (!normalizer.IsValid()) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't determine value-type for [%s]\n",
                      addresses.ToString(true, true).Cstr());
      return CommandResult::kRefused;
    }
    ControlPointValue typed = normalizer->DenormalizeValue(ControlPointValue(right.Cstr()));
    // Unset is how a normalizer reports text it cannot read. An empty value after the equals sign
    // is refused here too when its category maps empty text to unset.
    if (typed.GetType() == CPV_TYPE_UNSET) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't parse value string [%s]\n",
                      right.Cstr());
      return CommandResult::kRefused;
    }
    msg.what = kSetCode;
    // The set is given the address of typed, so it is archived here while typed still exists.
    SingleReferenceValueSet values(&typed);
    if (AddArchive(msg, "a", addresses) != B_NO_ERROR || AddArchive(msg, "v", values) != B_NO_ERROR) {
      return CommandResult::kUsage;
    }
    return CommandResult::kRequest;
  }

  IndexedBlockAddressSet destination, source;
  if (ParseUserAddressSet(left, destination) != B_NO_ERROR ||
      ParseUserAddressSet(right, source) != B_NO_ERROR) {
    return CommandResult::kUsage;
  }
  if (destination.GetNumSlots() == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Destination address set was empty!\n");
    return CommandResult::kRefused;
  }
  if (source.GetNumSlots() == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Source address set was empty!\n");
    return CommandResult::kRefused;
  }
  msg.what = kCopySetCode;
  // Both sets go into the same field and only their order tells them apart: the source first, then
  // the destination. This is the reverse of the command text, where the destination stands on the
  // left.
  if (AddArchive(msg, "a", source) != B_NO_ERROR || AddArchive(msg, "a", destination) != B_NO_ERROR) {
    return CommandResult::kUsage;
  }
  return CommandResult::kRequest;
}

// ExpandIDs: the object IDs of an ID text ("3-5,9"), in order. -1 (logged) for a text naming no
// ID, "*", the None set or more than VTDO_MAX_OBJECT_IDS IDs.
status_t ExpandIDs(const char* text, korvel::Queue<int16>& ids) {
  IndexRangeSet ranges;
  if (ranges.FromString(text, false) != B_NO_ERROR) return B_ERROR;
  if (ranges.IsEmpty() || ranges.IsNoneSet()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "No object IDs in [%s]\n", text);
    return B_ERROR;
  }
  // The IDs are counted before they are unpacked, so a short text naming a huge range is refused
  // without filling the queue. For 3-5,9 the ranges give 3 and 1, so 4 IDs. A range whose end lies
  // before its start adds nothing.
  uint64_t count = 0;
  for (uint32 i = 0; i < ranges.GetNumRanges(); i++) {
    const IndexRange& r = ranges.GetRangeAt(i);
    if (r.last >= r.first) count += static_cast<uint64_t>(r.last - r.first) + 1;
  }
  if (count > VTDO_MAX_OBJECT_IDS) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "[%s] names %llu object IDs, more than %u\n", text,
                    static_cast<unsigned long long>(count), VTDO_MAX_OBJECT_IDS);
    return B_ERROR;
  }
  return ranges.UnpackValues(ids);
}

// The project commands: recall, update, delete, duplicate, shareify, uniquify and create.
CommandResult BuildProjectRequest(const String& command, int numWords, const char* const* words,
                                  Message& msg) {
  const bool create = (command == "create");
  // The words are program, host, command, kind and IDs. Only create can do without the IDs, so it
  // needs one word less.
  if (numWords < (create ? 4 : 5)) return CommandResult::kUsage;
  const String kind = String(words[3]).ToLowerCase();
  korvel::Queue<int16> ids;
  MessageRef archive;

  if (command == "recall") {
    msg.what = korvel::FourCC("CueG");
    // For recall, the word after the IDs may name a player.
    if (AddPlayerID(msg, numWords, words, 5) != B_NO_ERROR) return CommandResult::kUsage;
  } else if (command == "update") {
    msg.what = korvel::FourCC("CueU");
    for (int i = 4; i < numWords; i++) {
      if (strcmp(words[i], "overwritesubcues") == 0) {
        if (msg.AddBool("updatesubcue", true) != B_NO_ERROR) return CommandResult::kUsage;
        break;
      }
    }
  } else if (command == "delete") {
    msg.what = korvel::FourCC("CueH");
  } else if (command == "duplicate") {
    msg.what = korvel::FourCC("CueF");
  } else if (command == "shareify") {
    msg.what = korvel::FourCC("Cueo");
  } else if (command == "uniquify") {
    msg.what = korvel::FourCC("Cuen");
  } else if (create) {
    int firstArg = 4;
    // The ID is optional for create and is recognised by a leading digit; any other word there is
    // already the first argument. Without an ID the queue gets -1, from which BuildObjectPath
    // makes a path without a number.
    if (numWords > 4 && words[4][0] >= '0' && words[4][0] <= '9') {
      firstArg = 5;
    } else if (ids.AddTail(-1) != B_NO_ERROR) {
      return CommandResult::kUsage;
    }
    Message args;
    for (int i = firstArg; i < numWords; i++) {
      if (korvel::ParseArg(words[i], args) != B_NO_ERROR) return CommandResult::kUsage;
    }
    // The builder also gets msg because it sets the message code, and the code it chose decides
    // the steps below.
    archive = BuildCreateObjectMessage(kind, args, msg);
    if (!archive.IsValid()) return CommandResult::kUsage;
    // This kind of creation is complete as built and takes no object path, so an ID in the command
    // has no effect.
    if (msg.what == VTDO_NEW_TYPED_SUBCUE_CODE) return CommandResult::kRequest;
  } else {
    return CommandResult::kUsage;
  }

  // The queue is already filled only for a create without an ID. In the other cases the word count
  // checks above guarantee that words[4] exists.
  if (ids.IsEmpty() && ExpandIDs(words[4], ids) != B_NO_ERROR) return CommandResult::kUsage;
  const bool append = (msg.what == VTDO_APPEND_LOG_ENTRY_CODE);
  for (uint32 i = 0; i < ids.GetNumItems(); i++) {
    const String path = BuildObjectPath(kind, ids[i]);
    // The path is empty for a kind that BuildObjectPath does not know.
    if (path.IsEmpty()) return CommandResult::kUsage;
    // When an object is created, the path is the name of the field that holds its archive.
    // Otherwise the path is a string value, and for an appended log entry the archive follows in a
    // field of its own. With several IDs the one archive is added once for each of them.
    status_t ret = (archive.IsValid() && !append) ? msg.AddMessage(path, archive)
                                                  : msg.AddString(kNodePathField, path);
    if (ret == B_NO_ERROR && append && archive.IsValid()) ret = msg.AddMessage("append", archive);
    if (ret != B_NO_ERROR) return CommandResult::kUsage;
  }
  return CommandResult::kRequest;
}

}  // namespace

status_t GetVtdoPorts(VtdoPorts& ports) {
  long relay = 0, instance = 0;
  // Both numbers are read before ports is touched, so a bad variable leaves the caller's ports as
  // they were.
  if (ReadEnvNumber("VTDO_RELAY_PORT", 1, 65535, 3550, relay) != B_NO_ERROR ||
      ReadEnvNumber("VTDO_INSTANCE", 0, 100, 0, instance) != B_NO_ERROR) {
    return B_ERROR;
  }
  ports.relay = static_cast<uint16>(relay);
  // Each instance moves both ports up by 100: instance 1 uses 14101 and 14102. The highest, 100,
  // gives 24001 and 24002, which still fit in 16 bits.
  ports.mixer = static_cast<uint16>(14001 + 100 * instance);
  ports.project = static_cast<uint16>(14002 + 100 * instance);
  return B_NO_ERROR;
}

String BuildObjectPath(const String& kind, long id) {
  static const struct {
    const char* kind;
    const char* folder;
  } kFolders[] = {
      {"cue", "cues"},          {"subcue", "subcues"},     {"cuelist", "cuelists"},
      {"sonoplot", "maps"},     {"trajectory", "traj"},    {"parameterset", "psets"},
      {"channelset", "csets"},  {"subcuetype", "stypes"},  {"keymapping", "kmaps"},
      {"supportfile", "sfiles"}, {"logentry", "log"},
  };
  for (const auto& f : kFolders) {
    // The comparison is exact, so the caller passes the kind in lower case.
    if (kind != f.kind) continue;
    const bool log = (strcmp(f.kind, "logentry") == 0);
    const char* prefix = log ? "" : "default/";
    char buf[128];
    if (id >= 0) {
      // Cue 3 becomes default/cues/3, and log entry 3 becomes log/I3. With a negative ID the same
      // kinds give default/cues/ and log.
      snprintf(buf, sizeof(buf), "%s%s/%s%li", prefix, f.folder, log ? "I" : "", id);
    } else {
      snprintf(buf, sizeof(buf), "%s%s%s", prefix, f.folder, log ? "" : "/");
    }
    return String(buf);
  }
  return String();
}

CommandResult BuildCommandRequest(int numWords, const char* const* words, const VtdoPorts& ports,
                                  MessageRef& request) {
  // Cleared first, so that the caller holds no old request after a failure.
  request.Reset();
  if (numWords < 3) return CommandResult::kUsage;
  const uint32 ip = korvel::GetHostByName(words[1], false);
  // A host name that cannot be resolved comes back as address 0.
  if (ip == 0) return CommandResult::kUsage;
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid()) return CommandResult::kUsage;
  uint16 port = ports.mixer;
  const String command = String(words[2]).ToLowerCase();

  CommandResult result = CommandResult::kRequest;
  status_t ret = B_NO_ERROR;
  if (command == "go") {
    msg->what = kGoCode;
    ret = AddPlayerID(*msg, numWords, words, 3);
  } else if (command == "stop") {
    msg->what = kStopCode;
    ret = AddPlayerID(*msg, numWords, words, 3);
  } else if (command == "prev") {
    ret = AddMove(*msg, -1, numWords, words, 3);
  } else if (command == "next") {
    ret = AddMove(*msg, 1, numWords, words, 3);
  } else if (command == "top") {
    // Top and bottom are sent as moves of 8000 steps back or forward, not as commands of their
    // own.
    ret = AddMove(*msg, -8000, numWords, words, 3);
  } else if (command == "bottom") {
    ret = AddMove(*msg, 8000, numWords, words, 3);
  } else if (command == "moveby" && numWords > 3) {
    // The step count takes the place of the player number, which moves one word on. Without a
    // count the command falls through to the project commands, where three words are too few, and
    // ends as kUsage.
    ret = AddMove(*msg, static_cast<int32>(atol(words[3])), numWords, words, 4);
  } else if (command == "set" || command == "copyset") {
    result = BuildSetsRequest(command == "copyset", numWords, words, *msg);
  } else {
    // Unknown commands end up here as well and come back as kUsage.
    port = ports.project;
    result = BuildProjectRequest(command, numWords, words, *msg);
  }
  // ret reports a field that could not be added by the playback commands, while result comes from
  // the two builders. The branch that was not taken leaves its variable at success.
  if (ret != B_NO_ERROR) return CommandResult::kUsage;
  if (result != CommandResult::kRequest) return result;

  MessageRef wrapper = korvel::GetMessageFromPool();
  // The envelope has signed fields, so the address and port are stored by their bits and cast back
  // in the relay.
  if (!wrapper.IsValid() || wrapper->AddInt32(RELAY_FIELD_IP, static_cast<int32>(ip)) != B_NO_ERROR ||
      wrapper->AddInt16(RELAY_FIELD_PORT, static_cast<int16>(port)) != B_NO_ERROR ||
      wrapper->AddMessage(RELAY_FIELD_PAYLOAD, msg) != B_NO_ERROR) {
    return CommandResult::kUsage;
  }
  // Handed out only when the envelope is complete.
  request = wrapper;
  return CommandResult::kRequest;
}

}  // namespace vexo
