#include "app/theme/live_look.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"

namespace kestu {

void applyApplicationLook()
{
    const MaterialTheme theme = materialThemeFor(skinNotifier().valuePtr());
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(theme.palette());
        QApplication::setFont(theme.font());
        QApplication::setLayoutDirection(theme.layoutDirection);
    }
}

void onSkinChange(QObject* context, std::function<void()> apply)
{
    apply();
    QObject::connect(&skinNotifier(), &SkinNotifier::currentChanged, context, std::move(apply));
}

void followSkinText(QWidget* widget, QColor KestuSkin::*colour, double opacity)
{
    onSkinChange(widget, [widget, colour, opacity] {
        QColor c = skinOf(widget).*colour;
        c.setAlphaF(c.alphaF() * static_cast<float>(opacity));
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, c);
        palette.setColor(QPalette::Text, c);
        widget->setPalette(palette);
    });
}

void followSkinStyle(QWidget* widget, std::function<QString(const KestuSkin&)> sheet)
{
    onSkinChange(widget, [widget, sheet = std::move(sheet)] {
        const QString made = sheet(skinOf(widget));
        if (made != widget->styleSheet())
            widget->setStyleSheet(made);
    });
}

QString skinSliderSheet(const KestuSkin& skin, bool enabled)
{
    return QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                          "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                          "QSlider::handle:horizontal { background: %2; width: 18px; margin: -7px 0; border-radius: "
                          "9px; }")
        .arg(skin.hairline.name(QColor::HexArgb), (enabled ? skin.accent : skin.subtext).name(QColor::HexArgb));
}

void onLanguageChange(QObject* context, std::function<void()> apply)
{
    apply();
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, context, std::move(apply));
}

}  // namespace kestu
