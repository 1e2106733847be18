// The controls every settings-like page uses: the rounded card of rows, the
// caption above a card, the row with a switch and the row that opens a page.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include "app/widgets/pressable.h"

class QVBoxLayout;
class QVariantAnimation;

namespace kestu {

// A card with the skin's panel gradient, a hairline border and the skin's
// corner radius. Its rows stand in one column, separated by a faint 1 px
// divider and clipped to the rounded shape, so that a row's press highlight
// stays inside the card.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    // `dividers` off: the rows stand as given (a form puts its own rules).
    explicit SettingsPanel(const QList<QWidget*>& rows = {}, QWidget* parent = nullptr, bool dividers = true);

    void addRow(QWidget* row);
    // The rows, without the dividers between them.
    const QList<QWidget*>& rows() const { return _rows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void clipBody();

    QWidget* _body;
    QVBoxLayout* _column;
    QList<QWidget*> _rows;
    bool _dividers;
};

// The caption above a card: upper case, small, bold and widely spaced, in the
// skin's text colour at 78 % opacity. The shop's look is smaller and muted,
// with 14 of space above, 6 below and 4 at each side.
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    struct TextStyle {
        QFont font;
        QColor color;
    };
    enum class Look { settings, shop };

    explicit SectionLabel(const QString& caption, QWidget* parent = nullptr);
    SectionLabel(const QString& caption, Look look, QWidget* parent = nullptr);
    Look look() const { return _look; }

    // The caption as drawn (upper case in the widget's language).
    QString text() const;
    void setCaption(const QString& caption);

    // The caption look, for other captions under `context`.
    static TextStyle textStyle(const QWidget* context);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle shownStyle() const;

    QString _caption;
    Look _look = Look::settings;
};

// A row with a title, an optional subtitle and a switch at its end whose
// active thumb takes the accent colour. A tap anywhere on the row (or Enter
// or Space) toggles it and hands the new value to `onChanged`; without an
// action the switch is disabled.
class SwitchRow : public Pressable {
    Q_OBJECT
public:
    using ChangeAction = std::function<void(bool)>;

    SwitchRow(const QString& title, const QString& subtitle, bool value, ChangeAction onChanged,
              QWidget* parent = nullptr);

    bool value() const { return _value; }
    // Sets the shown value without calling the action (the owner's answer).
    void setValue(bool value);
    void setOnChanged(ChangeAction onChanged);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }

    // Where the thumb is drawn: 0 off, 1 on (it glides between the two).
    double thumbPosition() const { return _thumb; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    void glideTo(double target);
    QFont titleFont() const;
    QFont subtitleFont() const;
    // The text column's width in a row `width` wide.
    int textWidth(int width) const;

    QString _title;
    QString _subtitle;
    bool _value;
    ChangeAction _onChanged;
    double _thumb;
    QVariantAnimation* _glide = nullptr;
};

// A row that opens a page: a small rounded tile in the row's colour holding
// the icon in white, the title, the subtitle (if any) smaller, and at the end
// the value (if any) in the secondary text colour and a chevron. Without a
// tile colour the icon stands bare in `iconColor` (the text colour when that
// is invalid); without an icon either, the text starts at the row's edge. A trailing icon, when set, takes the chevron's place.
class ModuleRow : public Pressable {
    Q_OBJECT
public:
    ModuleRow(Icon icon, const QColor& tile, const QString& title, const QString& subtitle, const QString& value,
              Callback onTap, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    QString value() const { return _value; }
    // The value as drawn at the row's width: elided when it takes more than
    // half the room beside the title.
    QString shownValue() const;
    Icon icon() const { return _icon; }
    Icon trailingIcon() const { return _trailing; }
    QColor iconColor() const { return _iconColor; }
    QColor trailingColor() const { return _trailingColor; }
    bool titleBold() const { return _bold; }

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setValue(const QString& value);
    void setIcon(Icon icon, const QColor& color = {});
    void setTrailing(Icon icon, const QColor& color = {});
    void setTitleBold(bool bold);
    // Invalid: the skin's text colour.
    void setTitleColor(const QColor& color);
    // A count in an accent pill before the chevron; 0: none.
    void setBadge(int count);
    int badge() const { return _badge; }
    // Off: nothing at the end unless a trailing icon is set (a plain row).
    void setChevron(bool shown);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    QFont badgeFont() const;
    int badgeWidth() const;
    int textLeft() const;
    int valueWidth() const;
    void changed();

    Icon _icon;
    QColor _tile;
    QColor _iconColor;
    QString _title;
    QString _subtitle;
    QString _value;
    Icon _trailing;
    QColor _trailingColor;
    bool _bold = false;
    bool _chevron = true;
    QColor _titleColor;
    int _badge = 0;
};

}  // namespace kestu
