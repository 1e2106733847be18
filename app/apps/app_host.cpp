/*
 * Holds the two process-wide objects through which the shell and the open app talk, and builds the
 * header whose chevron asks the shell to leave the app.
 */
#include "app/apps/app_host.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

ValueNotifier<bool>& appSwipeBackEnabled()
{
    static ValueNotifier<bool> enabled{true};
    return enabled;
}

void AppBackHandler::setValue(Handler handler)
{
    // Stored before the signal, so a listener that reads value() gets the new handler. Functions
    // cannot be compared, so no setting is skipped as unchanged.
    _handler = std::move(handler);
    Q_EMIT changed();
}

AppBackHandler& appBackHandler()
{
    static AppBackHandler handler;
    return handler;
}

AppExitArrow::AppExitArrow(QWidget* parent)
    : Pressable(parent)
{
    setFixedSize(40, 40);
    setCircle(true);
    setOnTap([] { requestExitApp(); });
    onLanguageChange(this, [this] { setToolTip(appStrings().commonBack()); });
}

void AppExitArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A way back: mirrored in right-to-left languages.
    paintIcon(p, Icons::chevronLeft, rect(), 30, skinOf(this).text, layoutDirection());
}

QLabel* addAppTitle(QBoxLayout* row, QWidget* parent)
{
    row->addWidget(new AppExitArrow(parent));
    // Returned without text; its stretch of 1 gives it the width that the chevron leaves.
    auto* title = new QLabel(parent);
    QFont font = title->font();
    font.setPixelSize(textPx(24));
    font.setBold(true);
    title->setFont(font);
    followSkinText(title, &KestuSkin::text);
    row->addWidget(title, 1);
    return title;
}

}  // namespace kestu
