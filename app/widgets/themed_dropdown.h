// The two dropdowns styled from the skin: the plain dropdown button with an
// underline, and the filled form-field dropdown.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtWidgets/QComboBox>

namespace kestu {

struct DropdownItem {
    QVariant value;
    QString label;
};

class ThemedDropdown : public QComboBox {
    Q_OBJECT
public:
    enum class Kind { button, field };

    struct Options {
        bool isExpanded = false;
        // Merged into the text style (button kind only).
        std::optional<QFont> style{};
        // The line under the button; a 1 px hairline when none is given.
        std::optional<QColor> underline{};
        bool noUnderline = false;
        // The form field's hint while nothing is chosen.
        QString hint{};
    };

    // No `onChanged`: the dropdown is disabled. A value that is no item's
    // shows no selection.
    ThemedDropdown(Kind kind, const QList<DropdownItem>& items, std::function<void(const QVariant&)> onChanged,
                   const QVariant& value, Options options, QWidget* parent = nullptr);

    QVariant value() const;
    QFont textFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showPopup() override;

private:
    void restyle();

    Kind _kind;
    std::function<void(const QVariant&)> _onChanged;
    Options _options;
};

// The dropdown button (themedDropdown).
ThemedDropdown* themedDropdown(const QList<DropdownItem>& items, std::function<void(const QVariant&)> onChanged,
                               const QVariant& value, ThemedDropdown::Options options = {});
// The filled form-field dropdown (themedDropdownField); `value` is its
// initial value.
ThemedDropdown* themedDropdownField(const QString& hint, const QVariant& value, const QList<DropdownItem>& items,
                                    std::function<void(const QVariant&)> onChanged, bool isExpanded = false);

}  // namespace kestu
