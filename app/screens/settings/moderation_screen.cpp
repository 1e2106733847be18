/*
 * Shows the moderation notices of the signed-in session as cards and lets the user appeal against
 * a restricted post from its card. ModerationScreen loads the list through load() and loadNow()
 * and rebuilds its scroll content from the result, as a spinner, a centred text or the cards. Each
 * NoticeCard holds the typed appeal and its send state and rebuilds its widgets from them, so it
 * survives a reload without losing text. A successful appeal calls back into the screen's load(),
 * which hands the fresh notice to the same card.
 */
#include "app/screens/settings/moderation_screen.h"

#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/settings/settings_rows.h"
#include "app/text/input_filter.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"

namespace kestu {

namespace {

// Empty unless setNowSource() has put a clock here; nowSeconds() then falls back to the system
// time.
std::function<std::int64_t()>& moderationNow()
{
    static std::function<std::int64_t()> now;
    return now;
}

struct NoticeKindLook {
    QString title;
    // A pointer to the skin's member and not a colour, so the value is read from the current skin
    // at each paint.
    QColor KestuSkin::*icon;
};

NoticeKindLook noticeKindLook(const std::string& kind)
{
    const AppLocalizations& s = appStrings();
    if (kind == "inform_user")
        return {s.adminInform(), &KestuSkin::subtext};
    if (kind == "warn_user")
        return {s.adminWarn(), &KestuSkin::subtext};
    if (kind == "restrict_strangers")
        return {s.adminRestrictStrangers(), &KestuSkin::subtext};
    if (kind == "restrict_messages")
        return {s.adminRestrictMessages(), &KestuSkin::subtext};
    if (kind == "restricted")
        return {s.modPostRestricted(), &KestuSkin::subtext};
    if (kind == "removed")
        return {s.modPostRemoved(), &KestuSkin::danger};
    if (kind == "restored")
        return {s.modPostRestored(), &KestuSkin::accent};
    // A kind not listed above still gets a general title and the quiet colour, so its notice is
    // shown all the same.
    return {s.modBadge(), &KestuSkin::subtext};
}

// The shield in the kind's colour and the kind's title beside it.
class NoticeTitleRow : public QWidget {
public:
    NoticeTitleRow(QString title, QColor KestuSkin::*icon)
        : _title(std::move(title))
        , _icon(icon)
    {
        followSkin(this);
        // Fixed in height, flexible in width: the title is cut with an ellipsis when the row gets
        // narrow.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {300, 24}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, Icons::shield, QRectF(0, 2, 20, 20), 20, skin.*_icon);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setBold(true);
        p.setFont(f);
        p.setPen(skin.text);
        // The text starts at 28, which leaves 8 px after the 20 px icon; the same 28 is taken off
        // the width for both the rectangle and the eliding.
        p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(_title, Qt::ElideRight, width() - 28));
    }

private:
    QString _title;
    QColor KestuSkin::*_icon;
};

// A rounded box in one of the skin's fills, with an optional border.
class NoticeBox : public QWidget {
public:
    NoticeBox(QColor KestuSkin::*fill, double radius, bool border)
        : _fill(fill)
        , _radius(radius)
        , _border(border)
    {
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a border the pen has to be switched off explicitly, because a new QPainter would
        // draw its default outline.
        p.setPen(_border ? QPen(skin.hairline, 1) : Qt::NoPen);
        p.setBrush(skin.*_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor KestuSkin::*_fill;
    double _radius;
    bool _border;
};

}  // namespace

// Both times are in seconds. 5400 s ahead is 1.5 h and is rounded to 2; 8000 s is about 2.2 h and
// gives 2. Anything below an hour, including a time already past, gives 1, so the text never
// promises zero or negative hours.
int moderationHoursUntil(std::int64_t restoresAt, std::int64_t now)
{
    const double hours = double(restoresAt - now) / 3600.0;
    if (hours < 1)
        return 1;
    return int(std::round(hours));
}

void ModerationScreen::setNowSource(std::function<std::int64_t()> now) { moderationNow() = std::move(now); }

std::int64_t ModerationScreen::nowSeconds()
{
    return moderationNow() ? moderationNow()() : QDateTime::currentSecsSinceEpoch();
}

NoticeCard::NoticeCard(const ModerationNotice& notice, std::function<void()> reload, QWidget* parent)
    : QWidget(parent)
    , _notice(notice)
    , _reload(std::move(reload))
{
    setObjectName(QStringLiteral("notice %1").arg(notice.id()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card's texts are fixed strings taken while building, so a new language needs a full
    // rebuild.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &NoticeCard::rebuild);
    rebuild();
}

// Replaces only the notice. The typed text, the sent line and a running send stay, which is why
// the screen reuses cards instead of making new ones.
void NoticeCard::setNotice(const ModerationNotice& notice)
{
    _notice = notice;
    rebuild();
}

QString NoticeCard::titleText() const { return noticeKindLook(_notice.kind()).title; }

void NoticeCard::rebuild()
{
    const AppLocalizations& strings = appStrings();
    // The cast relies on the constructor having set a QVBoxLayout before its first rebuild().
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // takeAt() only hands out the item, so the item has to be deleted here and its widget
    // separately.
    while (QLayoutItem* item = outer->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // deleteLater() waits for the event loop, and until then the old panel would show
            // beside the new one. Direct deletion is not an option: a tap on the send button leads
            // here while that button's handler may still be running.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The old field and button are about to go, and the form below is not always built, so these
    // stay null when there is none.
    _field = nullptr;
    _send = nullptr;

    auto* panel = new NoticeBox(&KestuSkin::surface, 14, true);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    const NoticeKindLook look = noticeKindLook(_notice.kind());
    column->addWidget(new NoticeTitleRow(look.title, look.icon));
    if (!_notice.body().empty()) {
        auto* body = new TextLine(QString::fromStdString(_notice.body()), 13, TextLine::Tone::secondary);
        body->setObjectName(QStringLiteral("body"));
        column->addWidget(body);
    }
    if (!_notice.appeal().empty()) {
        column->addWidget(new TextLine(strings.modAppealDone(), 12, TextLine::Tone::secondary, Qt::AlignLeading, true));
        auto* box = new NoticeBox(&KestuSkin::panel, 10, false);
        auto* inBox = new QVBoxLayout(box);
        inBox->setContentsMargins(10, 8, 10, 8);
        auto* appeal = new TextLine(QString::fromStdString(_notice.appeal()), 13);
        appeal->setObjectName(QStringLiteral("appeal"));
        inBox->addWidget(appeal);
        column->addWidget(box);
    }
    if (!_sent.isEmpty()) {
        auto* sent = new TextLine(strings.modAppealSent() + QStringLiteral(" · ") + _sent, 12, TextLine::Tone::accent);
        sent->setObjectName(QStringLiteral("sent"));
        column->addWidget(sent);
    }
    // The form appears only for a restricted post with no appeal on record. _sent closes it right
    // after a successful send, even before a reload brings a notice with its appeal time.
    if (_notice.kind() == "restricted" && _notice.appeal_at() == 0 && _sent.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(new TextLine(strings.modAppealTitle(), 13, TextLine::Tone::text, Qt::AlignLeading, true));
        InsetField::Options options;
        options.hint = strings.modAppealHint();
        options.maxLines = 3;
        options.inputFormatters = {limitLength(kAppealLimit)};
        auto* counter = new TextLine(QStringLiteral("%1/%2").arg(_typed.size()).arg(kAppealLimit), 11,
                                     TextLine::Tone::secondary, Qt::AlignTrailing);
        counter->setObjectName(QStringLiteral("counter"));
        // The callback belongs to the field while the counter is a separate widget, so the guarded
        // pointer covers a call that comes after the counter is gone.
        const QPointer<TextLine> counterAlive(counter);
        options.onChanged = [this, counterAlive](const QString& text) {
            // The card and not the field owns the text; each rebuild makes a new field and fills
            // it from here.
            _typed = text;
            if (counterAlive)
                counterAlive->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kAppealLimit));
        };
        _field = new InsetField(std::move(options));
        _field->setObjectName(QStringLiteral("appealField"));
        _field->setText(_typed);
        column->addWidget(_field);
        column->addWidget(counter);
        auto* button = new TextButton(nullptr);
        button->setObjectName(QStringLiteral("send"));
        button->setText(strings.commonSend());
        // While a send runs the button is built without a handler, so it does nothing when tapped.
        // The check in sendNow() backs this up.
        if (!_sending)
            button->setOnTap([this] { runLogged(sendNow(), QStringLiteral("moderation: appeal")); });
        _send = button;
        column->addWidget(button, 0, Qt::AlignRight);
    }
    outer->addWidget(panel);
}

// Works on a trimmed copy of the text; _typed itself is cleared only after success. A blank text
// ends here without a request.
QCoro::Task<void> NoticeCard::sendNow()
{
    const QString text = _typed.trimmed();
    if (text.isEmpty() || _sending)
        co_return;
    const QPointer<NoticeCard> alive(this);
    _sending = true;
    // Runs before the first suspension, so the button is already inert when the request goes out.
    rebuild();
    // Stays empty when the request throws. A failed request and a reply that carries an error then
    // take the same way out below.
    std::optional<AppealResponse> reply;
    try {
        auto asking = api::appeal(session().api(), _notice.post_id(), text);
        reply = co_await asking;
    } catch (...) {
    }
    // The card can be destroyed while the request runs, so no member may be used before this
    // check.
    if (!alive)
        co_return;
    _sending = false;
    // A reply that names an error took nothing: the box stays for another try.
    if (!reply || !reply->error().empty()) {
        rebuild();
        co_return;
    }
    const AppLocalizations& strings = appStrings();
    // With a restore time 7200 s ahead the line speaks of 2 hours; with no time given it says that
    // a person will look at it.
    _sent = reply->restores_at() > 0
                ? strings.modRestoresIn(moderationHoursUntil(reply->restores_at(), ModerationScreen::nowSeconds()))
                : strings.modWaitsForPerson();
    // Has to come before rebuild(), and so does setting _sent: rebuild() reads both to decide what
    // the card shows.
    _typed.clear();
    rebuild();
    if (_reload)
        _reload();
}

ModerationScreen::ModerationScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ModerationScreen::rebuild);
    // Gives the scroll area its first content, which load() then replaces once its state changes.
    rebuild();
    load();
}

QString ModerationScreen::errorText() const { return _error ? friendlyError(_error) : QString(); }

// Empty means that there is no text to centre: either a load runs with the spinner on show, or
// there are cards. Notices from an earlier load therefore stay visible when a reload fails.
QString ModerationScreen::shownText() const
{
    if (_loading || !_notices.empty())
        return {};
    // A failed load never claims there is nothing.
    if (_error)
        return errorText();
    return appStrings().modNoticesEmpty();
}

void ModerationScreen::load()
{
    // Counts up before the coroutine starts. A load still under way then holds an older number and
    // drops its result when it returns.
    ++_loadGeneration;
    runLogged(loadNow(), QStringLiteral("moderation: load"));
}

QCoro::Task<void> ModerationScreen::loadNow()
{
    const QPointer<ModerationScreen> alive(this);
    // The task runs at once up to its first suspension, so this reads the number load() has just
    // set. It must be a copy, because the member may move on during the wait.
    const std::uint64_t generation = _loadGeneration;
    // The spinner is only for the time before a first successful load. Later reloads run silently
    // and leave the cards in place, so an open appeal text is not disturbed.
    if (!_loaded && !_loading) {
        _loading = true;
        rebuild();
    }
    std::optional<ModerationNoticeList> reply;
    std::exception_ptr failure;
    try {
        auto asking = api::moderationNotices(session().api(), true);
        reply = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    // With two loads under way, say 1 and 2, the reply to 1 returns here without touching
    // anything, whichever comes first; load 2 clears _loading and sets the result.
    if (!alive || generation != _loadGeneration)
        co_return;
    _loading = false;
    if (reply) {
        _loaded = true;
        _error = nullptr;
        _notices.assign(reply->notices().begin(), reply->notices().end());
    } else {
        // Keeps _loaded and _notices as they were, so a failure does not discard a list fetched
        // earlier.
        _error = failure;
    }
    rebuild();
}

void ModerationScreen::rebuild()
{
    // Cards keep their typed text and sent line across reloads: take them
    // out of the old content before it goes.
    QHash<std::uint64_t, NoticeCard*> kept;
    if (QWidget* old = _scroll->widget())
        for (NoticeCard* card : old->findChildren<NoticeCard*>(Qt::FindDirectChildrenOnly))
            kept.insert(card->noticeId(), card);

    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    const QString centred = shownText();
    if (_loading || !centred.isEmpty()) {
        column->addStretch(1);
        if (_loading) {
            column->addWidget(new Spinner(32, nullptr), 0, Qt::AlignHCenter);
        } else {
            auto* text = new TextLine(centred, 14, TextLine::Tone::secondary, Qt::AlignHCenter);
            text->setObjectName(QStringLiteral("moderationState"));
            text->setContentsMargins(24, 0, 24, 0);
            column->addWidget(text);
            if (_error) {
                auto* retry = new TextButton(nullptr);
                retry->setObjectName(QStringLiteral("retry"));
                retry->setText(appStrings().commonRetry());
                retry->setOnTap([this] { load(); });
                column->addSpacing(8);
                column->addWidget(retry, 0, Qt::AlignHCenter);
            }
        }
        column->addStretch(1);
    } else {
        column->setSpacing(14);
        for (const ModerationNotice& notice : _notices) {
            // take() removes the card from the map, so what is left at the end has no notice any
            // more. It gives null for an unknown id, and a second notice with the same id gets a
            // card of its own.
            NoticeCard* card = kept.take(notice.id());
            if (card)
                card->setNotice(notice);
            else
                card = new NoticeCard(notice, [this] { load(); });
            // Moves a kept card out of the old content before that is replaced; as a child of the
            // old content it would be destroyed along with it.
            card->setParent(content);
            column->addWidget(card);
        }
        column->addStretch(1);
    }
    // These cards belong to notices that are not shown any more. Deletion is deferred, since a
    // rebuild can start from a callback of one of the cards.
    for (NoticeCard* gone : std::as_const(kept))
        gone->deleteLater();
    // Comes last, so the old content is still there while its cards are being moved.
    replaceScrollContent(_scroll, content);
}

// Found by the object name given in rebuild(), so it is null unless the error state is on show.
// The pointer holds only until the next rebuild.
Pressable* ModerationScreen::retryButton() const
{
    return _scroll->widget() ? _scroll->widget()->findChild<Pressable*>(QStringLiteral("retry")) : nullptr;
}

// Searches the current content, so it gives null for an unknown id and also while the spinner or a
// centred text is shown.
NoticeCard* ModerationScreen::cardOf(std::uint64_t noticeId) const
{
    if (!_scroll->widget())
        return nullptr;
    for (NoticeCard* card : _scroll->widget()->findChildren<NoticeCard*>())
        if (card->noticeId() == noticeId)
            return card;
    return nullptr;
}

}  // namespace kestu
