// StandardDaemonArgs.cpp: the key=value argument parser of MiscUtilityFunctions.h (words, lines,
// settings files, ports) and the handler of the standard words every daemon understands.
#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/String.h"

namespace korvel {

namespace {

// Settings files nest sections as deep as this; a deeper file is refused rather than risking the
// stack on a corrupt or hostile file.
constexpr uint32 kMaxSectionDepth = 64;

// Stands in for a space inside double quotes while the line is split into words.
constexpr char kQuotedSpace = '\x01';

bool IsSeparator(char c) { return (c == ' ') || (c == '\t') || (c == '\r') || (c == '\n'); }

// NextWord: the word of text starting at or after pos, with quoted spaces restored; pos moves past
// it. false when no word is left (or the word cannot be copied, which the caller treats alike).
bool NextWord(const String& text, uint32& pos, String& word) {
  const char* s = text.Cstr();
  const uint32 length = text.Length();
  while ((pos < length) && (IsSeparator(s[pos]))) pos++;
  if (pos >= length) return false;
  const uint32 start = pos;
  while ((pos < length) && (!IsSeparator(s[pos]))) pos++;
  if (word.SetFromString(text, start, pos) != B_NO_ERROR) return false;
  word.Replace(kQuotedSpace, ' ');
  return true;
}

// Join: out := a + b (+ c); B_ERROR when memory runs out.
status_t Join(const String& a, const String& b, const String* c, String& out) {
  if (out.EnsureBufferSize(a.Length() + b.Length() + ((c != nullptr) ? c->Length() : 0) + 1,
                           true) != B_NO_ERROR) {
    return B_ERROR;
  }
  out = a;
  out += b;
  if (c != nullptr) out += *c;
  return B_NO_ERROR;
}

// ParseJoinedArg: ParseArg of the concatenation, -1 (logged) when it cannot be built.
status_t ParseJoinedArg(const String& a, const String& b, const String* c, Message& addTo) {
  String joined;
  if (Join(a, b, c, joined) != B_NO_ERROR) return B_ERROR;
  return ParseArg(joined, addTo);
}

// ReadLine: the next line of file, whole, including its newline. false at end of file with
// nothing read. chunk is the caller's scratch buffer of chunkSize bytes.
bool ReadLine(FILE* file, char* chunk, int chunkSize, String& line, bool& outOfMemory) {
  line.SetCstr("");
  bool gotAny = false;
  while (fgets(chunk, chunkSize, file) != nullptr) {
    gotAny = true;
    const uint32 oldLength = line.Length();
    const size_t chunkLength = strlen(chunk);
    line += chunk;
    if (line.Length() != oldLength + chunkLength) {
      outOfMemory = true;
      return false;
    }
    if ((chunkLength > 0) && (chunk[chunkLength - 1] == '\n')) break;
  }
  return gotAny;
}

// ParseFileAux: parses lines into addTo until its section ends (0), the file ends (0, stopAll set),
// an end line at the top level is met (0, stopAll set) or a line fails (-1).
status_t ParseFileAux(FILE* file, Message& addTo, char* chunk, int chunkSize, uint32 depth,
                      bool& stopAll) {
  String line;
  bool outOfMemory = false;
  while (ReadLine(file, chunk, chunkSize, line, outOfMemory)) {
    const String lower = line.Trim().ToLowerCase();
    if ((lower == "begin") || (lower.StartsWith("begin "))) {
      if (depth + 1 >= kMaxSectionDepth) {
        LogTime(LOG_LEVEL_ERROR, "ParseFile: sections nested deeper than %u levels, refused\n",
                static_cast<unsigned>(kMaxSectionDepth));
        return B_ERROR;
      }
      String name;
      if (lower.Length() > 6) name.SetFromString(lower, 6);
      name = name.Trim();
      const int32 hash = name.IndexOf('#');
      if (hash >= 0) {
        name.SetFromString(name, 0, static_cast<uint32>(hash));
        name = name.Trim();
      }
      uint32 existingType = 0;
      if ((addTo.GetInfo(name, &existingType) == B_NO_ERROR) &&
          (existingType != TYPE_CODE_MESSAGE)) {
        addTo.RemoveName(name);
      }
      MessageRef section = GetMessageFromPool();
      if (section() == nullptr) return B_ERROR;
      if (addTo.AddMessage(name, section) != B_NO_ERROR) return B_ERROR;
      if (ParseFileAux(file, *section(), chunk, chunkSize, depth + 1, stopAll) != B_NO_ERROR) {
        return B_ERROR;
      }
      if (stopAll) return B_NO_ERROR;
    } else if ((lower == "end") || (lower.StartsWith("end "))) {
      // A section's end returns to its parent; an end at the top level ends the whole file.
      if (depth == 0) stopAll = true;
      return B_NO_ERROR;
    } else if (ParseArgs(line, addTo) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  if (outOfMemory) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  stopAll = true;  // end of file
  return B_NO_ERROR;
}

// ParsePortText: the port of a decimal text, or 0 when its low 16 bits are 0.
uint16 ParsePortText(const char* text) {
  return static_cast<uint16>(strtol(text, nullptr, 10) & 0xFFFF);
}

// LevelOf: the decimal value of the word's first value, defaultLevel when it is empty, 0 when the
// word is absent.
long LevelOf(const Message& args, const char* word, long defaultLevel) {
  const char* value = nullptr;
  if (args.FindString(word, value) != B_NO_ERROR) return 0;
  return (value[0] == '\0') ? defaultLevel : atol(value);
}

}  // namespace

status_t ParseArg(const String& word, Message& addTo) {
  String s = word.Trim();
  uint32 dashes = 0;
  while (s.CharAt(dashes) == '-') dashes++;
  if (dashes > 0) s.SetFromString(s, dashes);

  String key;
  String value;
  const int32 equals = s.IndexOf('=');
  if (equals >= 0) {
    if (value.SetFromString(s, static_cast<uint32>(equals) + 1) != B_NO_ERROR) return B_ERROR;
    value = value.Trim();
    if (key.SetFromString(s, 0, static_cast<uint32>(equals)) != B_NO_ERROR) return B_ERROR;
    key = key.Trim().ToLowerCase();
  } else if (key.SetFromString(s) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (key.IsEmpty()) return B_NO_ERROR;

  uint32 existingType = 0;
  if ((addTo.GetInfo(key, &existingType) == B_NO_ERROR) && (existingType != TYPE_CODE_STRING)) {
    addTo.RemoveName(key);
  }
  return addTo.AddString(key, value);
}

status_t ParseArgs(int argc, char** argv, Message& addTo) {
  for (int i = 0; i < argc; i++) {
    if (ParseArg(String(argv[i]), addTo) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ParseArgs(const String& line, Message& addTo) {
  const String trimmed = line.Trim();

  // Copy the line, dropping unescaped quotes, cutting at a comment and protecting quoted spaces.
  String copy;
  if (copy.EnsureBufferSize(trimmed.Length() + 1, true) != B_NO_ERROR) return B_NO_ERROR;
  bool inQuotes = false;
  bool escaped = false;
  for (uint32 i = 0; i < trimmed.Length(); i++) {
    const char c = trimmed[i];
    if ((c == '"') && (!escaped)) {
      inQuotes = !inQuotes;
    } else if ((c == '#') && (!inQuotes)) {
      break;
    } else {
      copy += ((c == ' ') && (inQuotes)) ? kQuotedSpace : c;
    }
    escaped = (c == '\\');
  }

  // "key = value", "key= value" and "key =value" are joined into one word before parsing: w is
  // the current word, n the one after it.
  static const String kEquals("=");
  uint32 pos = 0;
  String w, n, v;
  bool haveW = NextWord(copy, pos, w);
  while (haveW) {
    uint32 afterN = pos;
    const bool haveN = NextWord(copy, afterN, n);
    status_t status;
    if ((haveN) && (n == "=")) {
      uint32 afterV = afterN;
      if (!NextWord(copy, afterV, v)) return ParseArg(w, addTo);
      status = ParseJoinedArg(w, kEquals, &v, addTo);
      pos = afterV;
      haveW = NextWord(copy, pos, w);
    } else if ((haveN) && ((n.StartsWith("=")) || (w.EndsWith("=")))) {
      status = ParseJoinedArg(w, n, nullptr, addTo);
      pos = afterN;
      haveW = NextWord(copy, pos, w);
    } else {
      status = ParseArg(w, addTo);
      if (haveN) {
        w.SwapContents(n);
        pos = afterN;
      }
      haveW = haveN;
    }
    if (status != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ParseFile(FILE* file, Message& addTo) {
  if (file == nullptr) return B_ERROR;
  constexpr int kChunkSize = 2048;
  char* chunk = static_cast<char*>(TryMalloc(kChunkSize));
  if (chunk == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  bool stopAll = false;
  const status_t status = ParseFileAux(file, addTo, chunk, kChunkSize, 0, stopAll);
  TryFree(chunk);
  return status;
}

status_t ParsePortArg(const Message& args, const String& fieldName, uint16& port) {
  const char* text = nullptr;
  if (args.FindString(fieldName, text) != B_NO_ERROR) return B_ERROR;
  const uint16 value = ParsePortText(text);
  if (value == 0) return B_ERROR;
  port = value;
  return B_NO_ERROR;
}

status_t ParseConnectArg(const Message& args, const String& fieldName, String& host, uint16& port) {
  String text;
  if (args.FindString(fieldName, text) != B_NO_ERROR) return B_ERROR;
  const int32 colon = text.IndexOf(':');
  if (colon >= 0) {
    const uint16 value = ParsePortText(text.Cstr() + colon + 1);
    if (value != 0) port = value;
    text.SetFromString(text, 0, static_cast<uint32>(colon));
  }
  host = text;
  return B_NO_ERROR;
}

void HandleStandardDaemonArgs(const Message& args) {
  const char* value = nullptr;

  if (args.FindString("daemon", value) == B_NO_ERROR) {
    LogTime(LOG_LEVEL_INFO, "Spawning off a daemon-child...\n");
    if (BecomeDaemonProcess(nullptr, (value[0] != '\0') ? value : "/dev/null", true) !=
        B_NO_ERROR) {
      LogTime(LOG_LEVEL_CRITICAL, "Couldn't spawn daemon-child process!\n");
      exit(10);
    }
  }

  if (args.FindString("display", value) == B_NO_ERROR) {
    const int level = ParseLogLevelKeyword(value);
    if (level >= 0) {
      SetConsoleLogLevel(level);
    } else {
      LogTime(LOG_LEVEL_INFO, "Error, unknown display log level type [%s]\n", value);
    }
  }

  if (args.FindString("log", value) == B_NO_ERROR) {
    const int level = ParseLogLevelKeyword(value);
    if (level >= 0) {
      SetFileLogLevel(level);
    } else {
      LogTime(LOG_LEVEL_INFO, "Error, unknown file log level type [%s]\n", value);
    }
  }

  if (args.FindString("localhost", value) == B_NO_ERROR) {
    const uint32 ip = Inet_AtoN(value);
    if (ip != 0) {
      char dotted[16];
      Inet_NtoA(ip, dotted);
      LogTime(LOG_LEVEL_INFO, "IP address [%s] will be used as the localhost address.\n", dotted);
      SetLocalHostIPOverride(ip);
    } else {
      LogTime(LOG_LEVEL_ERROR, "Error parsing localhost IP address [%s]!\n", value);
    }
  }

  const long delta = LevelOf(args, "nice", 5) - LevelOf(args, "mean", 5);
  if (delta != 0) {
    errno = 0;
    if ((nice(static_cast<int>(delta)) == -1) && (errno != 0)) {
      LogTime(LOG_LEVEL_WARNING, "Couldn't change process execution priority to %li.\n", delta);
    } else {
      LogTime(LOG_LEVEL_INFO, "Process is now %s (niceLevel=%i)\n", (delta < 0) ? "mean" : "nice",
              static_cast<int>(delta));
    }
  }

  if (args.FindString("realtime", value) == B_NO_ERROR) {
    const int priority = (value[0] == '\0') ? 11 : atoi(value);
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    param.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_RR, &param) == 0) {
      LogTime(LOG_LEVEL_INFO, "Set process to real-time priority %i\n", priority);
    } else {
      LogTime(LOG_LEVEL_ERROR,
              "Couldn't invoke real time scheduling priority %i (access denied?)\n", priority);
    }
  }
}

}  // namespace korvel
