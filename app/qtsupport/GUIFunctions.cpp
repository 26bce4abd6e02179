/*
 * Gives the GUI its small shared helpers, which keep no state apart from one process-wide cache of
 * text widths. GetStringWidth fills that cache, refreshes entries on a hit and trims it, so a
 * lookup changes which entries are dropped next. The menu setters go through FindMenuItem, which
 * matches the id that CreateNumberedMenuAction stores as the action's data. Both box-layout makers
 * share one margin rule, and the log-level parser searches for the same translated keywords that
 * its counterpart returns. ShowDialog depends on its order: it shows the window first and then
 * measures and fits its frame.
 */
#include "app/qtsupport/GUIFunctions.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

#include "app/qtsupport/VirtualDesktop.h"
#include "korvel/system/Time.h"

namespace vexo {

// button() is the button that caused the event, so a mouse move gives false even while the right
// button is held down. A null event gives false too.
bool IsRightClickEvent(const QMouseEvent* e) {
  return e != nullptr && e->button() == Qt::RightButton;
}
bool IsMiddleClickEvent(const QMouseEvent* e) {
  return e != nullptr && e->button() == Qt::MiddleButton;
}

bool IsNavigationKey(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      return true;
    default:
      return false;
  }
}

// Control and Alt together give 2 | 8 = 10. Of the buttons only the middle one counts; left, right
// and the Meta key leave the result unchanged.
uint32 GetSASModifierBits(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  uint32 bits = 0;
  if (m & Qt::ShiftModifier) bits |= 1;
  if (m & Qt::ControlModifier) bits |= 2;
  if (b & Qt::MiddleButton) bits |= 4;
  if (m & Qt::AltModifier) bits |= 8;
  return bits;
}

void MakeFontFixedPitch(QFont& f) {
  // The hint guides Qt's choice of a substitute where no family of the name set below is
  // installed.
  f.setStyleHint(QFont::TypeWriter);
  f.setFamily(QStringLiteral("Monospace"));
  f.setFixedPitch(true);
}

void SetWidgetToFixedPitchFont(QWidget* w) {
  QFont f = w->font();
  MakeFontFixedPitch(f);
  w->setFont(f);
}

void SetWidgetFontSize(QWidget* w, int pixelSize) {
  QFont f = w->font();
  f.setPixelSize(pixelSize);
  w->setFont(f);
}

void SetWidgetToSmallFont(QWidget*) {}

namespace {

// Least recently used at the front of order; the map points into it.
struct StringWidthCache {
  using Key = std::pair<QString, QString>;  // font key, text
  struct KeyHash {
    // The factor keeps the two hashes from cancelling out when the font key and the text hash to
    // the same number.
    size_t operator()(const Key& k) const { return qHash(k.first) ^ (qHash(k.second) * 31u); }
  };
  std::list<std::pair<Key, int>> order;
  // Holds exactly the keys found in order. List iterators stay valid while nodes are spliced or
  // other nodes are erased, which is what allows the map to keep them; an entry must leave both
  // containers together.
  std::unordered_map<Key, std::list<std::pair<Key, int>>::iterator, KeyHash> index;
};

StringWidthCache& WidthCache() {
  static StringWidthCache cache;
  return cache;
}

}  // namespace

int GetStringWidth(const QFont& font, const QString& s) {
  StringWidthCache& cache = WidthCache();
  StringWidthCache::Key key(font.key(), s);
  const auto found = cache.index.find(key);
  if (found != cache.index.end()) {
    // Relinks the node at the back, marking it as most recently used. Nothing is copied, and the
    // iterator in the map still points to it.
    cache.order.splice(cache.order.end(), cache.order, found->second);
    return found->second->second;
  }
  const int width = QFontMetrics(font).horizontalAdvance(s);
  // The list must come first: it copies key before the next line moves it away, and the map needs
  // the new node to exist in order to point to it.
  cache.order.emplace_back(key, width);
  cache.index.emplace(std::move(key), std::prev(cache.order.end()));
  // Tested after the insertion: the 5000th entry triggers the drop of 100 from the front, leaving
  // 4900. The new entry sits at the back and survives.
  if (cache.order.size() >= kStringWidthCacheLimit) {
    for (uint32 i = 0; i < kStringWidthCacheDrop && !cache.order.empty(); i++) {
      // The map entry goes first, because its key is read from the front node, which pop_front
      // destroys.
      cache.index.erase(cache.order.front().first);
      cache.order.pop_front();
    }
  }
  return width;
}

uint32 GetStringWidthCacheSize() { return static_cast<uint32>(WidthCache().order.size()); }

bool IsStringWidthCached(const QFont& font, const QString& s) {
  return WidthCache().index.count(StringWidthCache::Key(font.key(), s)) != 0;
}

void ClearStringWidthCache() {
  WidthCache().index.clear();
  WidthCache().order.clear();
}

const QString& GetChannelLabelWidthTemplateString() {
  static const QString kTemplate = QStringLiteral("123456789");
  return kTemplate;
}

QString GetSpecialChar(uint32 index, const QFontMetrics& fm) {
  // Callers address rows by position, so repeated glyphs must stay: rows 0 and 8 share U+2192 but
  // fall back to "->" and ">". A glyph of 0 marks a row that always uses its text, as row 11 does.
  static const struct {
    char16_t glyph;
    const char* fallback;
  } kTable[] = {{0x2192, "->"}, {0x25B2, "^"},  {0x25BC, "v"}, {0x25C0, "<"},
                {0x25B6, ">"},  {0x25B2, "^"},  {0x2193, "V"}, {0x25C0, "<"},
                {0x2192, ">"},  {0x221E, "oo"}, {0x2013, "~"}, {0, "..."}};
  if (index >= sizeof(kTable) / sizeof(kTable[0])) return QString();
  const auto& e = kTable[index];
  if (e.glyph != 0 && fm.inFont(QChar(e.glyph))) return QString(QChar(e.glyph));
  return QString::fromLatin1(e.fallback);
}

QGridLayout* NewGridLayout(QWidget* w, int margin, int spacing) {
  auto* g = new QGridLayout(w);
  g->setContentsMargins(margin, margin, margin, margin);
  g->setSpacing((spacing >= 0) ? spacing : margin);
  return g;
}

namespace {

// As (margin, spacing): (5, -1) gives 5 and 5, (2, 7) gives 2 and 7, (-1, 3) keeps the toolkit's
// margin with spacing 3, and (-1, -1) gives 0 and 0.
QBoxLayout* NewBoxLayout(QBoxLayout::Direction d, QWidget* w, int margin, int spacing) {
  auto* b = new QBoxLayout(d, w);
  if (margin >= 0) {
    b->setContentsMargins(margin, margin, margin, margin);
    b->setSpacing((spacing >= 0) ? spacing : margin);
  } else if (spacing >= 0) {
    b->setSpacing(spacing);
  } else {
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(0);
  }
  return b;
}

}  // namespace

QBoxLayout* NewHBoxLayout(QWidget* w, int margin, int spacing) {
  return NewBoxLayout(QBoxLayout::LeftToRight, w, margin, spacing);
}

QBoxLayout* NewVBoxLayout(QWidget* w, int margin, int spacing) {
  return NewBoxLayout(QBoxLayout::TopToBottom, w, margin, spacing);
}

QFrame* SetupFrame(QFrame* f) {
  f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  f->setLineWidth(1);
  f->setMidLineWidth(0);
  return f;
}

QFrame* NewFrame(QWidget* parent) { return SetupFrame(new QFrame(parent, Qt::WindowFlags())); }

void CenterDialog(QWidget* over, QWidget* dlg, const QSize& size) {
  // A top-level window is placed in screen coordinates, hence the mapping. Over a 400 x 300 widget
  // the centre is (200, 150), so a 100 x 50 dialog starts at (150, 125) from the widget's corner.
  const QPoint centre = over->mapToGlobal(QPoint(over->width() / 2, over->height() / 2));
  dlg->setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
}

void CenterDialog(QWidget* over, QWidget* dlg) { CenterDialog(over, dlg, dlg->sizeHint()); }

void ShowDialog(QWidget* dlg) {
  QWidget* parent = dlg->parentWidget();
  if (parent != nullptr) {
    const korvel::int32 desktop = GetVirtualDesktopForWindow(parent);
    // A negative desktop means that it could not be determined; the dialog then stays on the
    // desktop it has.
    if (desktop >= 0) (void)SetVirtualDesktopForWindow(dlg, static_cast<uint32>(desktop));
  }
  if (dlg->isHidden()) dlg->show();
  dlg->raise();
  // Raising does not restore a minimised window, so it is hidden and shown again in its normal
  // state.
  if (dlg->isMinimized()) {
    dlg->hide();
    dlg->showNormal();
  }
  const QScreen* screen = dlg->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QRect frame = dlg->frameGeometry();
  // The size of the window decoration. A 110 x 130 frame around a 100 x 100 dialog gives 10 and
  // 30. It is subtracted again at the end because move() places the frame while resize() takes the
  // size without it.
  const int extraW = frame.width() - dlg->width();
  const int extraH = frame.height() - dlg->height();
  frame.setWidth(std::min(frame.width(), area.width()));
  frame.setHeight(std::min(frame.height(), area.height()));
  if (!frame.intersects(area)) {
    const QPoint c(area.left() + area.width() / 2, area.top() + area.height() / 2);
    frame.moveTopLeft(c - QPoint(frame.width() / 2, frame.height() / 2));
  } else {
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
  }
  dlg->move(frame.topLeft());
  dlg->resize(frame.width() - extraW, frame.height() - extraH);
}

QAction* FindMenuItem(QMenu* m, int id) {
  if (m == nullptr) return nullptr;
  const QList<QAction*> actions = m->actions();
  for (int i = static_cast<int>(actions.size()) - 1; i >= 0; i--) {
    const QVariant data = actions[i]->data();
    // The type test matters for id 0: an action without data holds an invalid variant, whose
    // toInt() is also 0.
    if (data.typeId() == QMetaType::Int && data.toInt() == id) return actions[i];
  }
  return nullptr;
}

void SetMenuItemText(QMenu* m, int id, const QString& text) {
  if (QAction* a = FindMenuItem(m, id)) a->setText(text);
}

void SetMenuItemChecked(QMenu* m, int id, bool on) {
  if (QAction* a = FindMenuItem(m, id)) a->setChecked(on);
}

void SetMenuItemEnabled(QMenu* m, int id, bool on) {
  if (QAction* a = FindMenuItem(m, id)) a->setEnabled(on);
}

QAction* CreateNumberedMenuAction(QMenu* m, const QString& text, QObject* receiver,
                                  const char* slot, const QKeySequence& shortcut, int id,
                                  int insertBefore, bool checkable) {
  const QList<QAction*> actions = m->actions();
  QAction* a;
  // Any other position, such as -1 or one past the last action, falls through to the appending
  // branches.
  if (insertBefore >= 0 && insertBefore < actions.size()) {
    a = new QAction(text, m);
    a->setShortcut(shortcut);
    // slot is the text made by the SLOT() macro, so the connection is looked up by name at run
    // time. Without a receiver or a slot the action is created unconnected.
    if (receiver != nullptr && slot != nullptr)
      QObject::connect(a, SIGNAL(triggered(bool)), receiver, slot);
    m->insertAction(actions[insertBefore], a);
  } else if (receiver != nullptr && slot != nullptr) {
    a = m->addAction(text, shortcut, receiver, slot);
  } else {
    a = m->addAction(text);
    a->setShortcut(shortcut);
  }
  // Reached from all three branches, so FindMenuItem can find each action made here. Ids are not
  // checked for duplicates; the setters then act on the last match.
  a->setData(id);
  a->setCheckable(checkable);
  return a;
}

QString EscapeMenuChars(const char* s) {
  return EscapeMenuChars(QString::fromUtf8((s != nullptr) ? s : ""));
}

QString EscapeMenuChars(const QString& s) {
  QString out = s;
  // In menu texts Qt takes a single "&" as the mark of the shortcut letter and draws "&&" as one
  // "&".
  out.replace(QLatin1Char('&'), QLatin1String("&&"));
  return out;
}

void EscapeRegexTokens(QString& s, const QString* only) {
  static const QString kSpecial = QStringLiteral("$()*+,-:=?[\\]^{|}");
  // The result is built apart from s so that added backslashes are not scanned and escaped in
  // turn.
  QString out;
  out.reserve(s.size() * 2);
  for (qsizetype i = 0; i < s.size(); i++) {
    const QChar c = s[i];
    // "<" and "~" count only as the first character: "<1-5>" becomes "\<1\-5>", while "x<y" stays
    // as it is. When only is given it replaces both the list and this first-character rule.
    const bool escape = (only != nullptr)
                            ? only->contains(c)
                            : (kSpecial.contains(c) ||
                               (i == 0 && (c == QLatin1Char('<') || c == QLatin1Char('~'))));
    if (escape) out += QLatin1Char('\\');
    out += c;
  }
  s = out;
}

QString AddFileExtension(const QString& name, const QString& ext) {
  const QByteArray n = QFile::encodeName(name).toLower();
  const QByteArray e = QFile::encodeName(ext).toLower();
  // The lower-cased copies serve the comparison alone; the result keeps the case of name.
  return n.endsWith(e) ? name : name + ext;
}

QString GetBoolString(bool b) {
  return b ? QCoreApplication::translate("VexoGUIFunctions", "Yes")
           : QCoreApplication::translate("VexoGUIFunctions", "No");
}

bool ParseBoolString(const QString& s) {
  const QByteArray t = s.toUtf8().toUpper().trimmed();
  return t.contains('1') || t.contains('Y') || t.contains('T');
}

QString GetLogLevelKeywordVT4(uint8 level) {
  static const char* const kKeywords[] = {"None", "Critical", "Error", "Warn",
                                          "Info", "Debug",    "Trace"};
  if (level >= sizeof(kKeywords) / sizeof(kKeywords[0])) return QStringLiteral("???");
  // The table holds the untranslated texts and translation happens on each call, so a translator
  // installed later takes effect.
  return QCoreApplication::translate("VexoGUIFunctions", kKeywords[level]);
}

int ParseLogLevelKeywordVT4(const QString& s) {
  for (uint8 level = 0; level <= 6; level++) {
    // Lower levels win: "NONE but Trace" gives 0. A result of 0 therefore means either "None" or
    // no keyword found, and callers cannot tell which.
    if (s.contains(GetLogLevelKeywordVT4(level), Qt::CaseInsensitive)) return level;
  }
  return 0;
}

uint64 GetCreationDate(uint64 micros) {
  if (micros == 0) micros = korvel::GetCurrentTime64(1);
  // 1234567890 loses its 567890 microseconds and becomes 1234000000.
  return micros - (micros % 1000000);
}

}  // namespace vexo
