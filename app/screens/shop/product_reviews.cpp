#include "app/screens/shop/product_reviews.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/shop/shop_controls.h"
#include "app/screens/work/work_files.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon reviewStarFull{0xe838};
constexpr Icon reviewStarHalf{0xe839};
constexpr Icon reviewHeart{0xe87d};

WindowModal::Look reviewSheetLook()
{
    WindowModal::Look look;
    look.atBottom = true;
    look.maxWidth = 560;
    look.radius = 22;
    return look;
}

// "dd.MM.yyyy" in local time.
QString reviewDate(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString replyAuthor(const User& user)
{
    const QString name = QString::fromStdString(user.name());
    return name.isEmpty() ? QStringLiteral("@") + QString::fromStdString(user.username()) : name;
}

// The heart and its count; its look is the card's review.
class ReviewLikeButton : public Pressable {
public:
    ReviewLikeButton(const ReviewCard* card, QWidget* parent)
        : Pressable(parent)
        , _card(card)
    {
        setObjectName(QStringLiteral("review like"));
        followSkin(this);
    }
    QSize sizeHint() const override
    {
        QFont font = this->font();
        font.setPixelSize(textPx(12));
        const QString count = _card->likeText();
        const int text = count.isEmpty() ? 0 : 4 + QFontMetrics(font).horizontalAdvance(count);
        return {6 + 16 + text + 6, 4 + 18 + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool liked = _card->review().liked_by_me();
        paintIcon(p, liked ? reviewHeart : Icons::favoriteBorder, QRectF(6, (height() - 16) / 2.0, 16, 16), 16,
                  liked ? skin.danger : skin.subtext);
        const QString count = _card->likeText();
        if (count.isEmpty())
            return;
        QFont font = p.font();
        font.setPixelSize(textPx(12));
        p.setFont(font);
        p.setPen(skin.subtext);
        p.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    }

private:
    const ReviewCard* _card;
};

// One attachment of a review's strip, 120 high.
class ReviewMediaTile : public QWidget {
public:
    ReviewMediaTile(const Attachment& attachment, const std::vector<Attachment>& gallery, QWidget* parent)
        : QWidget(parent)
    {
        AttachmentViewArgs args;
        args.attachment = attachment;
        args.gallery = gallery;
        args.maxWidth = 160;
        args.maxHeight = 120;
        _view = std::make_unique<AttachmentView>(std::move(args));
        _view->setOnScreen(true);
        connect(_view.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
        const QSizeF size = _view->size(160, QSizeF(1280, 800));
        setFixedSize(int(std::ceil(std::max(40.0, size.width()))), 120);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        _view->paint(p, QRectF(rect()), skinOf(this));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            _view->tap(event->position(), QSizeF(size()), this);
    }

private:
    std::unique_ptr<AttachmentView> _view;
};

bool sameReview(const Review& a, const Review& b) { return a.SerializeAsString() == b.SerializeAsString(); }

}  // namespace

// --- the stars ---

ShopStars::ShopStars(double value, double size, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _value(value)
    , _size(size)
    , _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("shop stars"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_onChanged)
        setCursor(Qt::PointingHandCursor);
    followSkin(this);
}

void ShopStars::setValue(double value)
{
    if (value == _value)
        return;
    _value = value;
    update();
}

ShopStars::Fill ShopStars::fillOf(double value, int index)
{
    if (value >= index)
        return Fill::full;
    if (value >= index - 0.5)
        return Fill::half;
    return Fill::outline;
}

double ShopStars::pad() const { return _onChanged ? 4 : 0; }

int ShopStars::starAt(double x) const
{
    const double slot = _size + 2 * pad();
    if (x < 0 || x >= 5 * slot)
        return 0;
    int index = int(x / slot);
    if (layoutDirection() == Qt::RightToLeft)
        index = 4 - index;
    return index + 1;
}

QSize ShopStars::sizeHint() const
{
    const double slot = _size + 2 * pad();
    return {int(std::ceil(5 * slot)), int(std::ceil(slot))};
}

void ShopStars::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double slot = _size + 2 * pad();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 1; i <= 5; ++i) {
        const int place = rtl ? 5 - i : i - 1;
        const QRectF box(place * slot + pad(), pad(), _size, _size);
        const Fill fill = fillOf(_value, i);
        const Icon icon = fill == Fill::full ? reviewStarFull : fill == Fill::half ? reviewStarHalf : Icons::starBorder;
        const QColor colour = fill == Fill::outline ? skin.subtext : QColor::fromRgba(kAmber);
        if (fill == Fill::half && rtl) {
            // The filled half stands at the reading start.
            p.save();
            p.translate(box.center());
            p.scale(-1, 1);
            p.translate(-box.center());
            paintIcon(p, icon, box, _size, colour);
            p.restore();
        } else {
            paintIcon(p, icon, box, _size, colour);
        }
    }
}

void ShopStars::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_onChanged || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (event->position().y() < 0 || event->position().y() > height())
        return;
    if (const int star = starAt(event->position().x()))
        _onChanged(star);
}

// --- a review ---

ReviewCard::ReviewCard(Review review, bool highlighted, QWidget* parent)
    : QWidget(parent)
    , _given(review)
    , _review(std::move(review))
    , _highlighted(highlighted)
{
    setObjectName(QStringLiteral("review card"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 12, 12, 12);
    _column->setSpacing(0);
    followSkin(this);
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
}

ReviewCard::~ReviewCard() = default;

void ReviewCard::setReview(const Review& review)
{
    if (sameReview(review, _given))
        return;
    _given = review;
    _review = review;
    rebuild();
}

QString ReviewCard::likeText() const
{
    return _review.likes_count() > 0 ? QString::number(_review.likes_count()) : QString();
}

void ReviewCard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_highlighted ? skin.accent : skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(box, skin.radius, skin.radius);
    if (_highlighted) {
        QColor veil = skin.accent;
        veil.setAlphaF(0.12);
        p.setBrush(veil);
        p.drawRoundedRect(box, skin.radius, skin.radius);
    }
}

void ReviewCard::rebuild()
{
    if (_replyField)
        _draft = _replyField->text();
    // Everything is made anew inside a fresh holder; the old one goes on the
    // next turn (a tap inside it may still be running).
    if (_content) {
        // The focus stays on the card rather than wander off the sheet.
        if (_content->isAncestorOf(QApplication::focusWidget()))
            setFocus();
        _content->hide();
        _content->deleteLater();
    }
    auto* content = new QWidget(this);
    _content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _column->addWidget(content);
    _replyField = nullptr;
    _sendButton = nullptr;
    _likeButton = nullptr;
    const AppLocalizations& s = appStrings();

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    const QString name = displayName(_review.author());
    header->addWidget(new GlossyAvatar(name, 32, _review.author().avatar_id(), false, {}, content), 0, Qt::AlignTop);
    auto* who = new QVBoxLayout;
    who->setSpacing(0);
    QLabel* author = shopLabel(name, 14, 600, &KestuSkin::text, content);
    author->setObjectName(QStringLiteral("review author"));
    author->setWordWrap(false);
    who->addWidget(author);
    QLabel* date = shopLabel(reviewDate(_review.created_at()), 11, 400, &KestuSkin::subtext, content);
    date->setObjectName(QStringLiteral("review date"));
    who->addWidget(date);
    header->addLayout(who, 1);
    header->addWidget(new ShopStars(_review.rating(), 16, {}, content), 0, Qt::AlignTop);
    column->addLayout(header);

    const QString text = QString::fromStdString(_review.text());
    if (!text.isEmpty()) {
        column->addSpacing(8);
        QLabel* body = shopLabel(text, 14, 400, &KestuSkin::text, content);
        body->setObjectName(QStringLiteral("review text"));
        column->addWidget(body);
    }

    if (_review.media_size() > 0) {
        column->addSpacing(8);
        auto* strip = shopScrollArea(this, true);
        strip->setObjectName(QStringLiteral("review media"));
        strip->setFixedHeight(120);
        auto* tiles = new QWidget;
        auto* row = new QHBoxLayout(tiles);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const std::vector<Attachment> gallery(_review.media().begin(), _review.media().end());
        for (const Attachment& item : gallery)
            row->addWidget(new ReviewMediaTile(item, gallery, tiles));
        row->addStretch(1);
        strip->setWidget(tiles);
        seeThroughScroll(strip);
        column->addWidget(strip);
    }

    column->addSpacing(6);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    auto* like = new ReviewLikeButton(this, content);
    like->setOnTap([this] { this->like(); });
    _likeButton = like;
    actions->addWidget(like);
    auto* reply = new LabelButton(s.commonReply(), 12, 400, QSize(0, 26), 6, content);
    reply->setObjectName(QStringLiteral("review reply"));
    reply->setOnTap([this] { toggleReplyBox(); });
    const auto tint = [reply] { reply->setColor(skinOf(reply).subtext); };
    tint();
    onSkinChange(reply, tint);
    actions->addWidget(reply);
    actions->addStretch(1);
    column->addLayout(actions);

    for (const ReviewReply& answer : _review.replies()) {
        column->addSpacing(6);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(14, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new GlossyAvatar(displayName(answer.author()), 22, answer.author().avatar_id(), false, {}, content),
                        0, Qt::AlignTop);
        auto* words = new QLabel(this);
        words->setObjectName(QStringLiteral("review answer"));
        words->setWordWrap(true);
        words->setTextFormat(Qt::RichText);
        QFont font = words->font();
        font.setPixelSize(textPx(13));
        words->setFont(font);
        const QString who = replyAuthor(answer.author()).toHtmlEscaped();
        const QString said = QString::fromStdString(answer.text()).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                             QStringLiteral("<br>"));
        followSkinStyle(words, [words, who, said](const KestuSkin& skin) {
            words->setText(QStringLiteral("<b style=\"color:%1\">%2&nbsp;&nbsp;</b>%3")
                               .arg(shopAccentTone(skin).name(), who, said));
            return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name());
        });
        line->addWidget(words, 1);
        column->addLayout(line);
    }

    if (_replyOpen) {
        column->addSpacing(8);
        auto* box = new QHBoxLayout;
        box->setSpacing(6);
        _replyField = new QLineEdit(_draft, content);
        _replyField->setObjectName(QStringLiteral("review reply field"));
        _replyField->setPlaceholderText(s.reviewReplyHint());
        QFont font = _replyField->font();
        font.setPixelSize(textPx(13));
        _replyField->setFont(font);
        followSkinStyle(_replyField, [](const KestuSkin& skin) {
            return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                  " padding: 6px 10px; }")
                .arg(skin.inset.name(QColor::HexArgb), skin.text.name(), skin.hairline.name(QColor::HexArgb));
        });
        connect(_replyField, &QLineEdit::returnPressed, this, [this] { runLogged(_send(), QStringLiteral("shop: reply")); });
        box->addWidget(_replyField, 1);
        _sendButton = new IconButton(Icons::send, 32, content);
        _sendButton->setObjectName(QStringLiteral("review send"));
        _sendButton->setTint([](const KestuSkin& skin) { return shopAccentTone(skin); });
        _sendButton->setOnTap([this] { runLogged(_send(), QStringLiteral("shop: reply")); });
        _sendButton->setEnabled(!_sending);
        box->addWidget(_sendButton);
        column->addLayout(box);
    }
    content->show();
    if (_replyField)
        _replyField->setFocus();
    update();
}

void ReviewCard::toggleReplyBox()
{
    _replyOpen = !_replyOpen;
    rebuild();
}

void ReviewCard::showLike()
{
    if (_likeButton) {
        _likeButton->updateGeometry();
        _likeButton->update();
    }
}

void ReviewCard::like()
{
    if (!_likeRunning) {
        // What the server holds, as far as the card knows.
        _standLiked = _review.liked_by_me();
        _standCount = _review.likes_count();
    }
    const bool target = !_review.liked_by_me();
    const std::uint32_t count = _review.likes_count();
    _review.set_liked_by_me(target);
    _review.set_likes_count(target ? count + 1 : (count > 0 ? count - 1 : 0));
    ++_likeTaps;
    showLike();
    if (!_likeRunning)
        runLogged(sendLikes(), QStringLiteral("shop: review like"));
}

QCoro::Task<void> ReviewCard::sendLikes()
{
    QPointer<ReviewCard> self(this);
    _likeRunning = true;
    for (;;) {
        const std::uint64_t taps = _likeTaps;
        const bool want = _review.liked_by_me();
        std::optional<LikeReviewResponse> answer;
        try {
            auto asking = api::likeReview(session().api(), _review.id(), want);
            answer = co_await asking;
        } catch (...) {
            // What stood before stays what the server holds.
        }
        if (!self)
            co_return;
        if (answer) {
            _standLiked = answer->liked_by_me();
            _standCount = answer->likes_count();
        }
        // Nothing tapped since, or the taps since came back to what the
        // server holds: show that. Otherwise send the newer wish.
        if (taps == _likeTaps || _review.liked_by_me() == _standLiked) {
            _review.set_liked_by_me(_standLiked);
            _review.set_likes_count(_standCount);
            break;
        }
    }
    _likeRunning = false;
    showLike();
}

QCoro::Task<void> ReviewCard::_send()
{
    if (!_replyField || _sending)
        co_return;
    const QString text = _replyField->text().trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<ReviewCard> self(this);
    _sending = true;
    if (_sendButton)
        _sendButton->setEnabled(false);
    std::optional<Review> answered;
    try {
        auto asking = api::replyReview(session().api(), _review.id(), text);
        answered = co_await asking;
    } catch (...) {
    }
    if (!self)
        co_return;
    _sending = false;
    if (!answered) {
        // The typed text stays for another try.
        if (_sendButton)
            _sendButton->setEnabled(true);
        co_return;
    }
    const bool liked = _review.liked_by_me();
    const std::uint32_t likes = _review.likes_count();
    _review = std::move(*answered);
    if (_likeRunning) {
        // The like on its way decides those two.
        _review.set_liked_by_me(liked);
        _review.set_likes_count(likes);
    }
    _draft.clear();
    if (_replyField)
        _replyField->clear();
    _replyOpen = false;
    rebuild();
}

// --- the list ---

ReviewsListSheet::ReviewsListSheet(QWidget* window, std::vector<Review> reviews, std::uint64_t focus)
    : WindowModal(window, reviewSheetLook(), 0)
    , _focus(focus)
{
    setObjectName(QStringLiteral("reviews list"));
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = shopLabel(appStrings().shopReviews(), 17, 700, &KestuSkin::text, body);
    title->setObjectName(QStringLiteral("reviews title"));
    onLanguageChange(title, [title] { title->setText(appStrings().shopReviews()); });
    column->addWidget(title);
    column->addSpacing(8);
    for (Review& review : reviews) {
        const bool focused = focus != 0 && review.id() == focus;
        auto* reviewCard = new ReviewCard(std::move(review), focused, body);
        _cards.push_back(reviewCard);
        column->addWidget(reviewCard);
        column->addSpacing(10);
    }
    auto* sheet = new KeyboardSheet(body, QMargins(16, 12, 16, 16), false, nullptr, card());
    outer->addWidget(sheet);
    open();
    if (_focus != 0)
        // After the next frame, once the cards have their places.
        QTimer::singleShot(0, this, [this] { scrollToFocus(); });
}

int ReviewsListSheet::focusOffset() const
{
    auto* scroll = findChild<QScrollArea*>();
    if (!scroll || !scroll->widget())
        return 0;
    for (ReviewCard* c : _cards) {
        if (!c->highlighted())
            continue;
        const int top = c->mapTo(scroll->widget(), QPoint(0, 0)).y();
        const int view = scroll->viewport()->height();
        const int target = int(std::lround(top - kAlignment * (view - c->height())));
        return std::clamp(target, 0, scroll->verticalScrollBar()->maximum());
    }
    return 0;
}

int ReviewsListSheet::scrollValue() const
{
    auto* scroll = findChild<QScrollArea*>();
    return scroll ? scroll->verticalScrollBar()->value() : 0;
}

void ReviewsListSheet::scrollToFocus()
{
    auto* scroll = findChild<QScrollArea*>();
    if (!scroll || !scroll->widget())
        return;
    if (QLayout* layout = scroll->widget()->layout())
        layout->activate();
    auto* move = new QVariantAnimation(this);
    move->setDuration(kScrollMs);
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setStartValue(scroll->verticalScrollBar()->value());
    move->setEndValue(focusOffset());
    QPointer<QScrollBar> bar(scroll->verticalScrollBar());
    connect(move, &QVariantAnimation::valueChanged, this, [bar](const QVariant& value) {
        if (bar)
            bar->setValue(value.toInt());
    });
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<void> showReviewsList(QWidget* context, std::vector<Review> reviews, std::uint64_t focus)
{
    if (!context || !context->window())
        co_return;
    QPointer<ReviewsListSheet> sheet = new ReviewsListSheet(context->window(), std::move(reviews), focus);
    co_await qCoro(sheet.data(), &WindowModal::answered);
}

// --- the review sheet ---

std::function<QCoro::Task<QStringList>(QWidget*)>& reviewMediaPicker()
{
    static std::function<QCoro::Task<QStringList>(QWidget*)> pick = [](QWidget* context) {
        PickMediaOptions options;
        options.multiple = false;
        options.gifs = false;
        return pickMedia(context, options);
    };
    return pick;
}

ReviewSheet::ReviewSheet(QWidget* window, std::optional<Review> mine, Post post,
                         std::shared_ptr<std::optional<Review>> result)
    : WindowModal(window, reviewSheetLook(), 0)
    , _mine(std::move(mine))
    , _post(std::move(post))
    , _result(std::move(result))
    , _stars(_mine ? std::clamp(_mine->rating(), 1, 5) : 5)
{
    setObjectName(QStringLiteral("review sheet"));
    if (_mine)
        _media.assign(_mine->media().begin(), _mine->media().end());
    new QVBoxLayout(card());
    card()->layout()->setContentsMargins(0, 0, 0, 0);
    build(_mine ? QString::fromStdString(_mine->text()) : QString());
    // Made again in the new words, with what was written.
    onLanguageChange(this, [this] { build(_text->text()); });
    open();
    if (!_mine && _text->textEdit())
        _text->textEdit()->setFocus();
}

void ReviewSheet::build(const QString& text)
{
    shopClearLayout(card()->layout());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _starsView = new ShopStars(_stars, 34, [this](int star) { setStars(star); }, body);
    column->addWidget(_starsView, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    FormTextField::Options field;
    field.text = text;
    field.hintOf = [] { return appStrings().shopReviewHint(); };
    field.maxLines = std::nullopt;
    field.autofocus = !_mine;
    _text = new FormTextField(field);
    _text->setObjectName(QStringLiteral("review text field"));
    column->addWidget(new FormSection(std::nullopt, {_text}, true));
    _chips = new WorkFileChips(_media, [this](int index) { removeMedia(index); });
    _chips->setObjectName(QStringLiteral("review chips"));
    _attachHolder = new QWidget;
    new QVBoxLayout(_attachHolder);
    _attachHolder->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new FormSection(appStrings().shopReviewPhotos(), {_chips, _attachHolder}));
    const bool edit = _mine.has_value();
    _header = new SheetHeader([edit] { return edit ? appStrings().shopEditReview() : appStrings().shopLeaveReview(); },
                              [] { return appStrings().commonDone(); }, {});
    _header->setObjectName(QStringLiteral("review header"));
    _header->setOnCancel([this] {
        if (!_saving)
            answer(0);
    });
    card()->layout()->addWidget(new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, _header, card()));
    refresh();
}

void ReviewSheet::refresh()
{
    _starsView->setValue(_stars);
    _chips->setFiles(_media);
    _chips->setVisible(!_media.empty());
    _header->setBusy(_saving);
    _header->setAction(_uploading ? SheetHeader::Action()
                                  : SheetHeader::Action([this] { runLogged(_save(), QStringLiteral("shop: review")); }));
    shopClearLayout(_attachHolder->layout());
    auto* attach = new FormActionRow(appStrings().workAttachFile(),
                                     [this] { runLogged(_attach(), QStringLiteral("shop: review media")); },
                                     Icons::addPhoto, false, _uploading);
    attach->setObjectName(QStringLiteral("review attach"));
    _attachHolder->layout()->addWidget(attach);
    attach->show();
}

void ReviewSheet::setStars(int stars)
{
    _stars = std::clamp(stars, 1, 5);
    refresh();
}

void ReviewSheet::removeMedia(int index)
{
    if (index < 0 || index >= int(_media.size()))
        return;
    _media.erase(_media.begin() + index);
    refresh();
}

QCoro::Task<void> ReviewSheet::_attach()
{
    if (_uploading)
        co_return;
    QPointer<ReviewSheet> self(this);
    auto picking = reviewMediaPicker()(this);
    const QStringList files = co_await picking;
    if (!self || files.isEmpty() || _uploading)
        co_return;
    _uploading = true;
    refresh();
    // The upload tells its own failures.
    auto uploading = uploadPickedFile(this, files.front());
    std::optional<Attachment> attached = co_await uploading;
    if (!self)
        co_return;
    _uploading = false;
    if (attached)
        _media.push_back(std::move(*attached));
    refresh();
}

QCoro::Task<void> ReviewSheet::_save()
{
    if (_saving || _uploading)
        co_return;
    QPointer<ReviewSheet> self(this);
    _saving = true;
    refresh();
    ReviewUpsertRequest request;
    request.set_post_id(_post.id());
    request.set_rating(_stars);
    request.set_text(_text->text().trimmed().toStdString());
    for (const Attachment& item : _media)
        request.add_media_ids(item.id());
    try {
        auto saving = api::upsertReview(session().api(), std::move(request));
        Review saved = co_await saving;
        if (!self)
            co_return;
        showAppToast(appStrings().shopReviewSaved());
        *_result = std::move(saved);
        answer(1);
    } catch (const ApiException& error) {
        if (!self)
            co_return;
        _saving = false;
        refresh();
        showAppToast(error.message());
    }
}

QCoro::Task<std::optional<Review>> showReviewSheet(QWidget* context, std::optional<Review> mine, Post post)
{
    if (!context || !context->window())
        co_return std::nullopt;
    auto result = std::make_shared<std::optional<Review>>();
    QPointer<ReviewSheet> sheet = new ReviewSheet(context->window(), std::move(mine), std::move(post), result);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return *result;
}

}  // namespace kestu
