/*
 * Turns window type codes and archived messages into live windows. A type code picks a creator
 * from a table shared by the process, or the bare window when its slot is null; the new window
 * gets the icon, is told it is ready, and then takes its archive and mode. A layout sends its
 * entries down that same path, or encodes each one for a child process. Both routes create the
 * application object on demand, since windows and child handles need it.
 */
#include "app/windows/VexoWindowFactory.h"

#include <QIcon>
#include <QProcess>
#include <QStringList>
#include <new>
#include <string>
#include <vector>

#include "app/qtsupport/VexoApplication.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Indexed by type minus kFirstWindowType: 'vxw1' is slot 0, 'vxwP' slot 31. A code must pass
// IsWindowTypeCode before it is used as an index.
VexoWindowCreator gCreators[kNumWindowTypes] = {};

QString WindowTypeNameForBase(uint32 type) { return GetVexoWindowTypeName(type); }

// The icon's picture: a 16 x 16 XPM of 226 colours, two characters per pixel: a round badge
// shading from deep blue at the rim to pale cyan at the centre on a dark field.
constexpr int kIconSize = 16;
constexpr int kIconColours = 226;

// The result has 1 + 226 + 16 = 243 lines. The header's figures must agree with kIconSize and
// kIconColours, which drive the loops.
std::vector<std::string> IconXpmLines() {
  std::vector<std::string> lines;
  lines.push_back("16 16 226 2");
  // Base 52 in two letters: index 225 gives 225 / 52 = 4 and 225 % 52 = 17, so "er".
  auto key = [](int index) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string k;
    k += kChars[index / 52];
    k += kChars[index % 52];
    return k;
  };
  for (int i = 0; i < kIconColours; i++) {
    const int r = 16 + (i * 160) / kIconColours;
    const int g = 32 + (i * 200) / kIconColours;
    const int b = 96 + (i * 159) / kIconColours;
    char colour[32];
    snprintf(colour, sizeof(colour), "\tc #%02X%02X%02X", r, g, b);
    lines.push_back(key(i) + colour);
  }
  // Each pixel's colour follows its distance from the centre, with a fine per-pixel offset so the
  // picture uses the whole palette.
  for (int y = 0; y < kIconSize; y++) {
    std::string row;
    for (int x = 0; x < kIconSize; x++) {
      // Doubled coordinates keep the centre, which lies between pixels 7 and 8, in whole numbers:
      // -1 and 1.
      const int dx = 2 * x - (kIconSize - 1);
      const int dy = 2 * y - (kIconSize - 1);
      const int d2 = dx * dx + dy * dy;  // 2 ... 450
      // Outside the circle the shade is 0 to 15. Inside, d2 = 2 gives 225 - 418 / 225 = 224, and
      // the largest d2 there, 218, gives 225 - 202 = 23.
      const int shade = (d2 >= 225) ? (x + y) % 16
                                    : kIconColours - 1 - (d2 * (kIconColours - 17)) / 225;
      row += key(shade < 0 ? 0 : shade);
    }
    lines.push_back(row);
  }
  return lines;
}

// A child window process that outlives its handle: when the launching process ends, whatever of
// the start-up message is still buffered is written out (the child reads to the end), and the
// child is left running instead of being killed.
class WindowProcess : public QProcess {
 public:
  explicit WindowProcess(QObject* parent) : QProcess(parent) {}
  ~WindowProcess() override {
    if (state() == QProcess::NotRunning) return;
    if (bytesToWrite() > 0) (void)waitForBytesWritten(kFlushMilliseconds);
    // QProcess's own destructor runs next and kills a process it still takes to be running; this
    // state prevents that. The flush has to come before it.
    setProcessState(QProcess::NotRunning);
  }

 private:
  static constexpr int kFlushMilliseconds = 5000;
};

// Makes sure the application's AllDone quits it through exactly one connection.
void ConnectAllDoneToQuitOnce(VexoApplication* app) {
  // Runs once per launched entry, so the earlier connection must go first. The null method drops
  // every connection from AllDone to app, not just the one to quit.
  QObject::disconnect(app, &VexoApplication::AllDone, app, nullptr);
  QObject::connect(app, &VexoApplication::AllDone, app, &QCoreApplication::quit);
}

// Needs a non-empty argument list, as item 0 is the program. A return of 0 means the start was
// requested; a program that cannot start is reported through errorOccurred.
status_t LaunchWindowProcess(const korvel::Queue<korvel::String>& arguments,
                             const korvel::Message& archive, bool show, bool quitWhenAllDone) {
  VexoApplication* app = VexoApplication::GetInstance();
  if (app == nullptr) app = VexoApplication::CreateVexoApplication(arguments);
  if (app == nullptr) return -1;
  const QByteArray message = EncodeWindowStartupMessage(archive, show);
  QStringList childArguments;
  for (uint32 i = 1; i < arguments.GetNumItems(); i++) {
    childArguments << QString::fromUtf8(arguments[i].Cstr());
  }
  childArguments << QStringLiteral("stdin");
  const QString program = QString::fromUtf8(arguments[0].Cstr());

  // The handle lives as long as the application; only the child's input is used.
  WindowProcess* child = new (std::nothrow) WindowProcess(app);
  if (child == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return -1;
  }
  child->setProcessChannelMode(QProcess::ForwardedChannels);
  // The task is counted and both signals are connected before start(), because a failure may be
  // signalled from inside start().
  app->TaskStarted();
  QObject::connect(child, &QProcess::started, app, [app] { app->TaskCompleted(); });
  QObject::connect(child, &QProcess::errorOccurred, app, [app, child](QProcess::ProcessError e) {
    // Errors after a successful start arrive here too, when the started handler already accounts
    // for the task; it must not be completed twice.
    if (e != QProcess::FailedToStart) return;
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't start window process [%s]: %s\n",
                    child->program().toUtf8().constData(),
                    child->errorString().toUtf8().constData());
    app->TaskCompleted();
  });
  if (quitWhenAllDone) ConnectAllDoneToQuitOnce(app);
  child->start(program, childArguments);
  if (child->state() != QProcess::NotRunning) {
    child->write(message);
    // The child reads to the end of its input, so the channel must close; QProcess does so after
    // writing its buffer.
    child->closeWriteChannel();
  }
  return 0;
}

}  // namespace

status_t SetVexoWindowCreator(uint32 type, VexoWindowCreator creator) {
  if (!IsWindowTypeCode(type)) return -1;
  gCreators[type - kFirstWindowType] = creator;
  return 0;
}

status_t SetDefaultVexoWindowCreator(uint32 type, VexoWindowCreator creator) {
  if (!IsWindowTypeCode(type)) return -1;
  if (gCreators[type - kFirstWindowType] == nullptr) gCreators[type - kFirstWindowType] = creator;
  return 0;
}

void InstallVexoWindowTypeNames() { VexoWindow::SetWindowTypeNameFunction(WindowTypeNameForBase); }

QPixmap PerAppCreateWindowIcon() {
  // Kept by pointer and not deleted, so no QPixmap is destroyed at program exit after the
  // application object. After a failed allocation the next call tries again.
  static QPixmap* icon = nullptr;
  if (icon == nullptr) {
    const std::vector<std::string> lines = IconXpmLines();
    std::vector<const char*> xpm;
    for (const std::string& l : lines) xpm.push_back(l.c_str());
    icon = new (std::nothrow) QPixmap(xpm.data());
    if (icon == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return QPixmap();
    }
  }
  return *icon;
}

VexoStandardWindow* PerAppCreateVexoWindow(const korvel::Queue<korvel::String>& arguments,
                                           uint32 type, uint32 availableTypesMask) {
  if ((availableTypesMask & WindowTypeMaskBit(type)) == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't open window of type [%s], permission denied!\n",
                    GetVexoWindowTypeName(type).toUtf8().constData());
    return nullptr;
  }
  if (!IsWindowTypeCode(type)) return nullptr;
  InstallVexoWindowTypeNames();
  const VexoWindowCreator creator = gCreators[type - kFirstWindowType];
  if (creator != nullptr) return creator(arguments, availableTypesMask);
  VexoStandardWindow* w = new (std::nothrow)
      VexoStandardWindow(type, arguments, availableTypesMask, nullptr, Qt::WindowFlags());
  if (w == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return w;
}

VexoStandardWindow* CreateVexoWindow(const korvel::Queue<korvel::String>& arguments, uint32 type,
                                     uint32 availableTypesMask) {
  if (arguments.IsEmpty() || !IsWindowTypeCode(type)) return nullptr;
  if ((VexoApplication::GetInstance() == nullptr) &&
      (VexoApplication::CreateVexoApplication(arguments) == nullptr)) {
    return nullptr;
  }
  VexoStandardWindow* w = PerAppCreateVexoWindow(arguments, type, availableTypesMask);
  if (w == nullptr) return nullptr;
  const QPixmap icon = PerAppCreateWindowIcon();
  if (!icon.isNull()) w->setWindowIcon(QIcon(icon));
  // Called after construction has finished, so a subclass's override is reached.
  w->ReadyToRun();
  return w;
}

VexoStandardWindow* CreateVexoWindow(const korvel::Queue<korvel::String>& arguments,
                                     const korvel::Message& archive, uint32 availableTypesMask,
                                     bool show) {
  VexoStandardWindow* w = CreateVexoWindow(arguments, archive.what, availableTypesMask);
  if (w == nullptr) return nullptr;
  // Collected during the restore and applied after it, so a window shown by its mode already has
  // its content.
  uint32 mode = 0;
  if (w->SetFromArchive(archive, mode) != 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error unpacking VexoWindow! (type=%li)\n",
                    static_cast<long>(static_cast<korvel::int32>(archive.what)));
    // Called before delete, because a virtual call from the base destructor would no longer reach
    // the subclass.
    w->AboutToDelete();
    delete w;
    return nullptr;
  }
  if (show) mode &= ~(kWindowModeHidden | kWindowModeMinimized);
  w->SetWindowMode(mode);
  return w;
}

int ExecuteVexoSettings(bool multiprocess, const korvel::Queue<korvel::String>& arguments,
                        const korvel::Message& layout, const char* project, bool quitWhenAllDone,
                        bool show, uint32 availableTypesMask) {
  if (arguments.IsEmpty()) return 0;
  if (!layout.HasName("_subs", korvel::TYPE_CODE_MESSAGE)) return 0;
  bool projectPending = (project != nullptr);
  int launched = 0;
  korvel::Message entry;
  for (uint32 i = 0; layout.FindMessage("_subs", i, entry) == 0; i++) {
    if (!entry.HasName("_subs") && !IsWindowTypeAvailable(entry.what)) continue;
    // The flag drops once the string is added, so at most one entry of this layout gets it.
    if (projectPending && (entry.AddString("uploadproject", project) == 0)) projectPending = false;
    if (multiprocess) {
      if (LaunchWindowProcess(arguments, entry, show, quitWhenAllDone) == 0) launched++;
    } else if (CreateVexoWindow(arguments, entry, availableTypesMask, show) != nullptr) {
      launched++;
    } else {
      // Reached when no window was made. A nested layout comes here because its code is not a
      // window type; a refused archive without "_subs" adds 0.
      launched += ExecuteVexoSettings(false, arguments, entry, nullptr, false, show,
                                      availableTypesMask);
    }
  }
  return launched;
}

}  // namespace vexo
