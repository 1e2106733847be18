// Keeping what a widget was handed in step with the skin and the language:
// the rule for live changes (app/README.md) and its helpers.
#pragma once

#include <functional>

#include <QtCore/QString>
#include <QtGui/QColor>

#include "app/theme/theme.h"

class QObject;
class QScrollArea;
class QWidget;

namespace kestu {

// Gives the application the palette and font of the published skin and the
// direction of the current language; the root calls it on every change of
// either, and so does anything that stands in for the root.
void applyApplicationLook();

// Runs `apply` now and again on every change of what controls paint (each
// step of a skin's blend), for as long as `context` lives. A colour that has
// to be handed over (a palette, a style sheet, a child's colour) is handed
// over through it, never once at construction.
void onSkinChange(QObject* context, std::function<void()> apply);

// Gives `widget` the skin's `colour` at `opacity` as its text colour
// (WindowText and Text), now and after every skin change.
void followSkinText(QWidget* widget, QColor KestuSkin::*colour, double opacity = 1.0);

// Gives `widget` the style sheet `sheet` makes of its skin, now and after
// every skin change.
void followSkinStyle(QWidget* widget, std::function<QString(const KestuSkin&)> sheet);

// The style sheet of a settings slider in `skin`: the hairline track, the
// accent fill and knob (the subtext colour when it cannot be moved).
QString skinSliderSheet(const KestuSkin& skin, bool enabled = true);

// Lets what lies under `area` show through it: the view, its viewport and
// the content it was given paint no background of their own. Call it after
// `setWidget` (which makes the content fill its background). A style sheet
// saying `background: transparent` does the same but keeps the palette its
// widgets were polished with, so their colours stop following the skin.
void seeThroughScroll(QScrollArea* area);

// Runs `apply` now and again after every change of language, for as long as
// `context` lives. A text that has to be handed over (a label's, a
// placeholder, a tooltip) is handed over through it, never once at
// construction.
void onLanguageChange(QObject* context, std::function<void()> apply);

}  // namespace kestu
