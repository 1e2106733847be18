/*
 * Draws the bell with its unseen count and runs the sheet behind it, where notices are opened,
 * swiped away or cleared. The bell store owns the list: rows and sheet only ask it to dismiss or
 * clear, and its changed signal makes the button repaint and the sheet rebuild its rows. Tapping a
 * row closes the sheet and then sends an app-wide request to open the target, except for a direct
 * request, which asks first and closes the sheet only once a chat comes back. showBellSheet() ties
 * this together: it starts a refresh, waits for the sheet to close and then tells the store.
 */
#include "app/screens/activity/bell_sheet.h"

#include <algorithm>

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/bell/bell_store.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/chat/friendly_error.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/shop.h"
#include "app/protocol/user.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

namespace kestu {

namespace {

// The blank between the name and the action; none when there is no name, so
// a notice without an actor does not start with a gap.
QString bellRowJoiner(const BellRowText& text)
{
    return text.name.isEmpty() && text.extra.isEmpty() ? QString() : QStringLiteral(" ");
}

constexpr Icon kBellOutlined{0xe7f5};  // notifications_none
constexpr Icon kBellFilled{0xe7f4};    // notifications
constexpr int kBellAvatar = 38;
constexpr int kBellCover = 40;
// Size times line factor gives a line of 16.875 px; sizeHint() rounds it up to 17, while
// paintEvent() uses it as it is.
constexpr double kBellTextPx = 13.5;
constexpr double kBellLine = 1.25;

QString bellStatusLabel(const std::string& status)
{
    const AppLocalizations& s = appStrings();
    switch (orderStatusLabel(status)) {
    case OrderStatus::processing:
        return s.shopStatusProcessing();
    case OrderStatus::shipping:
        return s.shopStatusShipping();
    case OrderStatus::delivered:
        return s.shopStatusDelivered();
    case OrderStatus::cancelled:
        return s.shopStatusCancelled();
    // Leaves the switch for the return below it, which also answers for a value that no case
    // names.
    case OrderStatus::fresh:
        break;
    }
    return s.shopStatusNew();
}

// Where the sheet goes for a notice; none for a row that is not tappable.
bool bellKindTappable(const std::string& kind) { return kind != "follow" && kind != "channel_follow"; }

}  // namespace

// 0 and below give an empty text, 99 gives "99" and 100 gives "99+", so the badge never has to
// hold more than three characters.
QString bellBadgeText(int unseen)
{
    if (unseen <= 0)
        return {};
    return unseen > 99 ? QStringLiteral("99+") : QString::number(unseen);
}

QColor bellBadgeInk(const KestuSkin& skin)
{
    // The ink of the two that stands out more on the accent.
    const QColor white(Qt::white);
    // The skin's own ink counts as the dark choice only when it is darker than the accent;
    // otherwise black takes its place.
    const QColor dark = luminance(skin.onPrimary()) < luminance(skin.accent) ? skin.onPrimary() : QColor(Qt::black);
    const double fill = luminance(skin.accent);
    // Compares two contrast ratios, where 1.05 is white's luminance of 1 plus 0.05. With black as
    // the dark ink, an accent of luminance 0.1 gives 7 for white against 3, so white wins; at 0.5
    // it is about 1.9 against 11, so the dark ink does. A tie goes to white.
    return (1.05 / (fill + 0.05)) >= ((fill + 0.05) / (luminance(dark) + 0.05)) ? white : dark;
}

// Splits a notice into parts that are styled separately when painted. Without an actor the name
// stays empty, and a kind that has no branch of its own is worded as an order status.
BellRowText bellRowText(const Notice& notice, const QString& languageCode)
{
    const AppLocalizations& s = appStrings();
    BellRowText out;
    if (notice.has_actor())
        out.name = displayName(notice.actor());
    const std::string& kind = notice.kind();
    if (kind == "comment")
        out.action = s.bellComment();
    else if (kind == "reply")
        out.action = s.bellReply();
    else if (kind == "comment_like")
        out.action = s.bellCommentLike();
    else if (kind == "review")
        out.action = s.bellReview();
    else if (kind == "review_reply")
        out.action = s.bellReviewReply();
    else if (kind == "review_like")
        out.action = s.bellReviewLike();
    else if (kind == "follow")
        out.action = s.bellFollow();
    else if (kind == "channel_follow")
        out.action = s.bellChannelFollow();
    else if (kind == "post_like")
        out.action = s.bellPostLike();
    else if (kind == "direct_request")
        out.action = s.bellDirectRequest();
    else if (kind == "direct_approved")
        out.action = s.bellDirectApproved();
    else if (kind == "presentation_invite")
        out.action = languageCode == QLatin1String("ru") ? QStringLiteral("приглашает вас на презентацию")
                                                         : QStringLiteral("invited you to a presentation");
    else
        out.action = s.bellOrderStatus(static_cast<qint64>(notice.order_id()), bellStatusLabel(notice.order_status()));
    // Brings its own leading blank, because bellRowJoiner() supplies only the one before the
    // action. With no others the part stays empty.
    if (notice.others() >= 1)
        out.extra = QStringLiteral(" ") + s.bellOthers(static_cast<qint64>(notice.others()));
    out.star = notice.important();
    // The request's own text goes before a post title, and with neither the row has no second
    // line.
    if (!notice.direct_request_text().empty())
        out.second = QString::fromStdString(notice.direct_request_text());
    else if (!notice.post_title().empty())
        out.second = QString::fromStdString(notice.post_title());
    return out;
}

// --- BellButton ---

BellButton::BellButton(double iconSize, QWidget* parent)
    : QWidget(parent)
    , _iconSize(iconSize)
{
    setObjectName(QStringLiteral("bell button"));
    setCursor(Qt::PointingHandCursor);
    onLanguageChange(this, [this] { setToolTip(appStrings().bellTitle()); });
    followSkin(this);
    // Read once here because the signal reports only later changes.
    _unseen = bell().unseen();
    connect(&bell(), &BellStore::changed, this, [this] {
        _unseen = bell().unseen();
        update();
    });
}

QSize BellButton::sizeHint() const
{
    // An icon of 22 makes a widget 54 wide and 46 high. The room around the icon also holds the
    // badge, which reaches 6 px past the icon's right edge and 4 px above its top.
    const int side = static_cast<int>(_iconSize) + 24;
    return {side + 8, side};
}

void BellButton::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF icon((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
    const Icon glyph = _unseen > 0 ? kBellFilled : kBellOutlined;
    if (skin.dark) {
        // A soft shadow under the glyph keeps it readable over pictures.
        QColor shade = QColor::fromRgba(0x99000000);
        // Paints three copies, the farthest and faintest first: 2.1 px down at alpha 0.15, 1.4 px
        // at 0.2 and 0.7 px at 0.3. The glyph itself has to come after them to lie on top.
        for (int r = 3; r >= 1; --r) {
            shade.setAlphaF(0.6 / (r + 1));
            paintIcon(p, glyph, icon.translated(0, r * 0.7), _iconSize, shade);
        }
    }
    paintIcon(p, glyph, icon, _iconSize, skin.text);
    if (_unseen <= 0)
        return;
    const QString text = bellBadgeText(_unseen);
    const QFont f = kit::sizedFont(font(), 11, 800, 0);
    const QFontMetricsF fm(f);
    // At least 18 wide, twice the corner radius of 9, so that a single digit still gets fully
    // rounded ends.
    const double w = std::max(18.0, fm.horizontalAdvance(text) + 8);
    const double h = fm.height() + 2;
    // The right edge is fixed, so a longer text such as "99+" widens the badge to the left, over
    // the icon, and not out of the widget.
    const QRectF badge(icon.right() + 6 - w, icon.top() - 4, w, h);
    p.setPen(QPen(skin.hairline, 0.5));
    p.setBrush(skin.accent);
    p.drawRoundedRect(badge, 9, 9);
    p.setFont(f);
    p.setPen(bellBadgeInk(skin));
    p.drawText(badge, Qt::AlignCenter, text);
}

void BellButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the bell before the release opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        runLogged(showBellSheet(this), QStringLiteral("bell: sheet"));
}

// --- BellRow ---

BellRow::BellRow(const Notice& notice, std::function<void(const Notice&)> open,
                 std::function<void(const Notice&)> openActor, QWidget* parent)
    : QWidget(parent)
    , _notice(notice)
    , _open(std::move(open))
    , _openActor(std::move(openActor))
{
    setObjectName(QStringLiteral("notice-") + QString::number(notice.id()));
    // As tall as its text: a long list scrolls rather than squeezing rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followSkin(this);
    // Fills _text, which the avatar below takes its name from, so this has to come before the
    // avatar is built.
    onLanguageChange(this, [this] {
        _text = bellRowText(_notice, appStrings().localeName());
        updateGeometry();
        update();
    });
    auto* avatar = new GlossyAvatar(_text.name.isEmpty() ? QStringLiteral("?") : _text.name, kBellAvatar,
                                    notice.has_actor() ? notice.actor().avatar_id() : 0, false, {}, this);
    // The row handles all clicks and drags itself and tells an avatar tap by avatarRect(), so its
    // children must let the mouse through.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->move(avatarRect().topLeft());
    if (notice.has_post_cover()) {
        CachedImageParams params;
        params.id = notice.post_cover().id();
        params.size = notice.post_cover().size();
        params.category = MediaCategory::image;
        params.thumb = true;
        params.fit = ImageFit::cover;
        params.width = kBellCover;
        params.height = kBellCover;
        auto* cover = new CachedImageWidget(params, this);
        cover->setObjectName(QStringLiteral("notice cover"));
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover->setFixedSize(kBellCover, kBellCover);
        _cover = cover;
    }
    if (tappable())
        setCursor(Qt::PointingHandCursor);
    _animation = new QVariantAnimation(this);
    // One animation serves two movements: its value is the sideways offset while the row settles,
    // and the remaining share of the height once _gone is set. updateGeometry() makes the layout
    // ask sizeHint() again, which is how the rows below move up during the shrinking.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (_gone)
            _shrink = value.toDouble();
        else
            setOffset(value.toDouble());
        updateGeometry();
        update();
    });
}

bool BellRow::tappable() const { return bellKindTappable(_notice.kind()); }

// Separate from tappable(): a "follow" row does nothing when its text is tapped, yet its avatar
// still opens the actor. An actor with id 0 leads nowhere.
bool BellRow::avatarTappable() const { return _notice.has_actor() && _notice.actor().id() != 0; }

// On the leading side: the right one right to left.
QRect BellRow::avatarRect() const
{
    return QRect(isRightToLeft() ? width() - 16 - kBellAvatar : 16, 9, kBellAvatar, kBellAvatar);
}

// sizeHint() measures this line while paintEvent() joins the same parts itself. Both must stay
// alike, or a row gets the height of a text other than the one it draws.
QString bellRowLine(const BellRowText& text)
{
    return text.name + text.extra + bellRowJoiner(text) + text.action + (text.star ? QStringLiteral("  ★") : QString());
}

QSize BellRow::sizeHint() const
{
    const QFontMetricsF first(kit::sizedFont(font(), kBellTextPx, 400, 0));
    const int line = static_cast<int>(std::ceil(kBellTextPx * kBellLine));
    // What is left beside the avatar and the cover: at a width of 420 that is 338, or 288 with a
    // cover. The floor of 80 serves a row that has not been given a real width yet.
    const int textWidth = std::max(80, width() - 16 - kBellAvatar - 12 - 16 - (_cover ? kBellCover + 10 : 0));
    const QString all = bellRowLine(_text);
    const int lines = first.horizontalAdvance(all) > textWidth ? 2 : 1;
    int textHeight = lines * line;
    if (!_text.second.isEmpty())
        textHeight += 2 + static_cast<int>(std::ceil(QFontMetricsF(kit::sizedFont(font(), 12, 400, 0)).height()));
    // The avatar sets the minimum: one line (17) or two (34) both stay under 38, so such rows are
    // 56 high. Two lines plus a second text of, say, 15 px make 51, and the row 69.
    const int full = 9 + std::max(kBellAvatar, textHeight) + 9;
    return {320, static_cast<int>(std::round(full * _shrink))};
}

void BellRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    // Painted before the translation, so the red ground and its cross stay in place while the
    // row's content slides off them.
    if (_offset != 0) {
        p.fillRect(rect(), withOpacity(skin.danger, 0.25));
        paintIcon(p, Icons::close, QRectF(width() - 20 - 20, (height() - 20) / 2.0, 20, 20), 20, skin.text);
    }
    p.translate(_offset, 0);
    // A seen row at rest paints no ground and lets the sheet show through. Once shifted it needs
    // the surface colour to cover the red laid down above.
    if (!_notice.seen())
        p.fillRect(rect(), withOpacity(skin.accent, 0.07));
    else if (_offset != 0)
        p.fillRect(rect(), skin.surface);

    const bool rtl = isRightToLeft();
    const int coverRoom = _cover ? kBellCover + 10 : 0;
    // The avatar takes 38 + 12 from one side and the cover 40 + 10 from the other. At a width of
    // 420 with a cover the text therefore runs from 66 to 354 in both directions; without one, the
    // cover's side gains 50.
    const int left = rtl ? 16 + coverRoom : 16 + kBellAvatar + 12;
    const int right = rtl ? width() - 16 - kBellAvatar - 12 : width() - 16 - coverRoom;
    const int textWidth = std::max(20, right - left);
    const QFont base = kit::sizedFont(font(), kBellTextPx, 400, 0);
    const QString space = bellRowJoiner(_text);
    const QString star = _text.star ? QStringLiteral("  ★") : QString();
    const QString all = _text.name + _text.extra + space + _text.action + star;
    // The ranges follow each other without gaps over the joined string. A name of 3 letters, no
    // extra, a blank with an action of 5 and the star give 0 to 3, an empty range, 3 to 9 and 9 to
    // 12, as the star part counts its two blanks. A change in the order of the parts has to be
    // made here too.
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(skin.text);
    formats.append({0, static_cast<int>(_text.name.size()), bold});
    QTextCharFormat muted;
    muted.setForeground(skin.subtext);
    formats.append({static_cast<int>(_text.name.size()), static_cast<int>(_text.extra.size()), muted});
    QTextCharFormat plain;
    plain.setForeground(skin.text);
    const int actionStart = static_cast<int>(_text.name.size() + _text.extra.size());
    formats.append({actionStart, static_cast<int>(space.size() + _text.action.size()), plain});
    if (!star.isEmpty()) {
        QTextCharFormat starFormat;
        starFormat.setForeground(skin.accentText);
        formats.append({static_cast<int>(all.size() - star.size()), static_cast<int>(star.size()), starFormat});
    }
    QTextLayout layout(all, base);
    QTextOption option;
    // The side a line starts from follows the interface, not the script of the name that the text
    // happens to begin with.
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.setFormats(formats);
    const double lineHeight = kBellTextPx * kBellLine;
    layout.beginLayout();
    int lines = 0;
    double y = 0;
    int cut = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth);
        // A third line is created only to learn that the text does not fit. It is neither placed
        // nor counted, so lines stays at 2, and cut turning non-negative is the sign for the
        // shortened drawing below.
        if (lines == 2) {
            cut = line.textStart();
            break;
        }
        line.setPosition(QPointF(0, y));
        y += lineHeight;
        ++lines;
    }
    layout.endLayout();
    const double secondHeight =
        _text.second.isEmpty() ? 0 : 2 + QFontMetricsF(kit::sizedFont(font(), 12, 400, 0)).height();
    const double block = lines * lineHeight + secondHeight;
    // Centres the block: a single line in a row of 56 starts at about 19.6. While the row shrinks
    // the top stops at 9, so the text is clipped from below and does not slide upwards.
    const double top = std::max(9.0, (height() - block) / 2.0);
    // The shortened second line is drawn as plain text without the formats above, so it takes its
    // colour from this pen.
    p.setPen(skin.text);
    if (cut < 0) {
        layout.draw(&p, QPointF(left, top));
    } else {
        // Two lines at most: the first as laid out, the rest cut with an
        // ellipsis.
        layout.lineAt(0).draw(&p, QPointF(left, top));
        const QTextLine second = layout.lineAt(1);
        // Takes everything from the start of the second line on, not just what fitted there, so
        // that the ellipsis falls at the row's edge.
        const QString rest = all.mid(second.textStart());
        p.setFont(base);
        p.drawText(QRectF(left, top + lineHeight, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(base).elidedText(rest, Qt::ElideRight, textWidth));
    }
    if (!_text.second.isEmpty()) {
        const QFont small = kit::sizedFont(font(), 12, 400, 0);
        p.setFont(small);
        p.setPen(skin.subtext);
        p.drawText(QRectF(left, top + lines * lineHeight + 2, textWidth, QFontMetricsF(small).height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(_text.second, Qt::ElideRight, textWidth));
    }
    // The cover is a child widget that the painter's translation does not reach, so it gets the
    // offset added by hand.
    if (_cover)
        _cover->move(static_cast<int>((rtl ? 16 : width() - 16 - kBellCover) + _offset), (height() - kBellCover) / 2);
}

// Right to left, the avatar's place depends on the width, so a new width has to place it again
// even when the offset is unchanged.
void BellRow::resizeEvent(QResizeEvent*) { setOffset(_offset); }

void BellRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        setOffset(_offset);
    QWidget::changeEvent(event);
}

void BellRow::setOffset(double offset)
{
    // Text and cover read the offset at the next paint; the avatar is a widget of its own and is
    // moved at once.
    _offset = offset;
    if (QWidget* avatar = findChild<GlossyAvatar*>())
        avatar->move(avatarRect().topLeft() + QPoint(static_cast<int>(offset), 0));
    update();
}

void BellRow::mousePressEvent(QMouseEvent* event)
{
    // A row on its way out takes no more input, here and in the other handlers, so it cannot be
    // opened or dismissed a second time.
    if (event->button() != Qt::LeftButton || _gone)
        return;
    _pressed = true;
    _dragging = false;
    _pressAt = event->position();
}

void BellRow::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || _gone)
        return;
    const double dx = event->position().x() - _pressAt.x();
    // Up to 8 px of movement still counts as a tap. Once past that, the drag holds until the
    // release, so a row pulled out and brought back does not open.
    if (!_dragging && std::abs(dx) > 8)
        _dragging = true;
    if (_dragging)
        setOffset(dx);
}

void BellRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || _gone)
        return;
    _pressed = false;
    if (_dragging) {
        _dragging = false;
        // In a row 420 wide the limit is 168 px: letting go at 170 dismisses the notice, at 160
        // the row slides back.
        if (std::abs(_offset) > width() * 0.4)
            swipeAway(_offset > 0 ? 1 : -1);
        else
            settle();
        return;
    }
    const QPoint at = event->position().toPoint();
    // A tap on the avatar ends here even when there is no actor to open; it does not count as a
    // tap on the row.
    if (avatarRect().contains(at)) {
        if (avatarTappable() && _openActor)
            _openActor(_notice);
        return;
    }
    if (tappable() && _open && rect().contains(at))
        _open(_notice);
}

void BellRow::wheelEvent(QWheelEvent* event)
{
    // A sideways touchpad swipe moves the row as a drag does.
    const QPoint pixels = event->pixelDelta();
    // Touchpads report pixels. A wheel reports angles, usually 120 for a notch, which moves the
    // row by 60.
    const double dx = !pixels.isNull() ? pixels.x() : event->angleDelta().x() / 2.0;
    // A mostly vertical movement is passed on, so that the list around the row scrolls as usual.
    if (dx == 0 || std::abs(event->angleDelta().y()) > std::abs(event->angleDelta().x()) || _gone) {
        event->ignore();
        return;
    }
    event->accept();
    _wheelSum -= dx;
    setOffset(_wheelSum);
    if (std::abs(_offset) > width() * 0.4) {
        _wheelIdle.stop();
        swipeAway(_offset > 0 ? 1 : -1);
        return;
    }
    // A wheel sends no release, so a pause of 150 ms stands for one and lets the row slide back.
    _wheelIdle.start(150, [this] { settle(); });
}

void BellRow::settle()
{
    // The next sideways swipe has to count from zero, not from where this one ended.
    _wheelSum = 0;
    if (_gone)
        return;
    _animation->stop();
    _animation->setDuration(kSettleMs);
    _animation->setStartValue(_offset);
    _animation->setEndValue(0.0);
    _animation->start();
}

void BellRow::swipeAway(int direction)
{
    if (_gone)
        return;
    // Puts the content fully outside before the shrinking starts: at a width of 420 an offset of
    // -170 becomes -420, while one of -500 is kept.
    setOffset(direction * std::max(_offset * direction, static_cast<double>(width())));
    // Has to be set before the animation is touched; otherwise its values from 1 to 0 would be
    // taken for an offset and pull the content back into view.
    _gone = true;
    _animation->stop();
    _animation->setDuration(kShrinkMs);
    _animation->setStartValue(1.0);
    _animation->setEndValue(0.0);
    _animation->start();
    // The store drops the notice once the row has shrunk away.
    const Notice notice = _notice;
    // The callback holds its own copy of the notice and nothing of the row, since the store's
    // change may lead to a rebuild that discards the row.
    _goneTimer.start(kShrinkMs, [notice] { bell().dismiss(notice); });
}

// --- BellSheet ---

BellSheet::BellSheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bell sheet"));
    followSkin(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 0, 10, 0);
    _title = new QLabel(this);
    followSkinStyle(_title, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; %2; font-weight: 700; background: transparent;")
                              .arg(skin.text.name(), cssFontSize(16));
    });
    header->addWidget(_title, 1);
    _clearAll = new LabelButton(QString(), 13, 400, QSize(0, 32), 8, this);
    _clearAll->setObjectName(QStringLiteral("clear all"));
    onSkinChange(_clearAll, [this] { _clearAll->setColor(skinOf(this).subtext); });
    _clearAll->setOnTap([] { bell().clear(); });
    header->addWidget(_clearAll);
    column->addLayout(header);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet: a widget with one keeps the palette it was polished with.
    _scroll->setAutoFillBackground(false);
    // The viewport fills its own ground apart from the scroll area, so it has to be switched off
    // as well.
    _scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    _scroll->setWidget(list);
    column->addWidget(_scroll, 1);
    _empty = new QLabel(this);
    _empty->setObjectName(QStringLiteral("bell empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(28, 28, 28, 28);
    followSkinStyle(_empty, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name());
    });
    column->addWidget(_empty);
    // The title, the button and the empty note are created without text and get it here, in the
    // current language.
    onLanguageChange(this, [this] {
        _title->setText(appStrings().bellTitle());
        _clearAll->setLabel(appStrings().bellClearAll());
        _empty->setText(appStrings().bellEmpty());
    });
    connect(&bell(), &BellStore::changed, this, &BellSheet::rebuild);
    // The store may already hold notices, so the first list does not wait for a change.
    rebuild();
}

QSize BellSheet::sizeHint() const
{
    int rows = 0;
    for (BellRow* row : this->rows())
        rows += row->sizeHint().height();
    // 14, 32, 6 and 8 repeat the top margin, header height, spacing and bottom margin set in the
    // constructor and must change with them. Three rows of 56 give 228; in a window 800 high the
    // sheet stops at 600 and the list scrolls.
    const int content = 14 + 32 + 6 + (_empty->isHidden() ? rows : _empty->sizeHint().height()) + 8;
    // Never over three quarters of the window.
    const int cap = window() && window() != this ? static_cast<int>(window()->height() * 0.75) : 600;
    return {420, std::min(content, cap)};
}

// isHidden() tells only whether the button itself was hidden, so the answer also holds while the
// sheet is not on screen.
bool BellSheet::clearAllShown() const { return !_clearAll->isHidden(); }

bool BellSheet::emptyShown() const { return !_empty->isHidden(); }

std::vector<BellRow*> BellSheet::rows() const
{
    std::vector<BellRow*> out;
    // The stretch at the end is a layout item without a widget; the cast gives null for it and it
    // is left out.
    for (int i = 0; i < _rows->count(); ++i)
        if (auto* row = qobject_cast<BellRow*>(_rows->itemAt(i)->widget()))
            out.push_back(row);
    return out;
}

BellRow* BellSheet::rowOf(std::uint64_t noticeId) const
{
    for (BellRow* row : rows())
        if (row->notice().id() == noticeId)
            return row;
    return nullptr;
}

void BellSheet::rebuild()
{
    const std::vector<Notice> notices = bell().visible();
    // Rows that stay keep their widget (and a swipe in progress).
    std::vector<BellRow*> old = rows();
    // Deleting a layout item leaves its widget alive, so the rows in old survive and can be put
    // back below.
    while (QLayoutItem* item = _rows->takeAt(0))
        delete item;
    for (const Notice& notice : notices) {
        BellRow* row = nullptr;
        // The whole content must match, not just the id: a notice that has changed in any field
        // gets a new row. A reused entry is set to null, so whatever is left in old afterwards is
        // no longer listed.
        for (BellRow*& existing : old)
            if (existing && existing->notice().id() == notice.id() &&
                existing->notice().SerializeAsString() == notice.SerializeAsString()) {
                row = existing;
                existing = nullptr;
                break;
            }
        if (!row)
            row = new BellRow(
                notice, [this](const Notice& n) { open(n); },
                [this](const Notice& n) {
                    // An actor is opened as a shop only when marked as one; every other kind
                    // counts as a user.
                    const QString kind = n.actor_kind() == "shop" ? QStringLiteral("shop") : QStringLiteral("user");
                    const std::uint64_t id = n.actor().id();
                    close();
                    requestOpenEntity(kind, id);
                });
        _rows->addWidget(row);
    }
    // Emptying the layout took the stretch away too. It keeps a short list at the top.
    _rows->addStretch(1);
    for (BellRow* gone : old)
        if (gone) {
            gone->hide();
            // Deleted later, not now, because the rebuild may have been set off from this very
            // row, whose code is then still running.
            gone->deleteLater();
        }
    // Direct requests alone leave the button hidden; one notice of another kind beside them brings
    // it up.
    const bool anyNotice = std::any_of(notices.begin(), notices.end(),
                                       [](const Notice& n) { return n.kind() != "direct_request"; });
    _clearAll->setVisible(anyNotice);
    _scroll->setVisible(!notices.empty());
    _empty->setVisible(notices.empty());
    updateGeometry();
}

void BellSheet::close()
{
    // A second tap while the sheet is on its way out has no effect. approveRequest() reads the
    // same flag to see that the user has left.
    if (_closing)
        return;
    _closing = true;
    closeChatSheetOf(this);
}

void BellSheet::open(const Notice& notice)
{
    const std::string& kind = notice.kind();
    // The sheet stays open under the question, so declining brings the user back to the list.
    if (kind == "direct_request") {
        runLogged(approveRequest(notice), QStringLiteral("bell: approve a request"));
        return;
    }
    close();
    const auto chatId = static_cast<std::int64_t>(notice.chat_id());
    if (kind == "direct_approved") {
        if (chatId != 0)
            requestOpenChatById(chatId);
    } else if (kind == "presentation_invite") {
        requestOpenPresentation(chatId, static_cast<std::int64_t>(notice.presentation_id()));
    } else if (kind == "order_status") {
        // Without a chat there is nowhere to show the order, and the tap merely closes the sheet.
        if (chatId != 0)
            requestOpenOrder(static_cast<std::int64_t>(notice.order_id()), chatId);
    } else if (notice.post_id() != 0) {
        const std::uint64_t postId = notice.post_id();
        const auto comment = static_cast<std::int64_t>(notice.comment_id());
        const auto review = static_cast<std::int64_t>(notice.review_id());
        // The ids are passed as parameters, not captured: parameters are copied into the
        // coroutine, while captures belong to the lambda object, which is gone once this statement
        // ends and the fetch is still running. The sheet is not used inside either, as it is
        // closing.
        runLogged(
            [](std::uint64_t id, std::int64_t focusComment, std::int64_t focusReview) -> QCoro::Task<void> {
                try {
                    auto fetching = api::getPost(session().api(), id);
                    const std::optional<Post> post = co_await fetching;
                    if (post)
                        requestOpenPost(*post, focusComment, focusReview);
                } catch (...) {
                    // The user stays where they are.
                }
            }(postId, comment, review),
            QStringLiteral("bell: open a post"));
    }
}

// Takes the notice by value, since the row it came from may be replaced during either wait.
QCoro::Task<void> BellSheet::approveRequest(Notice notice)
{
    const QPointer<BellSheet> alive(this);
    const QString title = notice.has_actor() ? displayName(notice.actor()) : QString();
    auto asking = askApproveRequest(this, title, QString::fromStdString(notice.direct_request_text()));
    const bool yes = co_await asking;
    if (!yes || !alive)
        co_return;
    try {
        DirectRequest request;
        request.set_approve_id(notice.direct_request_id());
        auto approving = api::directRequest(session().api(), request);
        const std::optional<Chat> chat = co_await approving;
        // Asked again after the second wait: a user who has closed the sheet in the meantime is
        // not pulled into the chat.
        if (!chat || !alive || _closing)
            co_return;
        const auto id = static_cast<std::int64_t>(chat->id());
        close();
        requestOpenChatById(id);
    } catch (...) {
        // The message is shown only while the sheet is still open; after that the failure passes
        // silently.
        if (alive && !_closing)
            showAppToast(friendlyError(std::current_exception()));
    }
}

// --- the approval dialog ---

namespace {

// Asks whether to accept a direct request, answering 1 for accept and 0 for cancel. It opens
// itself at the end of its constructor, once all its content is in place.
class BellApproveCard : public WindowModal {
public:
    BellApproveCard(const QString& title, const QString& text, QWidget* window)
        : WindowModal(window, {false, 380, 16}, 0)
    {
        setObjectName(QStringLiteral("approve request"));
        const KestuSkin& skin = skinOf(window);
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(12);
        auto* heading = new QLabel(title, card());
        // The heading can hold an actor's name, which must appear as typed; by default a label
        // would render text that looks like markup. The request's text below is treated the same
        // way.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        followSkinStyle(heading, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; %2; font-weight: 600;").arg(skin.text.name(), cssFontSize(17));
        });
        column->addWidget(heading);
        auto* scroll = new QScrollArea(card());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // A long request scrolls inside these 220 px, so the buttons stay within reach.
        scroll->setMaximumHeight(220);
        auto* body = new QLabel(text);
        body->setObjectName(QStringLiteral("request text"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        followSkinStyle(body, [](const KestuSkin& skin) {
            return QStringLiteral("color: %1; %2;").arg(skin.text.name(), cssFontSize(14));
        });
        // Hands the label to the scroll area, which owns it from here on; that is why it was
        // created without a parent.
        scroll->setWidget(body);
        column->addWidget(scroll);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, card());
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(skin.subtext);
        cancel->setOnTap([this] { answer(0); });
        auto* accept = new LabelButton(appStrings().bellDirectAccept(), 15, 700, QSize(64, 36), 12, card());
        accept->setObjectName(QStringLiteral("accept"));
        accept->setColor(skin.accentText);
        accept->setOnTap([this] { answer(1); });
        buttons->addWidget(cancel);
        buttons->addWidget(accept);
        column->addLayout(buttons);
        open();
    }
};

}  // namespace

QCoro::Task<bool> askApproveRequest(QWidget* context, QString title, QString text)
{
    // With no window to cover, the question cannot be put and counts as declined.
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    QPointer<BellApproveCard> card = new BellApproveCard(title, text, window);
    const int yes = co_await qCoro(card.data(), &BellApproveCard::answered);
    // Only the accept button's 1 means yes; any other answer declines.
    co_return yes == 1;
}

QCoro::Task<void> showBellSheet(QWidget* context)
{
    // Not waited for: the sheet opens at once with what the store already has and rebuilds when
    // the store reports a change.
    runLogged(bell().refresh(), QStringLiteral("bell: refresh for the sheet"));
    auto* sheet = new BellSheet;
    ChatSheet* shown = openChatSheet(context, sheet, ChatSheetLook{0, true, 560});
    // There may be no sheet to wait for. After the wait context is not used again, as the button
    // may be gone by then.
    if (shown) {
        auto closing = shown->closed();
        co_await closing;
    }
    // Reached with or without a sheet, so the store always hears that the visit has ended.
    bell().closed();
}

}  // namespace kestu
