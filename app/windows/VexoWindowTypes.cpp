/*
 * Maps window type codes to menu places and display names, and packs a window archive as text for
 * a child process. One ordered character list drives both the New-window menu and the availability
 * check, so dropping a character from it also makes that type unavailable. Names come from a
 * separate table indexed by code, which is why a type can have a name without being in the menu.
 * The encode and decode functions mirror each other and must change together.
 */
#include "app/windows/VexoWindowTypes.h"

#include <QCoreApplication>
#include <vector>

namespace vexo {

namespace {

// Display names, indexed by code minus 'vxw1'.
const char* const kTypeNames[kNumWindowTypes] = {
    QT_TRANSLATE_NOOP("QObject", "Log"),
    QT_TRANSLATE_NOOP("QObject", "Input Masters"),
    QT_TRANSLATE_NOOP("QObject", "Output Masters"),
    QT_TRANSLATE_NOOP("QObject", "Aux Masters"),
    QT_TRANSLATE_NOOP("QObject", "Input Processing"),
    QT_TRANSLATE_NOOP("QObject", "Output Processing"),
    QT_TRANSLATE_NOOP("QObject", "Aux Processing"),
    QT_TRANSLATE_NOOP("QObject", "Subcue Library"),
    QT_TRANSLATE_NOOP("QObject", "Cue Library"),
    QT_TRANSLATE_NOOP("QObject", "Cue List"),
    QT_TRANSLATE_NOOP("QObject", "Sonoplot"),
    QT_TRANSLATE_NOOP("QObject", "Matrix"),
    QT_TRANSLATE_NOOP("QObject", "AMBR"),
    QT_TRANSLATE_NOOP("QObject", "Mixer Configuration"),
    QT_TRANSLATE_NOOP("QObject", "System Status"),
    QT_TRANSLATE_NOOP("QObject", "Inputs"),
    QT_TRANSLATE_NOOP("QObject", "Chat"),
    QT_TRANSLATE_NOOP("QObject", "Bus Masters"),
    QT_TRANSLATE_NOOP("QObject", "System Level"),
    QT_TRANSLATE_NOOP("QObject", "Transport"),
    QT_TRANSLATE_NOOP("QObject", "Capture"),
    QT_TRANSLATE_NOOP("QObject", "Virtual Groups"),
    QT_TRANSLATE_NOOP("QObject", "Project Notes"),
    QT_TRANSLATE_NOOP("QObject", "Input Meters"),
    QT_TRANSLATE_NOOP("QObject", "Output Meters"),
    QT_TRANSLATE_NOOP("QObject", "Aux Meters"),
    QT_TRANSLATE_NOOP("QObject", "Tape Loom"),
    QT_TRANSLATE_NOOP("QObject", "Frame Control"),
    QT_TRANSLATE_NOOP("QObject", "Key Mappings"),
    QT_TRANSLATE_NOOP("QObject", "Support Files"),
    QT_TRANSLATE_NOOP("QObject", "Script Execution"),
    QT_TRANSLATE_NOOP("QObject", "Access Policies"),
};

// The New-window menu: the last character of each type's code, 0 for a separator.
const char kMenuOrder[] = {'C', '@', '5', 'B', '<', '3', '6', '4', '7', 'F', 0,   '8', '9',
                           ':', 'E', ';', 'D', 'L', '?', 'A', '1', 0,   'H', 'I', 'J', 0,
                           'K', '=', 0,   'N', 'O', 0,   'M', 'G', 0,   '>', 'P'};

}  // namespace

void GetNewWindowMenuTypes(korvel::Queue<uint32>& out) {
  // A separator goes out as plain 0; passing it through WindowTypeCode would give 0x76787700,
  // which callers could not tell from a type.
  for (char c : kMenuOrder) (void)out.AddTail((c == 0) ? 0 : WindowTypeCode(c));
}

int GetWindowTypeMenuPosition(uint32 type) {
  if (type == 0) return 0;
  int position = 0;
  for (char c : kMenuOrder) {
    // Skipped before counting: '8' follows ten types and one separator, so its position is 11, not
    // 12.
    if (c == 0) continue;
    position++;
    if (WindowTypeCode(c) == type) return position;
  }
  return 0;
}

// Stricter than IsWindowTypeCode: 'vxw2' is in range and has a name, but the menu list lacks '2',
// so this returns false.
bool IsWindowTypeAvailable(uint32 type) { return GetWindowTypeMenuPosition(type) > 0; }

QString GetVexoWindowTypeName(uint32 type) {
  // The range check must come first, as it keeps the index within the table; 'vxw:' gives 0x3A -
  // 0x31 = 9, "Cue List".
  const char* name = IsWindowTypeCode(type) ? kTypeNames[type - kFirstWindowType]
                                            : QT_TRANSLATE_NOOP("QObject", "Unknown");
  // The context must match the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
  // translation and returns the English text.
  return QCoreApplication::translate("QObject", name);
}

QByteArray EncodeWindowStartupMessage(const korvel::Message& archive, bool show) {
  const uint32 size = archive.FlattenedSize();
  std::vector<korvel::uint8> flat(size);
  if (size > 0) archive.Flatten(flat.data());
  // Widened before doubling, so that the product is not computed in 32 bits.
  QByteArray out(static_cast<qsizetype>(2) * size + 1, '\0');
  char* p = out.data();
  p[0] = show ? 1 : 0;
  for (uint32 i = 0; i < size; i++) {
    // With size 1 and the byte 0x4F, the low half 15 becomes 'P' at index 1 and the high half 4
    // becomes 'E' at index 2.
    p[1 + i] = static_cast<char>('A' + (flat[i] & 0x0F));
    p[1 + size + i] = static_cast<char>('A' + (flat[i] >> 4));
  }
  return out;
}

status_t DecodeWindowStartupMessage(const QByteArray& bytes, korvel::Message& archive, bool& show) {
  // Also turns away an empty array, so reading p[0] below is within bounds.
  if ((bytes.size() % 2) != 1) return -1;
  const char* p = bytes.constData();
  if ((p[0] != 0) && (p[0] != 1)) return -1;
  const qsizetype size = bytes.size() / 2;
  std::vector<korvel::uint8> flat(static_cast<size_t>(size));
  for (qsizetype i = 0; i < size; i++) {
    const int low = p[1 + i] - 'A';
    const int high = p[1 + size + i] - 'A';
    // Checked before the halves are combined, since an out-of-range value would spill into the
    // other half's bits.
    if ((low < 0) || (low > 15) || (high < 0) || (high > 15)) return -1;
    flat[static_cast<size_t>(i)] = static_cast<korvel::uint8>((high << 4) | low);
  }
  // Unflattened into a local first, so a failure leaves the caller's archive and show flag as they
  // were.
  korvel::Message decoded;
  if (decoded.Unflatten(flat.data(), static_cast<uint32>(size)) != 0) return -1;
  archive = decoded;
  show = (p[0] == 1);
  return 0;
}

}  // namespace vexo
