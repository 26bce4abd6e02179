// The project report: a plain-text description of the whole project the frame session holds,
// built in memory in one call. Nothing is logged and nothing fails: a node, field or object that
// is missing or does not read only leaves out the text that depends on it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSession.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/util/ReleaseVersion.h"
#include "app/util/SMPTETimeCode.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_NO_ERROR;
using korvel::DataNode;
using korvel::DataNodeRef;
using korvel::Message;
using korvel::MessageRef;
using korvel::Queue;
using korvel::String;
using korvel::uint32;

namespace {

constexpr const char* kTitlePath = "vtproj/default/title";
constexpr const char* kDefaultTitlePath = "vtproj/default/deftitle";
constexpr const char* kNotesPath = "vtproj/default/notes";
constexpr const char* kCueListsPath = "vtproj/default/cuelists";
constexpr const char* kConfigReport = "configreport";
constexpr const char* kPayloadChild = "scd";
// Bounds the unit loop of the send assignments as well as the units SendAssignmentRow records.
// Units are counted from 0 here and printed from 1, so 0 to 31 appear as 1 to 32.
constexpr uint32 kReportUnits = 32;
constexpr uint32 kReportSendCells = 32;
constexpr uint32 kReportPayloadIndent = 10;

// The format must hold exactly one long conversion. The result is cut at 63 characters, so only
// short formats belong here; text of open length is added to out directly.
void Append(String& out, const char* format, long value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  out += text;
}

// Same 63-character limit as Append. The longest format passed in, the send assignment heading,
// takes 54 characters with a two-digit unit number.
void AppendUnsigned(String& out, const char* format, unsigned long value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  out += text;
}

// PadLeft: text preceded by spaces up to width characters.
String PadLeft(const String& text, uint32 width) { return text.Pad(width); }

// Count: one more use of key in the table (a new row starts at 1).
template <typename K>
void Count(korvel::Hashtable<K, uint32>& table, const K& key, uint32 amount) {
  // GetValue gives a pointer to the stored value, so an existing row is raised in place. If Put
  // fails for a new key, that use is simply not counted.
  uint32* value = table.GetValue(key);
  if (value != nullptr) {
    *value += amount;
  } else {
    (void)table.Put(key, amount);
  }
}

// atol yields 0 for a name that does not start with a number, so such a node is listed and looked
// up as 0.
long NodeNumber(const DataNode& node) { return atol(node.GetName().Cstr()); }

// Children: the node's children in tree order (none for null).
Queue<DataNode*> Children(const DataNode* node) {
  // The queue holds plain pointers and keeps no node alive, so use it only while the tree stays
  // unchanged. If adding fails, the children gathered so far are returned.
  Queue<DataNode*> out;
  const DataNode::ChildTable* children = (node != nullptr) ? node->GetChildren() : nullptr;
  if (children == nullptr) return out;
  auto it = children->GetIterator();
  for (const DataNodeRef* child; (child = it.GetNextValue()) != nullptr;) {
    if (out.AddTail(child->GetItemPointer()) != B_NO_ERROR) break;
  }
  return out;
}

bool ReadsAs(const DataNode& node, VexoDBObject& object) {
  // The validity test must come first, because the second operand dereferences the data reference.
  return node.GetData().IsValid() && object.SetFromArchive(*node.GetData()) == B_NO_ERROR;
}

// Gives "" rather than null when there is no name, so that the result can go straight to strcmp.
const char* NodeObjectName(const DataNode* node) {
  const char* name = nullptr;
  if (node == nullptr || !node->GetData().IsValid() ||
      node->GetData()->FindString("o_name", name) != B_NO_ERROR || name == nullptr) {
    return "";
  }
  return name;
}

int CompareNodeNames(DataNode* const& a, DataNode* const& b, void*) {
  return KZ700CueProjectSession::CompareNames(a, b);
}

// Adapts the session's numeric comparison to the signature Sort expects; the last argument is not
// used.
int CompareNodeNumbers(DataNode* const& a, DataNode* const& b, void*) {
  return KZ700CueProjectSession::CompareNumericNames(a->GetName(), b->GetName());
}

int CompareFileNames(const String& a, const String& b, void*) {
  return KZ700CueProjectSession::CompareStringsIgnoreCase(a, b);
}

// SortedChildren: the children of node, by name or by number.
Queue<DataNode*> SortedChildren(const DataNode* node, bool byName) {
  Queue<DataNode*> out = Children(node);
  // By name means the o_name field in the node's message, by number means the node's own name in
  // the tree.
  out.Sort(byName ? CompareNodeNames : CompareNodeNumbers);
  return out;
}

// ReadPayload: the inflated message of the subcue payload node, or null.
MessageRef ReadPayload(const DataNode* node) {
  if (node == nullptr || !node->GetData().IsValid()) return MessageRef();
  return korvel::InflateMessage(node->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
}

// EntryIDOfIndexName: the entry ID an ordered index name stands for ("I12" or "12").
long EntryIDOfIndexName(const char* name) {
  if (name == nullptr) return 0;
  // Skips a leading I, so "I12" and "12" both give 12. A name without digits gives 0.
  return atol((name[0] == 'I') ? name + 1 : name);
}

char TriggerLetter(int32 mode) {
  static const char kLetters[] = "MAFT";
  // The range test keeps the index inside the four letters: 0 to 3 give M, A, F and T, and any
  // other mode prints as a question mark.
  return (mode >= 0 && mode <= 3) ? kLetters[mode] : '?';
}

// EntryRow: the cue-list table's row of the entry at position p, its cue's display name and the
// line end.
String EntryRow(unsigned long p, const VexoCueEntry& entry, const VexoCue& cue) {
  const int32 trigger = entry.GetTriggerMode();
  // Only modes 2 and 3, shown as F and T, print a time. The other modes get blanks so that the
  // columns after it stay aligned.
  String time = (trigger == 2 || trigger == 3)
                    ? SMPTEToString(static_cast<int32>(entry.GetTimeStampFrames()))
                    : String("           ");
  const int32 follow = entry.GetAutoFollowID();
  String autoFollow = "     ";
  String delay = "     ";
  // An ID of 0 or more is printed as a number and -2 prints NEXT. Any other negative value leaves
  // both the follow and the delay column blank.
  if (follow >= 0 || follow == -2) {
    if (follow >= 0) {
      autoFollow = "";
      Append(autoFollow, "%5li", follow);
    } else {
      autoFollow = " NEXT";
    }
    char seconds[64];
    // The stored delay is divided by 1000 to give seconds: 1500 becomes "1.50", which is then
    // padded to five characters.
    snprintf(seconds, sizeof(seconds), "%.02f", entry.GetAutoFollowDelay() / 1000.0);
    delay = PadLeft(seconds, 5);
  }
  char row[256];
  snprintf(row, sizeof(row), " %5lu  %s [%c] %s %s %5li ", p, time.Cstr(), TriggerLetter(trigger),
           autoFollow.Cstr(), delay.Cstr(), static_cast<long>(entry.GetCueID()));
  // The display name is added outside the fixed row buffer, so a long name or comment is not cut
  // off.
  String out = row;
  out += GetNameWithComment(cue);
  out += "\n";
  return out;
}

// StringOf: the string field of the node's message, or null.
const char* StringOf(const DataNode* node, const char* field) {
  const char* text = nullptr;
  if (node == nullptr || !node->GetData().IsValid() ||
      node->GetData()->FindString(field, text) != B_NO_ERROR) {
    return nullptr;
  }
  return text;
}

// ConfigReportText: the ready-made configuration text in the stored configuration, or "".
String ConfigReportText(const DataNode* node) {
  // The text sits two layers deep. The inflated payload holds a message under kConfigReport, which
  // is inflated in turn and holds the string under that same name.
  MessageRef config = ReadPayload(node);
  MessageRef inner;
  if (!config.IsValid() || config->FindMessage(kConfigReport, inner) != B_NO_ERROR) return "";
  inner = korvel::InflateMessage(inner, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  const char* text = nullptr;
  if (!inner.IsValid() || inner->FindString(kConfigReport, text) != B_NO_ERROR) return "";
  return String(text);
}

// ReadDeck: the deck payload of subcue id, or false.
bool ReadDeck(const KZ700CueProjectSession& session, long id, TapeloomDeckData& deck) {
  char path[96];
  // Builds the path of the payload child below the subcue, the same node that AddSubcuesToReport
  // reaches through GetChild.
  snprintf(path, sizeof(path), "%s/%li/%s", CUE_PATH_SUBCUES, id, kPayloadChild);
  MessageRef payload = ReadPayload(session.GetDataNode(path));
  return payload.IsValid() && deck.SetFromArchive(*payload) == B_NO_ERROR;
}

// SubcueLine: the subcue's display name, its type string in brackets and the line end.
String SubcueLine(const VexoSubcueHeader& header) {
  String out = GetNameWithComment(header);
  out += " [";
  out += header.GetTypeString();
  out += "]\n";
  return out;
}

// AddObjectListToReport: heading; when the folder exists, the column heading and, for every
// child that reads as an Object (sorted by name or by number), "%6li  " of its number followed by
// what row appends; then the empty line.
template <typename Object, typename Row>
void AddObjectListToReport(String& out, const DataNode* folder, const char* heading,
                           const char* columns, bool byName, Row row) {
  // The heading and the closing empty line are written even when the folder is missing, so the
  // section stays visible in the report.
  out += heading;
  if (folder != nullptr) {
    Queue<DataNode*> children = SortedChildren(folder, byName);
    out += columns;
    for (uint32 i = 0; i < children.GetNumItems(); i++) {
      const DataNode& child = *children[i];
      // A new object for each child keeps the fields of one child from showing up in the next.
      Object object;
      if (!ReadsAs(child, object)) continue;
      // Node "12" starts its line with four spaces, the number and two more spaces. The row
      // callback must end the line itself.
      Append(out, "%6li  ", NodeNumber(child));
      row(child, object);
    }
  }
  out += "\n";
}

// ForEachCueList: visit(child, list) for every child of lists that reads as a cue list, in
// ascending numeric order of the child names.
template <typename Visit>
void ForEachCueList(const DataNode* lists, Visit visit) {
  // Sorting by number puts list 9 before list 10, which a plain text comparison would not do.
  Queue<DataNode*> children = SortedChildren(lists, false);
  for (uint32 i = 0; i < children.GetNumItems(); i++) {
    VexoCueList list;
    if (ReadsAs(*children[i], list)) visit(*children[i], list);
  }
}

int16 LowestValue(const IndexRangeSet& set) {
  // Starts at the largest int16, so any value in the set can replace it. An empty set returns
  // 32767, which is why the caller tests for emptiness first. The ranges need not be in order.
  int16 lowest = 32767;
  for (uint32 i = 0; i < set.GetNumRanges(); i++) {
    const IndexRange& r = set.GetRangeAt(i);
    if (r.first < lowest) lowest = r.first;
  }
  return lowest;
}

}  // namespace

String GetNameWithComment(const VexoDBObject& object) {
  // Name "Intro" with comment "soft" gives "Intro {soft}". With no name the result is "{soft}"
  // without a leading space, and with no comment it is the name alone.
  String out = object.GetName();
  if (object.GetComment().HasChars()) {
    if (out.HasChars()) out += " ";
    out += "{";
    out += object.GetComment();
    out += "}";
  }
  return out;
}

int KZ700CueProjectSession::CompareNames(const DataNode* a, const DataNode* b) {
  // strcmp compares bytes, so upper case sorts before lower case: "Zebra" comes before "apple".
  // Nodes without a name compare as "" and come first.
  return strcmp(NodeObjectName(a), NodeObjectName(b));
}

int KZ700CueProjectSession::CompareNumericNames(const String& a, const String& b) {
  const long x = atol(a.Cstr());
  const long y = atol(b.Cstr());
  // Compares instead of subtracting, since a difference of two longs could overflow or lose its
  // sign when narrowed to int.
  return (x < y) ? -1 : ((x > y) ? 1 : 0);
}

int KZ700CueProjectSession::CompareStringsIgnoreCase(const String& a, const String& b) {
  const char* x = a.Cstr();
  const char* y = b.Cstr();
  for (;; x++, y++) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // signed char above 127 would produce.
    const int cx = tolower(static_cast<unsigned char>(*x));
    const int cy = tolower(static_cast<unsigned char>(*y));
    // This also settles strings of different length: for "abc" and "ABCd" the terminator 0 meets
    // 'd', the result is negative and the shorter string sorts first. Both strings ending together
    // is the only way to get 0.
    if (cx != cy) return cx - cy;
    if (cx == 0) return 0;
  }
}

// Appends to out without clearing it first, so a caller that reuses a string gets the report after
// the old text. The order of the calls below is the order of the sections.
status_t KZ700CueProjectSession::WriteReport(String& out) {
  // When _reportClock is set it supplies the time instead of the system clock, which makes the
  // date line repeatable.
  const time_t now = (_reportClock != nullptr) ? _reportClock() : time(nullptr);
  char when[64];
  struct tm local;
  // asctime_r ends its text with a newline, and the fallback supplies just that newline. Either
  // way the "by" that follows starts a new line.
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, when) == nullptr) {
    when[0] = '\n';
    when[1] = '\0';
  }
  out += "Report Generated on ";
  out += when;
  out += "by ";
  out += GetKZReleaseVersionTitle("Vantrel", false);
  out += "\n\n";

  String title = "Untitled";
  const DataNode* titleNode = GetDataNode(kTitlePath);
  // The default title is consulted only when the title node itself is missing. A title node that
  // exists but has no readable title field leaves "Untitled" in place.
  if (titleNode == nullptr) titleNode = GetDataNode(kDefaultTitlePath);
  const char* titleText = StringOf(titleNode, "title");
  if (titleText != nullptr) title = titleText;
  out += "Project Title is: ";
  out += title;
  out += "\n\n";

  out += "Project Notes:\n\n";
  const char* notes = StringOf(GetDataNode(kNotesPath), "notes");
  if (notes != nullptr && notes[0] != '\0') {
    out += notes;
    out += "\n\n";
  }

  out += "Mixer Configuration:\n\n";
  const String config = ConfigReportText(GetDataNode(CUE_PATH_CONFIG));
  if (config.HasChars()) {
    out += config;
    out += "\n\n";
  }

  AddCueListsToReport(out);
  AddCuesToReport(out, false, false);
  AddCuesToReport(out, true, true);
  AddSubcuesToReport(out, false, nullptr);
  // Only the by-name pass gets the table. It prints the payloads and counts the files; handing the
  // table to both passes would print each payload twice and double the counts.
  ReportFileTable files;
  AddSubcuesToReport(out, true, &files);
  // The table gains a row for each file name used by a deck entry. If it is empty, no deck entry
  // was seen, so there are no sends to assign and that section is left out as well.
  if (files.HasItems()) {
    out += "Referenced Tape Loom Files:\n\n Refs FileName\n";
    (void)files.SortByKey(CompareFileNames);
    auto it = files.GetIterator();
    const String* name;
    const uint32* uses;
    while (it.GetNextKeyAndValue(name, uses) == B_NO_ERROR) {
      String count;
      AppendUnsigned(count, "%lu", *uses);
      out += " ";
      // A count of 7 is printed as three spaces and the digit, which lines it up under the Refs
      // heading.
      out += PadLeft(count, 4);
      out += " ";
      out += *name;
      out += "\n";
    }
    AddSendAssignmentsToReport(out);
  }
  out += "\nEnd of Report.\n";
  return B_NO_ERROR;
}

void KZ700CueProjectSession::AddCueListsToReport(String& out) const {
  out += "Cue Lists:\n\n";
  const DataNode* lists = GetDataNode(kCueListsPath);
  if (lists == nullptr) return;
  ForEachCueList(lists, [&](const DataNode& child, const VexoCueList& list) {
    out += child.GetName();
    out += ": ";
    out += GetNameWithComment(list);
    // The index gives the playing order of the entries. A list without one gets its name line but
    // no table.
    const Queue<const char*>* index = child.GetIndex();
    if (index != nullptr) {
      // The leading newline ends the name line. Without an index, the newline after the loop does
      // that job instead.
      out += "\n Index     Time     Trg AutoF Delay CueID Cue Name\n";
      for (uint32 p = 0; p < index->GetNumItems(); p++) {
        VexoCueEntry entry;
        // An entry that cannot be fetched is skipped, but p still advances. Printed positions are
        // therefore true index positions and may have gaps.
        if (GetCueEntry(static_cast<int32>(NodeNumber(child)),
                        static_cast<int32>(EntryIDOfIndexName((*index)[p])),
                        entry) != B_NO_ERROR) {
          continue;
        }
        VexoCue cue;
        // An entry whose cue cannot be fetched keeps its row. Resetting the cue makes sure that
        // nothing from a failed lookup is printed as its name.
        if (GetCue(entry.GetCueID(), cue) != B_NO_ERROR) cue = VexoCue();
        out += EntryRow(p, entry, cue);
      }
    }
    out += "\n";
  });
  out += "\n";
}

void KZ700CueProjectSession::AddCuesToReport(String& out, bool byName, bool withEntries) const {
  AddObjectListToReport<VexoCue>(
      out, GetDataNode(CUE_PATH_CUES), byName ? "Cues by Name:\n" : "Cues by ID:\n",
      "    ID  Cue Name:\n", byName, [&](const DataNode& child, const VexoCue& cue) {
        out += GetNameWithComment(cue);
        out += "\n";
        if (!withEntries) return;
        // The entries are the cue node's own children and are listed in tree order, unlike the
        // cues themselves, which are sorted.
        Queue<DataNode*> entries = Children(&child);
        for (uint32 e = 0; e < entries.GetNumItems(); e++) {
          VexoSubcueEntry entry;
          VexoSubcueHeader header;
          // The entry has to be read before its subcue ID is used for the header lookup. If either
          // step fails, the line is left out.
          if (!ReadsAs(*entries[e], entry) ||
              GetSubcueHeader(entry.GetSubcueID(), header) != B_NO_ERROR) {
            continue;
          }
          Append(out, "       %4li ", entry.GetSubcueID());
          out += SubcueLine(header);
        }
      });
}

void KZ700CueProjectSession::AddSubcuesToReport(String& out, bool byName,
                                                ReportFileTable* files) const {
  AddObjectListToReport<VexoSubcueHeader>(
      out, GetDataNode(CUE_PATH_SUBCUES), byName ? "Subcues by Name:\n" : "Subcues by ID:\n",
      "    ID  Subcue Name:\n", byName,
      [&](const DataNode& child, const VexoSubcueHeader& header) {
        out += SubcueLine(header);
        // A non-null table does two things: it switches on the payload text below each subcue and
        // collects the file counts.
        if (files != nullptr) AddPayloadToReport(out, child.GetChild(kPayloadChild), *files);
      });
}

void KZ700CueProjectSession::AddPayloadToReport(String& out, const DataNode* payloadNode,
                                                ReportFileTable& files) const {
  MessageRef payload = ReadPayload(payloadNode);
  if (!payload.IsValid()) return;
  // The message's what code selects the class that can read it. Other codes add no text, and so
  // does a payload its class cannot read. Only tape loom decks touch the file table.
  switch (payload->what) {
    case VEXO_SUBCUE_TYPE_MIXER_SETTINGS: {
      MixerParameterSubcueData data;
      if (data.SetFromArchive(*payload) == B_NO_ERROR) out += data.ToString(kReportPayloadIndent);
      return;
    }
    case VEXO_SUBCUE_TYPE_EXTERNALS: {
      SysexSubcueData data;
      if (data.SetFromArchive(*payload) == B_NO_ERROR) out += data.ToString(kReportPayloadIndent);
      return;
    }
    case VEXO_SUBCUE_TYPE_SYNC_MAP: {
      SyncMapData data;
      if (data.SetFromArchive(*payload) == B_NO_ERROR) out += data.ToString(kReportPayloadIndent);
      return;
    }
    case VEXO_SUBCUE_TYPE_TAPELOOM_DECK: {
      TapeloomDeckData deck;
      if (deck.SetFromArchive(*payload) != B_NO_ERROR) return;
      out += deck.ToString(kReportPayloadIndent);
      auto it = deck.entries.GetIterator();
      for (const TapeloomDeckEntryRef* entry; (entry = it.GetNextValue()) != nullptr;) {
        // Counts each deck entry, so a file used by two entries of the same deck adds 2.
        Count(files, (*entry)->argument, 1);
      }
      return;
    }
    default:
      return;
  }
}

void KZ700CueProjectSession::AddSendAssignmentsToReport(String& out) const {
  const DataNode* lists = GetDataNode(kCueListsPath);
  if (lists == nullptr) return;
  ForEachCueList(lists, [&](const DataNode& child, const VexoCueList& list) {
    const int32 listID = static_cast<int32>(NodeNumber(child));
    const Queue<const char*>* index = child.GetIndex();
    // Starts empty for each cue list and is filled during the pass for unit 0; later passes only
    // consult it. The unit loop must therefore begin at 0. If the decks of a list use units 0 to
    // 2, passes 1 and 2 build their tables and passes 3 to 31 do not.
    korvel::Hashtable<uint32, bool> unitsInUse;
    for (uint32 u = 0; u < kReportUnits; u++) {
      // The block is built aside because it is not known until its rows are done whether anything
      // feeds this unit.
      String block;
      AppendUnsigned(block, "\nTape Loom Send Assignments for Unit #%lu in Cue List #", u + 1);
      block += child.GetName();
      block += ": ";
      block += GetNameWithComment(list);
      block += "\n";
      bool hasContent = false;
      // Unit 0 is let through without a lookup since its pass is the one that discovers the units
      // in use, even if unit 0 itself turns out to have no sends.
      if (index != nullptr && (u == 0 || unitsInUse.ContainsKey(u))) {
        block += "\n Index CueID Cue Name    S1 S2 S3 S4 S5 S6 S7 S8 S9 S10 S11 S12 S13 S14 S15 "
                 "S16\n";
        for (uint32 p = 0; p < index->GetNumItems(); p++) {
          VexoCueEntry entry;
          if (GetCueEntry(listID, static_cast<int32>(EntryIDOfIndexName((*index)[p])), entry) !=
              B_NO_ERROR) {
            continue;
          }
          block += SendAssignmentRow(p, entry.GetCueID(), u, unitsInUse, hasContent);
        }
      }
      block += "\n";
      // Drops the heading and the empty rows of a unit that no cue in this list sends to.
      if (hasContent) out += block;
    }
  });
  out += "\n";
}

// Builds one cue's row for unit u. It only ever sets hasContent to true, so the caller can gather
// the answer over many rows, and it adds to unitsInUse only when u is 0.
String KZ700CueProjectSession::SendAssignmentRow(uint32 p, int32 cueID, uint32 u,
                                                 korvel::Hashtable<uint32, bool>& unitsInUse,
                                                 bool& hasContent) const {
  String row;
  char head[64];
  snprintf(head, sizeof(head), " %5lu %5li ", static_cast<unsigned long>(p),
           static_cast<long>(cueID));
  row += head;
  VexoCue cue;
  if (GetCue(cueID, cue) != B_NO_ERROR) cue = VexoCue();
  const String& name = cue.GetName();
  // The name is cut to 11 characters and padded to 11, so the cells start in the same column on
  // each row. The cue's comment is left out here.
  row += String(name.Cstr(), (name.Length() < 11) ? name.Length() : 11).Pad(11, true);

  // Maps a play channel to a packed cell: the upper 16 bits hold a deck number counted from 0, the
  // lower 16 bits the number of decks feeding the channel. One deck numbered 2 gives 0x20001.
  korvel::Hashtable<uint32, uint32> channels;
  char cuePath[64];
  snprintf(cuePath, sizeof(cuePath), "%s/%li", CUE_PATH_CUES, static_cast<long>(cueID));
  Queue<DataNode*> entries = Children(GetDataNode(cuePath));
  for (uint32 e = 0; e < entries.GetNumItems(); e++) {
    VexoSubcueEntry subcueEntry;
    TapeloomDeckData deck;
    if (!ReadsAs(*entries[e], subcueEntry) || !ReadDeck(*this, subcueEntry.GetSubcueID(), deck)) {
      continue;
    }
    // This must run before the feedsUnit test below. A deck that feeds only unit 5 is passed over
    // for unit 0, yet unit 5 still has to be recorded here or its table would not be built.
    if (u == 0) {
      for (uint32 r = 0; r < deck.units.GetNumRanges(); r++) {
        // The range is clipped to the report's units: 30 to 100 records just 30 and 31, and a
        // negative start begins at 0.
        const IndexRange& range = deck.units.GetRangeAt(r);
        // Only the report's units matter; a wide range is not walked past them.
        for (int32 v = (range.first < 0) ? 0 : range.first;
             v <= range.last && v < static_cast<int32>(kReportUnits); v++) {
          (void)unitsInUse.Put(static_cast<uint32>(v), true);
        }
      }
    }
    bool feedsUnit = false;
    // Walks the ranges from last to first and stops at the first match. Testing r before
    // decrementing it lets the unsigned counter end cleanly at 0, also when there are no ranges.
    for (uint32 r = deck.units.GetNumRanges(); r-- > 0 && !feedsUnit;) {
      const IndexRange& range = deck.units.GetRangeAt(r);
      feedsUnit = static_cast<int32>(u) >= range.first && static_cast<int32>(u) <= range.last;
    }
    // The emptiness test also protects LowestValue, whose result for an empty set is not a real
    // deck number.
    if (!feedsUnit || deck.decks.IsEmpty()) continue;
    const uint32 lowestDeck = static_cast<uint16>(LowestValue(deck.decks));
    const uint32 numDecks = deck.decks.GetNumValues();
    auto it = deck.entries.GetIterator();
    for (const TapeloomDeckEntryRef* entry; (entry = it.GetNextValue()) != nullptr;) {
      const Queue<int16>& played = (*entry)->playChannels;
      for (uint32 c = 0; c < played.GetNumItems(); c++) {
        // Negative channels are skipped, as the unsigned cast below would turn them into huge
        // keys.
        if (played[c] < 0) continue;
        const uint32 channel = static_cast<uint32>(played[c]);
        // Makes sure that a cell exists before it is fetched, so the pointer from GetValue can be
        // used. If the cell cannot be added, the channel is left out.
        if (!channels.ContainsKey(channel) && channels.Put(channel, 0) != B_NO_ERROR) continue;
        uint32* cell = channels.GetValue(channel);
        if ((*cell >> 16) == 0) *cell |= lowestDeck << 16;
        *cell += numDecks;
        hasContent = true;
      }
    }
  }

  for (uint32 c = 0; c < kReportSendCells; c++) {
    // Cells 0 to 8 stand under S1 to S9, which take three characters with their space. From S10 on
    // the headings take four.
    const uint32 width = (c <= 8) ? 3 : 4;
    const uint32* cell = channels.GetValue(c);
    if (cell == nullptr) {
      row += PadLeft(".", width);
      continue;
    }
    // The star marks a channel fed by more than one deck. The deck number is printed counted from
    // 1, so 0x20001 prints "3" and 0x20002 prints "*3".
    String text = ((*cell & 0xFFFF) > 1) ? "*" : "";
    AppendUnsigned(text, "%lu", (*cell >> 16) + 1);
    row += PadLeft(text, width);
  }
  row += "\n";
  return row;
}

}  // namespace vexo
