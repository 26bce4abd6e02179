// The helpers the subcue files of the project session share.
#include "app/cued/CueSubcueSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint32;

// A 64-bit id has at most 20 digits, so the slash, the digits and the terminator fit buf. Folder
// and child are appended to the String and may be longer.
String FolderChildPath(const char* folder, unsigned long id, const char* child) {
  char buf[32];
  snprintf(buf, sizeof(buf), "/%lu", id);
  String path(folder);
  path += buf;
  if (child != nullptr) {
    path += "/";
    path += child;
  }
  return path;
}

uint32 NodeIDOf(const korvel::DataNode& node) {
  const char* name = node.GetName().Cstr();
  // Testing the first character gives 0 for a name such as "I5", while strtoul stops at the first
  // non-digit, so "12a" gives 12.
  return (*name >= '0' && *name <= '9') ? static_cast<uint32>(strtoul(name, nullptr, 10)) : 0;
}

bool ReadObject(const korvel::DataNode* node, VexoDBObject& object) {
  const Message* data = (node != nullptr) ? node->GetData().GetItemPointer() : nullptr;
  return data != nullptr && object.SetFromArchive(*data) == B_NO_ERROR;
}

MessageRef ArchiveObject(const VexoDBObject& object) {
  MessageRef archive = korvel::GetMessageFromPool();
  if (!archive.IsValid() || object.SaveToArchive(*archive) != B_NO_ERROR) return MessageRef();
  return archive;
}

uint32 SubcueTypeOf(const Message& header) {
  korvel::int32 type = 0;
  return (header.FindInt32(VEXO_SUBCUE_HEADER_FIELD_TYPE, type) == B_NO_ERROR)
             ? static_cast<uint32>(type)
             : 0;
}

korvel::status_t RestoreMixerPayload(const MessageRef& stored, MixerParameterSubcueData& data) {
  if (!stored.IsValid()) return B_ERROR;
  // The stored form is compressed, so it is inflated first, under a size limit; SetFromArchive
  // sees the plain message.
  const MessageRef plain = korvel::InflateMessage(stored, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  if (!plain.IsValid()) return B_ERROR;
  return data.SetFromArchive(*plain);
}

bool HaveSameCompressedPayload(const Message& a, const Message& b) {
  const void* bytesA = nullptr;
  const void* bytesB = nullptr;
  uint32 lengthA = 0;
  uint32 lengthB = 0;
  // The compressed bytes are compared as stored, without inflating either side.
  const String& field = korvel::GetZLibFieldName();
  if (a.FindData(field, korvel::TYPE_CODE_RAW, &bytesA, &lengthA) != B_NO_ERROR ||
      b.FindData(field, korvel::TYPE_CODE_RAW, &bytesB, &lengthB) != B_NO_ERROR) {
    return false;
  }
  // Equal lengths are checked first so that memcmp stays within both buffers; two empty fields
  // count as the same.
  return lengthA == lengthB && (lengthA == 0 || memcmp(bytesA, bytesB, lengthA) == 0);
}

// Unset fields are written as -1, not left empty, because the parser treats a run of ':' as one
// separator and an empty field would shift the later ones.
String MakeSubcueUpdateKey(const SubcueUpdateKey& key, const char* programmingKey) {
  char buf[96];
  snprintf(buf, sizeof(buf), "US%lu:%li:%li:%li:", key.subcueID, key.copyCue, key.countCue,
           key.requester);
  String text(buf);
  if (programmingKey != nullptr) {
    text += "PROG_";
    text += programmingKey;
  }
  return text;
}

// "US12:-1:3:7:PROG_a" gives subcueID 12, copyCue -1, countCue 3, requester 7 and rest "PROG_a".
// The reset of out comes first, so it holds defaults even when false is returned.
bool ParseSubcueUpdateKey(const char* text, SubcueUpdateKey& out) {
  out = SubcueUpdateKey();
  if (text == nullptr || strncmp(text, "US", 2) != 0) return false;
  const char* p = text + 2;
  for (int field = 0; field < 4; field++) {
    while (*p == ':') p++;
    if (*p == '\0') return true;
    const char* end = strchr(p, ':');
    const size_t length = (end != nullptr) ? static_cast<size_t>(end - p) : strlen(p);
    char piece[32];
    // An overlong field is cut to 31 characters for conversion, but p still advances by its full
    // length, so the next field is read from its own start.
    const size_t n = (length < sizeof(piece) - 1) ? length : sizeof(piece) - 1;
    memcpy(piece, p, n);
    piece[n] = '\0';
    if (field == 0) {
      out.subcueID = strtoul(piece, nullptr, 10);
    } else {
      const long value = strtol(piece, nullptr, 10);
      if (field == 1) out.copyCue = value;
      if (field == 2) out.countCue = value;
      if (field == 3) out.requester = value;
    }
    p += length;
  }
  while (*p == ':') p++;
  out.rest = p;
  return true;
}

}  // namespace vexo
