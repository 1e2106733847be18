/*
 * Draws a voice room's page and its full-screen picture from the model and sends taps back to it
 * as actions. A change in the model makes the page build its rows, notices and foot controls anew,
 * while the picture grid keeps the tiles that still apply so that video isn't interrupted. The
 * full-screen page covers the window, follows one member and closes itself when that member's
 * picture goes. Both pages hold the model by reference, so it must outlive them. Helpers beside
 * the pictures report drawn sizes and whether a view is on screen.
 */
#include "app/screens/voice/voice_room_screen.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/desktop/desktop_window.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/user.h"
#include "app/screens/call/call_video_view.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_grid.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"

namespace kestu {

// Returns the stored function by reference, so a caller can assign another one and later calls use
// it. The default looks up the desktop window when it is called, not when it is stored, so no
// window is needed until full screen is asked for.
std::function<void(bool)>& voiceFullScreenSetter()
{
    static std::function<void(bool)> setter = [](bool on) { desktopWindow().setFullScreen(on); };
    return setter;
}

namespace {

constexpr double voiceRoomPad = 16;

// The size goes through textPx before it reaches the font, so sizes given here are the unscaled
// ones. The family and other traits come from the widget passed in.
QFont voiceRoomFont(const QWidget* w, int pixels, bool bold = false)
{
    QFont f = w->font();
    f.setPixelSize(textPx(pixels));
    if (bold)
        f.setWeight(QFont::Bold);
    return f;
}

// One line of text cut with an ellipsis to its width.
class VoiceElidedText : public QWidget {
public:
    VoiceElidedText(const QString& text, QFont font, QColor color, QWidget* parent)
        : QWidget(parent)
        , _text(text)
        , _font(std::move(font))
        , _color(color)
    {
        // Presses on the text must reach the row underneath, which listens there for a right click
        // or a long press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(_font).height() + 2);
        setObjectName(QStringLiteral("name"));
        setAccessibleName(text);
    }
    QString text() const { return _text; }
    // A tiny minimum width lets the layout shorten a long name instead of pushing the marks and
    // buttons after it out of the row.
    QSize minimumSizeHint() const override { return {10, height()}; }
    QSize sizeHint() const override { return {QFontMetrics(_font).horizontalAdvance(_text) + 2, height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(_font);
        p.setPen(_color);
        // The text is cut at paint time against the current width, so a resize needs no stored
        // short form and the full name stays in _text.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading,
                   QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width()));
    }

private:
    QString _text;
    QFont _font;
    QColor _color;
};

// A small mark in a colour of its own.
class VoiceMark : public QWidget {
public:
    VoiceMark(Icon icon, double size, QColor color, const QString& name, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _size(size)
        , _color(color)
    {
        setObjectName(name);
        // Leaves 2 px around the icon on each side: an 18 px mark takes a 22 px square. The icon
        // is painted in the centre of that square.
        const int side = static_cast<int>(std::ceil(size + 4));
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Icon icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _icon, QRectF(rect()), _size, _color);
    }

private:
    Icon _icon;
    double _size;
    QColor _color;
};

// The title row: a live or idle mark, the title, "Connecting…".
class VoiceRoomTitle : public QWidget {
public:
    VoiceRoomTitle(const QString& title, bool live, bool connecting, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("title row"));
        // The colours are read once here, so the row relies on the page building it again when the
        // skin changes.
        const KestuSkin& skin = skinOf(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new VoiceMark(live ? VoiceIcons::equalizer : VoiceIcons::volumeUp, 22,
                                     live ? skin.success : skin.subtext, live ? QStringLiteral("live mark")
                                                                                  : QStringLiteral("idle mark"),
                                     this));
        // Renamed from the default "name" so that a search for the title doesn't match a member's
        // name.
        auto* name = new VoiceElidedText(title, voiceRoomFont(this, 18, true), skin.text, this);
        name->setObjectName(QStringLiteral("title"));
        row->addWidget(name, 1);
        if (connecting) {
            auto* wait = new QLabel(appStrings().voiceConnecting(), this);
            wait->setObjectName(QStringLiteral("connecting"));
            wait->setFont(voiceRoomFont(this, 14));
            followSkinText(wait, &KestuSkin::subtext);
            row->addWidget(wait);
        }
    }
};

// A rounded panel with a centred bold title and an optional detail.
class VoiceNotice : public QWidget {
public:
    VoiceNotice(const QString& title, const QString& detail, const QString& name, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(name);
        const KestuSkin& skin = skinOf(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(4);
        // The bold flag picks the size as well as the weight: 15 for the title, 13 for the detail.
        // The colour is written into the label's palette and stays as it was at creation.
        const auto line = [&](const QString& text, bool bold, QColor color, const char* objectName) {
            auto* l = new QLabel(text, this);
            l->setObjectName(QLatin1String(objectName));
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignCenter);
            l->setFont(voiceRoomFont(this, bold ? 15 : 13, bold));
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, color);
            l->setPalette(pal);
            column->addWidget(l);
        };
        line(title, true, skin.text, "notice title");
        // No label is made for an empty detail, since an empty one would still take its line
        // height and the spacing above it.
        if (!detail.isEmpty())
            line(detail, false, skin.subtext, "notice detail");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        // The half-pixel inset puts the middle of the 1 px outline on pixel centres, which keeps
        // the line sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
    }
};

// The avatar inside its 2 px ring, lit while speaking.
class VoiceSpeakingRing : public QWidget {
public:
    VoiceSpeakingRing(const User& user, bool speaking, QWidget* parent)
        : QWidget(parent)
        , _speaking(speaking)
    {
        setObjectName(QStringLiteral("avatar"));
        // The 38 px square holds the 32 px avatar with 3 px on each side. The 2 px ring is drawn 1
        // px in from the edge and so covers the outer 2 px, which leaves 1 px free between ring
        // and avatar.
        setFixedSize(38, 38);
        auto* avatar = new GlossyAvatar(displayName(user), 32, user.avatar_id(), false, {}, this);
        avatar->move(3, 3);
        setProperty("speaking", speaking);
    }
    bool speaking() const { return _speaking; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The space for the ring is reserved even when it isn't drawn, so a row doesn't shift when
        // its member starts or stops speaking.
        if (!_speaking)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skinOf(this).success, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    bool _speaking;
};

// What one roster row is built from. The volume and its action count only as a pair, and an empty
// silenceAction means no silence button. Rows of people seen through presence leave these unset,
// and the user's own row carries ownButtons instead.
struct VoiceRowInput {
    User user;
    bool speaking = false;
    bool muted = false;
    bool camera = false;
    bool screen = false;
    bool isMe = false;
    QWidget* ownButtons = nullptr;
    std::optional<double> volume;
    std::function<void(QPointF)> volumeAction;  // window position
    bool silenced = false;
    std::function<void()> silenceAction;
};

// One person in the room. A right click or a long press opens the volume
// menu at the pointer.
class VoiceMemberRow : public QWidget {
public:
    static constexpr int kLongPressMs = 500;

    // The volume action is kept only if a volume came with it. The rest of the row tests
    // _volumeAction alone, so this is what makes reading *in.volume further down valid.
    VoiceMemberRow(VoiceRowInput in, QWidget* parent)
        : QWidget(parent)
        , _volumeAction(in.volumeAction && in.volume ? in.volumeAction : nullptr)
    {
        setObjectName(QStringLiteral("member %1").arg(in.user.id()));
        // rosterIds() recognises a member row by this property, so a widget in the column without
        // it isn't counted as a person.
        setProperty("userId", QVariant::fromValue<qint64>(static_cast<qint64>(in.user.id())));
        const KestuSkin& skin = skinOf(this);
        const AppLocalizations& s = appStrings();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        row->addWidget(new VoiceSpeakingRing(in.user, in.speaking, this));
        QString name = displayName(in.user);
        if (in.isMe)
            name += QStringLiteral(" \u00B7 ") + s.commonYou();
        row->addWidget(new VoiceElidedText(name, voiceRoomFont(this, 15, in.speaking), skin.text, this), 1);
        // One mark at most for video: a member who shares a screen with the camera on shows the
        // screen mark alone.
        if (in.screen)
            row->addWidget(new VoiceMark(VoiceIcons::screenShare, 18, skin.success, QStringLiteral("screen mark"), this));
        else if (in.camera)
            row->addWidget(new VoiceMark(VoiceIcons::videocam, 18, skin.success, QStringLiteral("camera mark"), this));
        if (in.muted)
            row->addWidget(new VoiceMark(VoiceIcons::micOff, 18, skin.subtext, QStringLiteral("muted mark"), this));
        if (in.ownButtons) {
            // The buttons arrive without a parent. Adopting them here ties their lifetime to the
            // row.
            in.ownButtons->setParent(this);
            row->addWidget(in.ownButtons);
        }
        if (_volumeAction) {
            // The percentage is shown only away from the normal level: 1.0 shows no label, 0.5
            // shows "50%".
            if (*in.volume != 1.0) {
                auto* percent = new QLabel(voicePercent(*in.volume), this);
                percent->setObjectName(QStringLiteral("percent"));
                percent->setFont(voiceRoomFont(this, 12));
                followSkinText(percent, &KestuSkin::subtext);
                row->addWidget(percent);
            }
            VoiceIconButton* tune = nullptr;
            auto open = _volumeAction;
            tune = new VoiceIconButton(VoiceIcons::tune, 20, skin.subtext, s.voiceVolume(), {}, this);
            tune->setObjectName(QStringLiteral("tune"));
            // The tap needs the button's own position, so it is set after the button exists. The
            // guard covers a tap that runs once the button is gone, and the action is copied so
            // that the button doesn't reach into the row.
            QPointer<VoiceIconButton> guard(tune);
            // The menu opens at the button's lower left corner, given in window coordinates like
            // the position from a right click.
            tune->setOnTap([guard, open] {
                if (guard)
                    open(guard->mapTo(guard->window(), QPointF(0, guard->height())));
            });
            row->addWidget(tune);
        }
        if (in.silenceAction) {
            // The icon is crossed out when the member is silenced or the volume is 0, but colour
            // and tooltip follow the silenced flag alone. At volume 0 without silencing the
            // crossed icon keeps the quiet colour and still offers to silence.
            const bool crossed = in.silenced || (in.volume && *in.volume == 0);
            auto* silence = new VoiceIconButton(crossed ? VoiceIcons::volumeOff : VoiceIcons::volumeUp, 20,
                                                in.silenced ? skin.danger : skin.subtext,
                                                in.silenced ? s.voiceUnsilence() : s.voiceSilence(),
                                                std::move(in.silenceAction), this);
            silence->setObjectName(QStringLiteral("silence"));
            row->addWidget(silence);
        }
        _longPress.setSingleShot(true);
        _longPress.setInterval(kLongPressMs);
        // The menu opens where the press began, because _pressAt isn't updated by the small
        // movements allowed during the hold.
        connect(&_longPress, &QTimer::timeout, this, [this] { openVolume(_pressAt); });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // A row without a volume menu leaves the press to the base class, which ignores it, so it
        // can travel on to the parent.
        if (!_volumeAction)
            return QWidget::mousePressEvent(e);
        _pressAt = e->position();
        if (e->button() == Qt::RightButton) {
            openVolume(_pressAt);
        } else if (e->button() == Qt::LeftButton) {
            _longPress.start();
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A drift of more than 8 px, counted as horizontal plus vertical distance, ends the long
        // press. A move of 4 and 4 keeps it, one of 5 and 4 cancels it.
        if (_longPress.isActive() && (e->position() - _pressAt).manhattanLength() > 8)
            _longPress.stop();
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Letting go before the 500 ms are over cancels the menu. After the timer has fired this
        // does nothing.
        _longPress.stop();
        QWidget::mouseReleaseEvent(e);
    }

private:
    void openVolume(QPointF local)
    {
        // Takes a point inside the row and passes it on in window coordinates, which is what the
        // volume action expects.
        if (_volumeAction)
            _volumeAction(mapTo(window(), local));
    }

    std::function<void(QPointF)> _volumeAction;
    QTimer _longPress;
    QPointF _pressAt;
};

// A round control: a 58 px circle with its icon and the label underneath.
enum class VoiceTone { lit, idle, danger };

class VoiceRoundButton : public Pressable {
public:
    VoiceRoundButton(Icon icon, const QString& label, VoiceTone tone, Callback action, const QString& name,
                     QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _label(label)
        , _tone(tone)
    {
        setObjectName(name);
        setBorderRadius(16);
        setFixedSize(76, 84);
        setToolTip(label);
        setCursor(Qt::PointingHandCursor);
        // The page passes an empty callback while the control is busy or publishing isn't
        // permitted. The button is drawn the same way in either case.
        setOnTap(std::move(action));
        setProperty("tone", static_cast<int>(tone));
        setProperty("label", label);
        setProperty("iconCode", static_cast<int>(icon.code));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In the 76 px wide button the disc starts at x = 9 and runs from y = 2 to y = 60. The
        // label's box starts at y = 64, so the two don't touch.
        const QRectF disc((width() - 58) / 2.0, 2, 58, 58);
        QColor iconColor = Qt::white;
        // White suits the filled discs. The idle disc uses a panel fill, so it is the one case
        // that switches the icon to the skin's text colour.
        switch (_tone) {
        case VoiceTone::lit:
            paintBoxShadow(p, disc, 29, true, skin.accentGlow(0.7));
            p.setPen(Qt::NoPen);
            p.setBrush(skin.accentSweep().brush(disc));
            p.drawEllipse(disc);
            break;
        case VoiceTone::idle:
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(skin.panelLight().brush(disc));
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            iconColor = skin.text;
            break;
        // The braces are needed because this case declares a variable that later labels must not
        // jump over.
        case VoiceTone::danger: {
            QColor glow = skin.danger;
            glow.setAlphaF(0.45);
            paintBoxShadow(p, disc, 29, true, BoxShadow{glow, {0, 0}, 14, 0});
            p.setPen(Qt::NoPen);
            p.setBrush(skin.danger);
            p.drawEllipse(disc);
            break;
        }
        }
        paintIcon(p, _icon, disc, 26, iconColor);
        QFont f = voiceRoomFont(this, 12);
        p.setFont(f);
        p.setPen(skin.subtext);
        p.drawText(QRectF(0, 64, width(), 18), Qt::AlignCenter,
                   QFontMetrics(f).elidedText(_label, Qt::ElideRight, width()));
    }

private:
    Icon _icon;
    QString _label;
    VoiceTone _tone;
};

// Children in centred rows, `gap` apart, rows `rowGap` apart.
class VoiceFlow : public QWidget {
public:
    VoiceFlow(double gap, double rowGap, QWidget* parent)
        : QWidget(parent)
        , _gap(gap)
        , _rowGap(rowGap)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Takes the widget over as a child and raises the minimum height at once, so the layout above
    // has a usable height before the first resize. A child widget that hasn't been laid out has
    // Qt's default width of 100, and in that case 360 is assumed.
    void add(QWidget* w)
    {
        w->setParent(this);
        _items.push_back(w);
        setMinimumHeight(static_cast<int>(std::ceil(lay(width() > 100 ? width() : 360, false))));
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same wrapping as the real placement without moving anything, so the promised height
    // and the placed rows agree.
    int heightForWidth(int width) const override { return static_cast<int>(std::ceil(lay(width, false))); }
    // Asks for the width of a single row: three 76 px buttons with a gap of 20 want 228 + 40 =
    // 268.
    QSize sizeHint() const override
    {
        int w = 0;
        for (QWidget* i : _items)
            w += itemSize(i).width();
        w += static_cast<int>(_gap * std::max<int>(0, static_cast<int>(_items.size()) - 1));
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 360)}; }

protected:
    void changeEvent(QEvent* event) override
    {
        // A change of direction doesn't alter the size, so no resize would come to mirror the
        // children. They are placed again here.
        if (event->type() == QEvent::LayoutDirectionChange)
            lay(width(), true);
        QWidget::changeEvent(event);
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The rows it needs at this width; the layout above follows.
        const int needed = static_cast<int>(std::ceil(lay(width(), true)));
        // Set only when it differs, since changing the minimum height makes the parent lay itself
        // out again.
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }

private:
    // Fixed-size controls have no size hint of their own.
    static QSize itemSize(const QWidget* w) { return w->sizeHint().isValid() ? w->sizeHint() : w->size(); }

    // Wraps the items greedily into rows, centres each row and returns the total height. With
    // place false it only measures, which is how the size hints call it. Both uses share this code
    // so that wrapping can't differ between them.
    double lay(int width, bool place) const
    {
        std::vector<std::vector<QWidget*>> rows(1);
        double used = 0;
        for (QWidget* i : _items) {
            const double w = itemSize(i).width();
            // With 76 px items and a gap of 20, a width of 268 holds three (76, 172, 268) and a
            // width of 267 moves the third to a new row. An item wider than the flow still gets a
            // row of its own, because an empty row accepts whatever comes.
            if (!rows.back().empty() && used + _gap + w > width) {
                rows.emplace_back();
                used = 0;
            }
            used += (rows.back().empty() ? 0 : _gap) + w;
            rows.back().push_back(i);
        }
        double y = 0;
        for (const auto& row : rows) {
            // The one row made at the start stays empty when there are no items. Skipping it also
            // keeps the unsigned row.size() - 1 below from wrapping round.
            if (row.empty())
                continue;
            double rowWidth = 0, rowHeight = 0;
            for (QWidget* i : row) {
                rowWidth += itemSize(i).width();
                // The tallest item sets the row's height, and lower ones are centred against it.
                rowHeight = std::max<double>(rowHeight, itemSize(i).height());
            }
            rowWidth += _gap * (row.size() - 1);
            double x = (width - rowWidth) / 2;
            for (QWidget* i : row) {
                const QSize s = itemSize(i);
                // From the leading side: right to left in a mirrored window.
                const double left = isRightToLeft() ? width - x - s.width() : x;
                if (place)
                    i->setGeometry(static_cast<int>(std::round(left)), static_cast<int>(std::round(y + (rowHeight - s.height()) / 2)),
                                   s.width(), s.height());
                x += s.width() + _gap;
            }
            y += rowHeight + _rowGap;
        }
        // Takes off the gap added after the last row: two 84 px rows with a row gap of 12 add up
        // to 192 and return 180. With no items the result is 0.
        return y > 0 ? y - _rowGap : 0;
    }

    double _gap;
    double _rowGap;
    std::vector<QWidget*> _items;
};

// The full-width Join button in the success colour.
class VoiceJoinButton : public Pressable {
public:
    VoiceJoinButton(Callback action, QWidget* parent)
        : Pressable(parent)
    {
        setObjectName(QStringLiteral("join"));
        setBorderRadius(14);
        setFixedHeight(50);
        setCursor(Qt::PointingHandCursor);
        setOnTap(std::move(action));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.success);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        const QString text = appStrings().commonJoin();
        const QFont f = voiceRoomFont(this, 16, true);
        const double textWidth = QFontMetrics(f).horizontalAdvance(text);
        // Icon and text are centred as one block, with 30 for the 22 px icon and the 8 px after
        // it. At a width of 300 and a text of 60 the icon starts at 105 and the text at 135.
        const double left = (width() - textWidth - 30) / 2;
        paintIcon(p, VoiceIcons::equalizer, QRectF(left, 0, 22, height()), 22, Qt::white);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(left + 30, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

// The dark pill over a watched screen: a close mark and, unless compact,
// "Stop watching".
class VoiceStopWatching : public Pressable {
public:
    VoiceStopWatching(Callback action, bool compact, QWidget* parent)
        : Pressable(parent)
        , _compact(compact)
    {
        setObjectName(QStringLiteral("stop watching"));
        setBorderRadius(14);
        setCursor(Qt::PointingHandCursor);
        setOnTap(std::move(action));
        // The pill is as wide as its words in the current language.
        onLanguageChange(this, [this] {
            const QString text = appStrings().voiceStopWatching();
            setToolTip(text);
            // The words start at x = 26, so the pill needs 28 + text + 10. A text of 90 gives a
            // pill of 128 with 98 px for the words. The compact pill is a 28 px square that holds
            // the close mark alone, and its tooltip still carries the words.
            const int w =
                _compact ? 28 : 28 + QFontMetrics(voiceRoomFont(this, 12, true)).horizontalAdvance(text) + 10;
            setFixedSize(w, 28);
            update();
        });
    }
    bool compact() const { return _compact; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        paintIcon(p, VoiceIcons::close, QRectF(0, 0, 28, 28), 16, Qt::white);
        if (_compact)
            return;
        p.setFont(voiceRoomFont(this, 12, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(26, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   appStrings().voiceStopWatching());
    }

private:
    bool _compact;
};

// Used both to fill a tile's background and to mask the picture above it, so the two have the same
// corners.
QPainterPath voiceRounded(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// What a tile over a picture draws on top: the name strip and the
// full-screen mark.
class VoiceTileOverlay : public QWidget {
public:
    explicit VoiceTileOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& name, bool muted)
    {
        _name = name;
        _muted = muted;
        // The name strip is painted rather than built from labels, so a new name or mute state
        // needs a repaint and no layout.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Laid out from the leading edge: the right one in a right-to-left language.
        const bool rtl = isRightToLeft();
        // Mirrors a horizontal span in a right-to-left window: in a 200 px tile a span at x = 10
        // of width 18 moves to x = 172.
        const auto lead = [&](double x, double w) { return rtl ? r.width() - x - w : x; };
        paintIcon(p, VoiceIcons::fullscreen, QRectF(lead(r.width() - 34, 28), 6, 28, 28), 20, Qt::white);
        QFont f = voiceRoomFont(this, 13, true);
        // The running start of the name. The muted mark takes 20 px of it, so the name begins at
        // 30 for a muted member and at 10 otherwise.
        double x = 10;
        const double stripTop = r.bottom() - 28;
        if (_muted) {
            paintIcon(p, VoiceIcons::micOff, QRectF(lead(x, 18), stripTop, 18, 24), 15, QColor(255, 255, 255, 179));
            x += 20;
        }
        const QString shown = QFontMetrics(f).elidedText(_name, Qt::ElideRight, static_cast<int>(r.width() - x - 10));
        // The rectangle has already been mirrored by hand. AlignAbsolute stops Qt from swapping
        // left and right a second time.
        paintShadowedText(p, QRectF(lead(x, r.width() - x - 10), stripTop, r.width() - x - 10, 24),
                          Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), shown, f,
                          Qt::white,
                          {TextShadow{QColor(0, 0, 0, 200), {0, 1}, 4}});
    }

private:
    QString _name;
    bool _muted = false;
};

// What the grid needs from its two kinds of tile: taking in fresh member data without being
// rebuilt, and checking again how much of the picture is on screen. The black rounded background
// is shared by both.
class VoiceTileBase : public QWidget {
public:
    using QWidget::QWidget;
    virtual void refreshFrom(const VoiceRoomMember& member, std::function<void()> stopWatching) = 0;
    // Does nothing by default, because a tile that is still waiting has no picture whose
    // visibility matters.
    virtual void evaluate() {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(voiceRounded(QRectF(rect()), skinOf(this).radius), Qt::black);
    }
};

// A member's picture, fitted whole; a tap opens it full screen.
class VoiceTile : public VoiceTileBase {
public:
    VoiceTile(VoiceRoomModel& model, const VoiceRoomMember& member, std::function<void()> open, QWidget* parent)
        : VoiceTileBase(parent)
        , _open(std::move(open))
    {
        const auto user = static_cast<std::int64_t>(member.user.id());
        setObjectName(QStringLiteral("tile %1").arg(user));
        setCursor(Qt::PointingHandCursor);
        _view = new CallVideoView(this);
        _view->setObjectName(QStringLiteral("picture"));
        _view->setFit(CallVideoFit::contain);
        // The picture lets the mouse through, so a tap on it arrives at the tile, which opens full
        // screen.
        _view->setAttribute(Qt::WA_TransparentForMouseEvents);
        model.attachVideo(user, *_view);
        _overlay = new VoiceTileOverlay(this);
        // The last argument asks for at least half of the picture to be on screen, since a tile
        // can be scrolled partly out of the page.
        _drawn = new VoiceDrawnAt(model, user, member.isMe, _view, true);
        _drawn->setParent(this);
        // Must come last, as it uses the view and the overlay made above. The stop action is empty
        // here. The grid calls refreshFrom() again right after creation and brings the real one.
        refreshFrom(member, {});
    }

    void refreshFrom(const VoiceRoomMember& member, std::function<void()> stopWatching) override
    {
        // Only the user's own camera is mirrored, as people expect from a mirror. A shared screen
        // stays as it is, or its text would read backwards.
        const bool mirrored = member.isMe && member.cameraOn && !member.screenOn;
        _view->setMirrored(mirrored);
        setProperty("mirrored", mirrored);
        _overlay->set(displayName(member.user), member.muted);
        _stopAction = std::move(stopWatching);
        syncStop();
    }
    void evaluate() override { _drawn->evaluate(); }
    CallVideoView* view() const { return _view; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        _view->setGeometry(rect());
        // The rounded background behind the picture doesn't clip it, so the view needs a mask of
        // its own. It is cut again on each resize because it is made for one size.
        _view->setMask(QRegion(voiceRounded(QRectF(rect()), skinOf(this).radius).toFillPolygon().toPolygon()));
        _overlay->setGeometry(rect());
        // The order matters: the overlay goes above the picture, and syncStop() then raises the
        // pill above the overlay.
        _overlay->raise();
        syncStop();
    }
    void changeEvent(QEvent* e) override
    {
        VoiceTileBase::changeEvent(e);
        if (e->type() == QEvent::LayoutDirectionChange)
            syncStop();
    }
    // Accepting the press keeps it from passing to the parent. The tap itself is decided on
    // release.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Counts as a tap only if the left button is let go inside the tile, so sliding off before
        // release cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _open)
            _open();
    }

private:
    std::function<void()> _open;
    CallVideoView* _view = nullptr;
    VoiceTileOverlay* _overlay = nullptr;
    VoiceDrawnAt* _drawn = nullptr;
    VoiceStopWatching* _stop = nullptr;
    std::function<void()> _stopAction;

    // The pill stands while there is an action; compact below 240 wide.
    void syncStop()
    {
        // A change across 240 px replaces the pill, because a pill's form is fixed when it is
        // made.
        const bool compact = width() < 240;
        if (_stop && (!_stopAction || _stop->compact() != compact)) {
            // The old pill lives until the event loop deletes it, since its own tap may still be
            // running. Without a name it isn't found by a search in the meantime, and it can't be
            // mistaken for its successor.
            _stop->setObjectName(QString());
            _stop->hide();
            _stop->deleteLater();
            _stop = nullptr;
        }
        if (_stopAction && !_stop) {
            // The pill keeps the action it was made with, and a refresh that leaves the pill
            // standing doesn't hand it a new one. This fits the grid, whose action for a given
            // user is the same call each time.
            auto action = _stopAction;
            _stop = new VoiceStopWatching([action] { action(); }, compact, this);
            _stop->show();
        }
        if (_stop) {
            // At the leading top corner.
            _stop->move(isRightToLeft() ? width() - 8 - _stop->width() : 8, 8);
            _stop->raise();
        }
    }
};

// Another member's screen share that is not shown yet: Watch, or a spinner
// while the picture is on its way.
class VoiceStreamWaiting : public VoiceTileBase {
public:
    VoiceStreamWaiting(VoiceRoomModel& model, const VoiceRoomMember& member, QWidget* parent)
        : VoiceTileBase(parent)
        , _model(model)
        , _user(static_cast<std::int64_t>(member.user.id()))
    {
        setObjectName(QStringLiteral("waiting %1").arg(_user));
        refreshFrom(member, {});
    }

    void refreshFrom(const VoiceRoomMember& member, std::function<void()>) override
    {
        _text = appStrings().voiceSharingScreen(displayName(member.user));
        const bool watching = _model.isWatching(_user);
        // The pill or spinner is replaced only when watching starts or stops, so a spinner isn't
        // restarted by unrelated changes in the room. The test for a missing action covers the
        // first call, when _watching is still false and would look unchanged.
        if (watching != _watching || !_action) {
            _watching = watching;
            if (_action) {
                _action->setObjectName(QString());
                _action->hide();
                _action->deleteLater();
            }
            if (watching) {
                _action = new Spinner(20, this);
                _action->setObjectName(QStringLiteral("spinner"));
            } else {
                auto* watch = new VoiceWatchPill(this);
                VoiceRoomModel* model = &_model;
                const std::int64_t user = _user;
                // Watching runs as a task, and the grid replaces this tile once the picture
                // arrives. The task therefore gets a guarded pointer to the tile, and the closure
                // holds the model and the user id instead of the tile's members.
                QPointer<QWidget> self(this);
                watch->setOnTap([model, user, self] {
                    runLogged(watchVoiceStream(self, *model, user), QStringLiteral("voice: watch from the tile"));
                });
                _action = watch;
            }
            _action->show();
        }
        // The spinner and the pill differ in width, so the scale and the position are worked out
        // again after a swap.
        place();
        QWidget::update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent* e) override
    {
        VoiceTileBase::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // place() uses the same scale and block top, so the drawn icon and text line up with the
        // child widget below them.
        const double k = scale();
        const double blockTop = (height() - blockHeight() * k) / 2;
        paintIcon(p, VoiceIcons::screenShare, QRectF(0, blockTop, width(), 36 * k), 32 * k, QColor(255, 255, 255, 220));
        // The text shrinks with the tile but not below 9, however small the scale gets.
        QFont f = voiceRoomFont(this, std::max(9, static_cast<int>(std::round(14 * k))));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(8, blockTop + 40 * k, width() - 16, 20 * k), Qt::AlignCenter,
                   QFontMetrics(f).elidedText(_text, Qt::ElideRight, width() - 16));
    }

private:
    // A filled button with a play mark and "Watch stream".
    class VoiceWatchPill : public Pressable {
    public:
        explicit VoiceWatchPill(QWidget* parent)
            : Pressable(parent)
        {
            setObjectName(QStringLiteral("watch stream"));
            setBorderRadius(16);
            setCursor(Qt::PointingHandCursor);
            // The words start at x = 32 after the play mark. Of the 40 px added to their width, 2
            // give the text box some slack and 6 are left as the right margin.
            const int w = 40 + QFontMetrics(voiceRoomFont(this, 13, true)).horizontalAdvance(appStrings().voiceWatchStream());
            setFixedSize(w, 32);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            const KestuSkin& skin = skinOf(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(skin.primaryButton());
            p.drawRoundedRect(QRectF(rect()), 16, 16);
            paintIcon(p, VoiceIcons::playArrow, QRectF(8, 0, 22, height()), 20, skin.onPrimary());
            p.setFont(voiceRoomFont(this, 13, true));
            p.setPen(skin.onPrimary());
            p.drawText(QRectF(32, 0, width() - 38, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       appStrings().voiceWatchStream());
        }
    };

    // Icon, gap, text line, gap and button, 102 px in all. The first four add up to 70, which is
    // the offset at which place() puts the button.
    double blockHeight() const { return 36 + 4 + 20 + 10 + 32; }
    // The content shrinks to fit a small tile; it never grows.
    double scale() const
    {
        // Keeps 12 px free in height: a tile of 114 or more gives 1.0 and one of 63 gives 0.5. The
        // tighter of the two directions wins.
        const double byHeight = (height() - 12) / blockHeight();
        const double byWidth = _action ? (width() - 16) / std::max(1, _action->width()) : 1.0;
        // The lower bound keeps the scale positive in a tile of less than 12 px, where the height
        // term would turn negative.
        return std::clamp(std::min(byHeight, byWidth), 0.3, 1.0);
    }
    void place()
    {
        if (!_action)
            return;
        const double k = scale();
        const double blockTop = (height() - blockHeight() * k) / 2;
        _action->move(static_cast<int>((width() - _action->width()) / 2.0), static_cast<int>(blockTop + 70 * k));
    }

    VoiceRoomModel& _model;
    std::int64_t _user;
    QString _text;
    bool _watching = false;
    QWidget* _action = nullptr;
};

// Reduces the members to what voicePictures() looks at, in the same order, since that order
// decides the order of the tiles. The values are filled in by position and must follow the field
// order of VoicePictureCandidate.
std::vector<VoicePictureCandidate> voiceCandidates(const std::vector<VoiceRoomMember>& members)
{
    std::vector<VoicePictureCandidate> out;
    out.reserve(members.size());
    for (const VoiceRoomMember& m : members)
        out.push_back({static_cast<std::int64_t>(m.user.id()), m.isMe, m.screenOn, m.hasVideo});
    return out;
}

}  // namespace

// --- VoiceDrawnAt ---

VoiceDrawnAt::VoiceDrawnAt(VoiceRoomModel& model, std::int64_t user, bool isMe, QWidget* view, bool halfVisible)
    : _model(&model)
    , _user(user)
    , _isMe(isMe)
    , _view(view)
    , _key(view)
    , _halfVisible(halfVisible)
{
    // Watching from outside lets the helper serve a view without changes to the view's own class.
    view->installEventFilter(this);
}

// Releases the hold and withdraws the size this view had reported. _last is set only by a report,
// so a view that reported nothing withdraws nothing. The key is the pointer value saved at
// creation and serves to name the view in both calls.
VoiceDrawnAt::~VoiceDrawnAt()
{
    _hold.setHolding(false);
    if (!_isMe && _model && _last)
        _model->reportView(_user, _key, std::nullopt);
}

bool VoiceDrawnAt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            // A resize or a first show can change the drawn size, so both parts run. Moving or
            // hiding leaves the size alone and only affects whether the view counts as seen.
            report();
            evaluate();
            break;
        case QEvent::Move:
        case QEvent::Hide:
            evaluate();
            break;
        default:
            break;
        }
    }
    // The event is passed on, so the view still handles it itself.
    return QObject::eventFilter(watched, event);
}

// Sends the view's size in device pixels once control returns to the event loop. A burst of
// resizes leads to one report with the size that stands at the end. The user's own picture is left
// out.
void VoiceDrawnAt::report()
{
    if (_isMe || _queued)
        return;
    _queued = true;
    // After the frame, and only while the view still stands.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early returns, otherwise one report that finds no view would block
        // the later ones.
        _queued = false;
        if (!_view || !_model)
            return;
        // The ratio is read at the time of the report: a view of 320 by 180 at a ratio of 1.5
        // reports 480 by 270.
        const double ratio = _view->devicePixelRatioF();
        const double w = _view->width() * ratio;
        const double h = _view->height() * ratio;
        if (!std::isfinite(w) || !std::isfinite(h))
            return;
        const QSize size(static_cast<int>(std::round(w)), static_cast<int>(std::round(h)));
        _last = size;
        _model->reportView(_user, _key, size);
    });
}

// Decides whether the hold stands right now. A hidden view drops it. Without the half-visible rule
// being visible is enough, and with it at least half of the view's area must lie inside its
// ancestors. Callers have to run this after changes the view gets no event for, such as scrolling.
void VoiceDrawnAt::evaluate()
{
    if (!_view || !_view->isVisible()) {
        _hold.setHolding(false);
        return;
    }
    if (!_halfVisible) {
        _hold.setHolding(true);
        return;
    }
    // The part of the view that its ancestors leave on screen.
    QRect shown = _view->rect();
    QWidget* w = _view;
    QPoint offset(0, 0);
    while (w->parentWidget() && !w->isWindow()) {
        // The offset is the view's origin seen from the ancestor, so the ancestor's area in view
        // coordinates starts at the negative offset. A 200 px high view placed 300 px down in a
        // 400 px viewport keeps 100 px, which is exactly half and still counts.
        offset += w->pos();
        w = w->parentWidget();
        shown = shown.intersected(QRect(-offset, w->size()));
    }
    const double area = static_cast<double>(_view->width()) * _view->height();
    const double seen = static_cast<double>(shown.width()) * shown.height();
    // Testing for a positive area matters because a view without size would otherwise pass, with 0
    // seen out of 0.
    _hold.setHolding(area > 0 && shown.isValid() && seen >= area / 2);
}

// --- VoicePictureGrid ---

VoicePictureGrid::VoicePictureGrid(VoiceRoomModel& model, QWidget* parent)
    : QWidget(parent)
    , _model(model)
{
    setObjectName(QStringLiteral("grid"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Brings the tiles in line with the model: works out the order, drops tiles that no longer fit,
// makes the new ones, then refreshes and places them. Tiles that stay are reused, so their video
// views remain attached while the rest of the page is rebuilt.
void VoicePictureGrid::refresh()
{
    // This copy has to live to the end of the method, as byId stores pointers into it.
    const std::vector<VoiceRoomMember> members = _model.members();
    _order = voicePictures(voiceCandidates(members), _focus);
    std::map<std::int64_t, const VoiceRoomMember*> byId;
    for (const VoiceRoomMember& m : members)
        byId[static_cast<std::int64_t>(m.user.id())] = &m;
    // Tiles of members no longer shown, or whose picture came or went, go.
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        // Whether a picture has arrived decides the kind of tile. When that changes the tile has
        // to be replaced even though the user is still shown.
        const bool keep = std::find(_order.begin(), _order.end(), it->first) != _order.end() &&
                          byId.count(it->first) && byId[it->first]->hasVideo == _tileHasVideo[it->first];
        if (!keep) {
            // Later: the tile may be running the tap that changed the room.
            if (QWidget* gone = it->second.data()) {
                // Without its name the tile can't be found while it waits for deletion.
                gone->setObjectName(QString());
                gone->hide();
                gone->deleteLater();
            }
            _tileHasVideo.erase(it->first);
            it = _tiles.erase(it);
        } else {
            ++it;
        }
    }
    VoiceRoomModel* model = &_model;
    for (std::int64_t user : _order) {
        // The lookup can't miss, because _order was built from the same members.
        const VoiceRoomMember& m = *byId[user];
        std::function<void()> stop;
        // Stopping is offered for another member's share that is being received. Cameras and the
        // user's own share get an empty action, and so no pill.
        if (m.hasVideo && m.screenOn && !m.isMe)
            stop = [model, user] { runLogged(model->stopWatching(user), QStringLiteral("voice: stop watching")); };
        auto& slot = _tiles[user];
        // The slot is empty for a new user and also when the tile was destroyed elsewhere, since
        // the stored pointer is guarded. Either way a fresh tile is made.
        if (!slot) {
            if (m.hasVideo) {
                QPointer<VoicePictureGrid> self(this);
                slot = new VoiceTile(_model, m, [self, user] {
                    if (self)
                        Q_EMIT self->fullScreenAsked(user);
                }, this);
            } else {
                slot = new VoiceStreamWaiting(_model, m, this);
            }
            _tileHasVideo[user] = m.hasVideo;
            slot->show();
        }
        // The cast holds because both kinds created above derive from VoiceTileBase. A third kind
        // would have to as well.
        static_cast<VoiceTileBase*>(slot.data())->refreshFrom(m, stop);
    }
    // An empty grid is hidden so that it takes no space in the column. VoiceRoomScreen::grid()
    // then returns null.
    setVisible(!_order.empty());
    updateGeometry();
    // The order or number of tiles can change while the grid keeps its size, and then no resize
    // event would place them.
    place();
}

QWidget* VoicePictureGrid::tile(std::int64_t user) const
{
    // Looks the user up with find(), as operator[] would add an empty slot for someone who has no
    // tile.
    const auto it = _tiles.find(user);
    return it == _tiles.end() ? nullptr : it->second.data();
}

// Uses the same layout as place(), so the height given to the column fits the tiles. Two pictures
// at a width of 608 get 300 by 168.75 each, and with the 12 px on top the result is 181.
int VoicePictureGrid::heightForWidth(int width) const
{
    const VoiceGridLayout layout = voiceGridLayout(width, static_cast<int>(_order.size()));
    return _order.empty() ? 0 : static_cast<int>(std::ceil(layout.height + kVoiceGridTop));
}

// Until the grid has a width, 400 is assumed so that the hint still has a matching height.
QSize VoicePictureGrid::sizeHint() const { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

void VoicePictureGrid::resizeEvent(QResizeEvent*) { place(); }

void VoicePictureGrid::place()
{
    const VoiceGridLayout layout = voiceGridLayout(width(), static_cast<int>(_order.size()));
    _columns = layout.columns;
    // Bounded by both lists, because the layout can come back with no tiles at all, for example
    // when there is no picture.
    for (std::size_t i = 0; i < _order.size() && i < layout.tiles.size(); ++i) {
        QWidget* tile = _tiles[_order[i]];
        if (!tile)
            continue;
        const QRectF r = layout.tiles[i].translated(0, kVoiceGridTop);
        tile->setGeometry(r.toRect());
        // The picture sits at its tile's origin, so moving the tile sends the picture no event of
        // its own. The check has to be made by hand here.
        static_cast<VoiceTileBase*>(tile)->evaluate();
    }
}

// --- VoiceRoomScreen ---

VoiceRoomScreen::VoiceRoomScreen(Chat room, std::optional<std::int64_t> streamUserId, QWidget* parent)
    : VoiceRoomScreen(std::move(room), streamUserId, voiceRoomModel(), parent)
{
}

VoiceRoomScreen::VoiceRoomScreen(Chat room, std::optional<std::int64_t> streamUserId, VoiceRoomModel& model,
                                 QWidget* parent)
    : QWidget(parent)
    , _model(model)
    , _room(std::move(room))
    , _streamUserId(streamUserId)
{
    // The page is a scroll area with the roster and pictures, and a foot below it that stays in
    // place while the rest scrolls. These frames and the grid are made once. What stands inside
    // them is filled in by rebuild().
    setObjectName(QStringLiteral("voice room"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("voice room scroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(voiceRoomPad, voiceRoomPad, voiceRoomPad, voiceRoomPad);
    _column->setSpacing(10);
    // The scroll area takes ownership of the content here, which was created without a parent.
    _scroll->setWidget(_content);
    outer->addWidget(_scroll, 1);
    auto* foot = new QWidget(this);
    foot->setObjectName(QStringLiteral("foot"));
    _foot = new QVBoxLayout(foot);
    _foot->setContentsMargins(voiceRoomPad, 8, voiceRoomPad, voiceRoomPad);
    _foot->setSpacing(8);
    outer->addWidget(foot);
    _grid = new VoicePictureGrid(model, _content);
    // Names the streamer whose share goes first in the grid. It has nothing to do with keyboard
    // focus.
    _grid->setFocus(streamUserId);
    connect(_grid, &VoicePictureGrid::fullScreenAsked, this, &VoiceRoomScreen::openFullScreen);
    // Scrolling moves the content and not the pictures inside their tiles, so they get no event.
    // Without this, a picture scrolled out of sight would still count as seen.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        for (std::int64_t user : _grid->shown())
            if (auto* tile = dynamic_cast<VoiceTileBase*>(_grid->tile(user)))
                tile->evaluate();
    });
    // Connected with the page as receiver, so the connection ends with the page even though the
    // model lives on.
    connect(&model, &VoiceRoomModel::changed, this, &VoiceRoomScreen::rebuild);
    // The rows, marks and controls are handed the skin's colours and the
    // catalogue's texts when made: they are made again on either change.
    onSkinChange(this, [this] { rebuild(); });
    onLanguageChange(this, [this] { rebuild(); });
}

VoiceRoomScreen::~VoiceRoomScreen() = default;

bool VoiceRoomScreen::live() const { return voiceRoomLive(_model, roomId()); }

// A room counts as live while it is still being joined, so the live layout appears at once and the
// title adds the connecting note.
bool VoiceRoomScreen::connecting() const { return live() && _model.status() == VoiceRoomStatus::joining; }

// Asks whether the grid would show if its parent did, which gives the right answer before the
// window itself is visible.
VoicePictureGrid* VoiceRoomScreen::grid() const { return _grid->isVisibleTo(_content) ? _grid : nullptr; }

// Empties the column and the foot and fills them again from the model's current state. It runs on
// a model change as well as on a skin or language change, so nothing that must survive may be kept
// in the widgets made here.
void VoiceRoomScreen::rebuild()
{
    const AppLocalizations& s = appStrings();
    const bool isLive = live();
    // Everything but the grid is made anew; the grid keeps its tiles so the
    // pictures run on.
    while (QLayoutItem* item = _column->takeAt(0)) {
        // Taking an item from a layout leaves its widget alive, so the widget is hidden and
        // deleted separately. Deletion waits for the event loop because the rebuild may have been
        // started by a tap on one of these buttons.
        if (QWidget* w = item->widget(); w && w != _grid) {
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it doesn't delete the widget it
        // referred to.
        delete item;
    }
    while (QLayoutItem* item = _foot->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    // A room without a title is shown by its handle with an @ in front.
    QString title = QString::fromStdString(_room.title());
    if (title.isEmpty())
        title = QLatin1Char('@') + QString::fromStdString(_room.handle());
    _column->addWidget(new VoiceRoomTitle(title, isLive, connecting(), _content));

    if (_model.status() == VoiceRoomStatus::failed)
        _column->addWidget(new VoiceNotice(s.voiceJoinFailed(), _model.error().value_or(QString()),
                                           QStringLiteral("failed notice"), _content));
    if (isLive && !_model.videoAllowed())
        _column->addWidget(new VoiceNotice(s.voiceVideoOff(), QString(), QStringLiteral("video off notice"), _content));

    if (isLive) {
        // Refreshed before it is added, so the column sees the right height and whether the grid
        // is visible.
        _grid->refresh();
        _column->addWidget(_grid);
    } else {
        // Outside the room the focus goes back to the streamer this page was opened with, ready
        // for the next join. The grid stays out of the column and keeps its tiles until the next
        // refresh.
        _grid->setFocus(_streamUserId);
        _grid->hide();
    }

    auto* heading = new QLabel(s.voiceInRoom(), _content);
    heading->setObjectName(QStringLiteral("heading"));
    QFont hf = voiceRoomFont(this, 11, true);
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    heading->setFont(hf);
    followSkinText(heading, &KestuSkin::subtext);
    _column->addSpacing(6);
    _column->addWidget(heading);

    // The roster: the live members, else who the presence says is there.
    const std::vector<VoiceRoomMember> members = isLive ? _model.members() : std::vector<VoiceRoomMember>{};
    VoiceRoomModel* model = &_model;
    // The volume menu and the device choices run as tasks that can outlast the page. They get this
    // guarded pointer, which turns null when the page is destroyed.
    QPointer<QWidget> self(this);
    // A live room whose member list is still empty takes the other branch too, so people known
    // from presence can be shown while the connection comes up.
    if (!members.empty()) {
        for (const VoiceRoomMember& m : members) {
            VoiceRowInput in;
            in.user = m.user;
            in.speaking = m.speaking;
            in.muted = m.muted;
            in.camera = m.cameraOn;
            in.screen = m.screenOn;
            in.isMe = m.isMe;
            const auto user = static_cast<std::int64_t>(m.user.id());
            // The user's own row gets the own-media buttons. Volume and silence are offered for
            // other members only.
            if (m.isMe) {
                in.ownButtons = new MyVoiceRowButtons(_model, 20);
            } else {
                in.volume = _model.volumeOf(user);
                in.volumeAction = [model, self, user](QPointF at) {
                    runLogged(showVoiceVolume(self, *model, user, at), QStringLiteral("voice: volume menu"));
                };
                in.silenced = _model.isSilenced(user);
                in.silenceAction = [model, user] { model->toggleSilenced(user); };
            }
            _column->addWidget(new VoiceMemberRow(std::move(in), _content));
        }
    } else {
        const std::vector<VoiceRoomParticipantView> present = _model.inRoom(roomId());
        if (present.empty()) {
            auto* nobody = new QLabel(s.spaceNobodyHere(), _content);
            nobody->setObjectName(QStringLiteral("nobody"));
            nobody->setFont(voiceRoomFont(this, 14));
            followSkinText(nobody, &KestuSkin::subtext);
            _column->addWidget(nobody);
        }
        const std::int64_t me = _model.myUserId();
        for (const VoiceRoomParticipantView& p : present) {
            VoiceRowInput in;
            in.user = p.user;
            in.muted = p.muted;
            in.camera = p.video;
            in.screen = p.screen;
            // Presence doesn't mark the user's own entry, so it is found by comparing ids.
            in.isMe = static_cast<std::int64_t>(p.user.id()) == me;
            _column->addWidget(new VoiceMemberRow(std::move(in), _content));
        }
    }
    // Takes up the spare height at the bottom, which keeps the rows together at the top.
    _column->addStretch(1);

    // The foot.
    auto* controls = new QWidget;
    controls->setObjectName(QStringLiteral("controls"));
    auto* cc = new QVBoxLayout(controls);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(8);
    if (!isLive) {
        if (_model.movedToOtherDevice()) {
            auto* moved = new QLabel(s.voiceMovedToOtherDevice(), controls);
            moved->setObjectName(QStringLiteral("moved"));
            moved->setAlignment(Qt::AlignCenter);
            moved->setWordWrap(true);
            moved->setFont(voiceRoomFont(this, 12));
            followSkinText(moved, &KestuSkin::subtext);
            cc->addWidget(moved);
        }
        // The closure takes its own copy of the room, so the join doesn't depend on the page still
        // being there.
        const Chat room = _room;
        // The shell's check for a running call belongs to its own roads.
        cc->addWidget(new VoiceJoinButton(
            [model, room] { runLogged(model->join(room), QStringLiteral("voice: join from the room")); }, controls));
    } else {
        auto* flow = new VoiceFlow(20, 12, controls);
        const bool muted = _model.muted();
        const bool busy = _model.videoBusy();
        const bool sharing = _model.screenOn();
        // The lit tone stands for an open microphone. While a mute change is under way the action
        // is empty, so a second tap can't start another toggle.
        flow->add(new VoiceRoundButton(
            muted ? VoiceIcons::micOff : VoiceIcons::mic, muted ? s.commonUnmute() : s.commonMute(),
            muted ? VoiceTone::idle : VoiceTone::lit,
            _model.muteBusy() ? Pressable::Callback{}
                              : [model] { runLogged(model->toggleMute(), QStringLiteral("voice: mute")); },
            QStringLiteral("mic"), flow));
        // Two levels of permission: videoAllowed() decides whether the button is there,
        // canPublishVideo() and the busy flag decide whether it acts. The screen button follows
        // the same pattern.
        if (_model.videoAllowed()) {
            const bool on = _model.cameraOn();
            flow->add(new VoiceRoundButton(
                on ? VoiceIcons::videocam : VoiceIcons::videocamOff, s.voiceCamera(), on ? VoiceTone::lit : VoiceTone::idle,
                !busy && _model.canPublishVideo()
                    ? Pressable::Callback{[model, self] { runLogged(toggleCamera(self, *model), QStringLiteral("voice: camera")); }}
                    : Pressable::Callback{},
                QStringLiteral("camera"), flow));
        }
        // The publish permission is needed to start a share but not to stop one, so a user who
        // loses it midway can still end the share.
        if (_model.screenAllowed()) {
            flow->add(new VoiceRoundButton(
                sharing ? VoiceIcons::stopScreenShare : VoiceIcons::screenShare,
                sharing ? s.voiceStopSharing() : s.voiceShareScreen(), sharing ? VoiceTone::lit : VoiceTone::idle,
                !busy && (sharing || _model.canPublishScreen())
                    ? Pressable::Callback{[model, self] {
                          runLogged(toggleScreenShare(self, *model), QStringLiteral("voice: screen"));
                      }}
                    : Pressable::Callback{},
                QStringLiteral("screen"), flow));
        }
        // Left out while video is busy, whereas the camera and screen buttons stay in place
        // without an action.
        if (sharing && !busy)
            flow->add(new VoiceRoundButton(VoiceIcons::highQuality, screenShareLabel(_model.screenQuality()),
                                           VoiceTone::idle,
                                           [model, self] {
                                               runLogged(chooseVoiceScreenQuality(self, *model),
                                                         QStringLiteral("voice: quality"));
                                           },
                                           QStringLiteral("quality"), flow));
        if (sharing && _model.hasScreenAudio()) {
            const bool off = _model.screenAudioMuted();
            flow->add(new VoiceRoundButton(off ? VoiceIcons::volumeOff : VoiceIcons::volumeUp, s.voiceVolumeStream(),
                                           off ? VoiceTone::idle : VoiceTone::lit,
                                           [model] {
                                               runLogged(model->toggleScreenAudioMute(),
                                                         QStringLiteral("voice: screen sound"));
                                           },
                                           QStringLiteral("screen sound"), flow));
        }
        // Offered while joining as well, so a connection that is still being made can be given up.
        flow->add(new VoiceRoundButton(VoiceIcons::callEnd, s.commonLeave(), VoiceTone::danger,
                                       [model] { runLogged(model->leave(), QStringLiteral("voice: leave")); },
                                       QStringLiteral("leave"), flow));
        cc->addWidget(flow);
    }
    _foot->addWidget(controls);
    _controls = controls;
}

// Reads the ids from the layout and not from the child widgets. Rows of an earlier rebuild that
// wait for deletion are still children but have left the layout, so they aren't counted twice.
std::vector<std::int64_t> VoiceRoomScreen::rosterIds() const
{
    std::vector<std::int64_t> ids;
    for (int i = 0; i < _column->count(); ++i) {
        QWidget* w = _column->itemAt(i)->widget();
        if (w && w->property("userId").isValid())
            ids.push_back(w->property("userId").toLongLong());
    }
    return ids;
}

QWidget* VoiceRoomScreen::memberRow(std::int64_t user) const
{
    return _content->findChild<QWidget*>(QStringLiteral("member %1").arg(user), Qt::FindDirectChildrenOnly);
}

// Switches the window to full screen and lays a page over it as a child of the window. The page
// undoes the switch in its destructor, so nothing here has to track how it ends.
void VoiceRoomScreen::openFullScreen(std::int64_t user)
{
    QWidget* top = window();
    if (!top)
        return;
    voiceFullScreenSetter()(true);
    auto* page = new VoiceFullScreenPicture(_model, user, top);
    page->show();
}

// --- VoiceFullScreenPicture ---

namespace {

// A 48 px circle with a 24 px white icon.
class VoiceOverlayButton : public Pressable {
public:
    VoiceOverlayButton(Icon icon, const QString& tooltip, QColor fill, Callback action, const QString& name,
                       QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _fill(fill)
    {
        setObjectName(name);
        setCircle(true);
        setFixedSize(48, 48);
        setToolTip(tooltip);
        setCursor(Qt::PointingHandCursor);
        setOnTap(std::move(action));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, _icon, QRectF(rect()), 24, Qt::white);
    }

private:
    Icon _icon;
    QColor _fill;
};

// The darkening gradient under the controls.
class VoiceControlsShade : public QWidget {
public:
    explicit VoiceControlsShade(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 170));
        p.fillRect(rect(), g);
    }
};

// The result points into the given list and is valid only as long as that list is. Null means the
// user isn't in the room.
const VoiceRoomMember* voiceFindMember(const std::vector<VoiceRoomMember>& members, std::int64_t user)
{
    for (const VoiceRoomMember& m : members)
        if (static_cast<std::int64_t>(m.user.id()) == user)
            return &m;
    return nullptr;
}

}  // namespace

VoiceFullScreenPicture::VoiceFullScreenPicture(VoiceRoomModel& model, std::int64_t user, QWidget* window)
    : QWidget(window)
    , _model(model)
    , _user(user)
{
    setObjectName(QStringLiteral("voice full screen"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setGeometry(window->rect());
    // The page isn't part of the window's layout, so it watches the window's resize events to keep
    // covering it.
    window->installEventFilter(this);

    _view = new CallVideoView(this);
    _view->setObjectName(QStringLiteral("picture"));
    _view->setFit(CallVideoFit::contain);
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The last argument drops the half-visible rule, as nothing scrolls here: the picture counts
    // as seen while it is visible.
    _drawn = new VoiceDrawnAt(model, user, false, _view, false);
    _drawn->setParent(this);

    auto* shade = new VoiceControlsShade(this);
    shade->setObjectName(QStringLiteral("controls"));
    _bar = shade;
    _bar->setMouseTracking(true);
    auto* flowHost = new QVBoxLayout(_bar);
    // The wide top margin gives the gradient room to darken before the controls begin.
    flowHost->setContentsMargins(16, 40, 16, 20);
    _barOpacity = new QGraphicsOpacityEffect(_bar);
    _barOpacity->setOpacity(1);
    _bar->setGraphicsEffect(_barOpacity);
    _barFade = new QVariantAnimation(this);
    _barFade->setDuration(kFadeMs);
    _barFade->setEasingCurve(QEasingCurve::Linear);
    connect(_barFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _barOpacity->setOpacity(v.toDouble()); });

    watchInput(this);
    watchInput(_bar);

    // The page fades in.
    auto* pageOpacity = new QGraphicsOpacityEffect(this);
    pageOpacity->setOpacity(0);
    setGraphicsEffect(pageOpacity);
    auto* fadeIn = new QVariantAnimation(this);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The captured effect belongs to the page and stays valid during the fade, since it is removed
    // only when the animation has finished.
    connect(fadeIn, &QVariantAnimation::valueChanged, this, [pageOpacity](const QVariant& v) {
        pageOpacity->setOpacity(v.toDouble());
    });
    // Clearing the effect deletes it, and the page is then painted directly instead of through an
    // extra image.
    connect(fadeIn, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    connect(&model, &VoiceRoomModel::changed, this, &VoiceFullScreenPicture::rebuild);
    // The first fill needs the view, the bar and its layout made above. The focus set below brings
    // Escape to the page, and poke() starts the countdown that hides the controls.
    rebuild();
    raise();
    setFocus();
    poke();
}

VoiceFullScreenPicture::~VoiceFullScreenPicture()
{
    _hideTimer.stop();
    // However the page goes, the window leaves full screen with it.
    voiceFullScreenSetter()(false);
}

// A filter sees events of one widget only, so the page, the bar and each control have to be
// registered. Mouse tracking delivers moves without a button held, and the touch attribute makes
// touch events arrive as such.
void VoiceFullScreenPicture::watchInput(QWidget* widget)
{
    widget->installEventFilter(this);
    widget->setMouseTracking(true);
    widget->setAttribute(Qt::WA_AcceptTouchEvents);
}

// Closes the page from a button or a key. A second call after it is hidden does nothing, while a
// close already queued by rebuild() is simply brought forward. Deletion is deferred because the
// calling button is a child of this page.
void VoiceFullScreenPicture::pop()
{
    if (_closing && !isVisible())
        return;
    _closing = true;
    hide();
    deleteLater();
}

// Follows the member in the model. When the member leaves or the picture goes, the page closes.
// Otherwise it attaches the video the first time, then updates the mirroring and the controls.
void VoiceFullScreenPicture::rebuild()
{
    const std::vector<VoiceRoomMember> members = _model.members();
    const VoiceRoomMember* member = voiceFindMember(members, _user);
    if (!member || !member->hasVideo) {
        // Closes itself once, after the current frame.
        if (!_closing) {
            // Set before the timer is queued, so further changes in the same frame don't queue a
            // second close.
            _closing = true;
            QPointer<VoiceFullScreenPicture> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) {
                    self->hide();
                    self->deleteLater();
                }
            });
        }
        rebuildControls(member);
        return;
    }
    // Attached once: later changes in the room, such as someone muting, must not attach the
    // running picture again.
    if (!_attached) {
        _model.attachVideo(_user, *_view);
        _attached = true;
    }
    const bool mirrored = member->isMe && member->cameraOn && !member->screenOn;
    _view->setMirrored(mirrored);
    setProperty("mirrored", mirrored);
    rebuildControls(member);
}

// Builds the bar anew only if something it shows has changed. Speaking marks and other frequent
// changes leave it alone, so a slider being dragged isn't pulled away from under the pointer.
void VoiceFullScreenPicture::rebuildControls(const VoiceRoomMember* member)
{
    const bool muted = _model.muted();
    // A key made of the values the controls depend on. A control that depends on something new
    // needs that value added here, or it won't update.
    const QString shape = QStringLiteral("%1:%2:%3:%4:%5")
                              .arg(member ? displayName(member->user) : QString())
                              .arg(muted)
                              .arg(_model.muteBusy())
                              .arg(member && !member->isMe)
                              .arg(member && member->screenOn);
    if (shape == _barShape)
        return;
    _barShape = shape;
    auto* host = static_cast<QVBoxLayout*>(_bar->layout());
    while (QLayoutItem* item = host->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    VoiceRoomModel* model = &_model;
    auto* flow = new VoiceFlow(12, 10, _bar);
    // The member can be missing while the page is closing. The name, volume and stop button are
    // then left out, and mute, leave and exit remain.
    if (member) {
        auto* name = new QLabel(displayName(member->user));
        name->setObjectName(QStringLiteral("name"));
        name->setFont(voiceRoomFont(this, 15, true));
        QPalette pal = name->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        name->setPalette(pal);
        name->setMinimumHeight(48);
        flow->add(name);
    }
    flow->add(new VoiceOverlayButton(muted ? VoiceIcons::micOff : VoiceIcons::mic, muted ? s.commonUnmute() : s.commonMute(),
                                     muted ? skin.surface : QColor(255, 255, 255, 61),
                                     _model.muteBusy() ? Pressable::Callback{}
                                                       : [model] { runLogged(model->toggleMute(), QStringLiteral("voice: mute")); },
                                     QStringLiteral("mic"), flow));
    if (member && !member->isMe) {
        flow->add(new VoiceVolumeSlider(_model, _user, member->screenOn, true, flow));
        // Only a screen share can be stopped by the viewer, so a camera picture gets no such
        // button.
        if (member->screenOn) {
            const std::int64_t user = _user;
            flow->add(new VoiceOverlayButton(VoiceIcons::close, s.voiceStopWatching(), QColor(255, 255, 255, 61),
                                             [model, user] {
                                                 runLogged(model->stopWatching(user), QStringLiteral("voice: stop watching"));
                                             },
                                             QStringLiteral("stop watching"), flow));
        }
    }
    flow->add(new VoiceOverlayButton(VoiceIcons::callEnd, s.commonLeave(), skin.danger,
                                     [model] { runLogged(model->leave(), QStringLiteral("voice: leave")); },
                                     QStringLiteral("leave"), flow));
    QPointer<VoiceFullScreenPicture> self(this);
    flow->add(new VoiceOverlayButton(VoiceIcons::fullscreenExit, s.voiceExitFullScreen(), QColor(255, 255, 255, 61),
                                     [self] {
                                         if (self)
                                             self->pop();
                                     },
                                     QStringLiteral("exit full screen"), flow));
    host->addWidget(flow);
    // The controls are new widgets and none of them is watched yet. Without this, moving the mouse
    // over a button wouldn't keep the bar open.
    for (QWidget* w : flow->findChildren<QWidget*>())
        watchInput(w);
    watchInput(flow);
    // The new controls may wrap into a different number of rows, so the bar is sized again
    // although the page itself hasn't changed. The handler doesn't use its argument, which is why
    // null is fine.
    resizeEvent(nullptr);
}

void VoiceFullScreenPicture::resizeEvent(QResizeEvent*)
{
    _view->setGeometry(rect());
    // The bar is as high as its rows need at this width plus 8, but not higher than the page. It
    // is anchored to the bottom edge.
    const int barHeight = std::min(height(), _bar->layout()->totalHeightForWidth(width()) + 8);
    _bar->setGeometry(0, height() - barHeight, width(), barHeight);
    _bar->raise();
}

// Watches input on the page and its controls to show, keep or hide the bar. It returns false
// throughout, so buttons and slider still receive the events.
bool VoiceFullScreenPicture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // Global positions are compared because events come from different widgets, and local ones
        // would jump when the pointer passes from one to another.
        const QPointF at = e->globalPosition();
        // The first move has nothing to compare with and only sets the starting point.
        if (_lastMouse)
            onMouseMove(at - *_lastMouse);
        _lastMouse = at;
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // Press and release compute the id the same way, so the release removes the entry that the
        // press added.
        pressPointer(e->pointingDevice() ? static_cast<int>(e->pointingDevice()->uniqueId().numericId()) : 0);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        releasePointer(e->pointingDevice() ? static_cast<int>(e->pointingDevice()->uniqueId().numericId()) : 0);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // A tap by touch or pen shows hidden controls; a mouse click does not.
        poke();
        break;
    default:
        break;
    }
    return false;
}

// Without this the press would be passed on to the window covered by the page.
void VoiceFullScreenPicture::mousePressEvent(QMouseEvent* event) { event->accept(); }

void VoiceFullScreenPicture::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Shows the controls and starts the countdown to hide them again. While a pointer is pressed no
// countdown is started, so the bar stays during a long drag. The release calls this again and
// starts it.
void VoiceFullScreenPicture::poke()
{
    _hideTimer.stop();
    if (_pressed.empty()) {
        QPointer<VoiceFullScreenPicture> self(this);
        _hideTimer.start(kHideMs, [self] {
            if (self)
                self->setControlsShown(false);
        });
    }
    if (!_controlsVisible)
        setControlsShown(true);
}

void VoiceFullScreenPicture::onMouseMove(QPointF delta)
{
    // Qt can send a move without any real movement, for example when widgets change under the
    // pointer. Ignoring a zero distance keeps such events from bringing the bar back.
    if (delta.x() != 0 || delta.y() != 0)
        poke();
}

void VoiceFullScreenPicture::pressPointer(int id)
{
    _pressed.insert(id);
    // Stops a countdown that was already running, which would otherwise hide the bar in the middle
    // of a drag.
    _hideTimer.stop();
}

void VoiceFullScreenPicture::releasePointer(int id)
{
    _pressed.erase(id);
    // Restarts the countdown only for a visible bar, so a mouse click while it is hidden doesn't
    // bring it up.
    if (_controlsVisible)
        poke();
}

// Fades the bar in or out and sets input and cursor to match. Calls that don't change the state
// return early and leave a running fade alone.
void VoiceFullScreenPicture::setControlsShown(bool shown)
{
    if (_controlsVisible == shown)
        return;
    _controlsVisible = shown;
    // A faded bar is still there as a widget. Letting the mouse through keeps its invisible
    // buttons from being clicked.
    _bar->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    for (QWidget* w : _bar->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    setCursor(shown ? Qt::ArrowCursor : Qt::BlankCursor);
    _view->setCursor(shown ? Qt::ArrowCursor : Qt::BlankCursor);
    _barFade->stop();
    // Starts from the opacity reached so far: a bar that is called back at 0.4 rises from 0.4 to 1
    // instead of jumping. The old fade is stopped first so that it doesn't change the value
    // meanwhile.
    _barFade->setStartValue(_barOpacity->opacity());
    _barFade->setEndValue(shown ? 1.0 : 0.0);
    _barFade->start();
}

}  // namespace kestu
