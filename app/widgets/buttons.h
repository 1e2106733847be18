// The kit's buttons: the full-width text button, the round icon button and
// the quieter panel button.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

#include "app/widgets/pressable.h"

class QVariantAnimation;

namespace kestu {

// The full-width text button, 50 px high: the accent look when primary, the
// panel look otherwise. Switched off (setEnabled) it dims, loses its glow and
// takes no press; busy it shows a turning circle instead of its caption and
// takes no press, but keeps its full look: it is working, not unavailable.
class GlossyButton : public Pressable {
    Q_OBJECT
public:
    GlossyButton(const QString& label, Callback onTap, bool primary = false, double glow = 0.8, Icon icon = {},
                 QWidget* parent = nullptr);
    // The caption read from `label` now and again in every new language.
    GlossyButton(std::function<QString()> label, Callback onTap, bool primary = false, double glow = 0.8,
                 Icon icon = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return _label; }
    bool isPrimary() const { return _primary; }
    void setOnTap(Callback onTap);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    // How far the busy circle has turned, in degrees.
    double busyTurn() const;

    bool isDimmed() const override;
    bool takesInput() const override;

    // The caption's shadows as painted on the current skin.
    QList<TextShadow> captionShadows() const;
    QColor captionColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    double shapeRadius() const override;
    QList<BoxShadow> shadows() const override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncTurn();

    QString _label;
    bool _primary;
    double _glow;
    Icon _icon;
    bool _busy = false;
    QVariantAnimation* _turn = nullptr;
};

// The round icon button of the main actions (new chat, send, jump to newest).
class GlossyCircleButton : public Pressable {
    Q_OBJECT
public:
    GlossyCircleButton(Icon icon, Callback onTap, Callback onLongPress = {}, double size = 44, bool muted = false,
                       QWidget* parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    bool isMuted() const { return _muted; }

    QSize sizeHint() const override;

protected:
    QList<BoxShadow> shadows() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    double _size;
    bool _muted;
};

// A quieter full-width button on the panel colour; emphasized puts caption,
// icon and border in the accent tone.
class PanelButton : public Pressable {
    Q_OBJECT
public:
    PanelButton(const QString& label, Callback onTap, bool emphasized = false, Icon icon = {},
                QWidget* parent = nullptr);
    // The caption read from `label` now and again in every new language.
    PanelButton(std::function<QString()> label, Callback onTap, bool emphasized = false, Icon icon = {},
                QWidget* parent = nullptr);

    void setEmphasized(bool emphasized);
    void setLabel(const QString& label);
    bool isEmphasized() const { return _emphasized; }
    QString label() const { return _label; }
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    double shapeRadius() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    bool _emphasized;
    Icon _icon;
};

}  // namespace kestu
