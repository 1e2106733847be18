/*
 * Offers the screen share qualities as a column of tappable rows in a modal sheet and carries out
 * the choice. A tapped row answers with its quality as an integer, and the menu coroutine waits
 * for that answer, casts it back and passes it to the setter unless nothing would change. Rows are
 * named and looked up through the same function, so the two cannot drift apart.
 */
#include "app/screens/call/screen_share_menu.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

// Travels through the same integer answer as the qualities, so no quality may have this value; one
// that did would read as a dismissal.
constexpr int shareMenuDismissed = -1;

const char* shareMenuRowName(ScreenShareQuality quality)
{
    // With no default branch, a compiler can warn when a new quality lacks a case; the return
    // after the switch covers values outside the enumerators.
    switch (quality) {
    case ScreenShareQuality::standard:
        return "standard";
    case ScreenShareQuality::fullHd:
        return "fullHd";
    case ScreenShareQuality::quadHd:
        return "quadHd";
    }
    return "standard";
}

// A row with its title and, when it is the quality in force, a check mark.
class ShareMenuRow : public Pressable {
public:
    ShareMenuRow(QString title, bool selected, QWidget* parent)
        : Pressable(parent)
        , _title(std::move(title))
        , _selected(selected)
    {
        setBorderRadius(10);
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setProperty("selected", selected);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(_selected ? skin.accent : skin.text);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The title keeps 16 at its leading edge and 48 for the check mark, mirrored for
        // right-to-left. At a width of 400 it runs from 16 to 352 and the mark from 352 to 392;
        // mirrored, the title runs from 48 to 384.
        p.drawText(QRectF(rtl ? 48 : 16, 0, width() - 64, height()), Qt::AlignLeading | Qt::AlignVCenter, _title);
        if (_selected)
            paintIcon(p, Icons::check, QRectF(rtl ? 8 : width() - 48, 0, 40, height()), 22, skin.accent);
    }

private:
    QString _title;
    bool _selected;
};

}  // namespace

ScreenShareQualitySheet::ScreenShareQualitySheet(ScreenShareQuality current, QWidget* window)
    : WindowModal(window, {true, 520, 22}, shareMenuDismissed)
{
    setObjectName(QStringLiteral("stream quality"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(12, 12, 12, 16);
    column->setSpacing(2);
    // The header row does nothing when tapped.
    auto* header = new QLabel(card());
    header->setObjectName(QStringLiteral("header"));
    onLanguageChange(header, [header] { header->setText(appStrings().screenShareQuality()); });
    followSkinText(header, &KestuSkin::text);
    header->setContentsMargins(16, 8, 16, 8);
    QFont f = header->font();
    f.setPixelSize(textPx(16));
    f.setWeight(QFont::Bold);
    header->setFont(f);
    column->addWidget(header);
    for (ScreenShareQuality quality : kScreenShareQualities) {
        auto* row = new ShareMenuRow(screenShareLabel(quality), quality == current, card());
        row->setObjectName(QString::fromLatin1(shareMenuRowName(quality)));
        row->setOnTap([this, quality] { answer(int(quality)); });
        column->addWidget(row);
    }
    open();
}

QWidget* ScreenShareQualitySheet::row(ScreenShareQuality quality) const
{
    return card()->findChild<QWidget*>(QString::fromLatin1(shareMenuRowName(quality)));
}

QCoro::Task<void> showScreenShareQualityMenu(QWidget* from, ScreenShareSetter setter, ScreenShareQuality current)
{
    QPointer<QWidget> caller(from);
    auto* sheet = new ScreenShareQualitySheet(current, from->window());
    const int answered = co_await qCoro(sheet, &WindowModal::answered);
    // The caller may be destroyed while the sheet is open; the choice is then dropped and the
    // setter is not called.
    if (answered == shareMenuDismissed || !caller)
        co_return;
    const auto chosen = static_cast<ScreenShareQuality>(answered);
    if (chosen == current)
        co_return;
    auto applying = setter(chosen);
    const bool applied = co_await applying;
    // The setter is a second wait, so the caller is checked again; if it has gone, a refusal
    // passes without a toast.
    if (!applied && caller)
        showAppToast(appStrings().screenShareQualityFailed());
}

}  // namespace kestu
