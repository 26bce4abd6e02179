// The project server's path words, object and type paths, and comparison copies.
#include "app/cued/CuePaths.h"

#include "korvel/message/MessageFields.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

struct FolderWord {
  const char* folder;
  const char* word;
};

// The order matters: "kmaps" before "maps", "cuelists" and "subcues" before "cues".
const FolderWord kFolderWords[] = {
    {"csets", "Index Set"},     {"kmaps", "Key Mapping"},
    {"sfiles", "Support File"}, {"psets", "Control Point Set"},
    {"stypes", "Subcue Type"},  {"maps", "Sonoplot"},
    {"traj", "Trajectory"},     {"cuelists", "Cue List"},
    {"subcues", "Subcue"},      {"cues", "Cue"},
};

// The top-level fields a comparison leaves out, in the order they are looked for.
const char* const kTopLevelSkipped[] = {"o_cdate", "o_uc", "o_per", "__as", "__wf", "sth_dow"};
const char* const kAnyDepthSkipped = "sss_iuh";

// DeepCopyInto: target becomes msg with every nested Message replaced by a deep copy of its own.
// A nested Message that cannot be copied stays shared; the caller then must not change it, which
// RemoveFieldAtAnyDepth would, so such a value is dropped from the copy instead.
void DeepCopyInto(const Message& msg, Message& target) {
  target = msg;
  korvel::MessageFieldNameIterator names(target, korvel::TYPE_CODE_MESSAGE);
  const String* name;
  while ((name = names.GetNextFieldNameString()) != nullptr) {
    const String field(*name);
    MessageRef nested;
    for (uint32_t i = 0; target.FindMessage(field, i, nested) == korvel::B_NO_ERROR;) {
      MessageRef copy = nested.IsValid() ? korvel::GetMessageFromPool() : MessageRef();
      if (copy.IsValid()) {
        DeepCopyInto(*nested, *copy);
        if (target.ReplaceMessage(false, field, i, copy) == korvel::B_NO_ERROR) {
          i++;
          continue;
        }
      }
      if (!nested.IsValid()) {
        i++;
        continue;
      }
      if (target.RemoveData(field, i) != korvel::B_NO_ERROR) break;
    }
  }
}

}  // namespace

String MakePathHumanReadable(const String& path) {
  String text = path.Substring("vtproj/default/");
  (void)text.Replace('/', ' ');
  for (const FolderWord& fw : kFolderWords) {
    if (text.IndexOf(fw.folder) >= 0) {
      (void)text.Replace(String(fw.folder), String(fw.word));
      break;
    }
  }
  return text;
}

String GetUserVisiblePathForNode(const String& path) {
  int32_t slash = -1;
  for (int n = 0; n < 4; n++) {
    slash = path.IndexOf('/', static_cast<uint32_t>(slash + 1));
    if (slash < 0) return path;
  }
  String result;
  (void)result.SetFromString(path, 0, static_cast<uint32_t>(slash));
  return result;
}

String GetTypeFromPath(const String& path) {
  const int32_t first = path.IndexOf('/');
  if (first < 0) return String();
  String rest;
  (void)rest.SetFromString(path, static_cast<uint32_t>(first + 1));
  const int32_t last = rest.LastIndexOf('/');
  if (last < 0) return String();
  String result;
  (void)result.SetFromString(rest, 0, static_cast<uint32_t>(last));
  return result;
}

bool HasFieldAtAnyDepth(const Message& msg, const String& name) {
  if (msg.HasName(name)) return true;
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_MESSAGE);
  const String* field;
  while ((field = names.GetNextFieldNameString()) != nullptr) {
    MessageRef nested;
    for (uint32_t i = 0; msg.FindMessage(*field, i, nested) == korvel::B_NO_ERROR; i++) {
      if (nested.IsValid() && HasFieldAtAnyDepth(*nested, name)) return true;
    }
  }
  return false;
}

void RemoveFieldAtAnyDepth(Message& msg, const String& name) {
  (void)msg.RemoveName(name);
  korvel::MessageFieldNameIterator names(msg, korvel::TYPE_CODE_MESSAGE);
  const String* field;
  while ((field = names.GetNextFieldNameString()) != nullptr) {
    MessageRef nested;
    for (uint32_t i = 0; msg.FindMessage(*field, i, nested) == korvel::B_NO_ERROR; i++) {
      if (nested.IsValid()) RemoveFieldAtAnyDepth(*nested, name);
    }
  }
}

const Message& MakeComparisonCopy(const Message& msg, Message& scratch) {
  bool skip = false;
  for (const char* field : kTopLevelSkipped) {
    if (msg.HasName(field)) {
      skip = true;
      break;
    }
  }
  if (!skip && !HasFieldAtAnyDepth(msg, kAnyDepthSkipped)) return msg;
  DeepCopyInto(msg, scratch);
  for (const char* field : kTopLevelSkipped) (void)scratch.RemoveName(field);
  RemoveFieldAtAnyDepth(scratch, kAnyDepthSkipped);
  return scratch;
}

}  // namespace vexo
