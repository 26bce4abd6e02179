/*
 * Runs the console program from its command line to its exit code. VexoMain sets up process-wide
 * hooks, copies the arguments into a StartupState and picks a mode from the first or last word:
 * usage, host daemon, a window read from standard input, or the files named. The helpers that open
 * layouts and windows share that state, and its nothingOpened flag decides whether the default
 * layout and then the default window are tried. The hooks must be in place before the first window
 * is made, and the event loop runs only if an application object exists by then.
 */
#include "app/build/VexoMain.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "app/automation/AutomationQueryFilterFactory.h"
#include "app/build/HostDaemon.h"
#include "app/build/HostDaemonLauncher.h"
#include "app/windows/ConsoleWindow.h"
#include "app/windows/CueLibraryWindow.h"
#include "app/windows/CueListWindow.h"
#include "app/windows/MastersWindow.h"
#include "app/windows/MatrixWindow.h"
#include "app/windows/MetersWindow.h"
#include "app/windows/SystemLevelWindow.h"
#include "app/windows/TransportWindow.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/VexoWindowTypes.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::Message;
using korvel::Queue;
using korvel::String;

const char* const VEXO_BLACKBOX_PORT_VARIABLE = "VANTREL_BLACKBOX_PORT";

namespace {

// Files are told apart by the what code of the message inside them, not by their extension, so a
// renamed layout still opens as one.
constexpr uint32 kLayoutFileType = korvel::FourCC("qgui");
constexpr uint32 kProjectFileType = korvel::FourCC("qprj");
constexpr const char* kDefaultLayoutFileName = "Default.okvLayout";
// A start-up message is the flattened archive in two letters a byte, after the show flag: the
// most that an archive of the largest message a peer may send takes.
constexpr size_t kMaxStartupMessageBytes = 2 * (64u * 1024 * 1024) + 1;

std::string Lower(std::string s) {
  // The cast through unsigned char is needed because tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the run keeps from start to end.
struct StartupState {
  // Item 0 is the program name, so loops over the words start at 1. In standard-input mode the
  // last item is taken off before the list is passed on.
  Queue<String> arguments;
  uint32 mask = kAllWindowTypesMask;
  uint32 defaultType = 0;
  bool multiprocess = false;
  // Stays true until a layout opens a window or standard-input mode begins. While it is true,
  // VexoMain goes on to the next fallback.
  bool nothingOpened = true;
};

// LogOpenedWindow: a debug line for each window this start-up made, so that a run can be followed.
void LogOpenedWindow(const VexoStandardWindow* w) {
  if (w == nullptr) return;
  korvel::LogTime(korvel::LOG_LEVEL_DEBUG, "Opened window [%s] (%s)\n",
                  GetVexoWindowTypeName(w->TypeCode()).toUtf8().constData(),
                  w->isVisible() ? "shown" : "hidden");
}

// Returns the number of windows launched and leaves nothingOpened alone, so a caller that wants to
// stop the fallbacks has to clear the flag itself.
int LaunchLayout(const StartupState& s, const Message& layout, const char* project, bool show) {
  const int n =
      ExecuteVexoSettings(s.multiprocess, s.arguments, layout, project, true, show, s.mask);
  korvel::LogTime(korvel::LOG_LEVEL_DEBUG, "Layout launched %i window(s)%s\n", n,
                  s.multiprocess ? " in child processes" : "");
  return n;
}

// The command-line files: the last project file, then every layout file in order; the project
// goes with the first layout that opens a window.
void OpenCommandLineFiles(StartupState& s) {
  // Two passes are needed because a project may stand after the layout it belongs to. For the
  // words "a p1 p2 b", with layouts a and b and projects p1 and p2, the first pass ends with p2; a
  // is launched with p2 and b with none.
  String project;
  bool haveProject = false;
  Message file;
  for (uint32 i = 1; i < s.arguments.GetNumItems(); i++) {
    file.Clear();
    if (ReadSettingsFile(s.arguments[i].Cstr(), file) == 0 && file.what == kProjectFileType) {
      project = s.arguments[i];
      haveProject = true;
    }
  }
  for (uint32 i = 1; i < s.arguments.GetNumItems(); i++) {
    file.Clear();
    const bool isLayout =
        (ReadSettingsFile(s.arguments[i].Cstr(), file) == 0) && (file.what == kLayoutFileType);
    if (!isLayout) continue;
    // The project is used up only by a layout that opened something. If the first layout launches
    // 0 windows, the next one still gets the project.
    if (LaunchLayout(s, file, haveProject ? project.Cstr() : nullptr, false) > 0) {
      s.nothingOpened = false;
      haveProject = false;
    }
  }
}

void OpenDefaultLayout(StartupState& s) {
  const String folder = GetSettingsFolder("", false);
  if (!IsExistingFolder(folder)) return;
  const String path = folder + "/" + kDefaultLayoutFileName;
  Message layout;
  if (ReadSettingsFile(path.Cstr(), layout) != 0 || layout.what != kLayoutFileType) return;
  if (LaunchLayout(s, layout, nullptr, false) > 0) s.nothingOpened = false;
}

void OpenDefaultWindow(StartupState& s) {
  Message archive;
  MakeDefaultWindowArchive(s.defaultType, archive);
  // The mask applies here and to the fallback below, so a program name that limits the types can
  // have both refused. In that case the error is logged and start-up continues without a window.
  VexoStandardWindow* w = CreateVexoWindow(s.arguments, archive, s.mask, true);
  if (w == nullptr) {
    const Message fallback(kMixerConfigurationWindowType);
    w = CreateVexoWindow(s.arguments, fallback, s.mask, true);
  }
  if (w == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "Error, couldn't create default window!\n");
  }
  LogOpenedWindow(w);
}

// ReadAllStandardInput: every byte of standard input, up to the bound (one byte more marks a
// message too long to be one). -1 when standard input is not open.
status_t ReadAllStandardInput(QByteArray& out) {
  // Asking for the descriptor flags fails on a closed descriptor without consuming input. This
  // separates a closed input from an open one that is merely empty, which returns 0 with no bytes.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) return -1;
  char buf[65536];
  // The test lets one more read happen at exactly the bound. If that read finds the end, the
  // message is accepted; if it adds bytes, the size passes the bound and the caller refuses it.
  // The overshoot is at most one buffer.
  while (static_cast<size_t>(out.size()) <= kMaxStartupMessageBytes) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    // An interrupted read has lost nothing and is repeated. Any other error ends the input like an
    // end of file, and the bytes so far are left for the decoder to judge.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<int>(n));
  }
  return 0;
}

// ShowStartupError: the error box of an unreadable start-up message, in a plain application. On
// a platform where nobody can see the box the process goes on at once; otherwise it waits until
// the box is closed.
void ShowStartupError(int argc, char** argv, int byteCount) {
  QApplication app(argc, argv);
  const QString text =
      QString::asprintf("Error parsing window startup message (%i bytes)", byteCount);
  VexoMessageBox* box =
      ShowAndLogErrorBox(nullptr, QStringLiteral("Startup Error"), text, korvel::LOG_LEVEL_ERROR);
  const QString platform = QGuiApplication::platformName();
  if (box == nullptr || platform == QLatin1String("offscreen") ||
      platform == QLatin1String("minimal")) {
    return;
  }
  // The finished signal comes however the box is closed, so the loop started next cannot be left
  // waiting.
  QObject::connect(box, &QDialog::finished, &app, &QCoreApplication::quit);
  (void)app.exec();
}

// The separate-process window: 10 when the start-up message does not decode, else 0 (the caller
// then runs the loop when an application exists).
int OpenStandardInputWindow(StartupState& s, int argc, char** argv) {
  // Cleared before anything can return, so a closed input or a refused window does not lead to the
  // default layout or window.
  s.nothingOpened = false;
  QByteArray bytes;
  if (ReadAllStandardInput(bytes) != 0) return 0;
  Message archive;
  bool show = false;
  // The size is tested first, so an overlong message is never decoded.
  if (static_cast<size_t>(bytes.size()) > kMaxStartupMessageBytes ||
      DecodeWindowStartupMessage(bytes, archive, show) != 0) {
    ShowStartupError(argc, argv, static_cast<int>(bytes.size()));
    return VEXO_EXIT_STARTUP_ERROR;
  }
  (void)s.arguments.RemoveTail();
  // The "stdin" word has just been removed, so the window gets the arguments without it. A null
  // result may mean that the archive is a layout instead of a window, hence the second attempt
  // below.
  VexoStandardWindow* w = CreateVexoWindow(s.arguments, archive, s.mask, show);
  if (w != nullptr) {
    LogOpenedWindow(w);
  } else {
    (void)LaunchLayout(s, archive, nullptr, show);
  }
  return 0;
}

}  // namespace

// A name with a slash is joined to the working folder, so this must run before the process changes
// folder. From "/home/x", "./Vantrel" gives "/home/x/Vantrel" and "../bin/Vantrel" gives
// "/home/x/../bin/Vantrel".
String GetAbsoluteProgramPath(const char* argv0) {
  if (argv0 != nullptr && strchr(argv0, '/') != nullptr) {
    if (argv0[0] == '/') return String(argv0);
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) {
      String path(cwd);
      if (!path.EndsWith("/")) path += "/";
      // "./Vantrel" becomes ".../Vantrel", not "..././Vantrel".
      return path + ((strncmp(argv0, "./", 2) == 0) ? argv0 + 2 : argv0);
    }
    return String(argv0);
  }
  char self[4096];
  // A bare name was found through the search path, so the working folder says nothing about it and
  // the kernel's link is read instead. readlink adds no terminator, so one byte is kept free for
  // it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    self[n] = '\0';
    return String(self);
  }
  return String((argv0 != nullptr) ? argv0 : "");
}

String GetProgramFolder(const String& path) {
  // "/a/b" gives "/a", "/b" gives "/" rather than an empty string, and a name without a slash
  // gives the empty string.
  const int32 slash = path.LastIndexOf('/');
  if (slash < 0) return String();
  if (slash == 0) return String("/");
  String folder;
  (void)folder.SetFromString(path, 0, static_cast<uint32>(slash));
  return folder;
}

void GetWindowTypesOfProgramName(const char* programName, uint32& mask, uint32& defaultType) {
  mask = kAllWindowTypesMask;
  defaultType = 0;
  std::string name = (programName != nullptr) ? programName : "";
  size_t cut = name.rfind('/');
  if (cut != std::string::npos) name.erase(0, cut + 1);
  cut = name.rfind('\\');
  if (cut != std::string::npos) name.erase(0, cut + 1);
  name = Lower(name);
  // The order of the type codes, not the position in the name, decides the default: with several
  // matches the lowest code wins, and each match adds its bit to the mask.
  for (uint32 type = kFirstWindowType; type <= kLastWindowType; type++) {
    std::string typeName = Lower(GetVexoWindowTypeName(type).toStdString());
    bool matches = !typeName.empty() && (name.find(typeName) != std::string::npos);
    // File names often lack blanks, so the name is tried again without its last one: "cue list"
    // becomes "cuelist".
    const size_t blank = typeName.rfind(' ');
    if (!matches && blank != std::string::npos) {
      typeName.erase(blank, 1);
      matches = (name.find(typeName) != std::string::npos);
    }
    if (!matches) continue;
    // The first match replaces the full mask with an empty one. Without any match the mask keeps
    // all types and defaultType stays 0.
    if (defaultType == 0) {
      defaultType = type;
      mask = 0;
    }
    mask |= WindowTypeMaskBit(type);
  }
}

void MakeDefaultWindowArchive(uint32 type, Message& archive) {
  if (type == 0) {
    Message key;
    type = (LoadMessageFromRegistry("defaultwintype", key) == 0) ? key.what
                                                                 : kMixerConfigurationWindowType;
  }
  archive.Clear();
  archive.what = type;
  char keyName[32];
  snprintf(keyName, sizeof(keyName), "wintype_%lu", static_cast<unsigned long>(type));
  if (LoadMessageFromRegistry(keyName, archive) == 0) {
    // The stored message may carry another what code, so the type asked for is set again after
    // loading.
    archive.what = type;
    (void)archive.RemoveName("ctitle");
    (void)archive.RemoveName("desktop");
  } else {
    // A key that did not read may have left part of itself behind.
    archive.Clear();
    archive.what = type;
  }
  if (!archive.HasName("server", korvel::TYPE_CODE_STRING)) {
    Message saved;
    String server;
    if (LoadMessageFromRegistry("defaultserver", saved) == 0 &&
        saved.FindString("defaultserver", server) == 0) {
      (void)archive.AddString("server", server);
    }
  }
  // Any stored value is removed before true is added, so the field holds that one value. Without a
  // server the archive is left as it was.
  if (archive.HasName("server", korvel::TYPE_CODE_STRING)) {
    (void)archive.RemoveName("connected");
    (void)archive.AddBool("connected", true);
  }
}

bool ReadMultiprocessSetting() {
  Message prefs;
  bool enabled = false;
  if (LoadMessageFromRegistry("prefs", prefs) != 0) return false;
  return (prefs.FindBool("multiprocess_enabled", enabled) == 0) && enabled;
}

int VexoMain(int argc, char** argv) {
  srand(static_cast<unsigned>(korvel::GetCurrentTime64() % 0x7FFFFFFF));

  // The frames' address grammar is the text form of control-point addresses for this run.
  const KZ700AddressProtocolTranslator translator;
  const IAddressProtocolTranslator* previousTranslator = ControlPointAddress::_defaultTranslator;
  ControlPointAddress::_defaultTranslator = &translator;
  // The static pointer refers to a local object, so it must be put back on every return path. This
  // guard is declared after the translator and therefore destroyed before it.
  struct RestoreTranslator {
    const IAddressProtocolTranslator* previous;
    ~RestoreTranslator() { ControlPointAddress::_defaultTranslator = previous; }
  } restoreTranslator{previousTranslator};

  // The window types that have classes of their own.
  InstallMastersWindowCreators();
  InstallMatrixWindowCreator();
  InstallConsoleWindowCreator();
  InstallSystemLevelWindowCreator();
  InstallMetersWindowCreators();
  InstallCueLibraryWindowCreator();
  InstallCueListWindowCreator();
  InstallTransportWindowCreator();

  AutomationQueryFilterFactory* filters = new (std::nothrow) AutomationQueryFilterFactory;
  if (filters != nullptr) {
    korvel::SetGlobalQueryFilterFactory(korvel::QueryFilterFactoryRef(filters));
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }

  StartupState s;
  for (int i = 0; i < argc; i++) (void)s.arguments.AddTail(String(argv[i]));
  // An empty argument list is possible, and reading item 0 below needs at least one entry.
  if (s.arguments.IsEmpty()) (void)s.arguments.AddTail(String("Vantrel"));
  const String program = s.arguments[0];

  if (argc >= 2 && Lower(argv[1]) == "help") {
    printf("Usage:  %s [layout_file] [...]\n", argv[0]);
    fflush(stdout);
    return VEXO_EXIT_HELP;
  }

  GetWindowTypesOfProgramName(program.Cstr(), s.mask, s.defaultType);
  const String last = s.arguments.Tail();
  const bool noWords = (s.arguments.GetNumItems() < 2);
  // With no words the last item is the program name itself, so noWords keeps a program merely
  // named hostd from becoming a daemon. The return comes before the host check, which the daemon
  // must not make for itself.
  if (!noWords && last == "hostd") return hostdmain(program);
  // The windows reach the daemon through these two functions, so they are set before any branch
  // below can create one.
  VexoStandardWindow::SetHostDaemonAccess(&GetHostDaemonPort, &CheckForHostServer);
  s.multiprocess = ReadMultiprocessSetting();
  VexoStandardWindow::SetLaunchWindowsInSeparateProcesses(s.multiprocess);

  if (noWords) {
    CheckForHostServer(program);
  } else if (last == "stdin") {
    const int r = OpenStandardInputWindow(s, argc, argv);
    if (r != 0) return r;
  } else {
    CheckForHostServer(program);
    OpenCommandLineFiles(s);
  }
  if (s.nothingOpened) OpenDefaultLayout(s);
  if (s.nothingOpened) OpenDefaultWindow(s);

  VexoApplication* app = VexoApplication::GetInstance();
  // No application means that this process made no window of its own, as when all windows went to
  // child processes. That counts as success.
  if (app == nullptr) return 0;
  // The zero delay makes this call happen inside the running event loop instead of before exec.
  QTimer::singleShot(0, app, &VexoApplication::TaskCompleted);
  const int result = app->exec();
  delete app;
  return result;
}

}  // namespace vexo
