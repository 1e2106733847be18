/*
 * Hands skin and language values to widgets that cannot read them at paint time, at once and again
 * whenever a notifier fires. There are two routes: a plain callback tied to a context object, and
 * a SkinFollower child that stores what one widget takes from its skin. The two followSkin
 * functions find or create that child, set their part of it and apply it; later skin signals rerun
 * the same apply().
 */
#include "app/theme/live_look.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"

namespace kestu {

void applyApplicationLook()
{
    const MaterialTheme theme = materialThemeFor(skinNotifier().valuePtr());
    // A plain QCoreApplication, or no application at all, has no palette or font to set, so the
    // cast doubles as the null check.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(theme.palette());
        QApplication::setFont(theme.font());
        QApplication::setLayoutDirection(theme.layoutDirection);
    }
}

void onSkinChange(QObject* context, std::function<void()> apply)
{
    // The first run has to come before the move below, which may leave `apply` empty; calling an
    // empty std::function throws.
    apply();
    QObject::connect(&skinNotifier(), &SkinNotifier::currentChanged, context, std::move(apply));
}

namespace {

// What a widget was told to take from the skin, kept on the widget: asked
// again (a refresh that runs often), it is replaced, not followed twice.
class SkinFollower : public QObject {
public:
    explicit SkinFollower(QWidget* widget)
        : QObject(widget)
        , _widget(widget)
    {
        // The follower is both child of the widget and context of the connection, so neither needs
        // undoing by hand when the widget goes.
        QObject::connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { apply(); });
    }
    static SkinFollower& of(QWidget* widget)
    {
        // Direct children are enough, as the constructor parents the follower to the widget
        // itself.
        for (QObject* child : widget->children())
            if (auto* follower = dynamic_cast<SkinFollower*>(child))
                return *follower;
        return *new SkinFollower(widget);
    }
    void apply()
    {
        const KestuSkin& skin = skinOf(_widget);
        if (textColour) {
            QColor c = skin.*textColour;
            // Opacity multiplies the skin colour's own alpha: 0.5 on a colour of alpha 0.5 gives
            // 0.25.
            c.setAlphaF(c.alphaF() * static_cast<float>(textOpacity));
            QPalette palette = _widget->palette();
            // Setting a palette sends change events and repaints, so an unchanged colour stops
            // here.
            if (palette.color(QPalette::WindowText) != c || palette.color(QPalette::Text) != c) {
                palette.setColor(QPalette::WindowText, c);
                palette.setColor(QPalette::Text, c);
                _widget->setPalette(palette);
            }
        }
        if (sheet) {
            const QString made = sheet(skin);
            if (made != _widget->styleSheet())
                _widget->setStyleSheet(made);
        }
    }

    // Null here, or an empty `sheet`, means that part is not followed, so one widget can follow a
    // colour, a style sheet or both.
    QColor KestuSkin::*textColour = nullptr;
    double textOpacity = 1.0;
    std::function<QString(const KestuSkin&)> sheet;

private:
    QWidget* _widget;
};

}  // namespace

void followSkinText(QWidget* widget, QColor KestuSkin::*colour, double opacity)
{
    SkinFollower& follower = SkinFollower::of(widget);
    follower.textColour = colour;
    follower.textOpacity = opacity;
    follower.apply();
}

void followSkinStyle(QWidget* widget, std::function<QString(const KestuSkin&)> sheet)
{
    SkinFollower& follower = SkinFollower::of(widget);
    follower.sheet = std::move(sheet);
    follower.apply();
}

QString skinSliderSheet(const KestuSkin& skin, bool enabled)
{
    // The knob is a circle: the 4px groove plus 7px beyond it on both sides is 18px, equal to its
    // width, with a radius of half that. HexArgb keeps the colours' alpha.
    return QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                          "QSlider::handle:horizontal { background: %2; width: 18px; margin: -7px 0; border-radius: "
                          "9px; }")
        .arg(skin.hairline.name(QColor::HexArgb), (enabled ? skin.accent : skin.subtext).name(QColor::HexArgb));
}

void seeThroughScroll(QScrollArea* area)
{
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // Null until the area has been given its content.
    if (QWidget* content = area->widget())
        content->setAutoFillBackground(false);
}

void onLanguageChange(QObject* context, std::function<void()> apply)
{
    apply();
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, context, std::move(apply));
}

}  // namespace kestu
