/*
 * Shows a shared theme as a card in a chat message and opens a pop-up that installs it. The
 * constructor starts load(), a coroutine that reads and decodes the attachment, moves the card
 * from loading to loaded or failed, and may then fetch a wallpaper as a second step. size(),
 * paint(), tap() and handAt() read that state, so the button's space, its drawing and its hit area
 * appear together. A tap copies the theme and the wallpaper so far into a QthemePopup, which hands
 * the theme to installSharedTheme().
 */
#include "app/screens/chat/qtheme_card.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/media_views/download_gate.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme_files.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_backgrounds.h"
#include "app/themes/theme_miniatures.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

constexpr Icon qthemeBrokenIcon{0xe3ad};
constexpr double kQthemeLine = 20;
constexpr double kQthemeButton = 32;
constexpr int kQthemePopupWidth = 240;
// Width divided by height: the 240 px wide sample becomes 240 / 0.6 = 400 px high.
constexpr double kQthemePopupShape = 0.6;

QFont qthemeFont(int pixels, int weight)
{
    QFont f;
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The install pop-up: the theme's name, its sample chat, Cancel and
// "Add and turn on".
class QthemePopup : public WindowModal {
public:
    QthemePopup(QWidget* window, SharedTheme theme, std::optional<QByteArray> wallpaper)
        : WindowModal(window, {false, 360, 16}, 0)
        , _theme(std::move(theme))
    {
        setObjectName(QStringLiteral("qtheme popup"));
        const KestuSkin& skin = skinOf(window);
        const AppLocalizations& t = appStrings();
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(14);
        auto* title = new QLabel(themeDisplayName(_theme.theme.name), box);
        title->setObjectName(QStringLiteral("title"));
        // The name comes from a shared file. With QLabel's default AutoText, a name containing
        // tags could be laid out as rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(qthemeFont(18, QFont::DemiBold));
        followSkinText(title, &KestuSkin::text);
        column->addWidget(title);
        auto* preview = new ThemePreview(_theme.theme, true, std::move(wallpaper), box);
        preview->setObjectName(QStringLiteral("preview"));
        preview->setFixedSize(kQthemePopupWidth, int(std::lround(kQthemePopupWidth / kQthemePopupShape)));
        column->addWidget(preview, 0, Qt::AlignHCenter);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(t.commonCancel(), 15, 600, QSize(64, 36), 12, box);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(skin.subtext);
        cancel->setOnTap([this] { answer(0); });
        _install = new GlossyButton(t.qthemeInstall(), [this] { install(); }, true, 0.8, Icons::check, box);
        _install->setObjectName(QStringLiteral("install"));
        buttons->addWidget(cancel);
        buttons->addWidget(_install);
        column->addLayout(buttons);
        // Opened last, once all the children are in the layout.
        open();
    }

private:
    void install()
    {
        // One install per pop-up: the flag is set before the work starts and nothing clears it, so
        // a second call stops here.
        if (_installing)
            return;
        _installing = true;
        _install->setOnTap({});
        runLogged(installNow(QPointer<QthemePopup>(this), _theme), QStringLiteral("theme install"));
    }

    // Static, with its own copy of the theme and a QPointer, because the pop-up can be gone before
    // the install finishes. The install and its notice still run to the end then; just answer(1)
    // is skipped.
    static QCoro::Task<void> installNow(QPointer<QthemePopup> self, SharedTheme theme)
    {
        auto installing = installSharedTheme(std::move(theme));
        const std::optional<ThemeSpec> installed = co_await installing;
        if (self)
            self->answer(1);
        const AppLocalizations& t = appStrings();
        // An empty result is reported as a full shelf, with kCustomThemeShelf as the number in the
        // text.
        showNotice(installed ? t.qthemeInstalled(installed->name) : t.qthemeShelfFull(kCustomThemeShelf));
    }

    SharedTheme _theme;
    GlossyButton* _install;
    bool _installing = false;
};

}  // namespace

QthemeCard::QthemeCard(AttachmentViewArgs args)
    : _args(std::move(args))
{
    // A QCoro task starts at once, so load() runs inside the constructor up to its first
    // suspension. An oversized file has therefore already set State::failed when the constructor
    // returns.
    runLogged(load(), QStringLiteral("theme card"));
}

QthemeCard::~QthemeCard() = default;

QCoro::Task<void> QthemeCard::load()
{
    // Tells after each co_await whether the card still exists; the frame of this coroutine can
    // outlive it.
    QPointer<QthemeCard> self(this);
    const Attachment attachment = _args.attachment;
    std::optional<SharedTheme> shared;
    try {
        // A file over the theme limit is never read whole.
        if (attachment.size() > std::uint64_t(kQthemeMaxBytes))
            throw std::runtime_error("theme file too large");
        auto reading = mediaCache().bytes(attachment.id(), attachment.size(), storageCategoryOf(attachment));
        const QByteArray bytes = co_await reading;
        shared = decodeQtheme(bytes);
    } catch (...) {
        // The size check above and whatever the read or the decoder throws end here. The empty
        // optional then becomes State::failed below.
        shared.reset();
    }
    // The card may have been destroyed while the bytes were read, so no member is touched before
    // this test.
    if (!self)
        co_return;
    if (!shared) {
        setState(State::failed);
        co_return;
    }
    // Theme and skin are stored before setState(), whose changed() can lead to a paint that needs
    // both. _picture is still null at that point, so a paint then has no wallpaper.
    _theme = shared;
    _themeSkin = ThemePreview::skinFor(shared->theme);
    setState(State::loaded);

    std::optional<QByteArray> wallpaper = shared->wallpaper;
    // A wallpaper carried in the file wins; the fetch is for themes that merely refer to one.
    if (!wallpaper && isWallpaperRef(shared->theme.backgroundImage)) {
        try {
            auto fetching = fetchWallpaper(*shared->theme.backgroundImage);
            wallpaper = co_await fetching;
        } catch (...) {
            // Without its picture the preview shows the theme's colours.
            wallpaper.reset();
        }
    }
    // Checked again after the second wait. With no wallpaper the card stays loaded as it is and
    // needs no further repaint.
    if (!self || !wallpaper)
        co_return;
    _wallpaper = wallpaper;
    _picture = ThemePreview::pictureFor(_themeSkin, _wallpaper);
    Q_EMIT changed();
}

void QthemeCard::setState(State state)
{
    // Stored first, since spin() decides from it and listeners of changed() read it.
    _state = state;
    spin();
    Q_EMIT changed();
}

// _onScreen begins false, so the spinner first starts from here, provided the file is still
// loading.
void QthemeCard::setOnScreen(bool onScreen)
{
    _onScreen = onScreen;
    spin();
}

void QthemeCard::spin()
{
    // The spinner turns only while it is seen.
    if (_state == State::loading && _onScreen) {
        // A running timer is left alone, so repeated calls do not restart its 50 ms period. The
        // ticks just ask for a repaint; the angle comes from the clock in paint().
        if (!_spinner.isActive())
            _spinner.startPeriodic(50, [this] { Q_EMIT changed(); });
    } else {
        _spinner.stop();
    }
}

QString QthemeCard::caption() const
{
    const AppLocalizations& t = appStrings();
    if (_state == State::failed)
        return t.qthemeBroken();
    return t.qthemeTitle() + QStringLiteral(" · ") + (_theme ? themeDisplayName(_theme->theme.name) : QString());
}

// The height depends on the state. With room for the full 180, the preview is 180 / 0.72 = 250
// high, plus 6 and 20 for the caption line: 276 while loading or failed, and 308 once loaded with
// the button's 32. A zero or negative maxWidth counts as 1.
QSizeF QthemeCard::size(double maxWidth, QSizeF) const
{
    const double w = std::min(kWidth, std::max(1.0, maxWidth));
    return {w, w / kPreviewShape + 6 + kQthemeLine + (_state == State::loaded ? kQthemeButton : 0)};
}

QRectF QthemeCard::previewRect(QSizeF box) const { return QRectF(0, 0, box.width(), box.width() / kPreviewShape); }

// Outside the loaded state this is a null rectangle, which contains no point, so hit tests on it
// fail.
QRectF QthemeCard::buttonRect(QSizeF box) const
{
    if (_state != State::loaded)
        return {};
    const QRectF preview = previewRect(box);
    // Icon 18, gap 6, then the label in the same font paint() draws it with. Change the font or
    // the 24 in one place and the other must follow.
    const double w = 18 + 6 + QFontMetricsF(qthemeFont(14, QFont::DemiBold)).horizontalAdvance(appStrings().qthemeOpen());
    return QRectF(0, preview.bottom() + 6 + kQthemeLine, std::min(box.width(), w), kQthemeButton);
}

void QthemeCard::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    const BubbleInk inks = bubbleInk(skin, _args.accent);
    const QColor ink = inks.text;
    const QColor accent = inks.icon;
    const QRectF preview = previewRect(box.size()).translated(box.topLeft());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (_state == State::loaded) {
        ThemePreview::paint(p, preview, _themeSkin, _picture, true);
    } else if (_state == State::failed) {
        p.setOpacity(0.6);
        paintIcon(p, qthemeBrokenIcon, preview, 40, ink);
        p.setOpacity(1);
    } else {
        // Three quarters of a ring, turning once in 3 * 360 = 1080 ms; 540 ms into a turn gives
        // 180 degrees. drawArc() counts in sixteenths of a degree and anticlockwise, so the
        // negative start makes it turn clockwise.
        const QRectF ring(preview.center().x() - 11, preview.center().y() - 11, 22, 22);
        const int turn = int((clock().nowMs() / 3) % 360);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring.adjusted(1, 1, -1, -1), -turn * 16, 270 * 16);
    }
    const QFont line = qthemeFont(14, QFont::DemiBold);
    p.setFont(line);
    p.setPen(ink);
    const QRectF lineBox(box.left(), preview.bottom() + 6, box.width(), kQthemeLine);
    p.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(line).elidedText(caption(), Qt::ElideRight, box.width()));
    if (_state == State::loaded) {
        const QRectF button = buttonRect(box.size()).translated(box.topLeft());
        paintIcon(p, Icons::palette, QRectF(button.left(), button.top(), 18, button.height()), 18, accent);
        p.setPen(accent);
        p.drawText(QRectF(button.left() + 24, button.top(), button.width() - 24, button.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, appStrings().qthemeOpen());
    }
    p.restore();
}

bool QthemeCard::tap(QPointF local, QSizeF box, QWidget* host)
{
    if (_state != State::loaded || !_theme)
        return false;
    if (!previewRect(box).contains(local) && !buttonRect(box).contains(local))
        return false;
    // _wallpaper is whatever has arrived by now, so it is empty while a fetch is still running.
    runLogged(showQthemePopup(host, *_theme, _wallpaper), QStringLiteral("theme pop-up"));
    return true;
}

// Covers the same two areas as tap(), so the hand shows where a tap would act.
bool QthemeCard::handAt(QPointF local, QSizeF box) const
{
    return _state == State::loaded && (previewRect(box).contains(local) || buttonRect(box).contains(local));
}

QCoro::Task<void> showQthemePopup(QWidget* context, SharedTheme theme, std::optional<QByteArray> wallpaper)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return;
    QPointer<QthemePopup> popup = new QthemePopup(window, std::move(theme), std::move(wallpaper));
    co_await qCoro(popup.data(), &WindowModal::answered);
}

void installQthemeCards()
{
    // Fills the one theme slot of the hooks, replacing what was there. Each card the factory makes
    // starts loading straight away.
    attachmentViewHooks().theme = [](const AttachmentViewArgs& args) -> std::unique_ptr<AttachmentPiece> {
        return std::make_unique<QthemeCard>(args);
    };
}

}  // namespace kestu
