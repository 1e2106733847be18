// What the screens that run a space share: the labels of powers and presets,
// and the choice chip of their sort orders and role filters.
#pragma once

#include <cstdint>
#include <string_view>

#include <QtGui/QColor>

#include <QtCore/QString>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>

#include "app/protocol/space.h"
#include "app/widgets/pressable.h"

namespace kestu {

class AppLocalizations;

// Empties a screen's column before it is built again: the old parts are
// hidden at once, so nothing stale is drawn before they go.
void spaceAdminClear(QLayout* column);

// Fills `screen` with a scrolling page and returns the page's column.
QVBoxLayout* spaceAdminPage(QWidget* screen);

// The label of a power; a word that is no known power is shown as it is.
QString powerLabel(const AppLocalizations& strings, std::string_view power);
QString presetLabel(const AppLocalizations& strings, RolePreset preset);

// A rounded chip that shows whether it is chosen; a tap hands the choice to
// its owner, who sets the new state.
class ChoiceChip : public Pressable {
    Q_OBJECT
public:
    ChoiceChip(const QString& label, bool selected, Callback onTap, QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont chipFont() const;
    QString _label;
    bool _selected;
};

// A filled circle in a role's colour, drawn opaque; the skin's muted colour
// for a role without one.
class RoleDot : public QWidget {
public:
    RoleDot(std::uint32_t color, int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t _color;
};

// A role's colour as drawn: the low 24 bits, fully opaque.
QColor roleColour(std::uint32_t color);

}  // namespace kestu
