/*
 * Asks in a bottom sheet how a post is to be published and hands the choice to a waiting
 * coroutine. PublishChoices holds the rules on visibility and topics without any widget; the
 * sheet's switches and chips change it, then take their texts and states from it.
 * askPublishOptions() opens the sheet, lets the topic list load alongside and waits for the
 * answer. Publishing and saving a draft both end in finish(), which stores the result before it
 * answers, so that the coroutine finds it there. Any other answer gives none.
 */
#include "app/studio/publish_options.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/feed/tags.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

// Repeated slugs are dropped and the first order is kept, so [a, b, a] becomes [a, b]. The topic
// limit is not applied here: a longer list stays whole, and new topics can be added only once it
// has shrunk below the limit.
PublishChoices::PublishChoices(const PublishOptionsAsk& ask)
    : _public(ask.isPublic)
{
    for (const QString& slug : ask.tags)
        if (!_tags.contains(slug))
            _tags << slug;
}

// Reels-only implies public. Turning it off leaves the post public, since the earlier setting is
// not remembered.
void PublishChoices::setReelsOnly(bool on)
{
    _reelsOnly = on;
    if (on)
        _public = true;
}

// A chosen topic stays tappable at the limit, because removing one is the way to get below it
// again.
bool PublishChoices::tappable(const QString& slug) const { return selected(slug) || _tags.size() < kTopicLimit; }

void PublishChoices::tap(const QString& slug)
{
    if (selected(slug))
        _tags.removeAll(slug);
    else if (tappable(slug))
        _tags << slug;
}

QString PublishChoices::counter() const { return QStringLiteral("%1/%2").arg(_tags.size()).arg(kTopicLimit); }

// The values fill PublishOptions by position. Public is worked out again here, so a reels-only
// post goes out as public even if _public has been cleared since.
PublishOptions PublishChoices::publish() const { return {_public || _reelsOnly, _tags, false, _reelsOnly}; }

// Uses none of the choices made in the sheet: topics and visibility are not carried into a draft.
PublishOptions PublishChoices::saveDraft() { return {false, {}, true, false}; }

namespace {

// A topic: the accent and a bold label when chosen, dimmed and inert while
// the limit is reached.
class PublishTopicChip : public Pressable {
public:
    PublishTopicChip(QString slug, QWidget* parent)
        : Pressable(parent)
        , slug(std::move(slug))
    {
        setBorderRadius(16);
        onLanguageChange(this, [this] {
            // The language is the part before the underscore, so "pt_BR" looks up the name under
            // "pt". The this-> is needed because the constructor's parameter hides the member of
            // the same name, and it has been moved from.
            label = tagName(AppLocalizations::of(this).localeName().section(QLatin1Char('_'), 0, 0), this->slug);
            updateGeometry();
            update();
        });
    }
    QString slug;
    QString label;
    bool chosen = false;

    QFont chipFont() const
    {
        QFont f = font();
        f.setPixelSize(textPx(14));
        // Bold text is wider, so `chosen` has to be set before sizeHint() is asked; placeChips()
        // keeps to that order.
        f.setWeight(chosen ? QFont::Bold : QFont::Medium);
        return f;
    }
    QSize sizeHint() const override
    {
        return {QFontMetrics(chipFont()).horizontalAdvance(label) + 28, 32};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isActive())
            p.setOpacity(0.4);
        QColor fill = chosen ? skin.accent : skin.subtext;
        if (!chosen)
            fill.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        p.setFont(chipFont());
        // On the accent fill the caption takes the fill's own contrast colour.
        p.setPen(chosen ? kit::onAccentFill(skin) : skin.text);
        p.drawText(rect(), Qt::AlignCenter, label);
    }
};

// The sheet's content, as tall as what it holds: the sheet grows when the
// topics arrive, and only a window too low for it makes it scroll.
class PublishOptionsScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea bounds its own hint by the font size, which would keep the sheet short, so the
    // content's full height is asked for instead. Wrapped text may need more height at the actual
    // width, hence the larger of the two values.
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        QSize hint = widget()->sizeHint();
        if (widget()->hasHeightForWidth() && width() > 0)
            hint.setHeight(std::max(hint.height(), widget()->heightForWidth(width())));
        return hint;
    }
};

bool publishRussian(const QWidget* context)
{
    return AppLocalizations::of(context).localeName().startsWith(QLatin1String("ru"));
}

}  // namespace

// _choices is built from the member _ask because the parameter has been moved from by then; this
// relies on _ask being declared before _choices. The switch rows start without texts, which
// retranslate() fills in.
PublishOptionsSheet::PublishOptionsSheet(QWidget* window, PublishOptionsAsk ask)
    : WindowModal(window, [] {
        WindowModal::Look look;
        look.atBottom = true;
        look.maxWidth = 560;
        return look;
    }(), 0)
    , _ask(std::move(ask))
    , _choices(_ask)
{
    setObjectName(QStringLiteral("publishOptions"));
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 10, 0, 12);
    auto* handle = new QWidget(card());
    handle->setFixedSize(36, 4);
    handle->setObjectName(QStringLiteral("dragHandle"));
    onSkinChange(handle, [handle] {
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(skinOf(handle).hairline.name()));
    });
    outer->addWidget(handle, 0, Qt::AlignHCenter);
    // The content scrolls as a whole when the window is low.
    auto* scroll = new PublishOptionsScroll(card());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 8, 20, 0);
    column->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    if (!_ask.story) {
        _publicRow = new SwitchRow(QString(), QString(), _choices.isPublic(), [this](bool on) {
            _choices.setPublic(on);
            retranslate();
        }, body);
        _publicRow->setObjectName(QStringLiteral("publicSwitch"));
        column->addWidget(_publicRow);
    }
    if (_ask.reels) {
        _reelsRow = new SwitchRow(QString(), QString(), false, [this](bool on) {
            // Turning reels-only on also turns public on, so the public switch is brought into
            // line. A story has no such row, hence the check.
            _choices.setReelsOnly(on);
            if (_publicRow)
                _publicRow->setValue(_choices.isPublic());
            retranslate();
        }, body);
        _reelsRow->setObjectName(QStringLiteral("reelsOnlySwitch"));
        column->addWidget(_reelsRow);
    }
    _topics = new QWidget(body);
    auto* topics = new QVBoxLayout(_topics);
    topics->setContentsMargins(0, 4, 0, 0);
    auto* heading = new QHBoxLayout;
    _topicsTitle = new QLabel(_topics);
    followSkinText(_topicsTitle, &KestuSkin::text);
    _counter = new QLabel(_topics);
    _counter->setObjectName(QStringLiteral("topicCounter"));
    followSkinText(_counter, &KestuSkin::subtext);
    heading->addWidget(_topicsTitle);
    heading->addStretch(1);
    heading->addWidget(_counter);
    topics->addLayout(heading);
    _chipScroll = new QScrollArea(_topics);
    _chipScroll->setFrameShape(QFrame::NoFrame);
    _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipScroll->viewport()->setAutoFillBackground(false);
    // The chips are in no layout: placeChips() sets their positions and the size of this widget,
    // which the scroll area leaves alone because it is not made resizable.
    _chips = new QWidget;
    _chips->setAutoFillBackground(false);
    _chipScroll->setWidget(_chips);
    topics->addWidget(_chipScroll);
    // Hidden until rebuild() has topics to show, so a slow or failed load still leaves a sheet
    // that can publish.
    _topics->hide();
    column->addWidget(_topics);

    // The choices are read at the tap, so later changes of switches and chips are included.
    auto* publish = new GlossyButton([this] { return AppLocalizations::of(this).createPublish(); },
                                     [this] { finish(_choices.publish()); }, true, 0.8, {}, body);
    publish->setObjectName(QStringLiteral("publishButton"));
    column->addWidget(publish);
    auto* draft = new Pressable(body);
    draft->setObjectName(QStringLiteral("saveDraftRow"));
    auto* draftRow = new QHBoxLayout(draft);
    draftRow->setContentsMargins(4, 10, 4, 10);
    auto* draftIcon = new QLabel(draft);
    draftIcon->setObjectName(QStringLiteral("saveDraftIcon"));
    draftIcon->setFixedSize(24, 24);
    auto* draftLabel = new QLabel(draft);
    draftLabel->setObjectName(QStringLiteral("saveDraftLabel"));
    followSkinText(draftLabel, &KestuSkin::text);
    draftRow->addWidget(draftIcon);
    draftRow->addWidget(draftLabel, 1);
    onSkinChange(draftIcon, [draftIcon] {
        // 48 pixels at a ratio of 2 fill the 24×24 label and stay sharp on dense screens. The
        // painter has to end before the pixmap is handed over.
        QPixmap icon(48, 48);
        icon.setDevicePixelRatio(2);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        paintIcon(p, Icon{0xe161}, QRectF(0, 0, 24, 24), 22, skinOf(draftIcon).text);
        p.end();
        draftIcon->setPixmap(icon);
    });
    draft->setOnTap([this] { finish(PublishChoices::saveDraft()); });
    column->addWidget(draft);
    column->addStretch(1);

    // Set up once all the widgets exist, because retranslate() uses the topic labels without a
    // null check.
    onLanguageChange(this, [this, draftLabel] {
        draftLabel->setText(AppLocalizations::of(this).composeSaveDraft());
        retranslate();
    });
    open();
}

// Runs after each change of a switch or topic as well as of the language, because the titles and
// the counter depend on both.
void PublishOptionsSheet::retranslate()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    if (_publicRow) {
        _publicRow->setTitle(_choices.isPublic() ? t.profilePublic() : t.profilePrivate());
        _publicRow->setSubtitle(_choices.isPublic() ? t.composePublicSub() : t.composePrivateSub());
    }
    if (_reelsRow)
        _reelsRow->setTitle(publishRussian(this) ? QStringLiteral("Только в ленте видео")
                                                 : QStringLiteral("Videos feed only"));
    _topicsTitle->setText(t.composeTopics());
    _counter->setText(_choices.counter());
    // New words or new topics: the sheet takes its new height.
    if (_topics->layout())
        _topics->layout()->activate();
    // The sizes are renewed from the inside out, first the topics, then the body, then the card,
    // since each outer height is computed from the inner hints. The last step is posted, so the
    // card is laid out after the current handler returns; Qt deletes the posted event.
    if (auto* scroll = card()->findChild<PublishOptionsScroll*>()) {
        if (scroll->widget() && scroll->widget()->layout())
            scroll->widget()->layout()->activate();
        scroll->updateGeometry();
    }
    if (card()->layout())
        card()->layout()->invalidate();
    QCoreApplication::postEvent(card(), new QEvent(QEvent::LayoutRequest));
}

void PublishOptionsSheet::setVocabulary(std::vector<Tag> tags)
{
    _vocabulary = std::move(tags);
    rebuild();
}

void PublishOptionsSheet::rebuild()
{
    // The old chips are deleted at once, because placeChips() finds chips by searching the
    // children and would otherwise place the old ones too. A chip's tap must not lead here, as
    // this would delete the chip while its handler runs.
    qDeleteAll(_chips->findChildren<PublishTopicChip*>(QString(), Qt::FindDirectChildrenOnly));
    _topics->setVisible(!_ask.story && !_vocabulary.empty());
    for (const Tag& tag : _vocabulary) {
        auto* chip = new PublishTopicChip(QString::fromStdString(tag.slug()), _chips);
        chip->setObjectName(QStringLiteral("topic:") + chip->slug);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        chip->show();
    }
    placeChips();
    retranslate();
}

// Sets the chips in lines with gaps of 8. In a width of 300, chips 100 and 120 wide start at 0 and
// 108; a third of 90 would reach from 236 to 326, so it moves to x 0, y 40. This runs again after
// each tap, since a bold label changes the widths and the count decides which chips react.
void PublishOptionsSheet::placeChips()
{
    const auto chips = _chips->findChildren<PublishTopicChip*>(QString(), Qt::FindDirectChildrenOnly);
    // The lower bound keeps the lines usable while the viewport has no proper width yet.
    const int width = std::max(120, _chipScroll->viewport()->width());
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (PublishTopicChip* chip : chips) {
        chip->chosen = _choices.selected(chip->slug);
        // Whether a chip reacts depends on how many are chosen, so the callback is set anew on
        // each pass; at the limit the unchosen chips get an empty one.
        chip->setOnTap(_choices.tappable(chip->slug) ? Pressable::Callback([this, slug = chip->slug] {
            _choices.tap(slug);
            placeChips();
            retranslate();
        })
                                                     : Pressable::Callback());
        const QSize hint = chip->sizeHint();
        // Without x > 0, a chip wider than the whole line would leave an empty line above it. Such
        // a chip is cut to the line's width instead.
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += lineHeight + 8;
            lineHeight = 0;
        }
        // Right to left the lines fill from the right.
        chip->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, width, 1 << 20),
                                             QRect(x, y, std::min(hint.width(), width), hint.height())));
        chip->update();
        x += hint.width() + 8;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const int height = chips.isEmpty() ? 0 : y + lineHeight;
    _chips->setFixedSize(width, height);
    // At most 35 % of the window's height; it scrolls beyond.
    const int windowHeight = parentWidget() ? parentWidget()->height() : 800;
    _chipScroll->setFixedHeight(std::min(height + 2, int(windowHeight * 0.35)));
}

// Layouts mirror themselves when the direction changes, but the chips are placed by hand and need
// a new pass.
void PublishOptionsSheet::changeEvent(QEvent* event)
{
    WindowModal::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChips();
}

// A new width means new line breaks, and a new window height a new limit for the chip area.
void PublishOptionsSheet::resizeEvent(QResizeEvent* event)
{
    WindowModal::resizeEvent(event);
    placeChips();
}

void PublishOptionsSheet::finish(PublishOptions options)
{
    _result = std::move(options);
    // 1 is the answer that askPublishOptions() takes as a choice.
    answer(1);
}

QCoro::Task<std::optional<PublishOptions>> askPublishOptions(QWidget* context, PublishOptionsAsk ask)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    // Read before `ask` is moved into the sheet, after which its contents can no longer be relied
    // on.
    const bool story = ask.story;
    QPointer<PublishOptionsSheet> sheet = new PublishOptionsSheet(window, std::move(ask));
    if (!story) {
        // The topics load while the sheet can already be used. The pointer is a parameter and not
        // a capture, because parameters are copied into the coroutine's frame, while captures live
        // in the lambda object, which is gone before the load ends.
        runLogged(
            [](QPointer<PublishOptionsSheet> shown) -> QCoro::Task<void> {
                auto loading = TagVocabulary::load(session().api());
                std::vector<Tag> tags = co_await loading;
                // A list that arrives after the sheet has gone is dropped.
                if (shown)
                    shown->setVocabulary(std::move(tags));
            }(sheet),
            QStringLiteral("publish topics"));
    }
    auto answering = qCoro(sheet.data(), &PublishOptionsSheet::answered);
    const int answer = co_await answering;
    // The sheet may have been destroyed during the wait, and the QPointer is then null, so it is
    // tested before the result is read.
    if (answer != 1 || !sheet)
        co_return std::nullopt;
    co_return sheet->result();
}

}  // namespace kestu
