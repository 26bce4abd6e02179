// GUIFunctions.h: free functions that every console window and dialog uses: mouse and modifier
// tests, fixed-pitch fonts and cached text widths, special glyphs, layouts and frames, placing and
// showing dialogs, menu items found by id, escaping, file extensions and the yes/no and log-level
// keywords (translated in the context "VexoGUIFunctions").
//
// GUI thread only. The text-width cache and the channel-label template are process-wide, made on
// first use without locks.
#ifndef VEXO_QTSUPPORT_GUIFUNCTIONS_H
#define VEXO_QTSUPPORT_GUIFUNCTIONS_H

#include <QFontMetrics>
#include <QKeySequence>
#include <QString>

#include "korvel/util/KorvelSupport.h"

class QAction;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QMenu;
class QMouseEvent;
class QObject;
class QWidget;

namespace vexo {

using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

bool IsRightClickEvent(const QMouseEvent* e);
bool IsMiddleClickEvent(const QMouseEvent* e);
// IsNavigationKey: Tab, Backtab and the four arrows, the keys that move between a form's fields.
bool IsNavigationKey(int key);
// GetSASModifierBits: 1 Shift, 2 Control, 8 Alt, 4 middle button, OR-combined.
uint32 GetSASModifierBits(Qt::KeyboardModifiers m, Qt::MouseButtons b);

void MakeFontFixedPitch(QFont& f);
void SetWidgetToFixedPitchFont(QWidget* w);
// SetWidgetFontSize: w's font with that pixel size.
void SetWidgetFontSize(QWidget* w, int pixelSize);
void SetWidgetToSmallFont(QWidget* w);

// GetStringWidth: s's width in pixels in font, through a process-wide cache keyed on the font
// (QFont::key(), so families and weights of one height stay apart) and the text. It takes the
// font rather than a QFontMetrics, which does not tell its font. The cache keeps fewer than
// kStringWidthCacheLimit entries: reaching it drops the kStringWidthCacheDrop least recently used.
constexpr uint32 kStringWidthCacheLimit = 5000;
constexpr uint32 kStringWidthCacheDrop = 100;
int GetStringWidth(const QFont& font, const QString& s);
uint32 GetStringWidthCacheSize();
// IsStringWidthCached: whether the cache holds s in font (does not refresh the entry).
bool IsStringWidthCached(const QFont& font, const QString& s);
void ClearStringWidthCache();

// GetChannelLabelWidthTemplateString: "123456789", the text that sizes channel-label fields.
const QString& GetChannelLabelWidthTemplateString();

// GetSpecialChar: glyph index 0 to 11 (arrows, triangles, infinity, en dash, "..."), or its ASCII
// replacement when fm's font lacks it; a null string from index 12 on.
QString GetSpecialChar(uint32 index, const QFontMetrics& fm);

// Layouts: margin as given; spacing as given, or the margin when negative. Box layouts with a
// negative margin keep the toolkit's margin and set only a spacing of 0 or more; both negative set
// both to 0.
QGridLayout* NewGridLayout(QWidget* w, int margin, int spacing);
QBoxLayout* NewHBoxLayout(QWidget* w, int margin, int spacing);
QBoxLayout* NewVBoxLayout(QWidget* w, int margin, int spacing);
QFrame* SetupFrame(QFrame* f);
QFrame* NewFrame(QWidget* parent);

// CenterDialog: dlg gets the geometry of size (dlg's size hint) centred on over.
void CenterDialog(QWidget* over, QWidget* dlg, const QSize& size);
void CenterDialog(QWidget* over, QWidget* dlg);
// ShowDialog: shows, raises and un-minimises dlg, moves it to its parent's desktop, shrinks its
// frame to the available screen area and pulls it inside (centred when it lies wholly outside).
void ShowDialog(QWidget* dlg);

// Menu items by id (the integer data of the action), searched from the last action to the first;
// nothing when no action has the id.
void SetMenuItemText(QMenu* m, int id, const QString& text);
void SetMenuItemChecked(QMenu* m, int id, bool on);
void SetMenuItemEnabled(QMenu* m, int id, bool on);
QAction* FindMenuItem(QMenu* m, int id);
// CreateNumberedMenuAction: a new action of m with data id, connected to receiver's slot, put in
// front of action insertBefore when that is a position of m, else appended.
QAction* CreateNumberedMenuAction(QMenu* m, const QString& text, QObject* receiver,
                                  const char* slot, const QKeySequence& shortcut, int id,
                                  int insertBefore, bool checkable);
// EscapeMenuChars: s with every "&" doubled (null reads as empty).
QString EscapeMenuChars(const char* s);
QString EscapeMenuChars(const QString& s);

// EscapeRegexTokens: a backslash before every character special in wildcard patterns, or before
// every character of only when given.
void EscapeRegexTokens(QString& s, const QString* only = nullptr);
// AddFileExtension: name, or name + ext when name does not already end with ext (ignoring case).
QString AddFileExtension(const QString& name, const QString& ext);
QString GetBoolString(bool b);
// ParseBoolString: true when s, upper-cased and trimmed, holds a "1", "Y" or "T" anywhere.
bool ParseBoolString(const QString& s);
// GetLogLevelKeywordVT4: "None" to "Trace" for levels 0 to 6, "???" beyond.
QString GetLogLevelKeywordVT4(uint8 level);
// ParseLogLevelKeywordVT4: the first level whose keyword occurs in s (ignoring case), else 0.
int ParseLogLevelKeywordVT4(const QString& s);
// GetCreationDate: micros (the current local time when 0) rounded down to whole seconds.
uint64 GetCreationDate(uint64 micros);

}  // namespace vexo

#endif
