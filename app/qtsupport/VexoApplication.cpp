/*
 * Sets up the process's application object and routes its events through one application-wide
 * filter. I/O threads enter themselves in _signalled and the first entry posts a wake-up event;
 * eventFilter turns that event into DrainNetworkEvents, which swaps the set into _processing and
 * runs each thread's queued events on the GUI thread. Where both locks are held, _processingLock
 * is taken before _signalledLock. The filter also records modifiers and buttons before it
 * dispatches, so handlers see the current state, and it passes menu keys to HandleMenuKey, whose
 * type-ahead text is shared by all menus.
 */
#include "app/qtsupport/VexoApplication.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gateways/SingleAddressSubscriber.h"
#include "app/qtsupport/ClipboardTarget.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VT4Style.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::QMessageTransceiverThread;
using korvel::Queue;
using korvel::RecursiveLockGuard;
using korvel::String;

const char* const kStandardWindowClassName = "vexo::VexoStandardWindow";

std::atomic<VexoApplication*> VexoApplication::sInstance{nullptr};

namespace {

constexpr uint32 kMaxSessionsPerThread = 16;
constexpr int kDefaultFontPixels = 11;

bool gToolTipsEnabled = true;
QString gTypeAheadText;
// A QPointer turns null when its menu is destroyed, so a later menu at the same address is not
// taken for the old one.
QPointer<QMenu> gTypeAheadMenu;

// A plain function, as SetDragModifiersFunction takes no object; it looks the application up at
// each call and reports 0 when there is none.
int32 LastModifiersForDrags() {
  VexoApplication* app = VexoApplication::GetInstance();
  return (app != nullptr) ? static_cast<int32>(app->GetLastKeyboardModifiers()) : 0;
}

// ActionText: the action's text without its mnemonic markers.
QString ActionText(const QAction* a) {
  QString t = a->text();
  t.remove(QLatin1Char('&'));
  return t;
}

// Returns the first match in menu order, ignoring case. An empty prefix matches the first action.
QAction* FirstActionStartingWith(const QList<QAction*>& actions, const QString& prefix) {
  for (QAction* a : actions) {
    if (ActionText(a).startsWith(prefix, Qt::CaseInsensitive)) return a;
  }
  return nullptr;
}

}  // namespace

// The count, the word array and the queue live on the heap because QApplication keeps a reference
// to the count and must find all three valid for its whole life. Until the constructor succeeds
// this function frees them on failure; afterwards the destructor does.
VexoApplication* VexoApplication::CreateVexoApplication(const Queue<String>& arguments) {
  const uint32 n = arguments.GetNumItems();
  int* argc = korvel::TryNew<int>(static_cast<int>(n));
  // One slot more than the words, for the null that ends an argv array.
  char** argv = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
  Queue<String>* copy = korvel::TryNew<Queue<String>>();
  if (argc == nullptr || argv == nullptr || copy == nullptr ||
      copy->AddTail(arguments) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    delete argc;
    std::free(argv);
    delete copy;
    return nullptr;
  }
  // The toolkit keeps pointers into the words, so they point into the application's own copy.
  for (uint32 i = 0; i < n; i++) argv[i] = const_cast<char*>((*copy)[i].Cstr());
  argv[n] = nullptr;

  VexoApplication* app = new (std::nothrow) VexoApplication(argc, argv, copy);
  if (app == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    delete argc;
    std::free(argv);
    delete copy;
    return nullptr;
  }
  // Runs after the constructor, since ApplyWords may have set Fusion's standard palette there and
  // the colour set's palette has to come later.
  UpdateApplicationPaletteToCurrentColorSet();
  // Counts the start-up task, so the count cannot reach zero until that task is completed too.
  app->TaskStarted();
  QApplication::setDesktopSettingsAware(false);
  return app;
}

VexoApplication::VexoApplication(int* argc, char** argv, Queue<String>* arguments)
    : QApplication(*argc, argv),
      _taskCount(0),
      _allDone(false),
      _argc(argc),
      _argv(argv),
      _arguments(arguments),
      _drainDepth(0),
      _drainAgain(false),
      _threadPool(nullptr),
      _lastModifiers(Qt::NoModifier),
      _lastButtons(Qt::NoButton),
      _qtCatalogue(nullptr),
      _vtCatalogue(nullptr) {
  _threadPool = korvel::TryNew<VexoMessageTransceiverThreadPool>(kMaxSessionsPerThread, this);
  if (_threadPool == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  // The release store pairs with the acquire load in GetInstance(), so a thread that sees the
  // pointer also sees the fields set before it.
  sInstance.store(this, std::memory_order_release);
  SingleAddressSubscriber::SetControlChangeModifiersProvider(this);
  SetDragModifiersFunction(LastModifiersForDrags);
  ApplyWords();
  InstallCatalogues();
  installEventFilter(this);
  connect(this, &VexoApplication::AllDone, this, &QCoreApplication::quit);
}

// Undoes the constructor's registrations first, so neither the modifiers provider nor the drag
// function can lead to a half-destroyed object. sInstance is cleared only after the pool is gone,
// because its threads may still look the application up.
VexoApplication::~VexoApplication() {
  SingleAddressSubscriber::SetControlChangeModifiersProvider(nullptr);
  SetDragModifiersFunction(nullptr);
  removeEventFilter(this);
  // The threads still call back into the application until they are shut down.
  delete _threadPool;
  _threadPool = nullptr;
  sInstance.store(nullptr, std::memory_order_release);
  delete _qtCatalogue;
  delete _vtCatalogue;
  // The toolkit keeps pointers to the words but does not read them while it is destroyed.
  delete _argc;
  std::free(_argv);
  delete _arguments;
}

// Reads the words by prefix and ignores the rest. The first style that can be created wins, while
// a later "fontsize=" replaces an earlier one.
void VexoApplication::ApplyWords() {
  int fontSize = kDefaultFontPixels;
  bool styleChosen = false;
  for (int i = 0; i < *_argc; i++) {
    const char* word = _argv[i];
    if (std::strncmp(word, "style=", 6) == 0) {
      if (styleChosen) continue;
      const QString wanted = QString::fromUtf8(word + 6).toLower();
      QStringList lowered;
      bool matched = false;
      for (const QString& key : QStyleFactory::keys()) lowered.append(key.toLower());
      for (const QString& name : lowered) {
        // Any part of a style's name will do: "fus" finds "fusion". The lowered names still work
        // below, as QStyleFactory ignores case.
        if (!name.contains(wanted)) continue;
        matched = true;
        korvel::LogTime(korvel::LOG_LEVEL_INFO, "Using style [%s]\n", name.toUtf8().constData());
        QStyle* style = QStyleFactory::create(name);
        if (style == nullptr) {
          korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error creating style [%s]!\n",
                          name.toUtf8().constData());
          // Tries the next matching name. As matched stays true, the list of available styles is
          // not printed for a creation failure.
          continue;
        }
        setStyle(style);
        styleChosen = true;
        break;
      }
      if (!matched) {
        printf("Unrecognized style [%s].  Available styles are:\n", wanted.toUtf8().constData());
        for (const QString& name : lowered) printf("   %s\n", name.toUtf8().constData());
        fflush(stdout);
      }
    } else if (std::strncmp(word, "fontsize=", 9) == 0) {
      // atoi gives 0 for text that is no number, and the test for at least 1 below then leaves the
      // toolkit's font in place.
      fontSize = std::atoi(word + 9);
    }
  }
  if (fontSize >= 1) {
    QFont f = QApplication::font();
    f.setPixelSize(fontSize);
    QApplication::setFont(f);
  }
  if (!styleChosen) {
    setStyle(new VT4Style);
    // Fusion is created only for its palette, which is returned by value, so the style can be
    // deleted at once; the application takes ownership of the VT4Style.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (fusion != nullptr) {
      setPalette(fusion->standardPalette());
      delete fusion;
    }
  }
}

// For the locale "de_DE" it looks for qt_de_DE and vt_de_DE in the current directory. The toolkit
// searches the translator installed last first, so "vt_" texts take precedence over "qt_" ones. A
// catalogue that fails to load is simply not installed.
void VexoApplication::InstallCatalogues() {
  const QString locale = QLocale::system().name();
  _qtCatalogue = new (std::nothrow) QTranslator;
  _vtCatalogue = new (std::nothrow) QTranslator;
  if (_qtCatalogue != nullptr && _qtCatalogue->load(QStringLiteral("qt_") + locale,
                                                    QStringLiteral("."))) {
    installTranslator(_qtCatalogue);
  }
  if (_vtCatalogue != nullptr && _vtCatalogue->load(QStringLiteral("vt_") + locale,
                                                    QStringLiteral("."))) {
    installTranslator(_vtCatalogue);
  }
}

uint32 VexoApplication::GetCurrentSASModifierBits() const {
  return GetSASModifierBits(_lastModifiers, _lastButtons);
}

bool VexoApplication::AreToolTipsGloballyEnabled() { return gToolTipsEnabled; }
void VexoApplication::SetToolTipsGloballyEnabled(bool enabled) { gToolTipsEnabled = enabled; }

void VexoApplication::TaskStarted() { _taskCount++; }

void VexoApplication::TaskCompleted() {
  if (_allDone) return;
  if (--_taskCount <= 0) {
    // Set before the signal, so a slot that calls TaskCompleted again cannot emit it twice.
    _allDone = true;
    emit AllDone();
  }
}

void VexoApplication::NetworkEventSignalled(QMessageTransceiverThread* thread) {
  bool post = false;
  {
    RecursiveLockGuard guard(_signalledLock);
    // Emptiness has to be read before the Put. If A, B and A again signal before a drain, only the
    // first call posts; the set then holds A and B, and one event serves both.
    post = _signalled.IsEmpty();
    if (_signalled.Put(thread, true) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  if (!post) return;
  QEvent* wake = new (std::nothrow) QEvent(static_cast<QEvent::Type>(kNetworkEventType));
  if (wake == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  QCoreApplication::postEvent(this, wake);
}

// The inner block releases the first lock before the second is taken. Being recursive,
// _processingLock lets a handler call this from inside a drain, which holds that lock on the same
// thread.
void VexoApplication::ForgetNetworkThread(QMessageTransceiverThread* thread) {
  {
    RecursiveLockGuard guard(_processingLock);
    (void)_processing.Remove(thread);
  }
  RecursiveLockGuard guard(_signalledLock);
  (void)_signalled.Remove(thread);
}

void VexoApplication::DrainNetworkEvents() {
  if (_drainDepth > 0) {
    // Entered again from a handler's nested event loop: the outer drain goes round once more.
    _drainAgain = true;
    return;
  }
  RecursiveLockGuard processing(_processingLock);
  do {
    _drainAgain = false;
    {
      // Held only for the swap, so I/O threads need not wait while handlers run. _processing is
      // empty at this point, so _signalled becomes empty and the next signal posts a new wake-up.
      RecursiveLockGuard signalled(_signalledLock);
      _processing.SwapContents(_signalled);
    }
    _drainDepth++;
    // One thread at a time leaves the set before it runs, so a handler that forgets a thread
    // (its own included) only removes what is still waiting.
    while (_processing.HasItems()) {
      QMessageTransceiverThread* thread = *_processing.GetFirstKey();
      (void)_processing.Remove(thread);
      thread->HandleQueuedIncomingEvents();
    }
    _drainDepth--;
  } while (_drainAgain);
}

// Without a console window among the top-level widgets, the close gets the toolkit's normal
// handling.
bool VexoApplication::event(QEvent* e) {
  if (e->type() == QEvent::Close) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits(kStandardWindowClassName)) {
        // The zero timer runs QuitAll() only after this event has returned, and drops the call if
        // the window is destroyed first. Class and slot are both found by name, so the window's
        // header is not needed here.
        QTimer::singleShot(0, w, SLOT(QuitAll()));
        e->ignore();
        return true;
      }
    }
  }
  return QApplication::event(e);
}

// Returns true when the key has been used up and false to let the menu handle it itself.
bool VexoApplication::HandleMenuKey(QMenu* menu, QKeyEvent* key) {
  const QList<QAction*> actions = menu->actions();
  const int n = static_cast<int>(actions.size());
  switch (key->key()) {
    // Navigation keys stay with the toolkit, and so do bare modifiers, which would otherwise
    // disturb the type-ahead text.
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_F1:
      return false;
    case Qt::Key_Backspace:
      gTypeAheadText.clear();
      return true;
    case Qt::Key_Home:
      if (n > 0) menu->setActiveAction(actions.first());
      return true;
    case Qt::Key_End:
      if (n > 0) menu->setActiveAction(actions.last());
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      if (n == 0) return true;
      const bool up = (key->key() == Qt::Key_PageUp);
      const int active = actions.lastIndexOf(menu->activeAction());
      // With no active action, paging up starts from the last entry and paging down from the
      // first.
      const int start = (menu->activeAction() != nullptr && active >= 0) ? active : (up ? n - 1 : 0);
      const int line = QFontMetrics(menu->font()).height();
      // A page is the menu's height over two text lines: 400 pixels with a 20-pixel font gives 10
      // entries. From entry 3, Page Up reaches -7 and is held at 0; in a menu of 12, Page Down
      // reaches 13 and is held at 11.
      const int page = (line > 0) ? menu->height() / (2 * line) : 0;
      int target = up ? start - page : start + page;
      if (target < 0) target = 0;
      if (target > n - 1) target = n - 1;
      menu->setActiveAction(actions[target]);
      return true;
    }
    default:
      break;
  }
  // Type-ahead is for menus without a parent; others keep the toolkit's own key handling.
  if (menu->parent() != nullptr) return false;
  if (gTypeAheadMenu != menu) {
    gTypeAheadText.clear();
    gTypeAheadMenu = menu;
  }
  gTypeAheadText += key->text();
  // With Copy, Cut and Paste, "c" activates Copy and a following "u" makes "cu", which activates
  // Cut. A "p" then makes "cup", which matches nothing, so the search starts afresh with "p" and
  // finds Paste.
  QAction* found = FirstActionStartingWith(actions, gTypeAheadText);
  if (found == nullptr) {
    gTypeAheadText = key->text();
    found = FirstActionStartingWith(actions, gTypeAheadText);
  }
  if (found != nullptr) {
    menu->setActiveAction(found);
  } else {
    gTypeAheadText.clear();
  }
  return true;
}

bool VexoApplication::eventFilter(QObject* object, QEvent* e) {
  const QEvent::Type type = e->type();
  if (e->isInputEvent()) {
    _lastModifiers = static_cast<QInputEvent*>(e)->modifiers();
    // Only mouse events supply buttons here. Other input, such as a key press or the wheel, resets
    // them to none.
    _lastButtons = e->isPointerEvent() && dynamic_cast<QMouseEvent*>(e) != nullptr
                       ? static_cast<QMouseEvent*>(e)->buttons()
                       : Qt::MouseButtons(Qt::NoButton);
  }
  switch (type) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(e);
      if (auto* menu = qobject_cast<QMenu*>(object)) return HandleMenuKey(menu, key);
      // Only the unmodified key counts, so Shift+Delete, for one, passes through.
      if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier &&
          qobject_cast<QLineEdit*>(object) == nullptr &&
          qobject_cast<QTextEdit*>(object) == nullptr) {
        QWidget* focus = QApplication::focusWidget();
        // Text editing keeps the key, however the event reaches the filter.
        if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr) {
          return false;
        }
        // The cast gives null both for a widget that is no clipboard target and for no focus
        // widget at all.
        auto* target = dynamic_cast<IClipboardTarget*>(focus);
        if (target != nullptr) {
          uint32 selected = 0;
          uint32 marked = 0;
          // The key is consumed only if the target offers deletion at this moment; otherwise it
          // travels on to the widget.
          if ((target->GetAvailableClipboardActions(selected, marked) & kClipboardActionDelete) != 0) {
            (void)target->DeleteRequested(true);
            return true;
          }
        }
      }
      return false;
    }
    case QEvent::Wheel:
      return qobject_cast<QComboBox*>(object) != nullptr ||
             qobject_cast<QSpinBox*>(object) != nullptr ||
             qobject_cast<QLineEdit*>(object) != nullptr;
    case QEvent::ToolTip:
      return !gToolTipsEnabled;
    default:
      break;
  }
  // Tested apart from the switch because this number is not one of the toolkit's enumerators.
  // Returning true ends the wake-up event here.
  if (type == static_cast<QEvent::Type>(kNetworkEventType)) {
    DrainNetworkEvents();
    return true;
  }
  return false;
}

}  // namespace vexo
