/*
 * Switches the application between the desktop's palette and a dark one, and supplies colours that
 * match the current choice. The update function reads the preference, stores the choice in one
 * process-wide variable and sets the application palette from a saved copy of the natural one. The
 * colour functions look at that variable when called, so colours already given to a widget stay as
 * they are until its owner sets them again. The widget helpers change a copy of the widget's
 * palette and then set it back.
 */
#include "app/qtsupport/ColorSets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "app/util/SettingsFolder.h"
#include "korvel/message/Message.h"

namespace vexo {

namespace {

// Only UpdateApplicationPaletteToCurrentColorSet writes this; until its first call the normal set
// is in force.
int gColorSet = 0;

const QPalette::ColorGroup kAllGroups[] = {QPalette::Active, QPalette::Disabled,
                                           QPalette::Inactive};

// The application palette as it was before the first colour-set change.
QPalette& NaturalPalette(bool* made) {
  // Captured once, so the first call has to come before anything replaces the application palette.
  // made is written only on that first call; the caller must set it to false beforehand.
  static QPalette natural;
  static bool have = false;
  if (!have) {
    natural = QApplication::palette();
    have = true;
    if (made != nullptr) *made = true;
  }
  return natural;
}

void SetRoleInAllGroups(QPalette& p, QPalette::ColorRole role, const QColor& c) {
  for (QPalette::ColorGroup g : kAllGroups) p.setBrush(g, role, QBrush(c));
}

void ApplyDarkTable(QPalette& p) {
  // Roles not listed here, such as Link, keep their natural colour because the table is laid over
  // a copy of the natural palette.
  const struct {
    QPalette::ColorRole role;
    QColor color;
  } table[] = {
      {QPalette::Window, QColor(22, 22, 22)},
      {QPalette::WindowText, Qt::white},
      {QPalette::Base, QColor(32, 32, 32)},
      {QPalette::AlternateBase, QColor(32, 32, 32)},
      {QPalette::Text, Qt::white},
      {QPalette::Button, QColor(67, 67, 67)},
      {QPalette::ButtonText, Qt::white},
      {QPalette::Highlight, QColor(Qt::cyan).darker(140)},
      {QPalette::HighlightedText, Qt::black},
      {QPalette::Light, QColor(79, 79, 79)},
      {QPalette::Midlight, QColor(79, 79, 79)},
      {QPalette::Mid, QColor(59, 59, 59)},
      {QPalette::Dark, QColor(12, 12, 12)},
      {QPalette::Shadow, QColor(12, 12, 12)},
  };
  for (const auto& e : table) {
    for (QPalette::ColorGroup g : kAllGroups) {
      // Disabled colours are dimmed by a factor of 150, which takes a component of 22 to about 14.
      // The button face is left out and stays (67, 67, 67) in all three groups.
      const bool dimmed = (g == QPalette::Disabled) && (e.role != QPalette::Button);
      p.setBrush(g, e.role, QBrush(dimmed ? e.color.darker(150) : e.color));
    }
  }
}

QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }

int LargestComponent(const QColor& c) { return std::max(c.red(), std::max(c.green(), c.blue())); }

}  // namespace

int GetVTColorSet() { return gColorSet; }

void UpdateApplicationPaletteToCurrentColorSet() {
  // Reset first, so that a failed load or a missing field ends in the normal set.
  gColorSet = 0;
  korvel::Message prefs;
  bool dark = false;
  if (LoadMessageFromRegistry("prefs", prefs) == korvel::B_NO_ERROR &&
      prefs.FindBool("dark_enabled", 0, dark) == korvel::B_NO_ERROR && dark) {
    gColorSet = 1;
  }
  bool firstCall = false;
  QPalette& natural = NaturalPalette(&firstCall);
  // On the first call the natural palette is still in place and needs no restoring. Later calls
  // may find the dark one.
  if (!firstCall) QApplication::setPalette(natural);
  if (gColorSet == 1) {
    // Starting from the natural palette rather than the current one makes repeated dark calls give
    // the same result.
    QPalette p = natural;
    ApplyDarkTable(p);
    QApplication::setPalette(p);
  }
  // Tooltips have a palette of their own, so it is adjusted separately, whichever set was chosen.
  QPalette tips = QToolTip::palette();
  SetRoleInAllGroups(tips, QPalette::WindowText, Qt::black);
  QToolTip::setPalette(tips);
}

void PaintNoirWindowBorder(QWidget*) {}

QColor GetExecuteDisabledColor() {
  return (gColorSet != 0) ? Rgb(155, 120, 155) : Rgb(255, 220, 255);
}

QColor GetSelectButtonBackgroundColor() {
  return (gColorSet != 0) ? Rgb(118, 118, 118)
                          : QApplication::palette().color(QPalette::Active, QPalette::Button);
}

QColor GetCategoryColor(uint32 category, uint32 shade) {
  static const int kNormal[8][2][3] = {
      {{239, 239, 239}, {255, 255, 255}}, {{239, 239, 239}, {255, 255, 255}},
      {{192, 192, 255}, {220, 220, 255}}, {{192, 255, 192}, {220, 255, 220}},
      {{255, 192, 96}, {255, 192, 96}},   {{235, 172, 172}, {235, 172, 172}},
      {{172, 235, 235}, {172, 235, 235}}, {{235, 172, 235}, {235, 172, 235}}};
  static const int kDark[8][2][3] = {
      {{110, 110, 110}, {150, 150, 150}}, {{110, 110, 110}, {0, 0, 0}},
      {{92, 92, 155}, {120, 120, 155}},   {{92, 155, 92}, {120, 155, 120}},
      {{155, 92, 0}, {155, 92, 0}},       {{135, 72, 72}, {135, 72, 72}},
      {{72, 135, 135}, {72, 135, 135}},   {{135, 72, 135}, {135, 72, 135}}};
  // The arguments are unsigned, so a negative number passed in becomes a huge one and also gives
  // black instead of reading outside the tables.
  if (category >= 8 || shade >= 2) return Qt::black;
  // Category 2 with shade 0, for example, gives (192, 192, 255) in the normal set and (92, 92,
  // 155) in the dark one.
  const int* c = ((gColorSet != 0) ? kDark : kNormal)[category][shade];
  return Rgb(c[0], c[1], c[2]);
}

QColor GetLogColorForSeverity(uint32 severity, bool dark) {
  switch (severity) {
    case 1:
      return dark ? Rgb(141, 53, 53) : Rgb(255, 100, 100);
    case 2:
      return dark ? Rgb(146, 115, 115) : Rgb(255, 200, 200);
    case 3:
      return dark ? Rgb(129, 129, 2) : Rgb(255, 255, 0);
    case 5:
      return dark ? Rgb(53, 141, 53) : Rgb(200, 255, 200);
    case 6:
      return dark ? Rgb(53, 141, 141) : Rgb(220, 255, 255);
    default:
      // Here the current set decides, not the dark argument: severity 4 with dark true is still
      // white in the normal set.
      return (gColorSet != 0) ? QColor(Qt::black) : QColor(Qt::white);
  }
}

// x is the share of b and isn't clamped; outside 0 to 1 the result can leave the range of a colour
// component. Mixing 0 and 255 by half gives 127.5, cut to 127.
int Mix(int a, int b, float x) { return static_cast<int>(x * b + (1.0f - x) * a); }

QColor MixColors(const QColor& c1, const QColor& c2, float x) {
  return QColor(Mix(c1.red(), c2.red(), x), Mix(c1.green(), c2.green(), x),
                Mix(c1.blue(), c2.blue(), x));
}

void MakeHighlightPalette(const QModelIndex& index, const QModelIndex& currentIndex,
                          QPalette& palette) {
  const QVariant bg = index.isValid() ? index.data(Qt::BackgroundRole) : QVariant();
  QColor c;
  // canConvert looks at the type alone, so the value is tested too: an invalid colour or an empty
  // brush falls through to the next source. An invalid index ends at the application's Base.
  if (bg.canConvert<QColor>() && bg.value<QColor>().isValid()) {
    c = bg.value<QColor>();
  } else if (bg.canConvert<QBrush>() && bg.value<QBrush>().style() != Qt::NoBrush) {
    c = bg.value<QBrush>().color();
  } else {
    c = QApplication::palette().color(QPalette::Active, QPalette::Base);
  }
  c.setRed(c.red() * 4 / 5);
  const bool dark = (gColorSet != 0);
  // Factors below 100 make a colour lighter, so the dark set brightens the cell, while the normal
  // set leaves the current cell as it is and darkens the others. A cell of (200, 100, 50) has its
  // red cut to 160, and factor 120 then brings that to 133.
  c = (index == currentIndex) ? c.darker(dark ? 50 : 100) : c.darker(dark ? 30 : 120);
  // Scaling can't lift black in either direction, so a black cell gets a gray that shows as
  // selected.
  if (c.red() == 0 && c.green() == 0 && c.blue() == 0) c = Qt::darkGray;
  SetRoleInAllGroups(palette, QPalette::Highlight, c);
  SetRoleInAllGroups(palette, QPalette::HighlightedText,
                     (LargestComponent(c) < 128) ? Qt::white : Qt::black);
}

QColor GetPaletteBackgroundColor(const QWidget* w) {
  // QWidget::palette() picks the current group from the widget's enabled and active state, so the
  // answer can change with that state.
  return w->palette().color(w->palette().currentColorGroup(), QPalette::Window);
}

QColor GetPaletteForegroundColor(const QWidget* w) {
  return w->palette().color(w->palette().currentColorGroup(), QPalette::WindowText);
}

namespace {

// Covers the text roles of entry fields, labels and buttons, so the helpers work for different
// kinds of widget.
void SetTextColors(QPalette& p, const QColor& fg) {
  SetRoleInAllGroups(p, QPalette::Text, fg);
  SetRoleInAllGroups(p, QPalette::WindowText, fg);
  SetRoleInAllGroups(p, QPalette::ButtonText, fg);
}

void SetBackground(QPalette& p, const QColor& bg) {
  SetRoleInAllGroups(p, QPalette::Window, bg);
  SetRoleInAllGroups(p, QPalette::Base, bg);
}

}  // namespace

void SetPaletteBackgroundColor(QWidget* w, const QColor& bg, bool autoText) {
  QPalette p = w->palette();
  SetBackground(p, bg);
  if (autoText) SetTextColors(p, (LargestComponent(bg) <= 127) ? Qt::white : Qt::black);
  w->setPalette(p);
  // Without auto-fill a plain child widget doesn't paint its Window colour, and the new background
  // would not show.
  w->setAutoFillBackground(true);
}

void SetPaletteBackgroundAndForegroundColor(QWidget* w, const QColor& bg, const QColor& fg) {
  QPalette p = w->palette();
  SetBackground(p, bg);
  SetTextColors(p, fg);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

void SetPaletteForegroundColor(QWidget* w, const QColor& fg) {
  QPalette p = w->palette();
  SetTextColors(p, fg);
  w->setPalette(p);
}

void EnsureNaturalBackgroundColor(QWidget* w) {
  QPalette p = w->palette();
  // Writing the same colour back marks the role as set on this widget, so a later change of an
  // inherited palette doesn't replace it.
  p.setColor(QPalette::Active, QPalette::Base, p.color(QPalette::Active, QPalette::Base));
  p.setColor(QPalette::Active, QPalette::Window, p.color(QPalette::Active, QPalette::Window));
  w->setPalette(p);
}

void UnsetPalette(QWidget* w) {
  w->setPalette(QPalette());
  w->setAutoFillBackground(false);
}

void SetButtonColor(QAbstractButton* button, const QColor& c, const QColor* text) {
  button->setPalette(ButtonPalette(button->palette(), c, text));
}

QColor ForColorSet(const QColor& c) { return (gColorSet == 1) ? c.darker(140) : c; }

QPalette ButtonPalette(const QPalette& base, const QColor& c, const QColor* text) {
  QPalette p = base;
  SetRoleInAllGroups(p, QPalette::Button, c);
  // Must follow the write to all groups, which it partly undoes: a disabled button shows the
  // application's disabled face, not c.
  p.setColor(QPalette::Disabled, QPalette::Button,
             QApplication::palette().color(QPalette::Disabled, QPalette::Button));
  // Blue counts half here. Pure blue scores 127, which is below 160 and gets white text in the
  // normal set, but is above 60 and gets black text in the dark set.
  const int m = std::max(c.red(), std::max(c.green(), c.blue() / 2));
  const bool white = (m < ((gColorSet != 0) ? 60 : 160));
  const QColor contrast = white ? Qt::white : Qt::black;
  const QColor t = (text != nullptr) ? *text : contrast;
  p.setColor(QPalette::Active, QPalette::ButtonText, t);
  p.setColor(QPalette::Inactive, QPalette::ButtonText, t);
  // An explicit text colour is used unchanged even when disabled. Otherwise white text becomes
  // (223, 223, 223) and black text (96, 96, 96).
  p.setColor(QPalette::Disabled, QPalette::ButtonText,
             (text != nullptr) ? *text : MixColors(contrast, Qt::lightGray, 0.5f));
  return p;
}

}  // namespace vexo
