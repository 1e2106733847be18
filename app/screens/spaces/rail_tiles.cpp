#include "app/screens/spaces/rail_tiles.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QCursor>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/protocol/chat.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_text.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr int kRailTileSide = 46;

int railTileShapeMs = 150;

QString railTitleOf(const Chat& room)
{
    if (!room.title().empty())
        return QString::fromStdString(room.title());
    return room.handle().empty() ? QString() : QStringLiteral("@") + QString::fromStdString(room.handle());
}

// A participant's name as the rail shows it: the name, else the username.
QString railPersonName(const User& user)
{
    if (!user.name().empty())
        return QString::fromStdString(user.name());
    return QString::fromStdString(user.username());
}

QColor railAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The white-on-colour pill of a room's badge; it takes no input.
class RailBadgeMark : public QWidget {
public:
    RailBadgeMark(RailBadge badge, QWidget* parent)
        : QWidget(parent)
        , _badge(std::move(badge))
    {
        setObjectName(QStringLiteral("badge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = this->font();
        font.setPixelSize(textPx(11));
        font.setBold(true);
        setFont(font);
        const int width = std::max(18, QFontMetrics(font).horizontalAdvance(_badge.text) + 10);
        setFixedSize(width, 18);
        setToolTip({});
    }

    const RailBadge& badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_badge.mention ? skin.danger : skin.accent);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // White, unless a pale accent needs the skin's dark ink to be read.
        p.setPen(_badge.mention ? QColor(Qt::white) : skin.onPrimary());
        p.drawText(rect(), Qt::AlignCenter, _badge.text);
    }

private:
    RailBadge _badge;
};

// The pressable line of an expanded room: icon, title, badge.
class RailRowHead : public Pressable {
public:
    RailRowHead(const RailRoomValues* values, QWidget* parent)
        : Pressable(parent)
        , _values(values)
    {
        setObjectName(QStringLiteral("room"));
        setFixedHeight(36);
        setBorderRadius(10);
        setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(40, 0, 8, 0);
        line->addStretch(1);
    }

    void refresh()
    {
        // Through the values held now, so that new values with the same look
        // need not touch (and repaint) the control. A copy runs: the call may
        // bring new values.
        setOnTap(_values->onTap ? Callback([this, values = _values] {
            if (auto tap = values->onTap)
                tap(_tapPoint);
        })
                                : Callback());
        setOnLongPress(_values->onLongPress ? Callback([values = _values] {
            if (auto press = values->onLongPress)
                press();
        })
                                            : Callback());
        setToolTip(railTitleOf(_values->room));
        auto* line = static_cast<QHBoxLayout*>(layout());
        const auto badge = railBadge(_values->unread, _values->mentions);
        // The same badge stays: a new one lays out the rail.
        const bool sameBadge = _badge ? badge && badge->text == _badge->badge().text &&
                                            badge->mention == _badge->badge().mention
                                      : !badge;
        if (!sameBadge && _badge) {
            line->removeWidget(_badge);
            delete _badge;
            _badge = nullptr;
        }
        if (!sameBadge && badge) {
            _badge = new RailBadgeMark(*badge, this);
            line->addWidget(_badge, 0, Qt::AlignVCenter);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const RailRoomValues& v = *_values;
        const bool lit = v.selected || v.inVoice;
        const bool unread = v.unread > 0;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (v.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(railAlpha(skin.accent, 0.14));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 10, 10);
        }
        const QColor iconColor = v.inVoice ? skin.success : (lit || unread) ? skin.text : skin.subtext;
        paintIcon(p, isVoiceRoom(v.room) ? RoomIcons::speaker : RoomIcons::hash, QRectF(8, 0, 28, height()), 18,
                  iconColor, layoutDirection());
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        font.setWeight(v.selected || unread ? QFont::Bold : QFont::Medium);
        p.setFont(font);
        p.setPen(lit || unread ? skin.text : skin.subtext);
        const int right = _badge ? _badge->width() + 14 : 8;
        const QRect textRect(40, 0, std::max(0, width() - 40 - right), height());
        const QString title = QFontMetrics(font).elidedText(railTitleOf(v.room), Qt::ElideRight, textRect.width());
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), textRect), Qt::AlignVCenter | Qt::AlignLeading, title);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap reads where the pointer let go; it may take this control away.
        QPointer<RailRowHead> self(this);
        _tapPoint = event->globalPosition().toPoint();
        Pressable::mouseReleaseEvent(event);
        if (self)
            _tapPoint.reset();
    }

private:
    const RailRoomValues* _values;
    RailBadgeMark* _badge = nullptr;
    std::optional<QPoint> _tapPoint;
};

// One participant under an expanded voice room: avatar, name, the mute mark
// while muted and a watch button while sharing. The parts are placed by
// hand: a mute taken or lifted moves only the name's end, and nothing around
// the line is laid out again (a layout here would lay out the whole rail).
class RailPersonLine : public QWidget {
public:
    explicit RailPersonLine(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("participant"));
    }

    void setParts(QWidget* avatar, QLabel* name, QWidget* mic, QWidget* watch)
    {
        _avatar = avatar;
        _name = name;
        _mic = mic;
        _watch = watch;
        place();
    }

    void setMuted(bool muted)
    {
        if (_mic->isHidden() != muted)
            return;
        _mic->setVisible(muted);
        place();
    }

protected:
    bool event(QEvent* event) override
    {
        // A part's size hint changed, or the direction did.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange)
            place();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // As a row of the parts would: 40 before, 8 after, 6 between; the name
    // takes what is left; each part centred on the line's height.
    void place()
    {
        if (!_name)
            return;
        const int h = height();
        // A part's size as a layout gives it: its hint, within its bounds.
        const auto sizeOf = [](QWidget* part) {
            return part->sizeHint().expandedTo(part->minimumSize()).boundedTo(part->maximumSize()).expandedTo({0, 0});
        };
        const auto box = [this, h, &sizeOf](QWidget* part, int x, int width) {
            const bool grows = part->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag;
            const int height = std::min(grows ? h : sizeOf(part).height(), part->maximumHeight());
            const QRect place(x, (h - height) / 2, width, height);
            part->setGeometry(QStyle::visualRect(layoutDirection(), rect(), place));
        };
        int end = width() - 8;
        for (QWidget* part : {_watch, _mic}) {
            if (!part || part->isHidden())
                continue;
            const int w = sizeOf(part).width();
            end -= w;
            box(part, end, w);
            end -= 6;
        }
        const int avatar = sizeOf(_avatar).width();
        box(_avatar, 40, avatar);
        const int from = 40 + avatar + 6;
        box(_name, from, std::max(0, end - from));
    }

    QWidget* _avatar = nullptr;
    QLabel* _name = nullptr;
    QWidget* _mic = nullptr;
    QWidget* _watch = nullptr;
};

QWidget* railPersonLine(const VoiceRoomParticipantView& person, const RailRoomValues& values, QWidget* parent)
{
    auto* line = new RailPersonLine(parent);
    const QString name = railPersonName(person.user);
    auto* avatar = new GlossyAvatar(name, 20, person.user.avatar_id(), false, {}, line);
    auto* label = new QLabel(line);
    label->setObjectName(QStringLiteral("name"));
    QFont font = label->font();
    font.setPixelSize(textPx(12));
    label->setFont(font);
    followSkinText(label, &KestuSkin::subtext);
    label->setText(name);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Always made, shown while muted: a mute taken or lifted only shows or
    // hides it. A mark, not a control: a dimmed control paints through a
    // picture of itself, and making one walks every widget of the window.
    auto* mic = new SpaceIcon(
        VoiceIcons::micOff, 14, 26,
        [](const KestuSkin& skin) {
            QColor faint = skin.subtext;
            faint.setAlphaF(faint.alphaF() * 0.4f);
            return faint;
        },
        line);
    mic->setObjectName(QStringLiteral("muted"));
    mic->setAttribute(Qt::WA_TransparentForMouseEvents);
    mic->setVisible(person.muted);
    QWidget* watchButton = nullptr;
    if (person.screen) {
        const std::int64_t id = std::int64_t(person.user.id());
        std::function<void()> watch;
        if (id != values.me && values.onWatch)
            watch = [onWatch = values.onWatch, id] { onWatch(id); };
        watchButton = new VoiceWatchButton(std::move(watch), line);
    }
    line->setFixedHeight(30);
    line->setParts(avatar, label, mic, watchButton);
    return line;
}

// Whether two participants draw the same line but for the mute mark.
bool railSameFace(const VoiceRoomParticipantView& x, const VoiceRoomParticipantView& y)
{
    return x.user.id() == y.user.id() && x.user.name() == y.user.name() && x.user.username() == y.user.username() &&
           x.user.avatar_id() == y.user.avatar_id() && x.screen == y.screen;
}

// Whether two participants draw the same line.
bool railSamePerson(const VoiceRoomParticipantView& x, const VoiceRoomParticipantView& y)
{
    return railSameFace(x, y) && x.muted == y.muted;
}

// Whether two lists of participants draw the same lines.
bool railSamePeople(const std::vector<VoiceRoomParticipantView>& a, const std::vector<VoiceRoomParticipantView>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), railSamePerson);
}

}  // namespace

std::optional<RailBadge> railBadge(int unread, int mentions)
{
    if (unread <= 0)
        return std::nullopt;
    if (mentions >= 1)
        return RailBadge{QStringLiteral("@"), true};
    return RailBadge{unread >= 100 ? QStringLiteral("99+") : QString::number(unread), false};
}

// --- RailRow ---

RailRow::RailRow(RailRoomValues values, QWidget* parent)
    : QWidget(parent)
    , _values(std::move(values))
{
    setObjectName(QStringLiteral("rail row"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(0);
    _head = new RailRowHead(&_values, this);
    column->addWidget(_head);
    _people = new QWidget(this);
    _peopleLayout = new QVBoxLayout(_people);
    _peopleLayout->setContentsMargins(0, 0, 0, 4);
    _peopleLayout->setSpacing(0);
    column->addWidget(_people);
    setValues(RailRoomValues(_values));
}

void RailRow::setValues(RailRoomValues values)
{
    // The voice roster changes often (who speaks); the lines are made again
    // only when what they show changed.
    const bool samePeople = _built && railSamePeople(_values.participants, values.participants) &&
                            _values.me == values.me && bool(_values.onWatch) == bool(values.onWatch);
    // The head draws the room alone; its actions read the values held now.
    const bool sameHead = _built && _values.selected == values.selected && _values.unread == values.unread &&
                          _values.mentions == values.mentions && _values.inVoice == values.inVoice &&
                          _values.room.id() == values.room.id() && _values.room.title() == values.room.title() &&
                          _values.room.handle() == values.room.handle() &&
                          _values.room.kind() == values.room.kind() && bool(_values.onTap) == bool(values.onTap) &&
                          bool(_values.onLongPress) == bool(values.onLongPress);
    // A row whose look is unchanged takes the new actions and paints nothing.
    const bool sameLook = samePeople && sameHead;
    // Who may be watched changed: every line is made again.
    const bool sameWatchers = _values.me == values.me && bool(_values.onWatch) == bool(values.onWatch);
    _values = std::move(values);
    if (sameLook)
        return;
    // A head made again would lay out the rail: a change of who is in the
    // room leaves it alone.
    if (!sameHead)
        static_cast<RailRowHead*>(_head)->refresh();
    if (!samePeople)
        rebuildParticipants(sameWatchers);
    _built = true;
}

void RailRow::rebuildParticipants(bool keepSame)
{
    const std::vector<VoiceRoomParticipantView>& now = _values.participants;
    const auto drop = [](QWidget* line) {
        line->hide();
        line->deleteLater();
    };
    // A line whose person looks the same stays; the others are made anew.
    // New lines show at once: a line shown on a later turn would let the row
    // shrink and grow again, moving every row under it twice.
    std::vector<QWidget*> lines;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (keepSame && i < _lines.size() && railSameFace(_linePeople[i], now[i])) {
            if (_linePeople[i].muted != now[i].muted)
                static_cast<RailPersonLine*>(_lines[i])->setMuted(now[i].muted);
            lines.push_back(_lines[i]);
            continue;
        }
        QWidget* line = railPersonLine(now[i], _values, _people);
        if (i < _lines.size()) {
            delete _peopleLayout->replaceWidget(_lines[i], line);
            drop(_lines[i]);
        } else {
            _peopleLayout->addWidget(line);
        }
        line->show();
        lines.push_back(line);
    }
    for (std::size_t i = now.size(); i < _lines.size(); ++i) {
        _peopleLayout->removeWidget(_lines[i]);
        drop(_lines[i]);
    }
    _lines = std::move(lines);
    _linePeople = now;
    _people->setVisible(!now.empty());
}

std::vector<VoiceWatchButton*> RailRow::watchButtons() const
{
    std::vector<VoiceWatchButton*> out;
    for (int i = 0; i < _peopleLayout->count(); ++i)
        if (QWidget* line = _peopleLayout->itemAt(i)->widget())
            if (auto* watch = line->findChild<VoiceWatchButton*>())
                out.push_back(watch);
    return out;
}

// --- RailTile ---

// A tile's title shows once the pointer has rested on it for 600 ms,
// instead of after the style's own delay. The wait restarts as the pointer
// moves and ends when it leaves or presses.
class RailRestingTip : public QObject {
public:
    explicit RailRestingTip(QWidget* target)
        : QObject(target)
        , _target(target)
    {
        target->setAttribute(Qt::WA_Hover);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return true;  // shown here, on its own time
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            _at = static_cast<QHoverEvent*>(event)->position().toPoint();
            if (!QToolTip::isVisible() || QToolTip::text() != _target->toolTip())
                _wait.start(kRailTipMs, [this] { show(); });
            break;
        case QEvent::HoverLeave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            _wait.stop();
            if (QToolTip::isVisible() && QToolTip::text() == _target->toolTip())
                QToolTip::hideText();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int kRailTipMs = 600;

    void show()
    {
        const QString text = _target->toolTip();
        if (!text.isEmpty() && _target->isVisible())
            QToolTip::showText(_target->mapToGlobal(_at), text, _target);
    }

    QWidget* _target;
    QPoint _at;
    Timer _wait;
};

class RailTileFace : public Pressable {
public:
    explicit RailTileFace(RailTile* tile)
        : Pressable(tile)
        , _tile(tile)
    {
        setObjectName(QStringLiteral("tile"));
        setFixedSize(kRailTileSide, kRailTileSide);
        setCursor(Qt::PointingHandCursor);
        new RailRestingTip(this);
    }

    std::optional<QPoint> tapPoint() const { return _tapPoint; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const RailRoomValues& v = _tile->_values;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_tile->_color.isValid() ? _tile->_color : skin.panel);
        const double radius = shapeRadius();
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        if (_tile->_shape < 1.0) {
            // The hairline keeps a resting tile's circle visible on skins
            // whose panel is close to the rail's own tone.
            QColor edge = skin.hairline;
            edge.setAlphaF(float(edge.alphaF() * (1.0 - _tile->_shape)));
            p.setPen(QPen(edge, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        if (v.participants.empty()) {
            const QColor tone = !_tile->highlighted() ? skin.subtext
                                : v.selected          ? skin.onPrimary()
                                                      : QColor(Qt::white);
            paintIcon(p, isVoiceRoom(v.room) ? RoomIcons::speaker : RoomIcons::hash, QRectF(rect()), 22, tone,
                      layoutDirection());
        }
    }

    double shapeRadius() const override
    {
        // A circle at rest, a rounded square when highlighted.
        const double circle = kRailTileSide / 2.0;
        return circle + (14.0 - circle) * _tile->_shape;
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap reads where the pointer let go; it may take this control away.
        QPointer<RailTileFace> self(this);
        _tapPoint = event->globalPosition().toPoint();
        Pressable::mouseReleaseEvent(event);
        if (self)
            _tapPoint.reset();
    }

private:
    RailTile* _tile;
    std::optional<QPoint> _tapPoint;
};

void RailTile::setShapeDuration(int ms) { railTileShapeMs = ms; }

RailTile::RailTile(RailRoomValues values, QWidget* parent)
    : QWidget(parent)
    , _values(std::move(values))
{
    setObjectName(QStringLiteral("rail tile"));
    setFixedWidth(66);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 4);
    column->setSpacing(3);
    _face = new RailTileFace(this);
    column->addWidget(_face, 0, Qt::AlignHCenter);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setAlignment(Qt::AlignHCenter);
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_title);
    _watchSlot = new QWidget(this);
    auto* slot = new QHBoxLayout(_watchSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_watchSlot, 0, Qt::AlignHCenter);
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double target = highlighted() ? 1.0 : 0.0;
        _shape = _shapeFrom + (target - _shapeFrom) * t;
        const QColor to = faceColor();
        _color = QColor::fromRgbF(float(_colorFrom.redF() + (to.redF() - _colorFrom.redF()) * t),
                                  float(_colorFrom.greenF() + (to.greenF() - _colorFrom.greenF()) * t),
                                  float(_colorFrom.blueF() + (to.blueF() - _colorFrom.blueF()) * t),
                                  float(_colorFrom.alphaF() + (to.alphaF() - _colorFrom.alphaF()) * t));
        _face->update();
    });
    _shape = highlighted() ? 1.0 : 0.0;
    _color = faceColor();
    refresh();
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        if (_animation->state() != QAbstractAnimation::Running)
            _color = faceColor();
        refresh();
    });
}

RailTile::~RailTile() = default;

QColor RailTile::faceColor() const
{
    const KestuSkin& skin = skinOf(this);
    if (_values.selected)
        return skin.accent;
    if (_values.inVoice)
        return skin.success;
    return skin.panel;
}

void RailTile::setValues(RailRoomValues values)
{
    // A tile whose look is unchanged takes the new actions and paints nothing.
    if (railSamePeople(_values.participants, values.participants) && _values.me == values.me &&
        bool(_values.onWatch) == bool(values.onWatch) && _values.selected == values.selected &&
        _values.unread == values.unread && _values.mentions == values.mentions && _values.inVoice == values.inVoice &&
        _values.room.id() == values.room.id() && _values.room.title() == values.room.title() &&
        _values.room.handle() == values.room.handle() && _values.room.kind() == values.room.kind()) {
        // The watch button keeps its member: the same people share.
        _values = std::move(values);
        return;
    }
    const bool wasLit = highlighted();
    const QColor wasColor = faceColor();
    _values = std::move(values);
    if (wasLit != highlighted() || wasColor != faceColor()) {
        _shapeFrom = _shape;
        _colorFrom = _color;
        _animation->stop();
        if (railTileShapeMs <= 0) {
            _shape = highlighted() ? 1.0 : 0.0;
            _color = faceColor();
        } else {
            _animation->setDuration(railTileShapeMs);
            _animation->start();
        }
    }
    refresh();
}

std::optional<std::int64_t> RailTile::watchTarget() const
{
    for (const VoiceRoomParticipantView& person : _values.participants)
        if (person.screen && std::int64_t(person.user.id()) != _values.me)
            return std::int64_t(person.user.id());
    return std::nullopt;
}

void RailTile::placeAvatars()
{
    // Made again only when the people shown changed (who speaks changes often).
    if (railSamePeople(_shownPeople, _values.participants))
        return;
    for (QWidget* avatar : _avatars)
        delete avatar;
    _avatars.clear();
    _shownPeople = _values.participants;
    const std::size_t shown = std::min<std::size_t>(2, _values.participants.size());
    const int side = 26;
    const int overlap = 10;
    const int total = int(shown) * side - (shown > 1 ? overlap : 0);
    for (std::size_t i = 0; i < shown; ++i) {
        const User& user = _values.participants[i].user;
        auto* avatar = new GlossyAvatar(railPersonName(user), side, user.avatar_id(), false, {}, _face);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->move((kRailTileSide - total) / 2 + int(i) * (side - overlap), (kRailTileSide - side) / 2);
        avatar->show();
        _avatars.push_back(avatar);
    }
}

void RailTile::refresh()
{
    const KestuSkin& skin = skinOf(this);
    const QString title = railTitleOf(_values.room);
    // Through the values held now (see RailRowHead::refresh).
    _face->setOnTap(_values.onTap ? Pressable::Callback([this] {
        if (auto tap = _values.onTap)
            tap(static_cast<RailTileFace*>(_face)->tapPoint());
    })
                                  : Pressable::Callback());
    _face->setOnLongPress(_values.onLongPress ? Pressable::Callback([this] {
        if (auto press = _values.onLongPress)
            press();
    })
                                              : Pressable::Callback());
    _face->setToolTip(title);

    placeAvatars();

    delete _badgeMark;
    _badgeMark = nullptr;
    if (auto badge = railBadge(_values.unread, _values.mentions)) {
        _badgeMark = new RailBadgeMark(*badge, this);
        _badgeMark->show();
        _badgeMark->raise();
    }

    const bool strong = highlighted() || _values.unread > 0;
    QFont font = _title->font();
    font.setPixelSize(textPx(11));
    font.setWeight(strong ? QFont::Bold : QFont::Medium);
    _title->setFont(font);
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, strong ? skin.text : skin.subtext);
    _title->setPalette(palette);
    _title->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, width() - 4));

    if (_watch) {
        _watchSlot->layout()->removeWidget(_watch);
        // It may be the button whose tap runs now.
        _watch->hide();
        _watch->deleteLater();
        _watch = nullptr;
    }
    if (const auto target = watchTarget()) {
        std::function<void()> watch;
        if (_values.onWatch)
            watch = [onWatch = _values.onWatch, id = *target] { onWatch(id); };
        _watch = new VoiceWatchButton(std::move(watch), _watchSlot);
        _watchSlot->layout()->addWidget(_watch);
    }
    _watchSlot->setVisible(_watch != nullptr);
    _face->update();
    layout()->activate();
    placeBadge();
}

void RailTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void RailTile::placeBadge()
{
    QWidget* mark = _badgeMark;
    if (!mark)
        return;
    // On the face's top corner at the end of the line, a little outside it.
    const QRect face = _face->geometry();
    const int x = layoutDirection() == Qt::RightToLeft ? face.left() - 6 : face.right() - mark->width() + 7;
    mark->move(x, std::max(0, face.top() - 5));
}

}  // namespace kestu
