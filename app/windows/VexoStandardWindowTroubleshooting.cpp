// The console window's "Save GRX Troubleshooting Info": one detached black-box collection per
// network card controller of the mixer configuration (or, without a configuration, from the
// server the window is connected to), each into its own file in the settings folder's
// "OKV_Logs". Failures are only logged; nothing is kept, so the entry can be chosen again.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

using korvel::String;

namespace {

const char* const kTroubleshootRequestTag = "grxtroubleshoot";
const char* const kBlackBoxWord = "_blackbox_";
constexpr int16 kMaxCards = 32;
// Files of one address started within one second get "_n" counters below this many.
constexpr int kMaxNameCounter = 1000;

const ControlPointAddress kConfigAddress(kz::System, kz::Config);

// CreateTroubleshootingFile: a new, empty file for address in folder, named by the address and
// the time (a counter added when that name is taken), so that the collector never overwrites the
// file of another collection; "" when none could be made.
String CreateTroubleshootingFile(const String& folder, const char* address) {
  String name = String("TroubleShootingInfo_") + address + "_" +
                korvel::GetHumanReadableTimeString(korvel::GetCurrentTime64(), 0);
  name.Replace('/', '_');
  name.Replace(':', '_');
  name.Replace(' ', '_');
  const String base = folder + "/" + name;
  for (int n = 0; n < kMaxNameCounter; n++) {
    char suffix[24];
    (void)snprintf(suffix, sizeof(suffix), (n == 0) ? ".txt" : "_%i.txt", n);
    const String path = base + suffix;
    const int fd = open(path.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return String();
}

// CollectorProgram: the console's own executable: the first start-up argument when the start-up
// made it absolute, else the running executable itself (a relative one would be looked for in
// the folder the start-up changed into).
QString CollectorProgram(const korvel::Queue<String>& arguments) {
  const String& first = arguments[0];
  if (first.StartsWith("/")) return QString::fromUtf8(first.Cstr());
  return QCoreApplication::applicationFilePath();
}

}  // namespace

void VexoStandardWindow::SaveGRXTroubleshootingInfo() {
  const ControlPointValue* value = GetMixerGateway()->GetSubscribedLocalValue(kConfigAddress);
  if (value != nullptr) {
    if (value->GetType() == CPV_TYPE_CONFIG && value->GetConfig()() != nullptr) {
      SaveGRXTroubleshootingInfo(value->GetConfig());
    } else {
      SaveGRXTroubleshootingInfoAux();
    }
    return;
  }
  const ControlPointAddressSetRef set(new SingleAddressSet(kConfigAddress));
  if (GetMixerGateway()->RequestControlPointValues(kTroubleshootRequestTag, set, 0, this) ==
      korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "GRX Troubleshooter:  Requesting Config from server...\n");
    return;
  }
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                  "GRX Troubleshooter:  Request for Config from server failed!\n");
  SaveGRXTroubleshootingInfoAux();
}

void VexoStandardWindow::SaveGRXTroubleshootingInfo(const ConfigRef& config) {
  if (config() == nullptr) return;
  const Config::SingleValueRangeTable& entries = config()->GetSingleValueRangeMappings();
  for (int16 i = 0; i < kMaxCards; i++) {
    const korvel::MessageRef* entry =
        entries.GetValue(ControlPointAddress(kz::Tapeloom, kz::Server, kz::Assign, i));
    if (entry != nullptr && entry->IsValid()) SaveGRXTroubleshootingInfo((*entry)()->what);
  }
}

void VexoStandardWindow::SaveGRXTroubleshootingInfoAux() {
  const String& server = GetCurrentServerText();
  if (server.IsEmpty()) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "No Config available and no server name set... I don't know where to connect "
                    "to to collect troubleshooting info!\n");
    return;
  }
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "No Config available, so I'll just try to get troubleshooting info from the "
                  "server (%s)\n",
                  server.Cstr());
  SaveGRXTroubleshootingInfo(static_cast<unsigned long>(korvel::Inet_AtoN(server.Cstr())));
}

void VexoStandardWindow::SaveGRXTroubleshootingInfo(unsigned long address) {
  char dotted[16];
  korvel::Inet_NtoA(static_cast<uint32>(address), dotted);
  const String folder = GetSettingsFolder(SETTINGS_LOGS_FOLDER, true);
  if (GetArguments().IsEmpty() || !IsExistingFolder(folder)) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't launch troubleshooting process for GRX %s!\n",
                    dotted);
    return;
  }
  const String path = CreateTroubleshootingFile(folder, dotted);
  const bool started =
      path.HasChars() &&
      QProcess::startDetached(CollectorProgram(GetArguments()),
                              QStringList() << QString::fromLatin1(kBlackBoxWord)
                                            << QString::fromLatin1(dotted)
                                            << QString::fromUtf8(path.Cstr()));
  if (started) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "Saving troubleshooting info for GRX at %s to %s\nThe info file will be fully "
                    "written in about 10 seconds.\n",
                    dotted, path.Cstr());
  } else {
    if (path.HasChars()) (void)unlink(path.Cstr());
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Error launching blackbox process for troubleshooting info from GRX at %s\n",
                    dotted);
  }
}

}  // namespace vexo
