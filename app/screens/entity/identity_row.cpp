/*
 * Builds one line of widgets for a profile page inside a content widget and keeps it usable at
 * widths too small for it. The constructor creates the parts once; place() both measures them and
 * sets their geometry, and heightForWidth, lineHeight, resizeEvent and the language handler go
 * through it, so measured and real heights agree. When the row is narrower than layoutMin,
 * resizeEvent parks the content outside the row, paintEvent renders it scaled, and the press and
 * release handlers pass events on to the parked parts through forwardMouse.
 */
#include "app/screens/entity/identity_row.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/emotes/emote_views.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/user.h"
#include "app/screens/entity/entity_seams.h"
#include "app/screens/spaces/space_text.h"
#include "app/stories/story_ring.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/marks.h"

namespace kestu {

namespace {

constexpr double identityStatCount = 20;
constexpr double identityStatLabel = 13;
constexpr int identityTrailingSpace = 48;

QFont identityStatFont(const QWidget* widget, double size, bool bold)
{
    QFont font = widget->font();
    font.setPixelSize(int(size));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace

EntityStat::EntityStat(std::uint32_t count, QWidget* parent)
    : QWidget(parent)
    , _count(count)
{
    setObjectName(QStringLiteral("entity stat"));
    followSkin(this);
    onLanguageChange(this, [this] {
        updateGeometry();
        update();
    });
}

// Measures with the same fonts paintEvent draws with, so the two must change together. Both sides
// are rounded up, since a fraction cut off would clip the text.
QSize EntityStat::sizeHint() const
{
    const QFontMetricsF count(identityStatFont(this, identityStatCount, true));
    const QFontMetricsF label(identityStatFont(this, identityStatLabel, false));
    const double width = std::max(count.horizontalAdvance(QString::number(_count)),
                                  label.horizontalAdvance(appStrings().profileFollowersWord()));
    return {int(std::ceil(width)), int(std::ceil(count.height() + label.height()))};
}

void EntityStat::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSize natural = sizeHint();
    // Shrunk as a whole when the room is short.
    const double shrink =
        natural.width() > width() && natural.width() > 0 ? double(width()) / double(natural.width()) : 1.0;
    // Centre, scale, then step back by half the natural size: the text is drawn in natural
    // coordinates whatever the room. A hint of 80 in a widget 60 wide gives a shrink of 0.75, and
    // both lines keep their proportions.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(shrink, shrink);
    painter.translate(-natural.width() / 2.0, -natural.height() / 2.0);
    const QFont countFont = identityStatFont(this, identityStatCount, true);
    const QFont labelFont = identityStatFont(this, identityStatLabel, false);
    const double countHeight = QFontMetricsF(countFont).height();
    painter.setPen(skin.text);
    painter.setFont(countFont);
    painter.drawText(QRectF(0, 0, natural.width(), countHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     QString::number(_count));
    painter.setPen(skin.subtext);
    painter.setFont(labelFont);
    painter.drawText(QRectF(0, countHeight, natural.width(), natural.height() - countHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter, appStrings().profileFollowersWord());
}

// Optional parts are created only when their argument is present; their pointers stay null
// otherwise, and place() skips null ones. The parts are children of _content, so moving or
// rendering that one widget handles the whole line.
ProfileIdentityRow::ProfileIdentityRow(IdentityRowArgs args, QWidget* parent)
    : QWidget(parent)
    , _args(std::move(args))
{
    setObjectName(QStringLiteral("profile identity row"));
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("identity content"));

    _avatar = new GlossyAvatar(_args.name, avatarSize, _args.avatarId, _args.plainAvatar, {}, _content);
    _ring = new StoryRing(_args.storyUser, true, _content);
    User framed;
    framed.set_frame(_args.frame.toStdString());
    _ring->setFrame(avatarFrameOf(framed));
    _ring->setFrameWorn(_args.frameWorn);
    _ring->follow(_avatar);

    const EntityPageSeams& seams = entityPageSeams();
    _name = seams.styledName ? seams.styledName(_args.decorated, _args.name, _content) : nullptr;
    if (!_name)
        _name = new SpaceText(_args.name, 17, QFont::Bold, [](const KestuSkin& skin) { return skin.text; }, 2,
                              Qt::AlignLeft, _content);
    _name->setParent(_content);
    if (!_args.emblem.isEmpty())
        _emblem = new EmojiGlyph(_args.emblem, 18, _content);
    if (_args.bot)
        _botMark = new BotMark(10, _content);
    if (_args.verified)
        _verified = new VerifiedMark(18, _content);
    if (!_args.handle.isEmpty())
        _handle = new SpaceText(QLatin1Char('@') + _args.handle, 14, QFont::Normal,
                                [](const KestuSkin& skin) { return skin.subtext; }, 1, Qt::AlignLeft, _content);
    if (!_args.statusLine.isEmpty()) {
        _status = new SpaceText(_args.statusLine, 13, QFont::Normal, [](const KestuSkin& skin) { return skin.text; },
                                2, Qt::AlignLeft, _content);
        _status->setItalic(true);
        _status->setOpacity(0.85);
    }
    _stat = new EntityStat(_args.followerCount, _content);
    if (_args.trailing)
        _trailing = _args.trailing;
    if (_trailing)
        _trailing->setParent(_content);
    for (QWidget* row : _args.extraRows)
        row->setParent(_content);
    // _trailing is the handle from here on, and _content owns the widget. The extra rows stay in
    // _args because place() walks them there.
    _args.trailing = nullptr;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The stat's word takes another width in another language.
    onLanguageChange(this, [this] {
        place(width(), true);
        update();
    });
}

double ProfileIdentityRow::layoutWidth() const { return std::max(width(), layoutMin); }

// At a layout width of 380 this is 130; from 570 on it stays at 320. place() computes the same
// formula for its own width argument, so a change belongs in both.
double ProfileIdentityRow::nameColumnWidth() const { return std::min(layoutWidth() - 250.0, 320.0); }

// Runs in two stages: the first only measures and, without apply, returns before any widget is
// touched, which is what lets the const size queries call it. Widths under layoutMin are computed
// as layoutMin, so the height returned is unscaled and callers shrink it themselves. With line
// set, it also receives the height without the extra rows.
int ProfileIdentityRow::place(int width, bool apply, int* line)
{
    const int layout = std::max(width, layoutMin);
    const int nameWidth = int(std::min(layout - 250.0, 320.0));
    const int avatar = int(avatarSize);
    // The name's first line carries the emblem and the marks after it.
    int marks = 0;
    for (QWidget* mark : {_emblem, _botMark, _verified})
        if (mark)
            marks += mark->sizeHint().width() + (mark == _emblem ? 5 : 4);
    // The marks share the name's column, so their widths and gaps come off the text; 40 is kept
    // for it however wide the marks are.
    const int nameText = std::max(40, nameWidth - marks);
    const int nameHeight = _name->hasHeightForWidth() ? _name->heightForWidth(nameText) : _name->sizeHint().height();
    int column = nameHeight;
    if (_handle)
        column += _handle->sizeHint().height();
    if (_status)
        column += 2 + _status->heightForWidth(nameWidth);
    // The story ring draws 8 outside the avatar: room for it inside the line.
    constexpr int ring = 8;
    const int lineHeight = std::max(avatar + 2 * ring, column);

    const QSize statNatural = _stat->sizeHint();
    const int trailingWidth = _trailing ? _trailing->sizeHint().width() : identityTrailingSpace;
    // At 380 without a trailing widget: 8 + 84 + 16 + 130 + 48 = 286, leaving 94 for the count. A
    // count 60 wide then gets a gap of 17 on either side; one wider than 94 is narrowed to it and
    // shrinks itself when painted.
    const int fixed = ring + avatar + 16 + nameWidth + trailingWidth;
    const int statWidth = std::clamp(layout - fixed, 0, statNatural.width());
    const double gap = std::max(0, layout - fixed - statWidth) / 2.0;

    int height = lineHeight;
    int extraTop = lineHeight + 16;
    int extraHeight = 0;
    for (QWidget* row : _args.extraRows) {
        const int h = row->hasHeightForWidth() ? row->heightForWidth(layout) : row->sizeHint().height();
        extraHeight += h;
    }
    if (!_args.extraRows.empty())
        height = extraTop + extraHeight;
    if (line)
        *line = lineHeight;
    if (!apply)
        return height;

    // Laid out from the start edge: mirrored in a right-to-left language.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // Callers give x from the start edge. Mirrored at layout width 380, the avatar at x 8 and 84
    // wide lands at 380 - 8 - 84 = 288.
    const auto put = [mirrored, layout](QWidget* part, int x, int y, int w, int h) {
        part->setGeometry(mirrored ? layout - x - w : x, y, w, h);
    };
    const int avatarTop = (lineHeight - avatar) / 2;
    put(_avatar, ring, avatarTop, avatar, avatar);
    // The ring draws just outside the avatar.
    put(_ring, 0, avatarTop - ring, avatar + 2 * ring, avatar + 2 * ring);
    _ring->setAvatarBox(QRectF(ring, ring, avatar, avatar));
    _ring->raise();
    const int left = ring + avatar + 16;
    int y = (lineHeight - column) / 2;
    const int nameShown = std::min(nameText, std::max(1, _name->sizeHint().width()));
    put(_name, left, y, nameText, nameHeight);
    int markX = left + nameShown;
    for (QWidget* mark : {_emblem, _botMark, _verified}) {
        if (!mark)
            continue;
        markX += mark == _emblem ? 5 : 4;
        const QSize size = mark->sizeHint();
        // The name may wrap to a second line; capping at 24 centres the marks on the first one.
        const int firstLine = std::min(nameHeight, 24);
        put(mark, markX, y + (firstLine - size.height()) / 2, size.width(), size.height());
        markX += size.width();
    }
    y += nameHeight;
    if (_handle) {
        const int h = _handle->sizeHint().height();
        put(_handle, left, y, nameWidth, h);
        y += h;
    }
    if (_status) {
        const int h = _status->heightForWidth(nameWidth);
        put(_status, left, y + 2, nameWidth, h);
    }
    const int statLeft = int(left + nameWidth + gap);
    put(_stat, statLeft, (lineHeight - statNatural.height()) / 2, statWidth, statNatural.height());
    if (_trailing) {
        const QSize size = _trailing->sizeHint();
        put(_trailing, layout - size.width(), (lineHeight - size.height()) / 2, size.width(), size.height());
    }
    int rowTop = extraTop;
    for (QWidget* row : _args.extraRows) {
        const int h = row->hasHeightForWidth() ? row->heightForWidth(layout) : row->sizeHint().height();
        put(row, 0, rowTop, layout, h);
        rowTop += h;
    }
    _content->resize(layout, height);
    return height;
}

int ProfileIdentityRow::lineHeight() const
{
    int line = 0;
    const_cast<ProfileIdentityRow*>(this)->place(width(), false, &line);
    const double scale = width() < layoutMin && width() > 0 ? double(width()) / layoutMin : 1.0;
    return int(std::ceil(line * scale));
}

int ProfileIdentityRow::heightForWidth(int width) const
{
    // A row 190 wide with a natural height of 100 asks for 50, rounded up so the scaled drawing is
    // not cut.
    const int natural = const_cast<ProfileIdentityRow*>(this)->place(width, false);
    if (width >= layoutMin || width <= 0)
        return natural;
    return int(std::ceil(natural * double(width) / layoutMin));
}

QSize ProfileIdentityRow::sizeHint() const { return {layoutMin, heightForWidth(layoutMin)}; }

// No minimum of its own, so a layout can press the row below layoutMin and the scaled drawing
// takes over.
QSize ProfileIdentityRow::minimumSizeHint() const { return {0, 0}; }

void ProfileIdentityRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
    // Width 0 also gives 1, so forwardMouse does not divide by zero.
    _scale = width() < layoutMin && width() > 0 ? double(width()) / layoutMin : 1.0;
    // Scaled, the parts are drawn by this row; laid out beside it they take
    // no pointer and paint nothing of their own.
    if (_scale < 1)
        _content->move(width() + 1, 0);
    else
        _content->move(0, 0);
    update();
}

void ProfileIdentityRow::paintEvent(QPaintEvent*)
{
    if (_scale >= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(_scale, _scale);
    _content->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

// Undoes the scale to find the part under the pointer: at scale 0.5 a press at (95, 20) falls on
// (190, 40) in _content. The press fixes the target, and the release goes to that same widget even
// when the pointer has left it, as Qt does for a grabbed mouse. _pressed is a QPointer, so a part
// deleted in between turns into null and is skipped.
void ProfileIdentityRow::forwardMouse(QMouseEvent* event)
{
    const QPointF inside = event->position() / _scale;
    QWidget* target = event->type() == QEvent::MouseButtonPress ? _content->childAt(inside.toPoint()) : _pressed.data();
    if (event->type() == QEvent::MouseButtonPress)
        _pressed = target;
    if (!target)
        return;
    const QPointF local = target->mapFrom(_content, inside);
    QMouseEvent forwarded(event->type(), local, target->mapToGlobal(local), event->button(), event->buttons(),
                          event->modifiers());
    QApplication::sendEvent(target, &forwarded);
    // The part's own repaint happens outside the row, so the row has to redraw its scaled picture
    // to show a pressed look.
    update();
}

void ProfileIdentityRow::mousePressEvent(QMouseEvent* event)
{
    if (_scale < 1)
        forwardMouse(event);
    else
        QWidget::mousePressEvent(event);
}

void ProfileIdentityRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (_scale < 1)
        forwardMouse(event);
    else
        QWidget::mouseReleaseEvent(event);
}

}  // namespace kestu
