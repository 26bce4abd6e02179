// The console's global preferences: one "prefs" registry message shared by every window of the
// console, the menu toggles that change it, and the reload that the host daemon relays to the
// other windows.
#include <QAction>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;

namespace {

// Keeps the window's settings as one Message, stored in the registry under this key. A menu toggle
// applies its change in this window and then saves; the save writes the registry before it sends
// the reload command on the host link, so a window that reloads finds the new values. Loading runs
// the other way through SetGlobalPreferencesFromArchive. The state lives in several places:
// members, the check marks of menu entries and the application-wide tooltip flag.
const char* const kPrefsKey = "prefs";
constexpr korvel::int32 kDefaultSMPTEFormat = 5;
constexpr korvel::int32 kDefaultLogThreshold = 3;

// The check-marked entries and their fields, in the order written.
struct PreferenceEntry {
  const char* field;
  const char* entry;
  bool defaultValue;
};
// Save and load both walk this table, so a row added here is stored and restored without further
// code. The entry text is also the key for the menu lookup; a text for which GetMenuAction gives
// null is saved as false and skipped on load.
const PreferenceEntry kCheckedPreferences[] = {
    {"multiprocess_enabled", "Launch Windows in Separate Processes", false},
    {"dark_enabled", "Use Dark Color Scheme", false},
    {"udpbroadcast_enabled", "Use UDP Metering", true},
    {"followselects_enabled", "Follow Channel Selects", true},
};

bool FindBoolOr(const Message& m, const char* name, bool otherwise) {
  bool b = otherwise;
  return (m.FindBool(name, b) == korvel::B_NO_ERROR) ? b : otherwise;
}

korvel::int32 FindInt32Or(const Message& m, const char* name, korvel::int32 otherwise) {
  korvel::int32 v = otherwise;
  return (m.FindInt32(name, v) == korvel::B_NO_ERROR) ? v : otherwise;
}

}  // namespace

bool VexoStandardWindow::IsPreferenceChecked(const char* entry) const {
  const QAction* a = GetMenuAction(entry);
  return a != nullptr && a->isChecked();
}

// Adds to prefs without clearing it, so the caller passes an empty message. After an error prefs
// may hold only some of the fields and must not be stored.
status_t VexoStandardWindow::SaveGlobalPreferencesToArchive(Message& prefs) const {
  if (prefs.AddInt32("log_notifier_threshold", static_cast<korvel::int32>(_logAlertThreshold)) !=
          korvel::B_NO_ERROR ||
      prefs.AddInt32("smpte_format", static_cast<korvel::int32>(_smpteFormat)) !=
          korvel::B_NO_ERROR ||
      prefs.AddBool("tooltips_enabled", VexoApplication::AreToolTipsGloballyEnabled()) !=
          korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (const PreferenceEntry& p : kCheckedPreferences) {
    if (prefs.AddBool(p.field, IsPreferenceChecked(p.entry)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  if (prefs.AddString("layout_file", _layoutFileName) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Written even when there are no entries, because an empty servers message clears the list on
  // load, while a missing one leaves the list alone.
  const MessageRef servers = korvel::GetMessageFromPool();
  if (!servers.IsValid()) return korvel::B_ERROR;
  for (korvel::uint32 i = 0; i < _serverEntries.GetNumItems(); i++) {
    const MessageRef entry = korvel::GetMessageFromPool();
    if (!entry.IsValid() || _serverEntries[i].SaveToArchive(*entry()) != korvel::B_NO_ERROR ||
        servers()->AddMessage("server", entry) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return prefs.AddMessage("servers", servers);
}

// Returns B_NO_ERROR whatever prefs holds: a missing field takes its default, except layout_file
// and servers, which then keep their present values.
status_t VexoStandardWindow::SetGlobalPreferencesFromArchive(const Message& prefs) {
  const uint32 format =
      static_cast<uint32>(FindInt32Or(prefs, "smpte_format", kDefaultSMPTEFormat));
  // The signal marks a real change only. With format 7 set and no stored field, 5 is applied and
  // announced once; loading 5 again is silent.
  if (format != _smpteFormat) {
    _smpteFormat = format;
    emit SMPTEDisplayFormatChanged(format);
  }
  SetLogNotifierThreshold(
      static_cast<uint32>(FindInt32Or(prefs, "log_notifier_threshold", kDefaultLogThreshold)),
      false);
  const bool tips = FindBoolOr(prefs, "tooltips_enabled", true);
  // Compared with this window's own check mark, since the application-wide flag may already have
  // been changed through another window.
  if (QAction* a = GetMenuAction("ToolTips Enabled"); a != nullptr && a->isChecked() != tips) {
    VexoApplication::SetToolTipsGloballyEnabled(tips);
    a->setChecked(tips);
  }
  for (const PreferenceEntry& p : kCheckedPreferences) {
    if (QAction* a = GetMenuAction(p.entry)) a->setChecked(FindBoolOr(prefs, p.field, p.defaultValue));
  }
  // Must follow the loop above, as IsPreferenceChecked reads the check mark and not prefs.
  SetLaunchWindowsInSeparateProcesses(IsPreferenceChecked("Launch Windows in Separate Processes"));
  UpdateUDPMeteringSource();
  String layoutFile;
  if (prefs.FindString("layout_file", layoutFile) == korvel::B_NO_ERROR) {
    SetLayoutFileName(layoutFile, false);
  }
  Message servers;
  if (prefs.FindMessage("servers", servers) == korvel::B_NO_ERROR) {
    // The new list is built aside and handed over whole. An archive that SetFromArchive refuses is
    // dropped, so two stored servers of which one lacks its label leave one entry.
    korvel::Queue<ServerEntry> entries;
    Message archive;
    for (korvel::uint32 i = 0; servers.FindMessage("server", i, archive) == korvel::B_NO_ERROR;
         i++) {
      ServerEntry e;
      if (e.SetFromArchive(archive) == korvel::B_NO_ERROR) (void)entries.AddTail(e);
    }
    SetServerEntries(entries);
  }
  return korvel::B_NO_ERROR;
}

status_t VexoStandardWindow::SaveGlobalPreferencesToRegistry(bool broadcastToo) {
  Message prefs(0);
  // The archive is completed before the registry is touched, so a failure while filling it leaves
  // the stored copy as it was.
  if (SaveGlobalPreferencesToArchive(prefs) != korvel::B_NO_ERROR ||
      SaveMessageToRegistry(kPrefsKey, prefs) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // The result reports the registry write alone: with no host link, or when the reload cannot be
  // sent, the change is still saved.
  if (broadcastToo && _hostConnected) {
    const MessageRef reload = korvel::GetMessageFromPool(kWindowCommandReloadPreferences);
    if (reload.IsValid()) (void)_hostProjectGateway()->SendMessageToGateway(reload, nullptr);
  }
  return korvel::B_NO_ERROR;
}

status_t VexoStandardWindow::LoadGlobalPreferences() {
  Message prefs;
  if (LoadMessageFromRegistry(kPrefsKey, prefs) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  return SetGlobalPreferencesFromArchive(prefs);
}

void VexoStandardWindow::LoadGlobalPreferencesFromRegistry() { (void)LoadGlobalPreferences(); }

void VexoStandardWindow::SaveGlobalPreferences() { (void)SaveGlobalPreferencesToRegistry(true); }

void VexoStandardWindow::SetSMPTEDisplayFormat(uint32 format) {
  // Keeps an unchanged format from being written and relayed to the other windows again.
  if (format == _smpteFormat) return;
  _smpteFormat = format;
  emit SMPTEDisplayFormatChanged(format);
  SaveGlobalPreferences();
}

void VexoStandardWindow::ToggleToolTipsEnabled() {
  const bool tips = !VexoApplication::AreToolTipsGloballyEnabled();
  VexoApplication::SetToolTipsGloballyEnabled(tips);
  if (QAction* a = GetMenuAction("ToolTips Enabled")) a->setChecked(tips);
  SaveGlobalPreferences();
}

// Nothing to apply here: the check mark is itself the setting, and the save reads it from the
// action.
void VexoStandardWindow::ToggleFollowChannelSelects() { SaveGlobalPreferences(); }

void VexoStandardWindow::ToggleMultiprocessEnabled() {
  SetLaunchWindowsInSeparateProcesses(IsPreferenceChecked("Launch Windows in Separate Processes"));
  SaveGlobalPreferences();
}

void VexoStandardWindow::ToggleUDPBroadcastEnabled() {
  UpdateUDPMeteringSource();
  SaveGlobalPreferences();
}

void VexoStandardWindow::ToggleDarkEnabled() {
  const MessageRef layout = korvel::GetMessageFromPool();
  // The positions are taken first, since the rebuild depends on them; if that fails, neither the
  // preferences nor the palette are touched.
  if (!layout.IsValid() || SaveWindowPositionsToArchive(*layout()) != korvel::B_NO_ERROR) return;
  // Saved before the rebuild, so that the new windows read the changed check mark from the
  // registry.
  SaveGlobalPreferences();
  UpdateApplicationPaletteToCurrentColorSet();
  // The console's windows are built again from their saved positions, in the new colours.
  OpenLayoutAux(QStringList(), true, false, layout);
}

}  // namespace vexo
