// ColorSets.h: the console's two colour sets (0 normal: the desktop's own palette; 1 dark, for dim
// venues), chosen by the bool "dark_enabled" of the registry key "prefs", with the fixed colours,
// category and log-severity tables and the small palette helpers that widgets use.
//
// GUI thread only: the colour set, the natural palette and the tables are process-wide and built on
// first use without locks.
#ifndef VEXO_QTSUPPORT_COLORSETS_H
#define VEXO_QTSUPPORT_COLORSETS_H

#include <QColor>
#include <QModelIndex>
#include <QPalette>

#include "korvel/util/KorvelSupport.h"

class QAbstractButton;
class QWidget;

namespace vexo {

using korvel::uint32;

// GetVTColorSet: 0 (normal) or 1 (dark), as last chosen by
// UpdateApplicationPaletteToCurrentColorSet.
int GetVTColorSet();

// UpdateApplicationPaletteToCurrentColorSet: re-reads "prefs" and applies the matching application
// palette: the natural one (the palette the application had at the first call) in the normal set,
// the dark table over the natural one in the dark set; the tooltip text is black in both. A missing
// key, one that is no message, or one without "dark_enabled" selects the normal set.
void UpdateApplicationPaletteToCurrentColorSet();

// PaintNoirWindowBorder: where a top-level widget would paint its dark-set border; nothing.
void PaintNoirWindowBorder(QWidget* w);

QColor GetExecuteDisabledColor();
QColor GetSelectButtonBackgroundColor();

// GetCategoryColor: the channel-category colour (category 0 to 7, shade 0 for widget backgrounds,
// 1 for text-field backgrounds) of the current set; black out of range.
QColor GetCategoryColor(uint32 category, uint32 shade);

// GetLogColorForSeverity: the background of a log line of that severity (levels 0 to 6); 0, 4 and
// any other give white in the normal set and black in the dark set, whatever dark says.
QColor GetLogColorForSeverity(uint32 severity, bool dark);

// Mix: x*b + (1-x)*a truncated towards zero; MixColors mixes red, green and blue so, opaque.
int Mix(int a, int b, float x);
QColor MixColors(const QColor& c1, const QColor& c2, float x);

// MakeHighlightPalette: palette's Highlight and HighlightedText for a selected cell at index (the
// current cell when index == currentIndex), from the cell's background or the application's Base.
void MakeHighlightPalette(const QModelIndex& index, const QModelIndex& currentIndex,
                          QPalette& palette);

// Widget palettes: each works on a copy of the widget's palette and sets it back; "all groups" is
// Active, Disabled and Inactive.
QColor GetPaletteBackgroundColor(const QWidget* w);
QColor GetPaletteForegroundColor(const QWidget* w);
// Window and Base := bg, auto-fill on; with autoText the texts are white on a bg whose largest
// component is 127 or less, else black.
void SetPaletteBackgroundColor(QWidget* w, const QColor& bg, bool autoText);
void SetPaletteBackgroundAndForegroundColor(QWidget* w, const QColor& bg, const QColor& fg);
void SetPaletteForegroundColor(QWidget* w, const QColor& fg);
// EnsureNaturalBackgroundColor: pins the Active Base and Window colours to what they are now.
void EnsureNaturalBackgroundColor(QWidget* w);
// UnsetPalette: an empty palette (inherit the parent's) and auto-fill off.
void UnsetPalette(QWidget* w);
// SetButtonColor: button face c and a readable text colour (text, when not null, else white or
// black by c's brightness; disabled text the contrast colour mixed with light gray).
void SetButtonColor(QAbstractButton* button, const QColor& c, const QColor* text);
// ForColorSet: c as the current colour set shows it: darkened by the toolkit's factor 140 in the
// dark set, else c.
QColor ForColorSet(const QColor& c);
// ButtonPalette: the palette SetButtonColor gives a button whose palette is base.
QPalette ButtonPalette(const QPalette& base, const QColor& c, const QColor* text);

}  // namespace vexo

#endif
