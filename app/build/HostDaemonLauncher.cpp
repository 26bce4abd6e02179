#include "app/build/HostDaemonLauncher.h"

#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "app/build/HostDaemon.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

void CheckForHostServer(const korvel::String& executablePath) {
  if (IsHostDaemonRunning()) return;
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Spawning hostd\n");

  // Forking is only safe while the process has no toolkit object and no other thread.
  if (QCoreApplication::instance() == nullptr) {
    bool isParent = true;
    if (korvel::SpawnDaemonProcess(isParent, "/", "/dev/null", true) == korvel::B_NO_ERROR) {
      if (isParent) return;
      exit(hostdmain(executablePath));
    }
    // A failed second fork leaves the intermediate child here: it must not go on as a console.
    if (!isParent) _exit(10);
  }

  QProcess daemon;
  daemon.setProgram(QFile::decodeName(executablePath.Cstr()));
  daemon.setArguments(QStringList() << QStringLiteral("hostd"));
  daemon.setWorkingDirectory(QStringLiteral("/"));
  daemon.setStandardInputFile(QProcess::nullDevice());
  daemon.setStandardOutputFile(QProcess::nullDevice());
  daemon.setStandardErrorFile(QProcess::nullDevice());
  if (!daemon.startDetached()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, couldn't launch hostd!\n");
  }
}

}  // namespace vexo
