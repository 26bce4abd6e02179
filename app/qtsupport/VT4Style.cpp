/*
 * Adjusts the look of a few controls by changing the style option and leaving the actual painting
 * to the base style. Each override first checks that the element and the option's type are the
 * ones it handles, and passes anything else on untouched. Otherwise it edits a local copy, since
 * the option is const and belongs to the caller, and draws with that copy. The shades depend on
 * GetVTColorSet(), read at each paint, so a change of colour set shows at the next repaint.
 */
#include "app/qtsupport/VT4Style.h"

#include <QFontMetrics>
#include <QStyleFactory>
#include <QStyleOption>

#include "app/qtsupport/ColorSets.h"

namespace vexo {

namespace {

// Sets the role in all three groups, so the colour stays the same when the window loses focus or
// the control is disabled.
void SetRoleEverywhere(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(g, role, color);
  }
}

}  // namespace

// The proxy takes ownership of the created style.
VT4Style::VT4Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void VT4Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // The cast also yields null for a null option, so this one test covers both.
  if (control != CC_ScrollBar || bar == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  QStyleOptionSlider flat(*bar);
  const QColor groove = (GetVTColorSet() == 1) ? QColor(45, 45, 45) : QColor(Qt::darkGray);
  // Window and Light get the same colour so that a groove painted from either role, or a pattern
  // of both, comes out flat.
  SetRoleEverywhere(flat.palette, QPalette::Window, groove);
  SetRoleEverywhere(flat.palette, QPalette::Light, groove);
  QProxyStyle::drawComplexControl(control, &flat, painter, widget);
}

void VT4Style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
  const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
  if (element != CE_Header || header == nullptr ||
      header->sortIndicator == QStyleOptionHeader::None) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QStyleOptionHeader sorted(*header);
  const int textWidth = sorted.fontMetrics.horizontalAdvance(sorted.text);
  // The arrow needs 30 pixels beside the text: with a text 60 wide, a section of 90 keeps it and
  // one of 89 drops it. The shading below applies either way, so the sorted column can still be
  // told apart.
  if (sorted.rect.width() < textWidth + 30) sorted.sortIndicator = QStyleOptionHeader::None;
  const QColor button = sorted.palette.color(QPalette::Button);
  // A factor of 120 makes the button colour 20 percent brighter in colour set 1, and divides its
  // brightness by 1.2 otherwise.
  SetRoleEverywhere(sorted.palette, QPalette::Button,
                    (GetVTColorSet() == 1) ? button.lighter(120) : button.darker(120));
  QProxyStyle::drawControl(element, &sorted, painter, widget);
}

void VT4Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  if (element != PE_PanelButtonTool || option == nullptr) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // The copy keeps the option's concrete type, since the base style casts it back.
  if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
    QStyleOptionToolButton raised(*tool);
    raised.state |= State_MouseOver;
    QProxyStyle::drawPrimitive(element, &raised, painter, widget);
  } else if (option->type == QStyleOption::SO_Default) {
    QStyleOption raised(*option);
    raised.state |= State_MouseOver;
    QProxyStyle::drawPrimitive(element, &raised, painter, widget);
  } else {
    // Some other option type: copying it as a plain QStyleOption would cut off its extra fields,
    // so it is drawn as it came.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

}  // namespace vexo
