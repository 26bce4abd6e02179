// VexoApplication.h: the one application object of a console process. Beyond the toolkit's own
// work it applies the words "style=" and "fontsize=", installs VT4Style and the "qt_"/"vt_"
// catalogues, owns the pool of client I/O threads and carries their wake-ups into the GUI thread
// (one posted event drains every thread that signalled), counts running tasks and quits when the
// last one completes, reports the held modifiers to control-point widgets and drags, keeps the
// process-wide tool-tip switch, and filters every event of the process: menu keyboard navigation
// and type-ahead, the Delete key for clipboard targets, and no wheel on combo boxes, spin boxes
// and line edits.
//
// GUI thread only, but for NetworkEventSignalled, which I/O threads call.
#ifndef VEXO_QTSUPPORT_VEXOAPPLICATION_H
#define VEXO_QTSUPPORT_VEXOAPPLICATION_H

#include <QApplication>
#include <QPointer>
#include <atomic>

#include "app/gateways/ControlChangeModifiersProvider.h"
#include "app/qtsupport/VexoMessageTransceiverThread.h"
#include "korvel/system/RecursiveLock.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "korvel/util/String.h"

class QKeyEvent;
class QMenu;
class QTranslator;

namespace vexo {

// The event type that wakes the GUI thread for the I/O threads.
constexpr int kNetworkEventType = 13345;

// The class name of the console window whose QuitAll() a close of the application runs.
extern const char* const kStandardWindowClassName;

class VexoApplication : public QApplication, public IControlChangeModifiersProvider {
  Q_OBJECT

 public:
  // CreateVexoApplication: the application for the argument list (the program name first), with
  // the current colour set's palette and one task (the start-up task) counted; null when memory
  // ran out (logged). Only one may exist.
  static VexoApplication* CreateVexoApplication(const korvel::Queue<korvel::String>& arguments);
  ~VexoApplication() override;

  // GetInstance: the application object, or null; callable from any thread.
  static VexoApplication* GetInstance() { return sInstance.load(std::memory_order_acquire); }

  // NetworkEventSignalled: notes thread as having news; the first note since the last drain posts
  // the wake-up event. Any thread.
  void NetworkEventSignalled(korvel::QMessageTransceiverThread* thread);
  // ForgetNetworkThread: drops thread from the pending and the draining set.
  void ForgetNetworkThread(korvel::QMessageTransceiverThread* thread);

  // GetCurrentSASModifierBits: the bits of the last input event's modifiers and buttons.
  uint32 GetCurrentSASModifierBits() const override;
  Qt::KeyboardModifiers GetLastKeyboardModifiers() const { return _lastModifiers; }
  Qt::MouseButtons GetLastMouseButtons() const { return _lastButtons; }

  static bool AreToolTipsGloballyEnabled();
  static void SetToolTipsGloballyEnabled(bool enabled);

  VexoMessageTransceiverThreadPool& GetThreadPool() { return *_threadPool; }
  int GetTaskCount() const { return _taskCount; }

 signals:
  void AllDone();

 public slots:
  void TaskStarted();
  // TaskCompleted: one task fewer; the first time none is left, AllDone (which quits). Later
  // calls do nothing.
  void TaskCompleted();

 protected:
  // event: a close of the application schedules QuitAll() of the first console window.
  bool event(QEvent* e) override;
  bool eventFilter(QObject* object, QEvent* e) override;

 private:
  // Takes the three argument blocks; argc and argv must stay for the application's life.
  VexoApplication(int* argc, char** argv, korvel::Queue<korvel::String>* arguments);
  void ApplyWords();
  void InstallCatalogues();
  void DrainNetworkEvents();
  bool HandleMenuKey(QMenu* menu, QKeyEvent* key);

  static std::atomic<VexoApplication*> sInstance;

  int _taskCount;
  bool _allDone;
  int* _argc;
  char** _argv;
  korvel::Queue<korvel::String>* _arguments;
  korvel::RecursiveLock _signalledLock;
  korvel::Hashtable<korvel::QMessageTransceiverThread*, bool> _signalled;
  korvel::RecursiveLock _processingLock;
  korvel::Hashtable<korvel::QMessageTransceiverThread*, bool> _processing;
  int _drainDepth;
  bool _drainAgain;
  VexoMessageTransceiverThreadPool* _threadPool;
  Qt::KeyboardModifiers _lastModifiers;
  Qt::MouseButtons _lastButtons;
  QTranslator* _qtCatalogue;
  QTranslator* _vtCatalogue;
};

}  // namespace vexo

#endif
